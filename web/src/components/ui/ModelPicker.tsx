// The one widget for choosing the engine and model a bot (or a mission's
// Commander) runs on: a trigger naming the choice and a floating panel with an
// engine rail, the engine's models, search for long lists and effort levels.
import { useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { Check, ChevronDown, LoaderCircle, RefreshCw, Search } from "lucide-react";
import type { EngineModel, EngineStatusWire, ModelSelection } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useApp } from "../../state/useApp";
import {
  availabilityText,
  dotColour,
  filterModels,
  initialEngineId,
  LOCAL_ENGINE_ID,
  modelLabel,
  PANEL_HEIGHT,
  pickModel,
  placePanel,
  SEARCH_AFTER,
  splitRail,
} from "./modelChoice";
import { onPanelKey, useDismissRegions, usePanelFocusIn } from "./pickerKeys";
import { Name } from "./Name";

/** The row of a dialog's submit button (its footer), which the panel keeps clear of. */
function footerOf(host: HTMLElement): DOMRect | null {
  if (host === document.body) return null;
  const submits = host.querySelectorAll('footer, button[type="submit"]');
  const last = submits[submits.length - 1];
  const row = last?.matches("footer") ? last : last?.parentElement;
  return row ? row.getBoundingClientRect() : null;
}

function Spinner({ className = "size-3.5" }: { className?: string }) {
  return <LoaderCircle aria-hidden="true" className={`${className} animate-spin`} />;
}

export interface ModelPickerProps {
  value: ModelSelection | null | undefined;
  onChange: (selection: ModelSelection) => void;
  align?: "left" | "right";
  compact?: boolean;
}

export function ModelPicker({ value, onChange, align = "left", compact = false }: ModelPickerProps) {
  const engines = useApp((s) => s.engines);
  const [open, setOpen] = useState(false);
  const wrapRef = useRef<HTMLSpanElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const label = modelLabel(engines, value);
  useDismissRegions([wrapRef, panelRef], open, () => setOpen(false));

  // The label is a name on a shared line (`Name`): whole, or at least 5rem of
  // it, so that a tight row squeezes the trigger down to that and no further.
  const trigger = [
    "inline-flex max-w-full items-center gap-1 rounded-[0.5rem] border hover:bg-hover",
    compact ? "px-2 py-0.5 text-xs" : "px-2.5 py-1.5 text-sm",
    value ? "border-line" : "border-line-strong text-accent",
  ].join(" ");

  return (
    <span ref={wrapRef} className="inline-flex max-w-full">
      <button
        type="button"
        className={trigger}
        aria-haspopup="dialog"
        aria-expanded={open}
        // Named by the choice itself, also inside a field's label.
        aria-label={label}
        title={label}
        onClick={() => setOpen((o) => !o)}
      >
        <Name text={label} className="text-left" />
        <ChevronDown aria-hidden="true" className="size-3.5 shrink-0 opacity-70" />
      </button>
      {open && (
        <Panel
          anchor={wrapRef}
          panelRef={panelRef}
          align={align}
          value={value ?? null}
          engines={engines}
          onPick={(selection) => {
            setOpen(false);
            onChange(selection);
          }}
        />
      )}
    </span>
  );
}

interface PanelProps {
  anchor: RefObject<HTMLElement | null>;
  panelRef: RefObject<HTMLDivElement | null>;
  align: "left" | "right";
  value: ModelSelection | null;
  engines: EngineStatusWire[];
  onPick(selection: ModelSelection): void;
}

function Panel({ anchor, panelRef, align, value, engines, onPick }: PanelProps) {
  // Fresh on every opening: the panel is mounted anew each time.
  const [engineId, setEngineId] = useState<string | null>(() => initialEngineId(engines, value));
  const [search, setSearch] = useState("");
  const [effort, setEffort] = useState<string | undefined>(value?.effort);
  const [refreshing, setRefreshing] = useState(0);
  const [probing, setProbing] = useState(0);
  const [place, setPlace] = useState<{ top: number; left: number; width: number } | null>(null);

  // A modal dialog makes everything outside it inert, so a panel opened
  // from inside one lives in that dialog; else in the body, where no
  // ancestor with a filter can become the frame of the fixed panel.
  const [host] = useState<HTMLElement>(() => anchor.current?.closest("dialog[open]") ?? document.body);

  useLayoutEffect(() => {
    const el = anchor.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPlace(placePanel(r, { width: window.innerWidth, height: window.innerHeight }, align, footerOf(host)));
  }, [anchor, align, host]);

  usePanelFocusIn(place !== null, panelRef, anchor);

  const { main, local } = useMemo(() => splitRail(engines), [engines]);
  const engine = engines.find((e) => e.id === engineId) ?? null;

  const track = (setter: (f: (n: number) => number) => void, request: Promise<{ engines: EngineStatusWire[] }>) => {
    setter((n) => n + 1);
    request
      .then((answer) => {
        if (Array.isArray(answer?.engines)) useApp.setState({ engines: answer.engines });
      })
      .catch(() => {})
      .finally(() => setter((n) => n - 1));
  };
  const probeLocal = () => track(setProbing, api.refreshEngine(LOCAL_ENGINE_ID));
  const recheck = () => track(setRefreshing, api.refreshEngines());

  const choose = (id: string) => {
    setEngineId(id);
    setSearch("");
    if (id === LOCAL_ENGINE_ID) probeLocal();
  };

  const style: CSSProperties = place
    ? { position: "fixed", top: place.top, left: place.left, width: place.width, height: PANEL_HEIGHT, zIndex: 50 }
    : { position: "fixed", top: 0, left: 0, visibility: "hidden", zIndex: 50 };

  return createPortal(
    <div
      ref={panelRef}
      role="dialog"
      aria-label="Choose a model"
      style={style}
      onKeyDown={onPanelKey}
      className="surface-float flex overflow-hidden rounded-xl text-sm text-fg"
    >
      <div className="flex w-[160px] shrink-0 flex-col border-r border-line bg-panel">
        <ul aria-label="Engines" className="min-h-0 flex-1 overflow-y-auto p-1.5">
          {main.map((e) => (
            <RailRow
              key={e.id}
              engine={e}
              active={e.id === engineId}
              muted={e.availability !== "ready"}
              tooltip={availabilityText(e.availability)}
              onPress={() => choose(e.id)}
            />
          ))}
          {local && (
            <>
              <li
                aria-hidden="true"
                className="px-2 pt-3 pb-1 text-[10px] font-semibold tracking-wider text-muted uppercase"
              >
                Local
              </li>
              <RailRow
                engine={local}
                active={local.id === engineId}
                muted={false}
                tooltip={local.detail || availabilityText(local.availability)}
                onPress={() => choose(local.id)}
              />
            </>
          )}
        </ul>
        <button
          type="button"
          onClick={recheck}
          className="flex items-center gap-1.5 border-t border-line px-3 py-2 text-left text-xs text-muted hover:bg-hover hover:text-fg"
        >
          <RefreshCw aria-hidden="true" className={`size-3.5 ${refreshing > 0 ? "animate-spin" : ""}`} />
          Re-check engines
        </button>
      </div>
      <div className="flex min-w-0 flex-1 flex-col">
        <ModelColumn
          key={engineId ?? ""}
          engine={engine}
          engineId={engineId}
          value={value}
          search={search}
          setSearch={setSearch}
          probing={probing > 0}
          probe={probeLocal}
          onModel={(m) => onPick(pickModel(engine!.id, m, effort))}
          onEffort={(m, level) => {
            setEffort(level);
            onPick({ engineId: engine!.id, model: m.id, effort: level });
          }}
          onDefault={(id) => onPick({ engineId: id, model: "default" })}
        />
      </div>
    </div>,
    host,
  );
}

function RailRow(props: {
  engine: EngineStatusWire;
  active: boolean;
  muted: boolean;
  tooltip: string;
  onPress(): void;
}) {
  const { engine, active, muted, tooltip, onPress } = props;
  return (
    <li>
      <button
        type="button"
        title={tooltip}
        aria-current={active ? "true" : undefined}
        onClick={onPress}
        className={`flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left ${
          active ? "row-active" : "hover:bg-hover"
        } ${muted && !active ? "text-muted" : ""}`}
      >
        <span
          aria-hidden="true"
          className="size-2 shrink-0 rounded-full"
          style={{ backgroundColor: dotColour(engine.availability) }}
        />
        <span className="truncate">{engine.label}</span>
      </button>
    </li>
  );
}

function LookingForLocal() {
  return (
    <p className="flex items-center gap-2 px-3 py-2 text-xs text-muted" role="status">
      <Spinner />
      Looking for local models…
    </p>
  );
}

function ModelColumn(props: {
  engine: EngineStatusWire | null;
  engineId: string | null;
  value: ModelSelection | null;
  search: string;
  setSearch(s: string): void;
  probing: boolean;
  probe(): void;
  onModel(m: EngineModel): void;
  onEffort(m: EngineModel, level: string): void;
  onDefault(engineId: string): void;
}) {
  const { engine, value, search, setSearch, probing, probe, onModel, onEffort, onDefault } = props;

  if (engine && engine.availability !== "ready") {
    return (
      <div className="p-4">
        <p>
          {engine.label}: <span className="font-medium">{availabilityText(engine.availability)}</span>
        </p>
        {engine.detail && <p className="mt-2 whitespace-pre-line text-muted">{engine.detail}</p>}
      </div>
    );
  }

  const isLocal = engine?.id === LOCAL_ENGINE_ID;
  const models = engine?.models ?? [];
  const rows = filterModels(models, search);

  let empty: ReactNode = null;
  if (rows.length === 0) {
    if (isLocal && probing) empty = <LookingForLocal />;
    else if (isLocal)
      empty = (
        <div className="p-4">
          <p className="font-medium text-fg">No local models found</p>
          <p className="mt-1 text-muted">
            Start Ollama or LM Studio, then{" "}
            <button type="button" className="underline hover:text-fg" onClick={probe}>
              Re-check
            </button>
            .
          </p>
          {engine?.detail && <p className="mt-2 text-xs whitespace-pre-line text-muted">{engine.detail}</p>}
        </div>
      );
    else if (models.length > 0) empty = <p className="p-4 text-muted">No matching models.</p>;
    else
      empty = (
        <div className="p-4">
          <p className="text-muted">This engine uses its own default model.</p>
          {engine && (
            <button type="button" className="btn btn-primary mt-3" onClick={() => onDefault(engine.id)}>
              Use default
            </button>
          )}
        </div>
      );
  }

  return (
    <>
      {isLocal && probing && models.length > 0 && <LookingForLocal />}
      {models.length > SEARCH_AFTER && (
        <label className="flex items-center gap-2 border-b border-line px-3 py-2">
          <Search aria-hidden="true" className="size-4 shrink-0 text-muted" />
          <input
            autoFocus
            type="search"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            placeholder={`Search ${models.length} models`}
            className="min-w-0 flex-1 bg-transparent outline-none placeholder:text-muted"
          />
        </label>
      )}
      {empty ?? (
        <ul aria-label="Models" className="min-h-0 flex-1 overflow-y-auto p-1.5">
          {rows.map((m) => {
            const current = value !== null && value.engineId === engine!.id && value.model === m.id;
            return (
              <li key={m.id}>
                <button
                  type="button"
                  onClick={() => onModel(m)}
                  aria-current={current ? "true" : undefined}
                  className={`flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left ${
                    current ? "row-active" : "hover:bg-hover"
                  }`}
                >
                  <span title={m.label} className="min-w-0 flex-1 truncate">
                    {m.label}
                  </span>
                  {m.default && <span className="text-[11px] text-muted">default</span>}
                  {current && <Check aria-label="Current" className="size-4 shrink-0 text-accent" />}
                </button>
                {current && m.efforts && m.efforts.length > 0 && (
                  <div role="group" aria-label="Effort" className="flex flex-wrap gap-1 px-2 pt-1 pb-2">
                    {m.efforts.map((level) => (
                      <button
                        key={level}
                        type="button"
                        aria-pressed={value.effort === level}
                        onClick={() => onEffort(m, level)}
                        className={`rounded-full border px-2 py-0.5 text-[11px] ${
                          value.effort === level
                            ? "border-accent bg-accent text-accent-fg"
                            : "border-line text-muted hover:text-fg"
                        }`}
                      >
                        {level}
                      </button>
                    ))}
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}

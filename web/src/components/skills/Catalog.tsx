// The Browse tab of the apps dialog: the server's catalogue of apps, searched
// 200 ms after typing stops (at once when the field is emptied).
import { useEffect, useRef, useState } from "react";
import { LoaderCircle } from "lucide-react";
import type { ConnectedService, Toolkit } from "@tolvane/wire";
import { api } from "../../lib/api";
import { AppLogo, busyButton } from "../ui";

export const SEARCH_DELAY_MS = 200;

export interface CatalogProps {
  services: readonly ConnectedService[];
  /** The app whose sign-in address is being fetched; every connect waits for it. */
  pending: string | null;
  onConnect: (slug: string) => void;
}

function toolkitsOf(answer: unknown): Toolkit[] {
  const list = (answer as { toolkits?: unknown } | null)?.toolkits;
  return Array.isArray(list)
    ? list.filter((t): t is Toolkit => typeof t?.slug === "string" && typeof t?.name === "string")
    : [];
}

export function Catalog({ services, pending, onConnect }: CatalogProps) {
  const [search, setSearch] = useState("");
  const [entries, setEntries] = useState<Toolkit[] | null>(null);
  // Replies are numbered: one that comes back after a newer one's is dropped.
  const sent = useRef(0);
  const shown = useRef(0);

  useEffect(() => {
    const ask = () => {
      const n = ++sent.current;
      const apply = (list: Toolkit[]) => {
        if (n <= shown.current) return;
        shown.current = n;
        setEntries(list);
      };
      api.catalog(search).then((answer) => apply(toolkitsOf(answer)), () => apply([]));
    };
    if (search === "") {
      ask();
      return;
    }
    const timer = setTimeout(ask, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [search]);

  const connected = new Set(services.map((s) => s.slug));

  return (
    <div className="flex flex-col gap-3">
      <input
        type="search"
        className="input text-sm"
        placeholder="Search apps"
        aria-label="Search apps"
        autoFocus
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      {entries === null ? (
        <div className="grid place-items-center py-10">
          <LoaderCircle className="size-5 animate-spin text-muted" aria-label="Loading apps" />
        </div>
      ) : (
        <ul className="grid grid-cols-1 gap-2 sm:grid-cols-2">
          {entries.map((kit) => (
            <li key={kit.slug} className="flex items-start gap-3 rounded-xl border border-line p-3">
              <AppLogo name={kit.name} logo={kit.logo} />
              <div className="flex min-w-0 flex-1 flex-col gap-0.5">
                <span className="truncate text-sm font-medium text-fg">{kit.name}</span>
                {kit.description ? <span className="line-clamp-2 text-xs text-muted">{kit.description}</span> : null}
              </div>
              {connected.has(kit.slug) ? (
                <span className="shrink-0 rounded-full bg-ok/15 px-2 py-0.5 text-xs font-medium text-ok">Connected</span>
              ) : (
                <button
                  type="button"
                  className="btn btn-secondary shrink-0 px-3 py-1"
                  aria-label={`${kit.noAuth ? "Enable" : "Connect"} ${kit.name}`}
                  {...busyButton(pending !== null)}
                  onClick={() => onConnect(kit.slug)}
                >
                  {pending === kit.slug ? <LoaderCircle className="size-4 animate-spin" aria-hidden="true" /> : null}
                  {kit.noAuth ? "Enable" : "Connect"}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

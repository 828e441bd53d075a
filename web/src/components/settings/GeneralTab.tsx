// The person's name and the appearance.
import { useCallback, useEffect, useRef, useState } from "react";
import { THEMES, type Theme } from "@tolvane/wire";
import { api } from "../../lib/api";
import { useApp } from "../../state/useApp";
import { Field } from "../ui";
import { Heading } from "./Heading";

const ignore = () => {};

export function GeneralTab() {
  const settings = useApp((s) => s.settings);
  // Filled once: a name arriving from elsewhere meanwhile does not overwrite the typing.
  const [name, setName] = useState(() => settings.profileName);
  const typed = useRef(name);
  typed.current = name;
  const stored = useRef(settings.profileName);
  stored.current = settings.profileName;
  const sent = useRef<string | null>(null);

  const saveName = useCallback(() => {
    const text = typed.current;
    if (text === stored.current || text === sent.current) return;
    sent.current = text;
    api.patchSettings({ profileName: text.trim() }).catch(() => {
      if (sent.current === text) sent.current = null;
    });
  }, []);
  // Escape can take the field away before its blur arrives: a changed name is
  // also saved as the tab goes.
  useEffect(() => saveName, [saveName]);

  const setTheme = (theme: Theme) => api.patchSettings({ theme }).catch(ignore);

  return (
    <div className="flex flex-col gap-6">
      <Heading title="General" />
      <Field label="Your name" hint="What your bots call you.">
        <input
          className="input max-w-sm"
          maxLength={80}
          value={name}
          onChange={(e) => setName(e.target.value)}
          onBlur={saveName}
        />
      </Field>
      <div className="flex flex-col gap-1.5">
        <span className="text-sm font-medium text-fg">Appearance</span>
        <div role="group" aria-label="Appearance" className="flex w-fit gap-1 rounded-lg bg-panel-2 p-1">
          {THEMES.map((theme) => {
            const on = settings.theme === theme;
            return (
              <button
                key={theme}
                type="button"
                aria-pressed={on}
                onClick={() => setTheme(theme)}
                className={`rounded-md px-3 py-1 text-sm font-medium capitalize focus-visible:outline-2 focus-visible:outline-accent/60 ${
                  on ? "bg-elevated text-fg shadow-sm" : "text-muted hover:text-fg"
                }`}
              >
                {theme}
              </button>
            );
          })}
        </div>
      </div>
    </div>
  );
}

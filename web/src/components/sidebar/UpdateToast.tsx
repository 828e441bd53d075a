// The update prompt at the bottom of the sidebar, shown only in the desktop
// app when the shell found a newer release the person has not dismissed.
import { useCallback, useEffect, useState } from "react";
import { Download, LoaderCircle, X } from "lucide-react";
import { busyButton, ErrorLine } from "../ui";
import { desktopCheckUpdate, desktopInstallUpdate, isDesktop, type DesktopUpdate } from "../../lib/desktop";

export const DISMISSED_KEY = "tvn-update-dismissed";
export const CHECK_EVERY_MS = 21_600_000;

function dismissedVersion(): string | null {
  try {
    return globalThis.localStorage?.getItem(DISMISSED_KEY) ?? null;
  } catch {
    return null;
  }
}

export function UpdateToast() {
  const [update, setUpdate] = useState<DesktopUpdate | null>(null);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<unknown>(null);

  useEffect(() => {
    if (!isDesktop()) return;
    let alive = true;
    const check = () => {
      desktopCheckUpdate().then(
        (found) => {
          if (alive) setUpdate(found);
        },
        () => {}, // offline, or an unsigned development build: keep what is held
      );
    };
    check();
    const timer = setInterval(check, CHECK_EVERY_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);

  const install = useCallback(() => {
    setInstalling(true);
    setError(null);
    desktopInstallUpdate().then(
      () => {}, // the application restarts
      (e: unknown) => {
        setError(e);
        setInstalling(false);
      },
    );
  }, []);

  const dismiss = useCallback(() => {
    if (update) {
      try {
        globalThis.localStorage?.setItem(DISMISSED_KEY, update.version);
      } catch {
        // not stored: the next check shows it again
      }
    }
    setUpdate(null);
  }, [update]);

  if (!update || update.version === dismissedVersion()) return null;

  return (
    <div
      role="status"
      className="flex items-stretch gap-1 rounded-lg border border-accent/30 bg-accent/15 text-fg"
    >
      <button
        type="button"
        className="flex min-w-0 flex-1 items-center gap-2 px-3 py-2 text-left disabled:cursor-default"
        onClick={install}
        {...busyButton(installing)}
      >
        {installing ? (
          <LoaderCircle className="size-4 shrink-0 animate-spin" aria-hidden />
        ) : (
          <Download className="size-4 shrink-0" aria-hidden />
        )}
        <span className="min-w-0">
          <span className="block truncate text-sm font-medium">
            {installing ? "Installing update…" : "Click to install new updates"}
          </span>
          {/* An install error wraps: all of it can be read. */}
          {error !== null ? (
            <ErrorLine error={error} lead="Couldn't install" className="text-xs" />
          ) : (
            <span className="block truncate text-xs text-muted" title={`Version ${update.version} is available`}>
              {`Version ${update.version} is available`}
            </span>
          )}
        </span>
      </button>
      {!installing && (
        <button
          type="button"
          aria-label="Dismiss update"
          title="Not now"
          className="flex items-center px-2 text-muted hover:text-fg"
          onClick={dismiss}
        >
          <X className="size-4" aria-hidden />
        </button>
      )}
    </div>
  );
}

// The signed-in account at the foot of the sidebar, with its sign-out menu.
import { useRef, useState } from "react";
import { LogOut } from "lucide-react";
import { api } from "../../lib/api";
import { initial } from "../../lib/text";
import { useAuth } from "../../state/useAuth";
import { onMenuKeyDown, useDismiss, usePanelFocus } from "../ui";

export function AccountMenu({ reload = () => window.location.reload() }: { reload?: () => void }) {
  const user = useAuth((s) => s.user);
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  useDismiss(ref, open, () => setOpen(false));
  usePanelFocus(menu, open);
  if (!user) return null;

  const shownName = user.name.trim() || user.email;
  const signOut = () => {
    setOpen(false);
    // A failed request still ends here: the reload lands in the sign-in gate.
    api.authLogout().catch(() => {}).finally(reload);
  };

  return (
    <div ref={ref} className="relative px-2 pb-2">
      <button
        type="button"
        aria-label="Account"
        aria-expanded={open}
        aria-haspopup="menu"
        onClick={() => setOpen((v) => !v)}
        className="flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left hover:bg-hover"
      >
        {user.picture ? (
          <img src={user.picture} alt="" className="size-8 shrink-0 rounded-full object-cover" />
        ) : (
          <span
            aria-hidden="true"
            className="grid size-8 shrink-0 place-items-center rounded-full bg-panel-2 text-sm font-semibold text-fg"
          >
            {initial(shownName)}
          </span>
        )}
        <span className="truncate text-sm text-fg">{shownName}</span>
      </button>
      {open && (
        <div ref={menu} role="menu" onKeyDown={onMenuKeyDown} className="surface-float absolute right-3 bottom-full left-3 mb-2 rounded-xl p-1 text-sm">
          <div className="px-2.5 pt-2 pb-1.5">
            <div className="truncate font-medium text-fg">{shownName}</div>
            <div className="truncate text-xs text-muted">{user.email}</div>
          </div>
          <div className="my-1 border-t border-line" />
          <button
            type="button"
            role="menuitem"
            onClick={signOut}
            className="flex min-h-9 w-full items-center gap-2.5 rounded-lg px-2.5 text-left text-danger hover:bg-danger/10"
          >
            <LogOut aria-hidden="true" className="size-4" />
            Sign out
          </button>
        </div>
      )}
    </div>
  );
}

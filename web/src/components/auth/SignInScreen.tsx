// The sign-in screen, shown whenever this device is signed out. In the
// desktop shell the provider's page opens in the system browser and this
// window polls for the finished sign-in; in a browser the page itself goes to
// the provider and comes back with a one-time code the start sequence claims.
// A phone cannot sign in itself: it waits for the computer's sign-in.
import { LoaderCircle } from "lucide-react";
import type { AuthUser } from "@tolvane/wire";
import { busyButton, ErrorLine, Logo } from "../ui";
import { useSignIn } from "./useSignIn";

export interface SignInScreenProps {
  isPhone: boolean;
  onSignedIn: (user: AuthUser) => void;
  /** A phone's pairing was revoked while this screen showed: it must pair again. */
  onUnpaired?: () => void;
}

export function SignInScreen({ isPhone, onSignedIn, onUnpaired }: SignInScreenProps) {
  const { error, detail, waiting, busy, start, cancel } = useSignIn(isPhone, onSignedIn, onUnpaired);

  let body;
  if (isPhone) {
    body = (
      <>
        <h1 className="text-xl font-semibold tracking-tight text-fg">Sign in on your computer first</h1>
        <p className="text-sm leading-relaxed text-muted">
          Tolvane is signed out. Open the app on the computer your kesta runs on and sign in there — this phone will
          pick it up automatically.
        </p>
      </>
    );
  } else if (waiting) {
    body = (
      <>
        <h1 className="text-xl font-semibold tracking-tight text-fg">Finish signing in in your browser…</h1>
        <p className="text-sm leading-relaxed text-muted">
          We opened Google sign-in in your browser. Come back here once you're done.
        </p>
        <button type="button" className="btn btn-ghost" onClick={cancel}>
          Cancel
        </button>
      </>
    );
  } else {
    body = (
      <>
        <h1 className="text-xl font-semibold tracking-tight text-fg">Sign in to Tolvane</h1>
        <p className="text-sm leading-relaxed text-muted">
          Your kesta runs on this computer. Sign in with Google to open your workspace.
        </p>
        {error !== null && (
          <div className="flex w-full flex-col gap-2">
            <ErrorLine error={error} />
            {detail && (
              <pre
                aria-label="Sign-in error details"
                className="max-h-48 overflow-auto whitespace-pre-wrap wrap-anywhere rounded-lg border border-line bg-panel-2 p-3 text-left font-mono text-xs text-muted"
              >
                {detail}
              </pre>
            )}
          </div>
        )}
        <button type="button" className="btn btn-primary mt-2" onClick={() => void start()} {...busyButton(busy)}>
          {busy ? <LoaderCircle className="size-4 animate-spin" aria-hidden="true" /> : <GoogleMark />}
          Continue with Google
        </button>
      </>
    );
  }

  return (
    <main className="grid h-full place-items-center overflow-y-auto bg-bg p-6">
      <div className="flex w-full max-w-[26rem] flex-col items-center gap-4 text-center">
        <Logo className="size-14" />
        {body}
      </div>
    </main>
  );
}

/** Google's four-colour "G". */
function GoogleMark() {
  return (
    <svg viewBox="0 0 48 48" className="size-4" aria-hidden="true">
      <path
        fill="#FFC107"
        d="M43.6 20.5H42V20H24v8h11.3C33.7 32.7 29.2 36 24 36c-6.6 0-12-5.4-12-12s5.4-12 12-12c3.1 0 5.8 1.2 7.9 3.1l5.7-5.7C34 6.1 29.3 4 24 4 12.9 4 4 12.9 4 24s8.9 20 20 20 20-8.9 20-20c0-1.3-.1-2.4-.4-3.5z"
      />
      <path
        fill="#FF3D00"
        d="M6.3 14.7l6.6 4.8C14.7 15.1 19 12 24 12c3.1 0 5.8 1.2 7.9 3.1l5.7-5.7C34 6.1 29.3 4 24 4 16.3 4 9.7 8.3 6.3 14.7z"
      />
      <path
        fill="#4CAF50"
        d="M24 44c5.2 0 9.9-2 13.4-5.2l-6.2-5.2C29.2 35.1 26.7 36 24 36c-5.2 0-9.6-3.3-11.3-7.9l-6.5 5C9.5 39.6 16.2 44 24 44z"
      />
      <path
        fill="#1976D2"
        d="M43.6 20.5H42V20H24v8h11.3c-.8 2.2-2.2 4.2-4.1 5.6l6.2 5.2C37 39.2 44 34 44 24c0-1.3-.1-2.4-.4-3.5z"
      />
    </svg>
  );
}

// Opening sign-in and authorisation pages outside the app: the system browser
// in the desktop shell, a new tab in a browser. Only https addresses and the
// local server's plugin sign-in start path are ever opened.
import { desktopOpenUrl, isDesktop } from "./desktop";

const OPENABLE = [
  /^https:\/\//i,
  /^http:\/\/(127\.0\.0\.1|localhost):\d+\/api\/plugins\/oauth\/start\//i,
];

export const REFUSED_LINK = "Refusing to open a link that isn't https";

export function isOpenableUrl(url: string): boolean {
  return typeof url === "string" && OPENABLE.some((re) => re.test(url));
}

/**
 * Opens the address `getUrl` supplies. In a browser the new tab is opened
 * synchronously first, while the caller is still inside the user's click, so
 * pop-up blockers allow it; it is closed again when anything fails.
 */
export async function openExternal(getUrl: () => Promise<string>): Promise<void> {
  if (isDesktop()) {
    const url = await getUrl();
    if (!isOpenableUrl(url)) throw new Error(REFUSED_LINK);
    await desktopOpenUrl(url);
    return;
  }

  let tab: Window | null = null;
  try {
    tab = window.open("about:blank", "_blank");
  } catch {
    tab = null;
  }
  try {
    const url = await getUrl();
    if (!isOpenableUrl(url)) throw new Error(REFUSED_LINK);
    if (tab) {
      tab.opener = null;
      tab.location.href = url;
    } else {
      window.location.assign(url);
    }
  } catch (e) {
    if (tab) {
      try {
        tab.close();
      } catch {
        // the tab may already be gone
      }
    }
    throw e;
  }
}

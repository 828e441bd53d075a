// System notifications for the server's notify frames: the shell's
// notification service in the desktop app, the Notifications API in a browser.
import type { Notification as TvnNotification } from "@tolvane/wire";
import { desktopNotify, isDesktop } from "./desktop";

function notificationsApi(): typeof globalThis.Notification | null {
  return typeof globalThis.Notification === "function" ? globalThis.Notification : null;
}

function pageIsSeen(): boolean {
  if (typeof document === "undefined") return false;
  return document.visibilityState === "visible" && document.hasFocus();
}

/** Asks the browser for permission once; called from a user gesture (a send). */
export function requestNotificationPermission(): void {
  if (isDesktop()) return;
  const N = notificationsApi();
  if (!N || N.permission !== "default") return;
  try {
    const asked = N.requestPermission();
    if (asked && typeof asked.catch === "function") asked.catch(() => {});
  } catch {
    // an old or refusing implementation: nothing to do
  }
}

export function showNotification(n: TvnNotification, open: (threadId: string) => void): void {
  if (isDesktop()) {
    if (!pageIsSeen()) desktopNotify(n.title, n.body);
    return;
  }
  const N = notificationsApi();
  if (!N || N.permission !== "granted") return;
  if (pageIsSeen()) return;
  let shown: globalThis.Notification;
  try {
    shown = new N(n.title, { body: n.body, tag: n.threadId || n.id, icon: "/icon-192.png" });
  } catch {
    return; // some browsers only allow notifications from a service worker
  }
  shown.onclick = () => {
    window.focus();
    if (n.threadId) open(n.threadId);
    shown.close();
  };
}

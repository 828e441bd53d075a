// Sign-in through the bundled local provider page, pairing and devices.

import type { AuthStatus } from "@tolvane/wire";
import { DEVICE_COOKIE, DEVICE_TTL_S, SESSION_COOKIE, SESSION_TTL_MS } from "../auth.js";
import { signedIn, type App } from "../context.js";
import { cookie, HttpError, type Answer } from "../http.js";
import type { Ctx } from "../router.js";
import { connectionUid, forwardedClient } from "../security.js";
import { providerPage } from "./pages.js";

/** The local sign-in page's path: under the plugin sign-in prefix the desktop opener admits for loopback. */
export const SIGNIN_PROVIDER = "tolvane-signin";
export const SIGNIN_PATH = `/api/plugins/oauth/start/${SIGNIN_PROVIDER}`;

/** Sets (or, with a max age of 0, clears) the session or device cookie of this request's client. */
function setCookie(ctx: Ctx, name: string, value: string, maxAgeSeconds: number): void {
  ctx.setCookies.push(cookie(name, value, { maxAgeSeconds, secure: ctx.https }));
}

function status(app: App, ctx: Ctx): AuthStatus {
  const yes = signedIn(app, ctx);
  return { signedIn: yes, user: yes ? app.auth.account() : null };
}

/**
 * The local provider stands in for an outside account, and what proves the
 * account here is being this computer's own user: a sign-in is confirmed,
 * and its claim or code exchanged for a session, only over a loopback
 * connection that a process of the server's own user opened, as the
 * kernel's table of sockets records it. Another user's process is refused
 * with "other_user"; a connection whose owner cannot be found, with
 * "owner_unknown".
 */
function checkOwnUser(ctx: Ctx): void {
  const own = process.getuid?.();
  if (own === undefined) return;
  const uid = connectionUid(ctx.req.socket);
  if (uid === null) throw new HttpError(403, "owner_unknown");
  if (uid !== own) throw new HttpError(403, "other_user");
}

/** returnTo must be an address of this server itself (its loopback origins, or the origin it was reached at). */
function checkReturnTo(app: App, ctx: Ctx, raw: string): string {
  let u: URL;
  try {
    u = new URL(raw);
  } catch {
    throw new HttpError(400, "invalid", ["returnTo must be an absolute address"]);
  }
  const own = [`http://127.0.0.1:${app.port}`, `http://localhost:${app.port}`, ctx.selfOrigin];
  if (!own.includes(u.origin)) throw new HttpError(400, "invalid", ["returnTo must be an address of this server"]);
  return u.toString();
}

function withParam(address: string, name: string, value: string): string {
  const u = new URL(address);
  u.searchParams.set(name, value);
  return u.toString();
}

export function registerAuth(app: App): void {
  const r = app.router;
  const { auth } = app;

  r.add("authStatus", (ctx) => ({ json: status(app, ctx) }), "public");

  r.add(
    "authStart",
    (ctx) => {
      if (ctx.remote) throw new HttpError(403, "remote_device");
      const returnTo = ctx.body?.returnTo;
      const target = returnTo ? checkReturnTo(app, ctx, returnTo) : null;
      const { claim, state } = auth.startClaim(target);
      return { json: { url: `${ctx.selfOrigin}${SIGNIN_PATH}?state=${encodeURIComponent(state)}`, claim } };
    },
    "public",
  );

  r.add(
    "authSession",
    (ctx) => {
      checkOwnUser(ctx);
      const result = auth.redeem(ctx.body.code);
      if (result === "pending") throw new HttpError(409, "sign_in_pending");
      if (result === "invalid") throw new HttpError(400, "invalid_code", ["this sign-in expired or was already used: start it again"]);
      setCookie(ctx, SESSION_COOKIE, result.token, Math.floor(SESSION_TTL_MS / 1000));
      return { json: { signedIn: true, user: auth.account() } satisfies AuthStatus };
    },
    "public",
  );

  r.add(
    "authLogout",
    (ctx) => {
      if (ctx.remote) throw new HttpError(403, "remote_device");
      auth.signOut();
      setCookie(ctx, SESSION_COOKIE, "", 0);
      app.events.closeAll();
    },
    // Only the signed-in session can end itself (and with it the others).
    "session",
  );

  // The local provider's page (GET) and its two buttons (POST, no fields).
  r.addOwn("signinPage", "GET", `/plugins/oauth/start/${SIGNIN_PROVIDER}`, (ctx) => signinPage(app, ctx), "public");
  r.addOwn("signinConfirm", "POST", `/plugins/oauth/start/${SIGNIN_PROVIDER}/confirm`, (ctx) => signinDecide(app, ctx, true), "public");
  r.addOwn("signinCancel", "POST", `/plugins/oauth/start/${SIGNIN_PROVIDER}/cancel`, (ctx) => signinDecide(app, ctx, false), "public");

  // --- pairing ---

  r.add(
    "pairStatus",
    (ctx) => {
      const device = ctx.remote ? (auth.deviceByToken(ctx.cookies[DEVICE_COOKIE]) ?? null) : null;
      return { json: { remote: ctx.remote, paired: device !== null, device } };
    },
    "public",
  );

  r.add(
    "pair",
    (ctx) => {
      // Phones arrive through the local proxy: where it is known, a pairing
      // try from any other process on this computer is refused before it counts.
      const proxyUid = app.config.proxyUid;
      if (proxyUid !== undefined && connectionUid(ctx.req.socket) !== proxyUid) throw new HttpError(403, "proxy_only");
      const { code, name } = ctx.body;
      const { device, token } = auth.pair(code, name || "Browser", forwardedClient(ctx.req, app.config.proxyUid));
      setCookie(ctx, DEVICE_COOKIE, token, DEVICE_TTL_S);
      return { json: { device } };
    },
    "public",
  );

  r.add(
    "unpair",
    (ctx) => {
      const device = auth.deviceByToken(ctx.cookies[DEVICE_COOKIE]);
      if (device) {
        auth.revokeDevice(device.id);
        app.events.closeDevice(device.id);
      }
      setCookie(ctx, DEVICE_COOKIE, "", 0);
    },
    "public",
  );

  r.add("createPairingCode", () => ({ json: { ...auth.createPairingCode(), host: null, url: null } }), "local");
  r.add("cancelPairingCode", () => auth.cancelPairingCodes(), "local");
  r.add("devices", () => ({ json: { devices: auth.devices(), pairing: auth.pairingState() } }));
  r.add(
    "revokeDevice",
    (ctx) => {
      if (!auth.revokeDevice(ctx.params.id!)) throw new HttpError(404, "not_found");
      app.events.closeDevice(ctx.params.id!);
    },
    "local",
  );
}

function signinPage(app: App, ctx: Ctx): Answer {
  const state = ctx.query.get("state") ?? "";
  const pending = state ? app.auth.pendingByState(state) : undefined;
  if (!pending) {
    return providerPage(app, {
      status: 400,
      title: "This sign-in link expired or was already used",
      lines: ["Start sign-in again from Tolvane."],
    });
  }
  const q = `?state=${encodeURIComponent(state)}`;
  return providerPage(app, {
    title: "Sign in to Tolvane",
    lines: [
      "This is the sign-in page of the local server bundled with Tolvane, running on this computer.",
      "It is not a Google account sign-in: no account outside this computer is involved.",
      "Confirm to sign in to Tolvane on this computer.",
    ],
    confirm: { action: `${SIGNIN_PATH}/confirm${q}`, label: "Confirm" },
    cancel: { action: `${SIGNIN_PATH}/cancel${q}`, label: "Cancel" },
  });
}

function signinDecide(app: App, ctx: Ctx, confirm: boolean): Answer {
  if (confirm) {
    // Confirmed only at this computer itself, by its own user.
    if (ctx.remote) throw new HttpError(403, "remote_device");
    checkOwnUser(ctx);
  }
  const state = ctx.query.get("state") ?? "";
  const decided = state ? (confirm ? app.auth.grantByState(state) : app.auth.declineByState(state)) : undefined;
  if (!decided) {
    return providerPage(app, {
      status: 400,
      title: "This sign-in link expired or was already used",
      lines: ["Start sign-in again from Tolvane."],
    });
  }
  if (decided.returnTo) {
    const to = confirm
      ? withParam(decided.returnTo, "tvn_signin", app.auth.createSigninCode())
      : withParam(decided.returnTo, "error", "access_denied");
    return { status: 303, redirect: to };
  }
  return providerPage(app, {
    title: confirm ? "Signed in" : "Sign-in cancelled",
    lines: [confirm ? "You can close this tab and return to Tolvane." : "Nothing was changed. You can close this tab."],
  });
}

// Sessions, the local sign-in provider's claims and codes, pairing codes and
// paired devices. Every secret is random, stored only as its SHA-256 hash,
// single-use and short-lived (sessions and device cookies excepted).

import { createHash, randomBytes, randomInt, randomUUID } from "node:crypto";
import type { AuthUser, PairedDevice, PairingCodeState } from "@tolvane/wire";
import type { DB } from "./db.js";
import { HttpError } from "./http.js";

export const SESSION_COOKIE = "tvn_session";
export const DEVICE_COOKIE = "tvn_device";
export const SESSION_TTL_MS = 30 * 24 * 3600 * 1000;
export const DEVICE_TTL_S = 400 * 24 * 3600;
export const CLAIM_TTL_MS = 10 * 60 * 1000;
export const SIGNIN_CODE_TTL_MS = 2 * 60 * 1000;
export const PAIRING_TTL_MS = 10 * 60 * 1000;
/** Failed pairing attempts allowed per minute from one device the server can tell apart from others. */
export const PAIR_FAILS_PER_CLIENT = 5;
/** Wrong codes tried, from all clients together, that spend the open pairing code. */
export const PAIR_FAILS_PER_CODE = 20;
/** Pairing codes use letters and digits that cannot be mistaken for one another. */
export const PAIRING_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
export const PAIRING_LENGTH = 8;

/** The one account of the bundled local provider. */
export const LOCAL_USER: AuthUser = {
  id: "local-user",
  email: "local@tolvane.localhost",
  name: "Local user",
  picture: null,
};

export const hashSecret = (s: string) => createHash("sha256").update(s, "utf8").digest("hex");
export const newSecret = () => randomBytes(32).toString("base64url");

type Clock = () => number;

interface DeviceRow {
  id: string;
  name: string;
  created_at: number;
  last_seen_at: number;
}

const toDevice = (r: DeviceRow): PairedDevice => ({
  id: r.id,
  name: r.name,
  createdAt: r.created_at,
  lastSeenAt: r.last_seen_at,
});

export class Auth {
  /** Recent failed attempts of the clients told apart (by the address the local proxy names). */
  private failures: { key: string; at: number }[] = [];
  /** Wrong codes tried since the open pairing code was made. */
  private codeFailures = 0;
  /** The newest code made, while it is open or after wrong codes spent it (null once used or cancelled). */
  private newest: (PairingCodeState & { hash: string }) | null = null;
  /** The last code that wrong codes spent, until it would have expired (a newer code does not end it). */
  private spent: { hash: string; expiresAt: number } | null = null;

  constructor(
    private readonly db: DB,
    private readonly now: Clock = () => Date.now(),
  ) {}

  // --- the account and sessions ---

  account(): AuthUser | null {
    const row = this.db.prepare<[], { data: string }>("SELECT data FROM account WHERE one = 1").get();
    return row ? (JSON.parse(row.data) as AuthUser) : null;
  }

  private grantAccount(): void {
    if (!this.account()) {
      this.db.prepare("INSERT INTO account (one, data) VALUES (1, ?)").run(JSON.stringify(LOCAL_USER));
    }
  }

  /** A new session for the signed-in account; answers the cookie value. */
  createSession(): string {
    this.grantAccount();
    const token = newSecret();
    const t = this.now();
    this.db.prepare("INSERT INTO sessions (token_hash, created_at, expires_at) VALUES (?, ?, ?)").run(hashSecret(token), t, t + SESSION_TTL_MS);
    return token;
  }

  sessionValid(token: string | undefined): boolean {
    if (!token || !this.account()) return false;
    const row = this.db
      .prepare<[string, number], { n: number }>("SELECT 1 AS n FROM sessions WHERE token_hash = ? AND expires_at > ?")
      .get(hashSecret(token), this.now());
    return Boolean(row);
  }

  /** Signs this server out: every session ends; paired devices stay paired but are signed out too. */
  signOut(): void {
    this.db.transaction(() => {
      this.db.prepare("DELETE FROM sessions").run();
      this.db.prepare("DELETE FROM account").run();
    })();
  }

  // --- the local provider's claims and one-time codes ---

  /** A pending sign-in: the claim (for the window that asked) and the page's state. */
  startClaim(returnTo: string | null): { claim: string; state: string } {
    const claim = newSecret();
    const state = newSecret();
    const t = this.now();
    this.db.prepare("DELETE FROM claims WHERE expires_at <= ?").run(t);
    this.db
      .prepare("INSERT INTO claims (claim_hash, state_hash, return_to, granted, expires_at) VALUES (?, ?, ?, 0, ?)")
      .run(hashSecret(claim), hashSecret(state), returnTo, t + CLAIM_TTL_MS);
    return { claim, state };
  }

  /** The pending claim behind a page's state, if it is still open. */
  pendingByState(state: string): { returnTo: string | null } | undefined {
    const row = this.db
      .prepare<[string, number], { return_to: string | null }>(
        "SELECT return_to FROM claims WHERE state_hash = ? AND granted = 0 AND expires_at > ?",
      )
      .get(hashSecret(state), this.now());
    return row ? { returnTo: row.return_to } : undefined;
  }

  /** Confirms the page: grants the claim (the account signs in). */
  grantByState(state: string): { returnTo: string | null } | undefined {
    const pending = this.pendingByState(state);
    if (!pending) return undefined;
    this.grantAccount();
    this.db.prepare("UPDATE claims SET granted = 1 WHERE state_hash = ?").run(hashSecret(state));
    return pending;
  }

  /** Declines the page: the claim ends. */
  declineByState(state: string): { returnTo: string | null } | undefined {
    const pending = this.pendingByState(state);
    if (pending) this.db.prepare("DELETE FROM claims WHERE state_hash = ?").run(hashSecret(state));
    return pending;
  }

  /** Grants a claim directly (test control). */
  grantClaim(claim: string): boolean {
    const r = this.db
      .prepare("UPDATE claims SET granted = 1 WHERE claim_hash = ? AND expires_at > ?")
      .run(hashSecret(claim), this.now());
    if (r.changes) this.grantAccount();
    return r.changes > 0;
  }

  createSigninCode(): string {
    const code = newSecret();
    const t = this.now();
    this.db.prepare("DELETE FROM signin_codes WHERE expires_at <= ?").run(t);
    this.db.prepare("INSERT INTO signin_codes (code_hash, expires_at) VALUES (?, ?)").run(hashSecret(code), t + SIGNIN_CODE_TTL_MS);
    return code;
  }

  /**
   * Turns a granted claim or a one-time sign-in code into a new session
   * (each works once). A claim still waiting for its page answers "pending".
   */
  redeem(code: string): { token: string } | "pending" | "invalid" {
    const h = hashSecret(code);
    const t = this.now();
    return this.db.transaction((): { token: string } | "pending" | "invalid" => {
      const claim = this.db
        .prepare<[string, number], { granted: number }>("SELECT granted FROM claims WHERE claim_hash = ? AND expires_at > ?")
        .get(h, t);
      if (claim) {
        if (!claim.granted) return "pending";
        this.db.prepare("DELETE FROM claims WHERE claim_hash = ?").run(h);
        return { token: this.createSession() };
      }
      const used = this.db.prepare("DELETE FROM signin_codes WHERE code_hash = ? AND expires_at > ?").run(h, t);
      if (used.changes && this.account()) return { token: this.createSession() };
      return "invalid";
    })();
  }

  // --- pairing ---

  createPairingCode(): { code: string; expiresAt: number } {
    let code = "";
    for (let i = 0; i < PAIRING_LENGTH; i++) code += PAIRING_ALPHABET[randomInt(PAIRING_ALPHABET.length)];
    const expiresAt = this.now() + PAIRING_TTL_MS;
    // One code at a time: a new one replaces any earlier, and no guess made
    // against an earlier one counts against it.
    this.codeFailures = 0;
    this.newest = { hash: hashSecret(code), expiresAt, spent: false };
    this.db.transaction(() => {
      this.db.prepare("DELETE FROM pairing_codes").run();
      this.db.prepare("INSERT INTO pairing_codes (code_hash, expires_at) VALUES (?, ?)").run(hashSecret(code), expiresAt);
    })();
    return { code, expiresAt };
  }

  cancelPairingCodes(): void {
    this.newest = null;
    this.spent = null;
    this.db.prepare("DELETE FROM pairing_codes").run();
  }

  /** The newest code's state, for the computer showing it: it learns at once that wrong codes spent it. */
  pairingState(): PairingCodeState | null {
    const n = this.newest;
    if (!n) return null;
    if (!n.spent && !this.db.prepare("SELECT 1 FROM pairing_codes WHERE code_hash = ?").get(n.hash)) return null;
    return { expiresAt: n.expiresAt, spent: n.spent };
  }

  /**
   * Pairs a device with a code (once); answers the device and its cookie
   * value. `client` names the device when the server can tell it from others
   * (null for any client on this computer, proxied or not, that nothing
   * trustworthy names): a named device that keeps failing is refused for a
   * while without touching anyone else. The limit across all clients protects
   * the code, not the door: once that many wrong codes were tried, the open
   * code is spent, and the next one made works at once. A try of the spent
   * code itself is told so ("code_spent") and counts against no one: the
   * device holding it did nothing wrong.
   */
  pair(rawCode: string, name: string, client: string | null): { device: PairedDevice; token: string } {
    const t = this.now();
    this.failures = this.failures.filter((f) => f.at > t - 60_000);
    if (client !== null && this.failures.filter((f) => f.key === client).length >= PAIR_FAILS_PER_CLIENT) {
      throw new HttpError(429, "rate_limited", ["too many tries: wait a minute, then try again"]);
    }
    const code = rawCode.toUpperCase().replace(/[\s-]/g, "");
    const hash = hashSecret(code);
    const newest = this.newest;
    if (this.spent?.hash === hash && this.spent.expiresAt > t) throw new HttpError(400, "code_spent");
    const used = this.db.prepare("DELETE FROM pairing_codes WHERE code_hash = ? AND expires_at > ?").run(hash, t);
    if (!used.changes) {
      if (client !== null) this.failures.push({ key: client, at: t });
      if (++this.codeFailures >= PAIR_FAILS_PER_CODE) {
        this.db.prepare("DELETE FROM pairing_codes").run();
        if (newest && !newest.spent) {
          newest.spent = true;
          this.spent = { hash: newest.hash, expiresAt: newest.expiresAt };
        }
      }
      throw new HttpError(400, "invalid_code");
    }
    this.codeFailures = 0;
    this.newest = null;
    const token = newSecret();
    const row: DeviceRow = { id: randomUUID(), name, created_at: t, last_seen_at: t };
    this.db
      .prepare("INSERT INTO devices (id, name, token_hash, created_at, last_seen_at) VALUES (?, ?, ?, ?, ?)")
      .run(row.id, row.name, hashSecret(token), row.created_at, row.last_seen_at);
    return { device: toDevice(row), token };
  }

  /** The paired device behind a device cookie; notes that it was seen. */
  deviceByToken(token: string | undefined): PairedDevice | undefined {
    if (!token) return undefined;
    const row = this.db
      .prepare<[string], DeviceRow>("SELECT id, name, created_at, last_seen_at FROM devices WHERE token_hash = ?")
      .get(hashSecret(token));
    if (!row) return undefined;
    const t = this.now();
    if (t - row.last_seen_at > 30_000) {
      this.db.prepare("UPDATE devices SET last_seen_at = ? WHERE id = ?").run(t, row.id);
      row.last_seen_at = t;
    }
    return toDevice(row);
  }

  devices(): PairedDevice[] {
    return this.db
      .prepare<[], DeviceRow>("SELECT id, name, created_at, last_seen_at FROM devices ORDER BY created_at, rowid")
      .all()
      .map(toDevice);
  }

  revokeDevice(id: string): boolean {
    return this.db.prepare("DELETE FROM devices WHERE id = ?").run(id).changes > 0;
  }
}

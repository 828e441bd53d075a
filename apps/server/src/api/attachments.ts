// Files attached to messages, served to a signed-in client. Only image types
// are kept and served, each with its own type and no sniffing, so a stored
// file can never become a page of the server's origin.

import { randomUUID } from "node:crypto";
import type { App } from "../context.js";
import { HttpError, notFound } from "../http.js";

export const ATTACHMENT_TYPES: readonly string[] = ["image/png", "image/jpeg", "image/gif", "image/webp"];
export const MAX_ATTACHMENT_BYTES = 8 * 1024 * 1024;

interface StoredAttachment {
  id: string;
  mime: string;
  /** Base64. */
  data: string;
}

/** Stores a file and answers its address under /api. */
export function storeAttachment(app: App, mime: string, data: Buffer): string {
  if (!ATTACHMENT_TYPES.includes(mime)) throw new HttpError(400, "invalid", [`type must be one of ${ATTACHMENT_TYPES.join(", ")}`]);
  if (data.length === 0 || data.length > MAX_ATTACHMENT_BYTES) throw new HttpError(400, "invalid", ["file is empty or too large"]);
  const id = `att_${randomUUID()}`;
  app.docs.put<StoredAttachment>("attachment", id, { id, mime, data: data.toString("base64") });
  return `/api/attachments/${id}`;
}

export function registerAttachments(app: App): void {
  app.router.addOwn("attachment", "GET", "/attachments/:id", (ctx) => {
    const a = app.docs.get<StoredAttachment>("attachment", ctx.params.id!);
    if (!a || !ATTACHMENT_TYPES.includes(a.mime)) throw notFound();
    return {
      raw: Buffer.from(a.data, "base64"),
      type: a.mime,
      headers: {
        "cache-control": "private, max-age=86400",
        "x-content-type-options": "nosniff",
        "content-security-policy": "default-src 'none'",
      },
    };
  });
}

import { createHash } from "node:crypto";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const pageDir = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "page");

// Eight characters of the file's SHA-256 in URL-safe Base64: short, and changes with every edit.
export function assetHash(bytes) {
  return createHash("sha256").update(bytes).digest("base64url").slice(0, 8);
}

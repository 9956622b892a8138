// The page as the launcher serves it, built from page/ by the tool the build embeds it with
// (selvor-embed-files built-page): the files under content-hashed names, index.html pointing at
// them. Built afresh for every test file, so an edit to page/ is tested without a rebuild.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
export const pageSourceDir = join(root, "page");
const buildDir = resolve(process.env.SELVOR_BUILD_DIR ?? join(root, "build"));
const tool = join(buildDir, "src", "assets", "selvor-embed-files");

export function buildPage() {
  if (!existsSync(tool)) {
    throw new Error(`${tool} is missing: build the launcher first (cmake --build build), or set SELVOR_BUILD_DIR`);
  }
  const dir = mkdtempSync(join(tmpdir(), "selvor-page-"));
  execFileSync(tool, ["built-page", dir, pageSourceDir], { stdio: ["ignore", "inherit", "inherit"] });
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Eight characters of the file's SHA-256 in URL-safe Base64: short, and changes with every edit.
export function assetHash(bytes) {
  return createHash("sha256").update(bytes).digest("base64url").slice(0, 8);
}

// The document and its two assets agree: the shell serves every file under page/ by its path, so a
// reference that does not match a file name leaves the window without style or script.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { assetHash, pageDir } from "./support/assets.mjs";

test("index.html loads the one script module, then the one stylesheet, by their hashed names", () => {
  const html = readFileSync(join(pageDir, "index.html"), "utf8");
  const assets = readdirSync(join(pageDir, "assets")).sort();
  const script = assets.find((name) => name.endsWith(".js"));
  const style = assets.find((name) => name.endsWith(".css"));
  assert.equal(assets.length, 2, `page/assets holds ${assets}`);

  const head = html.slice(html.indexOf("<head>"), html.indexOf("</head>"));
  const references = [...head.matchAll(/<(script|link)\b[^>]*>/g)].map((match) => match[0]);
  assert.deepEqual(references, [
    `<script type="module" crossorigin src="/assets/${script}">`,
    `<link rel="stylesheet" crossorigin href="/assets/${style}">`,
  ]);
  for (const name of assets) {
    const expected = `index-${assetHash(readFileSync(join(pageDir, "assets", name)))}${name.slice(name.lastIndexOf("."))}`;
    assert.equal(name, expected, "asset renamed after an edit? run: node tests/page/hash-assets.mjs");
  }
});

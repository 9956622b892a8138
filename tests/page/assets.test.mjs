// The built page's document and its assets agree: the shell serves every file of the built page by
// its path, so a reference that does not match a file name leaves the window without style or
// script. Each asset's name carries the hash of the page file it was built from.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { extname, join } from "node:path";
import { assetHash, buildPage, pageSourceDir } from "./support/built-page.mjs";

test("index.html loads the one script module, then the one stylesheet, by their hashed names", () => {
  const page = buildPage();
  try {
    const html = readFileSync(join(page.dir, "index.html"), "utf8");
    assert.deepEqual(readdirSync(page.dir).sort(), ["assets", "index.html"]);
    const assets = readdirSync(join(page.dir, "assets")).sort();
    const script = assets.find((name) => name.endsWith(".js"));
    const style = assets.find((name) => name.endsWith(".css"));
    assert.equal(assets.length, 2, `the built page's assets are ${assets}`);

    const head = html.slice(html.indexOf("<head>"), html.indexOf("</head>"));
    const references = [...head.matchAll(/<(script|link)\b[^>]*>/g)].map((match) => match[0]);
    assert.deepEqual(references, [
      `<script type="module" crossorigin src="/assets/${script}">`,
      `<link rel="stylesheet" crossorigin href="/assets/${style}">`,
    ]);
    const sources = readdirSync(pageSourceDir, { withFileTypes: true })
      .filter((entry) => entry.isFile() && entry.name !== "index.html")
      .map((entry) => entry.name);
    const expected = sources.map((name) => {
      const bytes = readFileSync(join(pageSourceDir, name));
      assert.deepEqual(readFileSync(join(page.dir, "assets", `index-${assetHash(bytes)}${extname(name)}`)), bytes);
      return `index-${assetHash(bytes)}${extname(name)}`;
    });
    assert.deepEqual(assets, expected.sort());
  } finally {
    page.remove();
  }
});

// Renames the page's stylesheet and script after their content and points index.html at the new
// names. Run after editing either file:  node tests/page/hash-assets.mjs
import { readFileSync, readdirSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assetHash, pageDir } from "./support/assets.mjs";

const assetsDir = join(pageDir, "assets");
const indexPath = join(pageDir, "index.html");
let html = readFileSync(indexPath, "utf8");

for (const name of readdirSync(assetsDir)) {
  const match = /^index-[^.]+\.(css|js)$/.exec(name);
  if (!match) continue;
  const hashed = `index-${assetHash(readFileSync(join(assetsDir, name)))}.${match[1]}`;
  if (hashed === name) continue;
  renameSync(join(assetsDir, name), join(assetsDir, hashed));
  html = html.replaceAll(`/assets/${name}`, `/assets/${hashed}`);
  console.log(`${name} -> ${hashed}`);
}
writeFileSync(indexPath, html);

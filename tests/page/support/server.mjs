// Serves the built page on loopback the way the launcher's shell does: every file of it is known by
// "/" and its relative path, a trailing slash is dropped, and an unknown path gets index.html.
import { readFile } from "node:fs/promises";
import { readdirSync } from "node:fs";
import { createServer } from "node:http";
import { join, relative, sep } from "node:path";

const CONTENT_TYPES = { ".html": "text/html", ".css": "text/css", ".js": "text/javascript" };

function pageFiles(pageDir, dir = pageDir) {
  const files = new Map();
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = join(dir, entry.name);
    if (entry.isDirectory()) for (const [key, path] of pageFiles(pageDir, full)) files.set(key, path);
    else files.set("/" + relative(pageDir, full).split(sep).join("/"), full);
  }
  return files;
}

function lookUp(files, urlPath) {
  let wanted = urlPath.endsWith("/") ? urlPath.slice(0, -1) : urlPath;
  try {
    wanted = decodeURIComponent(wanted);
  } catch {
    // Leave a malformed escape as written; it then falls through to index.html.
  }
  wanted = wanted === "" ? "index.html" : wanted.slice(1);
  for (const key of [`/${wanted}`, `/${wanted}.html`, `/${wanted}/index.html`, "/index.html"]) {
    if (files.has(key)) return files.get(key);
  }
  return null;
}

export async function startPageServer(pageDir) {
  const files = pageFiles(pageDir);
  const server = createServer(async (request, response) => {
    const path = lookUp(files, new URL(request.url, "http://localhost").pathname);
    const type = CONTENT_TYPES[path.slice(path.lastIndexOf("."))] ?? "application/octet-stream";
    response.writeHead(200, { "Content-Type": type });
    response.end(await readFile(path));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

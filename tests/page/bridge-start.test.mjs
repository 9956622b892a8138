// The shell's bridge script (src/shell/bridge.js) over a fake transport: the start calls it makes
// as soon as a document starts, and how the page's own script takes them. The real engine runs the
// same script in tests/shell/bridge_test.py; here a page can be served that takes only some of them.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { launchChromium } from "./support/harness.mjs";

const START = { events: ["a", "b"], commands: ["c1", "c2"] };

// The bridge as the shell injects it, sending through window.__transport.
const BRIDGE = readFileSync(new URL("../../src/shell/bridge.js", import.meta.url), "utf8")
  .replace("@SELVOR_BRIDGE_SECRET@", "the-secret")
  .replace('"@SELVOR_BRIDGE_TRANSPORT@"', "(message) => window.__transport(message)")
  .replace('"@SELVOR_BRIDGE_START_CALLS@"', JSON.stringify(START));

// Records every message; answers each with its command's name, or fails the ones in `failing`.
const FAKE_TRANSPORT = (failing) => {
  window.__sent = [];
  window.__transport = (message) => {
    window.__sent.push(message);
    const key = message.args?.event ?? message.command;
    if (failing.includes(key)) return Promise.reject(new Error(`${key} refused`));
    return Promise.resolve(`answer of ${message.command}`);
  };
};

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser?.close());

// Serves `body` as a document, with the bridge in it before its scripts; the page once its load
// event has been handled.
async function open(body, { failing = [] } = {}) {
  const page = await browser.newPage();
  page.consoleErrors = [];
  page.on("console", (line) => line.type() === "error" && page.consoleErrors.push(line.text()));
  await page.route("http://bridge.test/", (route) =>
    route.fulfill({ contentType: "text/html", body: `<!doctype html><title>t</title>${body}` }),
  );
  await page.addInitScript(FAKE_TRANSPORT, failing);
  await page.addInitScript(BRIDGE);
  await page.goto("http://bridge.test/");
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
  return page;
}

const sent = (page) =>
  page.evaluate(() =>
    window.__sent.map(({ command, args }) =>
      command.startsWith("shell:event.") ? `${command} ${args.event} ${args.handler}` : `${command} ${JSON.stringify(args)}`,
    ),
  );

test("a document starts with the start calls, and what its script does not take is dropped", async () => {
  const page = await open("");
  try {
    assert.deepEqual(await sent(page), [
      "shell:event.listen a 1",
      "shell:event.listen b 2",
      'c1 {}',
      'c2 {}',
      // Once the document has loaded: the subscriptions nobody took are ended.
      "shell:event.unlisten a 1",
      "shell:event.unlisten b 2",
    ]);
    assert.ok(await page.evaluate(() => window.__sent.every((message) => message.secret === "the-secret")));
    // A command asked for after the start is called afresh.
    assert.equal(await page.evaluate(() => window.selvorShell.invoke("c1")), "answer of c1");
    assert.deepEqual((await sent(page)).slice(6), ['c1 {}']);
  } finally {
    await page.close();
  }
});

test("the page's script takes the start calls it makes, once, and gets their events and answers", async () => {
  const page = await open(`<script>
    const shell = window.selvorShell;
    const deliver = (payload) => __selvorShellDeliver(JSON.stringify([["a", [1], payload]]));
    window.__got = [];
    window.__start = (async () => {
      deliver("before the page listens");
      const listening = shell.listen("a", (payload) => window.__got.push(payload));
      deliver("while the subscription is confirmed");
      const stop = await listening;
      deliver("after");
      const answers = [await shell.invoke("c1", {})];
      // Called afresh: a second time, with arguments, a second subscription.
      await shell.invoke("c1");
      await shell.invoke("c2", { path: "x" });
      await shell.listen("a", () => {});
      await stop();
      deliver("after the end");
      // Still to be taken while the load event is handled.
      answers.push(await new Promise((resolve) => addEventListener("load", () => resolve(shell.invoke("c2")))));
      return answers;
    })();
  </script>`);
  try {
    assert.deepEqual(await page.evaluate(() => window.__start), ["answer of c1", "answer of c2"]);
    assert.deepEqual(await page.evaluate(() => window.__got), ["while the subscription is confirmed", "after"]);
    assert.deepEqual(page.consoleErrors, []);
    assert.deepEqual(await sent(page), [
      "shell:event.listen a 1",
      "shell:event.listen b 2",
      'c1 {}',
      'c2 {}',
      'c1 {}',
      'c2 {"path":"x"}',
      "shell:event.listen a 3",
      "shell:event.unlisten a 1",
      // Only the subscription the page did not take is ended at the load.
      "shell:event.unlisten b 2",
    ]);
  } finally {
    await page.close();
  }
});

test("a start call that failed fails the page's call with its text", async () => {
  const page = await open(
    `<script>
      const settle = (promise) => promise.then((value) => ["ok", value], (error) => ["failed", error]);
      window.__start = Promise.all([settle(selvorShell.listen("b", () => {})), settle(selvorShell.invoke("c2"))]);
    </script>`,
    { failing: ["b", "c2"] },
  );
  try {
    assert.deepEqual(await page.evaluate(() => window.__start), [
      ["failed", "b refused"],
      ["failed", "c2 refused"],
    ]);
    // The refused subscription is the page's, so nothing is left to end at the load.
    assert.deepEqual((await sent(page)).filter((line) => line.includes("unlisten")), ["shell:event.unlisten a 1"]);
  } finally {
    await page.close();
  }
});

// Opens the launcher page in headless Chromium with the fake shell and offers the steps a test
// needs: answer or fail a pending call, send an event, read what the bottom bar shows.
import { after, before } from "node:test";
import { readFileSync } from "node:fs";
import { chromium } from "playwright-core";
import { buildPage } from "./built-page.mjs";
import { startPageServer } from "./server.mjs";

const FAKE_SHELL = readFileSync(new URL("./fake-shell.js", import.meta.url), "utf8");

const CLOCK_START = Date.UTC(2026, 0, 1, 10);

export const LAUNCHER_VERSION = "0.1.1";
export const DEFAULT_FOLDER = "/home/user/Documents/Selvor Games/SelvorLite";
export const NOT_INSTALLED = { installed: false, path: null, version: null, unfinished: null };
export const installedAt = (path, version = "0.2.0", unfinished = null) => ({ installed: true, path, version, unfinished });
// A download begun in an earlier run, its partial archive kept in `path`.
export const unfinishedAt = (path, downloaded, total) => ({ path, downloaded, total });
export const notInstalledWith = (unfinished) => ({ ...NOT_INSTALLED, unfinished });
export const updateInfo = (update_available, latest_version = "0.2.0") => ({
  update_available,
  current_version: "0.1.0",
  latest_version,
});

// Answers for a quiet start: no launcher update, game not installed.
export const START_ANSWERS = {
  check_launcher_update: { value: updateInfo(false, LAUNCHER_VERSION) },
  get_launcher_version: { value: LAUNCHER_VERSION },
  check_game_installed: { value: NOT_INSTALLED },
  check_for_updates: { value: updateInfo(false) },
  get_default_install_path: { value: DEFAULT_FOLDER },
};

// Debian's Chromium, headless, reaching no network.
export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
    ],
  });
}

// One browser and one page server per test file; every test gets a fresh browser context.
export function useBrowser() {
  const env = {};
  before(async () => {
    env.page = buildPage();
    env.server = await startPageServer(env.page.dir);
    env.browser = await launchChromium();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
    env.page?.remove();
  });
  env.open = (options) => openLauncher(env, options);
  return env;
}

// Polls from the test side, so that it keeps working while the page's clock is faked.
export async function until(read, { timeout = 5000, message = "condition" } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (value) return value;
    if (Date.now() > end) throw new Error(`Timed out waiting for ${message}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

async function openLauncher(env, { answers = {}, manualListen = false, viewport, clock = false } = {}) {
  const context = await env.browser.newContext({ viewport: viewport ?? { width: 1100, height: 700 } });
  const page = await context.newPage();
  const consoleLines = [];
  const pageErrors = [];
  page.on("console", (line) => consoleLines.push({ type: line.type(), text: line.text() }));
  page.on("pageerror", (error) => pageErrors.push(error));
  // A faked clock flows with real time until paused; tests move it on by hand.
  if (clock) await page.clock.install({ time: CLOCK_START });
  await page.addInitScript(`(${FAKE_SHELL})(${JSON.stringify({ answers: { ...START_ANSWERS, ...answers }, manualListen })})`);
  await page.goto(env.server.url);
  if (clock) await page.clock.pauseAt(CLOCK_START + 60_000);
  const launcher = new Launcher(page, consoleLines, pageErrors);
  await launcher.settle();
  return launcher;
}

export class Launcher {
  constructor(page, consoleLines, pageErrors) {
    this.page = page;
    this.consoleLines = consoleLines;
    this.pageErrors = pageErrors;
  }

  close() {
    return this.page.context().close();
  }

  // Lets every promise chain that is ready to run finish; all fake answers are promise-based.
  settle() {
    return this.page.evaluate(async () => {
      for (let i = 0; i < 50; i++) await null;
    });
  }

  nextFrames(count = 2) {
    return this.page.evaluate(async (frames) => {
      for (let i = 0; i < frames; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
    }, count);
  }

  // Every call the page made, in order: "invoke check_game_installed", "listen download-status"...
  async calls() {
    const log = await this.page.evaluate(() => window.__fakeShell.log);
    return log.map((entry) => `${entry.kind} ${entry.name}`);
  }

  async callArgs(name) {
    const log = await this.page.evaluate(() => window.__fakeShell.log);
    return log.filter((entry) => entry.name === name).map((entry) => entry.args);
  }

  pendingKeys() {
    return this.page.evaluate(() => window.__fakeShell.pending.map((call) => call.key));
  }

  // Answers from now on; calls already pending stay pending.
  answer(name, answer) {
    return this.page.evaluate(([key, value]) => (window.__fakeShell.answers[key] = value), [name, answer]);
  }

  clearAnswer(name) {
    return this.page.evaluate((key) => delete window.__fakeShell.answers[key], name);
  }

  async #settleCall(key, how) {
    await until(async () => (await this.pendingKeys()).includes(key), { message: `pending ${key}` });
    await this.page.evaluate(
      ([wanted, outcome]) => {
        const fake = window.__fakeShell;
        const index = fake.pending.findIndex((call) => call.key === wanted);
        const [call] = fake.pending.splice(index, 1);
        if ("value" in outcome) call.resolve(outcome.value);
        else call.reject(outcome.asError ? new Error(outcome.error) : outcome.error);
      },
      [key, how],
    );
    await this.settle();
  }

  resolve(key, value = null) {
    return this.#settleCall(key, { value });
  }

  // The real bridge rejects with an Error, a plain fake with the text itself: both must work.
  reject(key, error, { asError = false } = {}) {
    return this.#settleCall(key, { error, asError });
  }

  async emit(event, payload = null) {
    await this.page.evaluate(
      ([name, value]) => {
        for (const handler of window.__fakeShell.handlers.get(name) ?? []) handler(value);
      },
      [event, payload],
    );
    await this.settle();
  }

  // A mouse click in the middle of the button, as a user makes it: also on a button marked
  // unavailable (aria-disabled), whose clicks the page itself must ignore.
  async clickAt(selector) {
    const box = await this.page.locator(selector).boundingBox();
    if (!box) throw new Error(`${selector} is not shown`);
    await this.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  }

  click() {
    return this.clickAt("#action-btn");
  }

  clickPlayWithoutUpdate() {
    return this.clickAt("#play-without-update-btn");
  }

  clickPause() {
    return this.clickAt("#pause-btn");
  }

  // Opens the game menu with the mouse and clicks the item of that name.
  async chooseMenuItem(name) {
    if (!(await this.menuOpen())) await this.clickAt("#menu-btn");
    await this.page.locator("#game-menu [role^='menuitem']", { hasText: name }).first().click();
    await this.settle();
  }

  menuOpen() {
    return this.page.evaluate(() => !document.getElementById("game-menu").hidden);
  }

  // The menu's items as the page marks them: name, role, unavailable, checked.
  menuItems() {
    return this.page.evaluate(() =>
      [...document.querySelectorAll("#game-menu [role^='menuitem']")].map((item) => ({
        name: item.textContent,
        role: item.getAttribute("role"),
        disabled: item.getAttribute("aria-disabled") === "true",
        checked: item.getAttribute("aria-checked"),
      })),
    );
  }

  // The id of the element with the focus, its text for a menu item, or the tag of a body that holds it.
  focused() {
    return this.page.evaluate(() => {
      const element = document.activeElement;
      if (element?.getAttribute("role")?.startsWith("menuitem")) return element.textContent;
      return element?.id || element?.tagName || null;
    });
  }

  // What the bottom bar and the first card show.
  view() {
    return this.page.evaluate(() => {
      const text = (id) => document.getElementById(id).textContent;
      const progress = document.getElementById("progress-container");
      return {
        button: text("action-btn"),
        buttonClass: document.getElementById("action-btn").className,
        dotClass: document.getElementById("status-dot").className,
        status: text("status-text"),
        version: text("version-info"),
        card: text("card-version"),
        progressShown: getComputedStyle(progress).display !== "none",
        fill: document.getElementById("progress-fill").style.width,
        percent: text("progress-text"),
        playWithoutUpdate: getComputedStyle(document.getElementById("play-without-update-btn")).display !== "none",
        // The pause button's text while it is shown, with "[unavailable]" while it is marked so.
        pause: (() => {
          const button = document.getElementById("pause-btn");
          if (getComputedStyle(button).display === "none") return null;
          return button.textContent + (button.getAttribute("aria-disabled") === "true" ? " [unavailable]" : "");
        })(),
      };
    });
  }
}

// The page for keyboards and screen readers: Chromium's accessibility tree in each state, the
// status line as a polite live region that a transfer cannot flood, and the buttons as the only
// stops of the Tab key, with a visible ring and Enter and Space doing what a click does.
import { test } from "node:test";
import assert from "node:assert/strict";
import { DEFAULT_FOLDER, LAUNCHER_VERSION, installedAt, notInstalledWith, unfinishedAt, updateInfo, useBrowser } from "./support/harness.mjs";
import { accessibilityTree, allNodes, describe, textOf } from "./support/accessibility.mjs";

const browser = useBrowser();
const FOLDER = "/home/user/Spiele/SelvorLite";
const installed = { check_game_installed: { value: installedAt(FOLDER) } };
const NEWS = "Selvor: Wendrath Alpha v0.1 — Zellphase mit verhaltensgetriebener Evolution, 80+ Traits, 4 Diaettypen. Viel Spass beim Testen! — Tamber Games";
const ANNOUNCEMENT_INTERVAL_MS = 5000;

async function startDownload(answers = {}) {
  const launcher = await browser.open({ answers: { openFolderDialog: { value: FOLDER }, download_and_install: null, ...answers } });
  await launcher.click();
  return launcher;
}

async function progressTo(launcher, progress) {
  await launcher.emit("download-progress", progress);
  await launcher.nextFrames();
}

const offered = { ...installed, check_for_updates: { value: updateInfo(true) }, download_and_install: null, launch_game: null };
// A button whose click does nothing (nothing known yet, or an operation running) is marked
// unavailable, but stays in the Tab order.
const unavailable = (name) => `${name} [unavailable]`;
// The game menu's button stands at the bar's right end in every state.
const MENU = "Spielmenü";

// What the tree should hold: the buttons' names in page order, the status region's text, and the
// progress bar's value (undefined: no value, the bar is indeterminate; null: no progress bar).
const STATES = [
  {
    name: "before the first state",
    reach: () => browser.open({ answers: { check_launcher_update: null, check_game_installed: null } }),
    buttons: [unavailable("LADEN..."), MENU],
    status: "Wird geprüft...",
    progress: null,
  },
  {
    name: "not_installed",
    reach: () => browser.open(),
    buttons: ["INSTALLIEREN", MENU],
    status: "Spiel nicht installiert",
    progress: null,
  },
  {
    name: "downloading, before the first progress",
    reach: () => startDownload(),
    buttons: ["Pausieren", unavailable("LÄDT..."), MENU],
    status: "Download wird gestartet...",
    progress: 0,
  },
  {
    name: "downloading, at 42 %",
    reach: async () => {
      const launcher = await startDownload();
      await progressTo(launcher, { downloaded: 4_200_000, total: 10_000_000, speed_mbps: 2 });
      return launcher;
    },
    buttons: ["Pausieren", unavailable("LÄDT..."), MENU],
    // Progress just after the state's own text is held back (see the announcement test).
    status: "Download wird gestartet...",
    progress: 42,
  },
  {
    name: "downloading, total unknown",
    reach: async () => {
      const launcher = await startDownload();
      await progressTo(launcher, { downloaded: 4_200_000, total: 0, speed_mbps: 2 });
      return launcher;
    },
    buttons: ["Pausieren", unavailable("LÄDT..."), MENU],
    status: "Download wird gestartet...",
    progress: undefined,
  },
  {
    name: "downloading, more bytes than announced",
    reach: async () => {
      const launcher = await startDownload();
      await progressTo(launcher, { downloaded: 1_500_000, total: 1_000_000, speed_mbps: 2 });
      return launcher;
    },
    buttons: ["Pausieren", unavailable("LÄDT..."), MENU],
    status: "Download wird gestartet...",
    progress: 100,
  },
  {
    name: "installed, after the download",
    reach: async () => {
      const launcher = await startDownload();
      await progressTo(launcher, { downloaded: 10_000_000, total: 10_000_000, speed_mbps: 2 });
      await launcher.resolve("download_and_install", "0.2.0");
      return launcher;
    },
    buttons: ["SPIELEN", MENU],
    status: "Spiel bereit",
    progress: null,
  },
  {
    name: "installed, the update check still running",
    reach: () => browser.open({ answers: { ...installed, check_for_updates: null } }),
    buttons: ["SPIELEN", MENU],
    status: "Spiel bereit",
    progress: null,
  },
  {
    name: "installed, the update check failed",
    reach: () => browser.open({ answers: { ...installed, check_for_updates: { error: "Netzwerkfehler: Connection refused" } } }),
    buttons: ["SPIELEN", MENU],
    status: "Update-Prüfung fehlgeschlagen — Spiel startbar",
    progress: null,
  },
  {
    name: "update_available, offered",
    reach: () => browser.open({ answers: offered }),
    buttons: ["Ohne Update spielen", "AKTUALISIEREN", MENU],
    status: "Update verfügbar",
    progress: null,
  },
  {
    name: "update_available, after a failed update",
    reach: async () => {
      const launcher = await browser.open({ answers: offered });
      await launcher.click();
      await launcher.reject("download_and_install", "Server-Fehler: 503 Service Unavailable");
      return launcher;
    },
    buttons: ["Ohne Update spielen", "AKTUALISIEREN", MENU],
    status: "Fehler: Server-Fehler: 503 Service Unavailable",
    progress: null,
  },
  {
    name: "update_available, after a failed first download",
    reach: async () => {
      const launcher = await startDownload();
      await launcher.reject("download_and_install", "Server-Fehler: 404 Not Found");
      return launcher;
    },
    buttons: ["AKTUALISIEREN", MENU],
    status: "Fehler: Server-Fehler: 404 Not Found",
    progress: null,
  },
  {
    name: "a first installation cut off, offered to continue",
    reach: () => browser.open({ answers: { check_game_installed: { value: notInstalledWith(unfinishedAt(FOLDER, 405_400_000, 900_800_000)) } } }),
    buttons: ["Download fortsetzen (45 %)", MENU],
    status: "Download unterbrochen — 405.4 / 900.8 MB",
    progress: null,
  },
  {
    name: "an update cut off, offered to continue",
    reach: () =>
      browser.open({ answers: { ...offered, check_game_installed: { value: installedAt(FOLDER, "0.1.0", unfinishedAt(FOLDER, 1, 3)) } } }),
    buttons: ["Ohne Update spielen", "Download fortsetzen (33 %)", MENU],
    status: "Update verfügbar",
    progress: null,
  },
  {
    name: "downloading, pause asked for",
    reach: async () => {
      const launcher = await startDownload();
      await launcher.clickPause();
      return launcher;
    },
    buttons: [unavailable("Pausieren"), unavailable("LÄDT..."), MENU],
    status: "Download wird gestartet...",
    progress: 0,
  },
  {
    name: "paused",
    reach: async () => {
      const launcher = await startDownload({ pause_download: { value: null } });
      await progressTo(launcher, { downloaded: 412_300_000, total: 900_800_000, speed_mbps: 8 });
      await launcher.clickPause();
      await launcher.reject("download_and_install", "Download pausiert");
      return launcher;
    },
    buttons: ["Fortsetzen", unavailable("PAUSIERT"), MENU],
    status: "Pausiert — 412.3 / 900.8 MB",
    progress: null,
  },
  {
    name: "checking the files",
    reach: async () => {
      const launcher = await browser.open({ answers: { ...installed, verify_game: null } });
      await launcher.chooseMenuItem("Dateien prüfen");
      return launcher;
    },
    buttons: [unavailable("PRÜFT..."), MENU],
    status: "Dateien werden geprüft...",
    progress: 0,
  },
  {
    name: "uninstalling",
    reach: async () => {
      const launcher = await browser.open({ answers: { ...installed, get_install_size: { value: { path: FOLDER, bytes: 5 } }, uninstall_game: null } });
      await launcher.chooseMenuItem("Deinstallieren");
      await launcher.page.click("#uninstall-confirm");
      await launcher.settle();
      return launcher;
    },
    buttons: [unavailable("ENTFERNT..."), MENU],
    status: "Wird deinstalliert...",
    progress: null,
  },
  {
    name: "launching",
    reach: async () => {
      const launcher = await browser.open({ answers: { ...installed, launch_game: null } });
      await launcher.click();
      return launcher;
    },
    buttons: [unavailable("STARTET..."), MENU],
    status: "Spiel wird gestartet...",
    progress: null,
  },
];

test("the accessibility tree of each state", async (t) => {
  for (const { name, reach, buttons, status, progress } of STATES) {
    await t.test(name, async (st) => {
      const launcher = await reach();
      try {
        const tree = await accessibilityTree(launcher.page);
        st.diagnostic(`\n${describe(tree)}`);
        const nodes = allNodes(tree);
        const withRole = (role) => nodes.filter((node) => node.role === role);

        // The buttons are the only controls; nothing else takes the focus.
        const names = buttons.map((button) => button.replace(/ \[unavailable\]$/, ""));
        assert.deepEqual(nodes.filter((node) => node.focusable && node.role !== "RootWebArea").map((node) => `${node.role} ${node.name}`), names.map((button) => `button ${button}`));
        assert.deepEqual(
          nodes
            .filter((node) => ["button", "link", "checkbox", "tab", "menuitem", "option"].includes(node.role))
            .map((node) => (node.disabled ? unavailable(node.name) : node.name)),
          buttons,
        );

        // The status line: a polite live region whose text is read once.
        const [region] = withRole("status");
        assert.equal(withRole("status").length, 1);
        assert.deepEqual([region.live, region.atomic, textOf(region)], ["polite", true, status]);
        const texts = nodes.filter((node) => node.role === "text").map((node) => node.name);
        assert.equal(texts.filter((text) => text === status).length, 1, `the status text is read once: ${texts}`);

        const bars = withRole("progressbar");
        if (progress === null) {
          assert.deepEqual(bars, []);
        } else {
          assert.equal(bars.length, 1);
          assert.deepEqual([bars[0].name, bars[0].valuemin, bars[0].valuemax, bars[0].value], ["Download-Fortschritt", 0, 100, progress]);
        }

        // The game cards are read as text; the news ticker's text once.
        for (const text of ["Selvor: Lite", "Selvor: Normal", "COMING SOON", "TBA"]) assert.ok(texts.includes(text), text);
        assert.equal(texts.filter((text) => text === NEWS).length, 1);

        const page = await launcher.page.evaluate(() => ({
          lang: document.documentElement.lang,
          particlesHidden: document.getElementById("particles").getAttribute("aria-hidden"),
          particles: document.querySelectorAll("#particles .particle").length,
        }));
        assert.deepEqual(page, { lang: "de", particlesHidden: "true", particles: 20 });
      } finally {
        await launcher.close();
      }
    });
  }
});

// Records every text the live region takes, with the page's clock time.
function recordAnnouncements(launcher) {
  return launcher.page.evaluate(() => {
    const region = document.getElementById("status-announcement");
    window.__announcements = [{ at: Date.now(), text: region.textContent }];
    new MutationObserver(() => window.__announcements.push({ at: Date.now(), text: region.textContent })).observe(region, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
}

const announcements = (launcher) => launcher.page.evaluate(() => window.__announcements);

test("a transfer reaches a screen reader at most once every 5 s; other texts at once", async (t) => {
  const cases = [
    {
      name: "game download",
      answers: { openFolderDialog: { value: FOLDER }, download_and_install: null },
      start: (launcher) => launcher.click(),
      first: "Download wird gestartet...",
      step: (launcher, i) => launcher.emit("download-progress", { downloaded: (i + 1) * 100_000, total: 20_000_000, speed_mbps: 1 }),
      last: "20.0 / 20.0 MB — 1.0 MB/s",
      then: [
        ["download-status", "Wird entpackt..."],
        ["download-complete", null, "Spiel bereit"],
      ],
    },
    {
      name: "launcher update",
      answers: { check_launcher_update: { value: updateInfo(true, "0.2.0") }, update_launcher: null, check_game_installed: null },
      start: (launcher) => launcher.emit("launcher-update-status", "Launcher wird heruntergeladen..."),
      first: "Launcher wird heruntergeladen...",
      step: (launcher, i) => launcher.emit("launcher-update-status", `Launcher-Update: ${Math.floor((i + 1) / 2)}%  (1.0 MB/s)`),
      last: "Launcher-Update: 100%  (1.0 MB/s)",
      then: [["launcher-update-status", "Launcher wird installiert...", null]],
    },
  ];
  for (const { name, answers, start: begin, first, step, last, then } of cases) {
    await t.test(name, async () => {
      const launcher = await browser.open({ clock: true, answers });
      try {
        await recordAnnouncements(launcher);
        const start = (await announcements(launcher)).length;
        await begin(launcher);
        // 200 updates, one every 100 ms: 20 s of transfer.
        for (let i = 0; i < 200; i++) {
          await step(launcher, i);
          await launcher.page.clock.runFor(100);
        }
        assert.equal((await launcher.view()).status, last);
        await launcher.page.clock.runFor(ANNOUNCEMENT_INTERVAL_MS);
        await launcher.settle();

        const heard = (await announcements(launcher)).slice(start);
        assert.equal(heard[0].text, first);
        assert.equal(heard.at(-1).text, last, "the transfer's latest text is read when the interval ends");
        assert.ok(heard.length >= 4 && heard.length <= 6, `20 s of transfer, ${heard.length} announcements: ${JSON.stringify(heard)}`);
        for (let i = 1; i < heard.length; i++) {
          assert.ok(heard[i].at - heard[i - 1].at >= ANNOUNCEMENT_INTERVAL_MS, `announcements ${JSON.stringify(heard.slice(i - 1, i + 1))}`);
        }

        // A text that is no transfer progress is read at once, and a held progress text is dropped.
        for (const [event, payload, expected = payload] of then) {
          // Two more updates: the first is read (the interval is over), the second is held.
          for (const i of [200, 201]) {
            await step(launcher, i);
            await launcher.page.clock.runFor(100);
          }
          const before = (await announcements(launcher)).length;
          const sentAt = await launcher.page.evaluate(() => Date.now());
          await launcher.emit(event, payload);
          await launcher.page.clock.runFor(ANNOUNCEMENT_INTERVAL_MS);
          await launcher.settle();
          const after = (await announcements(launcher)).slice(before);
          if (expected === null) {
            // Every text of a launcher update belongs to the transfer: its last one comes when
            // the interval ends, in place of the held one.
            assert.deepEqual(after.map((heardText) => heardText.text), [payload]);
          } else {
            assert.deepEqual(after, [{ at: sentAt, text: expected }]);
          }
        }
      } finally {
        await launcher.close();
      }
    });
  }
});

// The element that has the focus: its id, or the tag of a body that holds it.
const focused = (launcher) => launcher.page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName || null);

test("Tab stops only at the action button and the menu button; the action button shows a focus ring", async () => {
  const launcher = await browser.open();
  try {
    assert.equal(await focused(launcher), "BODY");
    const stops = [];
    for (let i = 0; i < 6; i++) {
      await launcher.page.keyboard.press("Tab");
      stops.push(await focused(launcher));
    }
    // From the page's start the first stop is the action button, then the menu button; after them
    // the focus leaves the page and comes back to them, never to anything else.
    assert.deepEqual(stops.slice(0, 2), ["action-btn", "menu-btn"]);
    assert.deepEqual([...new Set(stops)].filter((stop) => stop !== "BODY"), ["action-btn", "menu-btn"]);
    await launcher.page.focus("#action-btn");
    await launcher.page.keyboard.press("Shift+Tab");
    assert.notEqual(await focused(launcher), "action-btn");
    await launcher.page.keyboard.press("Tab");
    assert.equal(await focused(launcher), "action-btn");

    // The button's transition (all .3 s) brings the ring in too.
    await launcher.page.waitForTimeout(400);
    const ring = await launcher.page.evaluate(() => {
      const button = document.getElementById("action-btn");
      const style = getComputedStyle(button);
      const box = button.getBoundingClientRect();
      return {
        focusVisible: button.matches(":focus-visible"),
        outline: `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}`,
        offset: style.outlineOffset,
        box: { x: box.right + 4, y: box.top + box.height / 2 },
      };
    });
    assert.deepEqual([ring.focusVisible, ring.outline, ring.offset], [true, "solid 2px rgb(176, 212, 255)", "3px"]);
    // On screen: 3 to 5 px right of the button the ring's colour, where the bar's dark background was.
    const shot = await launcher.page.screenshot({ clip: { x: Math.round(ring.box.x), y: Math.round(ring.box.y), width: 1, height: 1 } });
    assert.deepEqual(await pixel(launcher, shot), [176, 212, 255]);
  } finally {
    await launcher.close();
  }
});

// The focus ring's place and look, and its colour on screen 4 px left of the button (the side that
// borders the bar's dark background for both buttons).
async function focusRing(launcher, id) {
  const ring = await launcher.page.evaluate((wanted) => {
    const button = document.getElementById(wanted);
    const style = getComputedStyle(button);
    const box = button.getBoundingClientRect();
    return {
      focusVisible: button.matches(":focus-visible"),
      outline: `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}`,
      offset: style.outlineOffset,
      at: { x: Math.round(box.left - 4), y: Math.round(box.top + box.height / 2) },
    };
  }, id);
  const shot = await launcher.page.screenshot({ clip: { ...ring.at, width: 1, height: 1 } });
  return [ring.focusVisible, ring.outline, ring.offset, await pixel(launcher, shot)];
}

test("with an update at hand, Tab stops at Ohne Update spielen, the action button and the menu button, each with its ring", async (t) => {
  const cases = [
    { name: "update offered", reach: () => browser.open({ answers: offered }) },
    {
      name: "after a failed update",
      reach: async () => {
        const launcher = await browser.open({ answers: offered });
        await launcher.click();
        await launcher.reject("download_and_install", "Server-Fehler: 503 Service Unavailable");
        return launcher;
      },
    },
  ];
  const ring = [true, "solid 2px rgb(176, 212, 255)", "3px", [176, 212, 255]];
  for (const { name, reach } of cases) {
    await t.test(name, async () => {
      const launcher = await reach();
      try {
        // In page order, as they stand on screen; then the focus leaves the page.
        await launcher.page.focus("#action-btn");
        const stops = [];
        for (const key of ["Shift+Tab", "Tab", "Tab", "Tab"]) {
          await launcher.page.keyboard.press(key);
          stops.push(await focused(launcher));
          if (stops.at(-1) === "BODY") continue;
          // The button's transition (all .3 s) brings the ring in too.
          await launcher.page.waitForTimeout(400);
          assert.deepEqual(await focusRing(launcher, stops.at(-1)), ring, `ring of ${stops.at(-1)}`);
        }
        assert.deepEqual(stops, ["play-without-update-btn", "action-btn", "menu-btn", "BODY"]);
      } finally {
        await launcher.close();
      }
    });
  }
});

// The colour of a 1 × 1 PNG, decoded by the page's own engine.
function pixel(launcher, png) {
  return launcher.page.evaluate(async (base64) => {
    const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
    const canvas = new OffscreenCanvas(1, 1);
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    return [...context.getImageData(0, 0, 1, 1).data.slice(0, 3)];
  }, png.toString("base64"));
}

test("a click leaves no focus ring", async () => {
  const launcher = await browser.open({ answers: { openFolderDialog: null } });
  try {
    await launcher.click();
    const state = await launcher.page.evaluate(() => {
      const button = document.getElementById("action-btn");
      return { focused: document.activeElement === button, ring: button.matches(":focus-visible") };
    });
    assert.deepEqual(state, { focused: true, ring: false });
  } finally {
    await launcher.close();
  }
});

test("Enter and Space on the focused button do what a click does", async (t) => {
  const failedUpdate = async (launcher) => {
    await launcher.click();
    await launcher.reject("download_and_install", "Server-Fehler: 503 Service Unavailable");
  };
  const cases = [
    {
      state: "before the first state",
      key: "Enter",
      answers: { check_game_installed: null, openFolderDialog: null },
      calls: [],
    },
    { state: "not_installed", key: "Enter", answers: { openFolderDialog: null }, calls: ["invoke get_default_install_path", "dialog openFolderDialog"] },
    { state: "not_installed", key: "Space", answers: { openFolderDialog: null }, calls: ["invoke get_default_install_path", "dialog openFolderDialog"] },
    { state: "installed", key: "Enter", answers: { ...installed, launch_game: null }, calls: ["invoke launch_game"] },
    {
      state: "update_available",
      key: "Space",
      answers: { ...installed, check_for_updates: { value: updateInfo(true) }, download_and_install: null },
      calls: ["invoke download_and_install"],
    },
    {
      state: "downloading",
      key: "Enter",
      answers: { openFolderDialog: { value: DEFAULT_FOLDER }, download_and_install: null },
      before: (launcher) => launcher.click(),
      calls: [],
    },
    // Ohne Update spielen hides itself once the game starts; the focus goes on to the action button.
    { state: "update_available", key: "Enter", answers: offered, target: "play-without-update-btn", calls: ["invoke launch_game"], focusAfter: "action-btn" },
    {
      state: "update_available after a failed update",
      key: "Space",
      answers: offered,
      before: failedUpdate,
      target: "play-without-update-btn",
      calls: ["invoke launch_game"],
      focusAfter: "action-btn",
    },
  ];
  for (const { state, key, answers, before, target = "action-btn", calls, focusAfter = target } of cases) {
    await t.test(`${key} on ${target} in ${state}`, async () => {
      const launcher = await browser.open({ answers });
      try {
        if (before) await before(launcher);
        await launcher.page.focus(`#${target}`);
        const count = (await launcher.calls()).length;
        await launcher.page.keyboard.press(key);
        await launcher.settle();
        assert.deepEqual((await launcher.calls()).slice(count), calls);
        assert.equal(await focused(launcher), focusAfter);
      } finally {
        await launcher.close();
      }
    });
  }
});

test("the version line and the cards are read as they are shown", async () => {
  const launcher = await browser.open({ answers: { check_launcher_update: null, ...installed } });
  try {
    const texts = allNodes(await accessibilityTree(launcher.page)).filter((node) => node.role === "text").map((node) => node.name);
    assert.ok(texts.includes(`Launcher v${LAUNCHER_VERSION} — ...user/Spiele/SelvorLite`), texts.join(" | "));
    assert.ok(texts.includes("v0.2.0 Alpha"));
  } finally {
    await launcher.close();
  }
});

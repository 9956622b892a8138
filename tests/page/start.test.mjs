// The start sequence: subscriptions, the two checks side by side, the launcher update and the
// texts of the first card and the version line.
import { test } from "node:test";
import assert from "node:assert/strict";
import { LAUNCHER_VERSION, NOT_INSTALLED, installedAt, until, updateInfo, useBrowser } from "./support/harness.mjs";

const browser = useBrowser();
const EVENTS = ["download-progress", "download-status", "download-complete", "launcher-update-status", "uninstall-progress"];

test("subscribes to the five events side by side, then starts both checks side by side", async () => {
  const launcher = await browser.open({
    manualListen: true,
    answers: { check_launcher_update: null, check_game_installed: null },
  });
  try {
    // All subscriptions start at once; no check starts before every one has completed.
    for (const event of [...EVENTS].reverse()) {
      assert.deepEqual(await launcher.calls(), EVENTS.map((name) => `listen ${name}`));
      await launcher.resolve(`listen:${event}`);
    }
    assert.deepEqual((await launcher.calls()).slice(EVENTS.length), [
      "invoke check_launcher_update",
      "invoke check_game_installed",
    ]);
    assert.deepEqual(await launcher.pendingKeys(), ["check_launcher_update", "check_game_installed"]);
    assert.deepEqual(await launcher.callArgs("check_game_installed"), [{}]);

    // Until the first state is set the markup's own texts show, in the blue look.
    const view = await launcher.view();
    assert.equal(view.status, "Wird geprüft...");
    assert.equal(view.button, "LADEN...");
    assert.equal(view.buttonClass, "play-btn");
    assert.equal(view.dotClass, "status-dot");

    // Either answer may come first; the installation check does not wait for the launcher check.
    await launcher.resolve("check_game_installed", NOT_INSTALLED);
    assert.equal((await launcher.view()).status, "Spiel nicht installiert");
    await launcher.resolve("check_launcher_update", updateInfo(false, LAUNCHER_VERSION));
    assert.equal((await launcher.view()).version, `Launcher v${LAUNCHER_VERSION} — Tamber Games`);
  } finally {
    await launcher.close();
  }
});

test("which commands the start runs, by what the back end answers", async (t) => {
  const cases = [
    {
      name: "game not installed",
      answers: {},
      calls: ["check_launcher_update", "check_game_installed", "get_launcher_version"],
    },
    {
      name: "game installed",
      answers: { check_game_installed: { value: installedAt("/games/SelvorLite") } },
      calls: ["check_launcher_update", "check_game_installed", "get_launcher_version", "check_for_updates"],
    },
    {
      name: "a recorded folder without the game",
      answers: { check_game_installed: { value: { installed: false, path: "/old/SelvorLite", version: "0.1.0" } } },
      calls: ["check_launcher_update", "check_game_installed", "get_launcher_version"],
    },
    {
      name: "launcher update offered",
      answers: { check_launcher_update: { value: updateInfo(true) }, update_launcher: null },
      calls: ["check_launcher_update", "check_game_installed", "update_launcher"],
    },
  ];
  for (const { name, answers, calls } of cases) {
    await t.test(name, async () => {
      const launcher = await browser.open({ answers });
      try {
        const invoked = (await launcher.calls()).filter((call) => call.startsWith("invoke "));
        assert.deepEqual(invoked.map((call) => call.slice("invoke ".length)).sort(), [...calls].sort());
        assert.deepEqual(invoked.slice(0, 2), ["invoke check_launcher_update", "invoke check_game_installed"]);
      } finally {
        await launcher.close();
      }
    });
  }
});

test("the first card shows the installed version", async (t) => {
  const cases = [
    { name: "not installed", info: NOT_INSTALLED, card: "v0.0.0 Alpha" },
    { name: "installed without a recorded version", info: installedAt("/games/SelvorLite", null), card: "v0.0.0 Alpha" },
    { name: "installed with version 0.2.0", info: installedAt("/games/SelvorLite", "0.2.0"), card: "v0.2.0 Alpha" },
    {
      name: "missing installation with a recorded version",
      info: { installed: false, path: "/games/SelvorLite", version: "0.2.0" },
      card: "v0.0.0 Alpha",
    },
  ];
  for (const { name, info, card } of cases) {
    await t.test(name, async () => {
      const launcher = await browser.open({ answers: { check_game_installed: { value: info } } });
      try {
        assert.equal((await launcher.view()).card, card);
      } finally {
        await launcher.close();
      }
    });
  }
});

test("an offered launcher update announces itself, then shows the installer's texts", async () => {
  const launcher = await browser.open({
    answers: { check_launcher_update: { value: updateInfo(true, "0.2.0") }, update_launcher: null, check_game_installed: null },
  });
  try {
    assert.equal((await launcher.view()).status, "Launcher-Update v0.2.0 wird installiert...");
    for (const text of ["Launcher wird heruntergeladen...", "Launcher-Update: 42%  (3.1 MB/s)", "Launcher wird installiert..."]) {
      await launcher.emit("launcher-update-status", text);
      assert.equal((await launcher.view()).status, text);
    }
    // The installation check answering late replaces the text; the next event brings it back.
    await launcher.resolve("check_game_installed", NOT_INSTALLED);
    assert.equal((await launcher.view()).status, "Spiel nicht installiert");
    await launcher.emit("launcher-update-status", "Launcher wird installiert...");
    assert.equal((await launcher.view()).status, "Launcher wird installiert...");

    // A failed update shows no error: the last text stays, the version line is not touched.
    await launcher.reject("update_launcher", "Installer starten fehlgeschlagen: Permission denied (os error 13)");
    const view = await launcher.view();
    assert.equal(view.status, "Launcher wird installiert...");
    assert.equal(view.version, "Launcher — Tamber Games");
    assert.ok(!(await launcher.calls()).includes("invoke get_launcher_version"));
  } finally {
    await launcher.close();
  }
});

test("a launcher that the package manager updates says so on the status line and goes on", async (t) => {
  const note = "Launcher-Update v0.2.0 verfügbar — bitte über die Paketverwaltung aktualisieren";
  for (const installationFirst of [true, false]) {
    await t.test(`installation check answered ${installationFirst ? "before" : "after"} update_launcher`, async () => {
      const launcher = await browser.open({
        answers: { check_launcher_update: { value: updateInfo(true, "0.2.0") }, update_launcher: null, check_game_installed: null },
      });
      try {
        if (installationFirst) await launcher.resolve("check_game_installed", NOT_INSTALLED);
        // A packaged launcher's update_launcher answers null at once instead of ending the process.
        await launcher.resolve("update_launcher", null);
        assert.equal((await launcher.view()).status, note);
        if (!installationFirst) await launcher.resolve("check_game_installed", NOT_INSTALLED);

        const view = await launcher.view();
        assert.equal(view.status, note);
        assert.equal(await launcher.page.textContent("#status-announcement"), note);
        assert.equal(view.button, "INSTALLIEREN");
        assert.equal(view.version, `Launcher v${LAUNCHER_VERSION} — Tamber Games`);
        // The launcher goes on: the next state replaces the note.
        await launcher.answer("openFolderDialog", { value: "/games/SelvorLite" });
        await launcher.click();
        assert.equal((await launcher.view()).status, "Download wird gestartet...");
      } finally {
        await launcher.close();
      }
    });
  }
});

const LAUNCHER_CHECK_FAILED = "Launcher-Update-Prüfung fehlgeschlagen";
const UPDATE_CHECK_FAILED = "Update-Prüfung fehlgeschlagen — Spiel startbar";

test("a failing launcher check with the game not installed keeps the plain version line and says so", async (t) => {
  for (const asError of [false, true]) {
    await t.test(asError ? "rejected with an Error" : "rejected with a text", async () => {
      const launcher = await browser.open({
        answers: { check_launcher_update: { error: "Netzwerkfehler: Could not resolve host", asError } },
      });
      try {
        const view = await launcher.view();
        assert.equal(view.version, "Launcher — Tamber Games");
        assert.equal(view.status, LAUNCHER_CHECK_FAILED);
        assert.equal(view.button, "INSTALLIEREN");
        assert.equal(view.dotClass, "status-dot not-installed");
        assert.ok(
          launcher.consoleLines.some((line) => line.type === "error" && line.text === "Launcher update check failed: Netzwerkfehler: Could not resolve host"),
          JSON.stringify(launcher.consoleLines),
        );
        assert.deepEqual(launcher.pageErrors, []);
      } finally {
        await launcher.close();
      }
    });
  }
});

test("an installed game is playable as soon as the local check answers; the update check may switch it", async (t) => {
  const playing = { button: "SPIELEN", dotClass: "status-dot ready", playWithoutUpdate: false };
  const cases = [
    { name: "no update", outcome: { value: updateInfo(false) }, view: { ...playing, status: "Spiel bereit" }, click: "launch_game" },
    {
      name: "update offered",
      outcome: { value: updateInfo(true) },
      view: { button: "AKTUALISIEREN", dotClass: "status-dot update-available", status: "Update verfügbar", playWithoutUpdate: true },
      click: "download_and_install",
    },
    {
      name: "check fails with a text",
      outcome: { error: "Update-Angabe abgelehnt: Signatur ungültig" },
      view: { ...playing, status: UPDATE_CHECK_FAILED },
      console: "Update check failed: Update-Angabe abgelehnt: Signatur ungültig",
      click: "launch_game",
    },
    {
      name: "check fails with an Error",
      outcome: { error: "Netzwerkfehler: Connection refused", asError: true },
      view: { ...playing, status: UPDATE_CHECK_FAILED },
      console: "Update check failed: Netzwerkfehler: Connection refused",
      click: "launch_game",
    },
  ];
  for (const { name, outcome, view, console, click } of cases) {
    await t.test(name, async () => {
      const launcher = await browser.open({
        answers: {
          check_launcher_update: null,
          check_game_installed: { value: installedAt("/games/SelvorLite", "0.1.0") },
          check_for_updates: null,
          launch_game: null,
          download_and_install: null,
        },
      });
      try {
        // The server has not answered yet: the game is ready to play all the same.
        assert.deepEqual(await launcher.pendingKeys(), ["check_launcher_update", "check_for_updates"]);
        const before = await launcher.view();
        assert.deepEqual(
          [before.button, before.status, before.dotClass, before.card, before.playWithoutUpdate],
          ["SPIELEN", "Spiel bereit", "status-dot ready", "v0.1.0 Alpha", false],
        );

        if ("value" in outcome) await launcher.resolve("check_for_updates", outcome.value);
        else await launcher.reject("check_for_updates", outcome.error, { asError: outcome.asError });
        const after = await launcher.view();
        for (const [key, value] of Object.entries(view)) assert.equal(after[key], value, key);
        if (console) assert.ok(launcher.consoleLines.some((line) => line.type === "error" && line.text === console), JSON.stringify(launcher.consoleLines));
        assert.deepEqual(launcher.pageErrors, []);

        const count = (await launcher.calls()).length;
        await launcher.click();
        await launcher.settle();
        assert.deepEqual((await launcher.calls()).slice(count), [`invoke ${click}`]);
      } finally {
        await launcher.close();
      }
    });
  }
});

test("an update check answering while the game starts leaves the start alone", async (t) => {
  const cases = [
    { name: "update offered", outcome: { value: updateInfo(true) }, after: { button: "AKTUALISIEREN", status: "Update verfügbar", playWithoutUpdate: true } },
    { name: "check fails", outcome: { error: "Netzwerkfehler: Timeout" }, after: { button: "SPIELEN", status: "Spiel bereit", playWithoutUpdate: false } },
  ];
  for (const { name, outcome, after } of cases) {
    await t.test(name, async () => {
      const launcher = await browser.open({
        clock: true,
        answers: { check_game_installed: { value: installedAt("/games/SelvorLite") }, check_for_updates: null, launch_game: null },
      });
      try {
        await launcher.click();
        if ("value" in outcome) await launcher.resolve("check_for_updates", outcome.value);
        else await launcher.reject("check_for_updates", outcome.error);
        const starting = await launcher.view();
        assert.deepEqual([starting.button, starting.status, starting.playWithoutUpdate], ["STARTET...", "Spiel wird gestartet...", false]);

        await launcher.resolve("launch_game", null);
        await launcher.page.clock.runFor(3000);
        await launcher.settle();
        const view = await launcher.view();
        for (const [key, value] of Object.entries(after)) assert.equal(view[key], value, key);
      } finally {
        await launcher.close();
      }
    });
  }
});

test("a failed launcher check notes it on the status line without hiding the game's state", async (t) => {
  const installed = { check_game_installed: null, check_for_updates: null };
  const cases = [
    {
      name: "before the game's state, then installed and an update offered",
      steps: [
        ["fail", "check_launcher_update"],
        ["resolve", "check_game_installed", installedAt("/games/SelvorLite")],
        ["expect", { button: "SPIELEN", status: LAUNCHER_CHECK_FAILED }],
        ["resolve", "check_for_updates", updateInfo(true)],
        ["expect", { button: "AKTUALISIEREN", status: LAUNCHER_CHECK_FAILED, playWithoutUpdate: true }],
      ],
    },
    {
      name: "after the game's state",
      steps: [
        ["resolve", "check_game_installed", installedAt("/games/SelvorLite")],
        ["resolve", "check_for_updates", updateInfo(false)],
        ["fail", "check_launcher_update"],
        ["expect", { button: "SPIELEN", dotClass: "status-dot ready", status: LAUNCHER_CHECK_FAILED }],
      ],
    },
    {
      name: "the game's update check fails too, first",
      steps: [
        ["resolve", "check_game_installed", installedAt("/games/SelvorLite")],
        ["fail", "check_for_updates"],
        ["fail", "check_launcher_update"],
        ["expect", { button: "SPIELEN", status: UPDATE_CHECK_FAILED }],
      ],
    },
    {
      name: "the game's update check fails too, last",
      steps: [
        ["fail", "check_launcher_update"],
        ["resolve", "check_game_installed", installedAt("/games/SelvorLite")],
        ["fail", "check_for_updates"],
        ["expect", { button: "SPIELEN", status: UPDATE_CHECK_FAILED }],
      ],
    },
  ];
  for (const { name, steps } of cases) {
    await t.test(name, async () => {
      const launcher = await browser.open({ answers: { check_launcher_update: null, ...installed, launch_game: null } });
      try {
        for (const [step, key, value] of steps) {
          if (step === "fail") await launcher.reject(key, "Netzwerkfehler: Connection refused");
          else if (step === "resolve") await launcher.resolve(key, value);
          else {
            const view = await launcher.view();
            for (const [field, expected] of Object.entries(key)) assert.equal(view[field], expected, field);
          }
        }
        // The game is playable whatever the checks said, and its start replaces the note.
        if ((await launcher.view()).playWithoutUpdate) await launcher.clickPlayWithoutUpdate();
        else await launcher.click();
        await launcher.settle();
        assert.ok((await launcher.calls()).includes("invoke launch_game"));
        assert.equal((await launcher.view()).status, "Spiel wird gestartet...");
      } finally {
        await launcher.close();
      }
    });
  }
});

test("a failing version query leaves the version line as it was", async () => {
  const launcher = await browser.open({ answers: { get_launcher_version: { error: "kaputt" } } });
  try {
    assert.equal((await launcher.view()).version, "Launcher — Tamber Games");
  } finally {
    await launcher.close();
  }
});

test("the page's first calls are the start calls its document declares for the shell, in their order", async () => {
  const launcher = await browser.open({ answers: { check_launcher_update: null, check_game_installed: null } });
  try {
    const declared = await launcher.page.evaluate(() => JSON.parse(document.getElementById("start-calls").textContent));
    const calls = await launcher.calls();
    assert.deepEqual(calls.slice(0, declared.events.length), declared.events.map((event) => `listen ${event}`));
    assert.deepEqual(
      calls.slice(declared.events.length, declared.events.length + declared.commands.length),
      declared.commands.map((command) => `invoke ${command}`),
    );
    // Every declared event reaches a handler of the page's.
    assert.deepEqual(
      await launcher.page.evaluate((events) => events.filter((event) => !window.__fakeShell.handlers.get(event)?.length), declared.events),
      [],
    );
    assert.deepEqual(launcher.consoleLines.filter((line) => line.type === "error"), []);
  } finally {
    await launcher.close();
  }
});

test("the page marks its first state once a frame showing it has been painted", async (t) => {
  for (const [name, answer, state] of [
    ["not installed", NOT_INSTALLED, "not_installed"],
    ["installed", installedAt("/games/SelvorLite"), "installed"],
  ]) {
    await t.test(name, async () => {
      const launcher = await browser.open({ answers: { check_game_installed: null } });
      try {
        await launcher.page.evaluate(() => {
          window.__marks = [];
          document.addEventListener("selvor-first-state", (event) =>
            window.__marks.push({ state: event.detail, attribute: document.documentElement.dataset.firstState }),
          );
        });
        await launcher.nextFrames();
        // No state yet, so no mark.
        assert.equal(await launcher.page.evaluate(() => document.documentElement.dataset.firstState), undefined);
        await launcher.resolve("check_game_installed", answer);
        await until(() => launcher.page.evaluate(() => window.__marks.length > 0), { message: "the mark" });
        await launcher.nextFrames();
        assert.deepEqual(await launcher.page.evaluate(() => window.__marks), [{ state, attribute: state }]);
        assert.equal((await launcher.view()).button === "LADEN...", false);
      } finally {
        await launcher.close();
      }
    });
  }
});

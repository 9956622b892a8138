// What a click on the action button does in each state, installation and launch with their
// failures, the folder dialog, and playing the installed version without its update.
import { test } from "node:test";
import assert from "node:assert/strict";
import { DEFAULT_FOLDER, LAUNCHER_VERSION, installedAt, updateInfo, useBrowser } from "./support/harness.mjs";

const browser = useBrowser();
const FOLDER = "/home/user/Spiele/Selvor/SelvorLite";
const DIALOG = { title: "Installationsort wählen", defaultPath: DEFAULT_FOLDER };
const installed = { check_game_installed: { value: installedAt(FOLDER) } };

// Each row: how to get there, and what the page calls after one click (download and launch stay
// pending, so the calls can be read).
const CLICKS = [
  {
    // Not known yet whether the game is installed: no dialog for a game that may well be there.
    state: "before the first state",
    open: () => browser.open({ answers: { check_game_installed: null, openFolderDialog: null } }),
    calls: [],
  },
  {
    state: "not_installed",
    open: () => browser.open({ answers: { openFolderDialog: null } }),
    calls: ["invoke get_default_install_path", "dialog openFolderDialog"],
    args: { openFolderDialog: [DIALOG] },
  },
  {
    state: "update_available",
    open: () => browser.open({ answers: { ...installed, check_for_updates: { value: updateInfo(true) }, download_and_install: null } }),
    calls: ["invoke download_and_install"],
    args: { download_and_install: [{ installPath: FOLDER }] },
  },
  {
    state: "installed",
    open: () => browser.open({ answers: { ...installed, launch_game: null } }),
    calls: ["invoke launch_game"],
  },
  {
    state: "downloading",
    open: async () => {
      const launcher = await browser.open({ answers: { openFolderDialog: { value: FOLDER }, download_and_install: null } });
      await launcher.click();
      return launcher;
    },
    calls: [],
  },
  {
    state: "launching",
    open: async () => {
      const launcher = await browser.open({ answers: { ...installed, launch_game: null } });
      await launcher.click();
      return launcher;
    },
    calls: [],
  },
];

test("a click acts on the current state", async (t) => {
  for (const { state, open, calls, args = {} } of CLICKS) {
    await t.test(state, async () => {
      const launcher = await open();
      try {
        const before = (await launcher.calls()).length;
        await launcher.click();
        await launcher.settle();
        assert.deepEqual((await launcher.calls()).slice(before), calls);
        for (const [name, expected] of Object.entries(args)) assert.deepEqual(await launcher.callArgs(name), expected);
      } finally {
        await launcher.close();
      }
    });
  }
});

test("no install folder is taken over from a missing installation", async () => {
  const launcher = await browser.open({
    answers: { check_game_installed: { value: { installed: false, path: "/old/SelvorLite", version: null } }, openFolderDialog: null },
  });
  try {
    await launcher.click();
    await launcher.settle();
    assert.deepEqual(await launcher.callArgs("openFolderDialog"), [DIALOG]);
  } finally {
    await launcher.close();
  }
});

test("nothing changes when the folder choice does not happen", async (t) => {
  const cases = [
    { name: "dialog cancelled", answers: { openFolderDialog: { value: null } } },
    { name: "dialog fails", answers: { openFolderDialog: { error: "Dialog nicht verfügbar" } } },
    { name: "no default folder", answers: { get_default_install_path: { error: "Kein Dokumente-Ordner" } } },
  ];
  for (const { name, answers } of cases) {
    await t.test(name, async () => {
      const launcher = await browser.open({ answers });
      try {
        const before = await launcher.view();
        await launcher.click();
        await launcher.settle();
        assert.deepEqual(await launcher.view(), before);
        assert.ok(!(await launcher.calls()).includes("invoke download_and_install"));
      } finally {
        await launcher.close();
      }
    });
  }
});

test("a first installation: folder, download with events, installed", async () => {
  const launcher = await browser.open({
    answers: { check_launcher_update: null, openFolderDialog: { value: FOLDER }, download_and_install: null },
  });
  try {
    await launcher.click();
    assert.deepEqual(await launcher.callArgs("download_and_install"), [{ installPath: FOLDER }]);
    await launcher.emit("download-progress", { downloaded: 5_000_000, total: 10_000_000, speed_mbps: 4 });
    await launcher.emit("download-status", "Wird entpackt...");
    assert.equal((await launcher.view()).status, "Wird entpackt...");
    // The completion event may come before the command's own answer.
    await launcher.emit("download-complete", null);
    let view = await launcher.view();
    assert.equal(view.status, "Spiel bereit");
    assert.equal(view.progressShown, false);
    await launcher.resolve("download_and_install", "0.3.1");
    view = await launcher.view();
    assert.equal(view.card, "v0.3.1 Alpha");
    assert.equal(view.button, "SPIELEN");
    assert.equal(view.version, `Launcher v${LAUNCHER_VERSION} — ...Spiele/Selvor/SelvorLite`);
  } finally {
    await launcher.close();
  }
});

test("a failed installation shows the error, and the next click retries into the same folder", async (t) => {
  for (const asError of [false, true]) {
    await t.test(asError ? "rejected with an Error" : "rejected with a text", async () => {
      const error = "Server-Fehler: 404 Not Found";
      const launcher = await browser.open({ answers: { openFolderDialog: { value: FOLDER }, download_and_install: null } });
      try {
        await launcher.click();
        await launcher.reject("download_and_install", error, { asError });
        const view = await launcher.view();
        assert.equal(view.status, `Fehler: ${error}`);
        assert.equal(view.button, "AKTUALISIEREN");
        assert.equal(view.dotClass, "status-dot update-available");
        assert.equal(view.progressShown, false);
        // Nothing was installed before: there is no version to play without the update.
        assert.equal(view.playWithoutUpdate, false);
        assert.ok(launcher.consoleLines.some((line) => line.text === `Install failed: ${error}`), JSON.stringify(launcher.consoleLines));

        const before = (await launcher.calls()).length;
        await launcher.click();
        await launcher.settle();
        assert.deepEqual((await launcher.calls()).slice(before), ["invoke download_and_install"]);
        assert.deepEqual(await launcher.callArgs("download_and_install"), [{ installPath: FOLDER }, { installPath: FOLDER }]);
        assert.equal((await launcher.view()).status, "Download wird gestartet...");
        await launcher.resolve("download_and_install", "0.2.0");
        assert.equal((await launcher.view()).status, "Spiel bereit");
        assert.equal((await launcher.view()).card, "v0.2.0 Alpha");
      } finally {
        await launcher.close();
      }
    });
  }
});

test("launching shows its state for 3 s after the answer, then the game is ready again", async (t) => {
  const cases = [
    { name: "launch succeeds", outcome: null, status: "Spiel wird gestartet..." },
    {
      name: "launch fails",
      outcome: "Spiel starten fehlgeschlagen: No such file or directory (os error 2)",
      status: "Start fehlgeschlagen: Spiel starten fehlgeschlagen: No such file or directory (os error 2)",
      console: "Launch failed: Spiel starten fehlgeschlagen: No such file or directory (os error 2)",
    },
  ];
  for (const { name, outcome, status, console } of cases) {
    await t.test(name, async () => {
      const launcher = await browser.open({ clock: true, answers: { ...installed, launch_game: null } });
      try {
        await launcher.click();
        // The 3 s start when the command answers, not at the click.
        await launcher.page.clock.runFor(5000);
        assert.equal((await launcher.view()).button, "STARTET...");
        if (outcome === null) await launcher.resolve("launch_game", null);
        else await launcher.reject("launch_game", outcome, { asError: true });
        assert.equal((await launcher.view()).status, status);
        if (console) assert.ok(launcher.consoleLines.some((line) => line.text === console));

        await launcher.page.clock.runFor(2999);
        await launcher.settle();
        assert.equal((await launcher.view()).status, status);
        // A click while launching starts nothing.
        await launcher.click();
        assert.equal((await launcher.calls()).filter((call) => call === "invoke launch_game").length, 1);

        await launcher.page.clock.runFor(1);
        await launcher.settle();
        const view = await launcher.view();
        assert.equal(view.status, "Spiel bereit");
        assert.equal(view.button, "SPIELEN");
      } finally {
        await launcher.close();
      }
    });
  }
});

test("Ohne Update spielen starts the installed version, then the update is offered again", async (t) => {
  const offered = { ...installed, check_for_updates: { value: updateInfo(true) }, launch_game: null, download_and_install: null };
  const cases = [
    { name: "update offered", status: "Update verfügbar", reach: () => browser.open({ clock: true, answers: offered }) },
    {
      name: "after a failed update",
      status: "Fehler: Nicht genug Speicherplatz: 120.0 MB frei, 480.0 MB nötig",
      reach: async () => {
        const launcher = await browser.open({ clock: true, answers: offered });
        await launcher.click();
        await launcher.reject("download_and_install", "Nicht genug Speicherplatz: 120.0 MB frei, 480.0 MB nötig");
        return launcher;
      },
    },
  ];
  for (const { name, status, reach } of cases) {
    await t.test(name, async () => {
      const launcher = await reach();
      try {
        let view = await launcher.view();
        assert.deepEqual([view.button, view.status, view.playWithoutUpdate], ["AKTUALISIEREN", status, true]);

        const before = (await launcher.calls()).length;
        await launcher.clickPlayWithoutUpdate();
        await launcher.settle();
        assert.deepEqual((await launcher.calls()).slice(before), ["invoke launch_game"]);
        view = await launcher.view();
        assert.deepEqual([view.button, view.status, view.playWithoutUpdate], ["STARTET...", "Spiel wird gestartet...", false]);

        await launcher.resolve("launch_game", null);
        await launcher.page.clock.runFor(3000);
        await launcher.settle();
        view = await launcher.view();
        assert.deepEqual([view.button, view.status, view.playWithoutUpdate], ["AKTUALISIEREN", "Update verfügbar", true]);

        // The update itself is still one click away, into the same folder; once it is in, the
        // game is simply ready again.
        await launcher.click();
        assert.deepEqual((await launcher.callArgs("download_and_install")).at(-1), { installPath: FOLDER });
        assert.equal((await launcher.view()).playWithoutUpdate, false);
        await launcher.resolve("download_and_install", "0.2.0");
        await launcher.click();
        await launcher.resolve("launch_game", null);
        await launcher.page.clock.runFor(3000);
        await launcher.settle();
        view = await launcher.view();
        assert.deepEqual([view.button, view.status, view.playWithoutUpdate], ["SPIELEN", "Spiel bereit", false]);
      } finally {
        await launcher.close();
      }
    });
  }
});

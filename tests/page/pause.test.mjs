// Pausing a download and continuing it, and a download begun in an earlier run offered to be
// continued without the folder dialog.
import { test } from "node:test";
import assert from "node:assert/strict";
import { DEFAULT_FOLDER, installedAt, notInstalledWith, unfinishedAt, updateInfo, useBrowser } from "./support/harness.mjs";

const browser = useBrowser();
const FOLDER = "/home/user/Spiele/Selvor/SelvorLite";
const PAUSED = "Download pausiert";
const installed = { check_game_installed: { value: installedAt(FOLDER) } };

// The two ways into a download: a first installation through the folder dialog, and an update of
// the installed game into its folder.
const DOWNLOADS = [
  {
    name: "first installation",
    answers: { openFolderDialog: { value: FOLDER } },
    // The real bridge rejects with the text; a page wrapper may hand on an Error.
    asError: false,
  },
  {
    name: "update",
    answers: { ...installed, check_for_updates: { value: updateInfo(true) } },
    asError: true,
  },
];

async function startDownload(answers) {
  const launcher = await browser.open({ answers: { download_and_install: null, pause_download: null, ...answers } });
  await launcher.click();
  await launcher.settle();
  return launcher;
}

const callsSince = async (launcher, count) => (await launcher.calls()).slice(count);

test("Pausieren stops the download, the pause names the last progress, Fortsetzen continues into the same folder", async (t) => {
  for (const { name, answers, asError } of DOWNLOADS) {
    await t.test(name, async () => {
      const launcher = await startDownload(answers);
      try {
        let view = await launcher.view();
        assert.deepEqual([view.pause, view.button, view.playWithoutUpdate], ["Pausieren", "LÄDT...", false]);
        await launcher.emit("download-progress", { downloaded: 412_300_000, total: 900_800_000, speed_mbps: 11.2 });
        await launcher.nextFrames();

        let count = (await launcher.calls()).length;
        await launcher.clickPause();
        await launcher.settle();
        assert.deepEqual(await callsSince(launcher, count), ["invoke pause_download"]);
        assert.deepEqual(await launcher.callArgs("pause_download"), [{}]);
        // Until the download answers, a second press asks for nothing more.
        assert.equal((await launcher.view()).pause, "Pausieren [unavailable]");
        await launcher.clickPause();
        await launcher.settle();
        assert.deepEqual(await callsSince(launcher, count), ["invoke pause_download"]);

        // The pause answers at once; the download stays until it has stopped and says so.
        await launcher.resolve("pause_download", null);
        assert.equal((await launcher.view()).button, "LÄDT...");
        await launcher.reject("download_and_install", PAUSED, { asError });
        view = await launcher.view();
        assert.deepEqual(
          [view.status, view.pause, view.button, view.buttonClass, view.dotClass, view.progressShown, view.playWithoutUpdate],
          ["Pausiert — 412.3 / 900.8 MB", "Fortsetzen", "PAUSIERT", "play-btn disabled", "status-dot paused", false, false],
        );
        // A pause is no failure.
        assert.ok(!launcher.consoleLines.some((line) => line.text.startsWith("Install failed")), JSON.stringify(launcher.consoleLines));
        // Nothing else to do while paused: the greyed button does nothing.
        count = (await launcher.calls()).length;
        await launcher.click();
        await launcher.settle();
        assert.deepEqual(await callsSince(launcher, count), []);

        await launcher.clickPause();
        await launcher.settle();
        assert.deepEqual(await callsSince(launcher, count), ["invoke download_and_install"]);
        assert.deepEqual(await launcher.callArgs("download_and_install"), [{ installPath: FOLDER }, { installPath: FOLDER }]);
        view = await launcher.view();
        // The display goes on from where the download stopped.
        assert.deepEqual(
          [view.status, view.pause, view.button, view.progressShown, view.percent],
          ["Download wird fortgesetzt...", "Pausieren", "LÄDT...", true, "46%"],
        );

        await launcher.emit("download-progress", { downloaded: 900_800_000, total: 900_800_000, speed_mbps: 11.2 });
        await launcher.resolve("download_and_install", "0.2.0");
        view = await launcher.view();
        assert.deepEqual([view.status, view.button, view.pause, view.card], ["Spiel bereit", "SPIELEN", null, "v0.2.0 Alpha"]);
      } finally {
        await launcher.close();
      }
    });
  }
});

test("a pause twice over: the second pause names the progress since the first", async () => {
  const launcher = await startDownload(DOWNLOADS[0].answers);
  try {
    for (const [downloaded, shown] of [
      [100_000_000, "Pausiert — 100.0 / 900.8 MB"],
      [250_050_000, "Pausiert — 250.1 / 900.8 MB"],
    ]) {
      await launcher.emit("download-progress", { downloaded, total: 900_800_000, speed_mbps: 5 });
      await launcher.clickPause();
      await launcher.resolve("pause_download", null);
      await launcher.reject("download_and_install", PAUSED);
      assert.equal((await launcher.view()).status, shown);
      await launcher.clickPause();
      await launcher.settle();
    }
    assert.deepEqual(await launcher.callArgs("download_and_install"), Array(3).fill({ installPath: FOLDER }));
  } finally {
    await launcher.close();
  }
});

test("a pause that comes when the download has just finished leaves the game installed", async () => {
  const launcher = await startDownload(DOWNLOADS[0].answers);
  try {
    await launcher.emit("download-progress", { downloaded: 900, total: 900, speed_mbps: 5 });
    await launcher.clickPause();
    await launcher.resolve("download_and_install", "0.3.0");
    await launcher.resolve("pause_download", null);
    const view = await launcher.view();
    assert.deepEqual([view.status, view.button, view.pause, view.card], ["Spiel bereit", "SPIELEN", null, "v0.3.0 Alpha"]);
  } finally {
    await launcher.close();
  }
});

test("a failed pause request says so, and the download and its pause button go on", async () => {
  const launcher = await startDownload(DOWNLOADS[0].answers);
  try {
    await launcher.clickPause();
    await launcher.reject("pause_download", "Kein Download aktiv");
    let view = await launcher.view();
    assert.deepEqual([view.status, view.pause, view.button], ["Fehler: Kein Download aktiv", "Pausieren", "LÄDT..."]);
    await launcher.emit("download-progress", { downloaded: 1_000_000, total: 2_000_000, speed_mbps: 1 });
    await launcher.nextFrames();
    assert.equal((await launcher.view()).status, "1.0 / 2.0 MB — 1.0 MB/s");
    await launcher.clickPause();
    await launcher.settle();
    assert.equal((await launcher.calls()).filter((call) => call === "invoke pause_download").length, 2);
    // Another failure of the paused download is a failure like any other.
    await launcher.reject("download_and_install", "Download-Fehler: connection reset");
    view = await launcher.view();
    assert.deepEqual([view.status, view.pause, view.button], ["Fehler: Download-Fehler: connection reset", null, "AKTUALISIEREN"]);
  } finally {
    await launcher.close();
  }
});

test("with the keyboard the focus stays on the button as Pausieren turns into Fortsetzen and back", async () => {
  const launcher = await startDownload(DOWNLOADS[0].answers);
  try {
    await launcher.page.focus("#pause-btn");
    await launcher.page.keyboard.press("Enter");
    await launcher.resolve("pause_download", null);
    await launcher.reject("download_and_install", PAUSED);
    assert.deepEqual([(await launcher.view()).pause, await launcher.focused()], ["Fortsetzen", "pause-btn"]);
    await launcher.page.keyboard.press("Space");
    await launcher.settle();
    assert.deepEqual([(await launcher.view()).pause, await launcher.focused()], ["Pausieren", "pause-btn"]);
    assert.equal((await launcher.callArgs("download_and_install")).length, 2);
    // Once the download is done the button goes; the focus goes on to the action button.
    await launcher.resolve("download_and_install", "0.2.0");
    assert.deepEqual([(await launcher.view()).pause, await launcher.focused()], [null, "action-btn"]);
  } finally {
    await launcher.close();
  }
});

// A download cut off in an earlier run, as the installation check reports it.
const OFFERS = [
  { downloaded: 405_400_000, total: 900_800_000, button: "Download fortsetzen (45 %)", status: "Download unterbrochen — 405.4 / 900.8 MB", percent: "45%" },
  // Halves round up, as the progress display rounds.
  { downloaded: 1_000_000, total: 200_000_000, button: "Download fortsetzen (1 %)", status: "Download unterbrochen — 1.0 / 200.0 MB", percent: "1%" },
  // Without a known size there is no share to name.
  { downloaded: 5_000_000, total: 0, button: "Download fortsetzen", status: "Download unterbrochen", percent: "0%" },
];

test("a first installation cut off in an earlier run is continued with one click, without the dialog", async (t) => {
  for (const { downloaded, total, button, status, percent } of OFFERS) {
    await t.test(button, async () => {
      const launcher = await browser.open({
        answers: { check_game_installed: { value: notInstalledWith(unfinishedAt(FOLDER, downloaded, total)) }, download_and_install: null },
      });
      try {
        let view = await launcher.view();
        assert.deepEqual(
          [view.button, view.buttonClass, view.status, view.dotClass, view.pause, view.progressShown],
          [button, "play-btn install resume", status, "status-dot paused", null, false],
        );
        // Nothing is installed: no update check.
        assert.ok(!(await launcher.calls()).includes("invoke check_for_updates"));

        const count = (await launcher.calls()).length;
        await launcher.click();
        await launcher.settle();
        assert.deepEqual(await callsSince(launcher, count), ["invoke download_and_install"]);
        assert.deepEqual(await launcher.callArgs("download_and_install"), [{ installPath: FOLDER }]);
        view = await launcher.view();
        assert.deepEqual([view.status, view.percent, view.pause], ["Download wird fortgesetzt...", percent, "Pausieren"]);

        await launcher.resolve("download_and_install", "0.2.0");
        view = await launcher.view();
        assert.deepEqual([view.status, view.button], ["Spiel bereit", "SPIELEN"]);
        assert.equal(view.version, "Launcher v0.1.1 — ...Spiele/Selvor/SelvorLite");
      } finally {
        await launcher.close();
      }
    });
  }
});

test("a continued download paused before any progress names what the earlier run had fetched", async () => {
  const launcher = await browser.open({
    answers: {
      check_game_installed: { value: notInstalledWith(unfinishedAt(FOLDER, 405_400_000, 900_800_000)) },
      download_and_install: null,
      pause_download: { value: null },
    },
  });
  try {
    await launcher.click();
    await launcher.clickPause();
    await launcher.reject("download_and_install", PAUSED);
    assert.equal((await launcher.view()).status, "Pausiert — 405.4 / 900.8 MB");
  } finally {
    await launcher.close();
  }
});

test("an interrupted update is offered to be continued at once, with the installed game still playable", async () => {
  const launcher = await browser.open({
    answers: {
      check_game_installed: { value: installedAt(FOLDER, "0.1.0", unfinishedAt(FOLDER, 450, 1000)) },
      // The server's answer is not needed for the offer.
      check_for_updates: null,
      download_and_install: null,
    },
  });
  try {
    let view = await launcher.view();
    assert.deepEqual(
      [view.button, view.buttonClass, view.status, view.playWithoutUpdate, view.card],
      ["Download fortsetzen (45 %)", "play-btn update resume", "Update verfügbar", true, "v0.1.0 Alpha"],
    );
    // The server's answer changes nothing.
    await launcher.resolve("check_for_updates", updateInfo(true));
    assert.equal((await launcher.view()).button, "Download fortsetzen (45 %)");

    await launcher.click();
    await launcher.settle();
    assert.deepEqual(await launcher.callArgs("download_and_install"), [{ installPath: FOLDER }]);
    assert.deepEqual([(await launcher.view()).status, (await launcher.view()).percent], ["Download wird fortgesetzt...", "45%"]);
    // Once the offer is taken it is gone: a failure leaves the plain retry.
    await launcher.reject("download_and_install", "Server-Fehler: 503 Service Unavailable");
    view = await launcher.view();
    assert.deepEqual([view.button, view.status, view.playWithoutUpdate], ["AKTUALISIEREN", "Fehler: Server-Fehler: 503 Service Unavailable", true]);
  } finally {
    await launcher.close();
  }
});

test("an unfinished record without a folder offers nothing", async (t) => {
  for (const unfinished of [null, { path: "", downloaded: 5, total: 10 }, { downloaded: 5, total: 10 }]) {
    await t.test(JSON.stringify(unfinished), async () => {
      const launcher = await browser.open({ answers: { check_game_installed: { value: notInstalledWith(unfinished) }, openFolderDialog: null } });
      try {
        assert.equal((await launcher.view()).button, "INSTALLIEREN");
        await launcher.click();
        await launcher.settle();
        assert.deepEqual(await launcher.callArgs("openFolderDialog"), [{ title: "Installationsort wählen", defaultPath: DEFAULT_FOLDER }]);
      } finally {
        await launcher.close();
      }
    });
  }
});

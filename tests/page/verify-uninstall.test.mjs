// The installed game's files from the game menu: checking them (with the repair the back end does)
// and removing the game after a confirmation in the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { LAUNCHER_VERSION, installedAt, until, updateInfo, useBrowser } from "./support/harness.mjs";
import { accessibilityTree, allNodes, describe } from "./support/accessibility.mjs";

const browser = useBrowser();
const FOLDER = "/home/user/Spiele/Selvor/SelvorLite";
const installed = { check_game_installed: { value: installedAt(FOLDER) } };
const NO_FILE_LIST = "Dateiprüfung nicht möglich: Der Server bietet keine Dateiliste an";

test("Dateien prüfen: progress while it runs, then the result on the status line", async (t) => {
  const cases = [
    { name: "all in order", answer: { value: { checked: 4000, repaired: 0 } }, status: "Alle 4000 Dateien in Ordnung" },
    { name: "three repaired", answer: { value: { checked: 4000, repaired: 3 } }, status: "3 Dateien repariert" },
    { name: "one repaired", answer: { value: { checked: 12, repaired: 1 } }, status: "1 Datei repariert" },
    { name: "failed", answer: { error: "Netzwerkfehler: Connection refused" }, status: "Fehler: Netzwerkfehler: Connection refused" },
    // The server offers no check: a note, shown as the back end words it.
    { name: "no file list", answer: { error: NO_FILE_LIST }, status: NO_FILE_LIST },
    // An update stays offered after the check.
    { name: "with an update offered", update: true, answer: { value: { checked: 4000, repaired: 0 } }, status: "Alle 4000 Dateien in Ordnung", button: "AKTUALISIEREN" },
  ];
  for (const { name, update = false, answer, status, button = "SPIELEN" } of cases) {
    await t.test(name, async () => {
      const launcher = await browser.open({ answers: { ...installed, check_for_updates: { value: updateInfo(update) }, verify_game: null } });
      try {
        const before = (await launcher.calls()).length;
        await launcher.chooseMenuItem("Dateien prüfen");
        assert.deepEqual((await launcher.calls()).slice(before).filter((call) => call !== "invoke get_download_speed_limit"), ["invoke verify_game"]);
        assert.deepEqual(await launcher.callArgs("verify_game"), [{}]);
        let view = await launcher.view();
        assert.deepEqual(
          [view.button, view.buttonClass, view.status, view.progressShown, view.percent, view.pause, view.playWithoutUpdate],
          ["PRÜFT...", "play-btn disabled", "Dateien werden geprüft...", true, "0%", null, false],
        );
        assert.equal(await launcher.page.getAttribute("#action-btn", "aria-disabled"), "true");

        // The back end's texts and the repair's download show as an installation's do.
        await launcher.emit("download-status", "Dateien werden geprüft... 1200 / 4000");
        assert.equal((await launcher.view()).status, "Dateien werden geprüft... 1200 / 4000");
        await launcher.emit("download-progress", { downloaded: 3_000_000, total: 12_000_000, speed_mbps: 6 });
        await launcher.nextFrames();
        view = await launcher.view();
        assert.deepEqual([view.status, view.percent], ["3.0 / 12.0 MB — 6.0 MB/s", "25%"]);
        // A completion event ends no check: only its answer does.
        await launcher.emit("download-complete", null);
        assert.equal((await launcher.view()).button, "PRÜFT...");
        // Nothing else starts meanwhile.
        await launcher.click();
        await launcher.settle();
        assert.ok(!(await launcher.calls()).includes("invoke launch_game"));

        if ("value" in answer) await launcher.resolve("verify_game", answer.value);
        else await launcher.reject("verify_game", answer.error);
        view = await launcher.view();
        assert.deepEqual([view.status, view.button, view.progressShown], [status, button, false]);
      } finally {
        await launcher.close();
      }
    });
  }
});

const SIZE_ANSWERS = [
  { name: "gigabytes", answer: { value: { path: FOLDER, bytes: 1_234_567_890 } }, text: `Selvor: Lite aus ${FOLDER} (1,2\u00a0GB) entfernen?` },
  { name: "megabytes", answer: { value: { path: FOLDER, bytes: 5_650_000 } }, text: `Selvor: Lite aus ${FOLDER} (5,7\u00a0MB) entfernen?` },
  { name: "bytes", answer: { value: { path: FOLDER, bytes: 999 } }, text: `Selvor: Lite aus ${FOLDER} (999\u00a0Bytes) entfernen?` },
  // The back end's folder is the one named, should it differ from the page's.
  { name: "the back end's folder", answer: { value: { path: "/mnt/spiele/SelvorLite", bytes: 0 } }, text: "Selvor: Lite aus /mnt/spiele/SelvorLite (0\u00a0Bytes) entfernen?" },
  // Without the size the folder alone.
  { name: "size unknown", answer: { error: "Ordner nicht lesbar" }, text: `Selvor: Lite aus ${FOLDER} entfernen?` },
];

async function askUninstall(answers = {}) {
  const launcher = await browser.open({ answers: { ...installed, get_install_size: SIZE_ANSWERS[0].answer, uninstall_game: null, ...answers } });
  await launcher.chooseMenuItem("Deinstallieren");
  return launcher;
}

const dialog = (launcher) =>
  launcher.page.evaluate(() => {
    const element = document.getElementById("uninstall-dialog");
    return { open: element.open, text: document.getElementById("uninstall-text").textContent };
  });

test("the confirmation names the folder and its size", async (t) => {
  for (const { name, answer, text } of SIZE_ANSWERS) {
    await t.test(name, async () => {
      const launcher = await askUninstall({ get_install_size: answer });
      try {
        assert.deepEqual(await launcher.callArgs("get_install_size"), [{}]);
        assert.deepEqual(await dialog(launcher), { open: true, text });
        assert.ok(!(await launcher.calls()).includes("invoke uninstall_game"));
      } finally {
        await launcher.close();
      }
    });
  }
});

test("the confirmation for a screen reader: an alert dialog with its name, text and two buttons, the rest out of reach", async () => {
  const launcher = await askUninstall();
  try {
    const tree = await accessibilityTree(launcher.page);
    const nodes = allNodes(tree);
    const dialogs = nodes.filter((node) => node.role === "alertdialog");
    assert.equal(dialogs.length, 1, describe(tree));
    const [node] = dialogs;
    assert.deepEqual(
      [node.name, node.description, node.modal],
      ["Selvor: Lite deinstallieren", `Selvor: Lite aus ${FOLDER} (1,2\u00a0GB) entfernen?`, true],
    );
    assert.deepEqual(
      allNodes(node).filter((child) => child.role === "button").map((button) => [button.name, button.focused ?? false]),
      [
        ["Abbrechen", true],
        ["Deinstallieren", false],
      ],
    );
    // The page behind the dialog is out of a screen reader's reach while it is open.
    assert.ok(!nodes.some((other) => other.role === "button" && other.name === "SPIELEN"), describe(tree));
  } finally {
    await launcher.close();
  }
});

test("in the confirmation Tab keeps to its two buttons; Escape and Abbrechen remove nothing", async (t) => {
  const cases = [
    { name: "Escape", cancel: (launcher) => launcher.page.keyboard.press("Escape") },
    { name: "Abbrechen by Enter", cancel: (launcher) => launcher.page.keyboard.press("Enter") },
    { name: "Abbrechen by a click", cancel: (launcher) => launcher.clickAt("#uninstall-cancel") },
  ];
  for (const { name, cancel } of cases) {
    await t.test(name, async () => {
      const launcher = await askUninstall();
      try {
        const stops = [await launcher.focused()];
        for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
          await launcher.page.keyboard.press(key);
          stops.push(await launcher.focused());
        }
        assert.deepEqual(stops, ["uninstall-cancel", "uninstall-confirm", "uninstall-cancel", "uninstall-confirm", "uninstall-cancel", "uninstall-confirm"]);
        await launcher.page.focus("#uninstall-cancel");

        await cancel(launcher);
        // Back where the player came from (the dialog's close event brings the focus), with the
        // game as it was.
        await until(async () => !(await dialog(launcher)).open && (await launcher.focused()) === "menu-btn", { message: "the dialog closed, the focus on the menu button" });
        assert.ok(!(await launcher.calls()).includes("invoke uninstall_game"));
        const view = await launcher.view();
        assert.deepEqual([view.button, view.status], ["SPIELEN", "Spiel bereit"]);
        // And it can be asked again.
        await launcher.chooseMenuItem("Deinstallieren");
        assert.equal((await dialog(launcher)).open, true);
      } finally {
        await launcher.close();
      }
    });
  }
});

test("Deinstallieren: removal with progress, then the not-installed state", async (t) => {
  const cases = [
    { name: "by a click", confirm: (launcher) => launcher.clickAt("#uninstall-confirm") },
    {
      name: "by the keyboard",
      confirm: async (launcher) => {
        await launcher.page.keyboard.press("Tab");
        await launcher.page.keyboard.press("Enter");
      },
    },
  ];
  for (const { name, confirm } of cases) {
    await t.test(name, async () => {
      const launcher = await askUninstall({ check_for_updates: { value: updateInfo(true) }, openFolderDialog: null });
      try {
        await confirm(launcher);
        await launcher.settle();
        assert.equal((await dialog(launcher)).open, false);
        assert.deepEqual(await launcher.callArgs("uninstall_game"), [{}]);
        await until(async () => (await launcher.focused()) === "menu-btn", { message: "the focus back on the menu button" });
        let view = await launcher.view();
        assert.deepEqual(
          [view.button, view.buttonClass, view.status, view.playWithoutUpdate, view.progressShown],
          ["ENTFERNT...", "play-btn disabled", "Wird deinstalliert...", false, false],
        );
        await launcher.emit("uninstall-progress", { removed: 120, total: 4000 });
        await launcher.nextFrames();
        assert.equal((await launcher.view()).status, "Wird deinstalliert... 120 / 4000");
        // Nothing starts while the files go.
        await launcher.click();
        await launcher.settle();
        assert.ok(!(await launcher.calls()).includes("invoke launch_game"));

        await launcher.emit("uninstall-progress", { removed: 4000, total: 4000 });
        await launcher.resolve("uninstall_game", null);
        view = await launcher.view();
        assert.deepEqual(
          [view.button, view.status, view.dotClass, view.card, view.version, view.playWithoutUpdate],
          ["INSTALLIEREN", "Spiel nicht installiert", "status-dot not-installed", "v0.0.0 Alpha", `Launcher v${LAUNCHER_VERSION} — Tamber Games`, false],
        );
        // No game, no folder: its items are unavailable, and installing asks for a folder again.
        await launcher.clickAt("#menu-btn");
        const available = (await launcher.menuItems()).filter((item) => item.role === "menuitem" && !item.disabled).map((item) => item.name);
        assert.deepEqual(available, ["Protokoll öffnen"]);
        await launcher.page.keyboard.press("Escape");
        await launcher.click();
        await launcher.settle();
        assert.deepEqual((await launcher.calls()).slice(-2), ["invoke get_default_install_path", "dialog openFolderDialog"]);
      } finally {
        await launcher.close();
      }
    });
  }
});

test("a failed removal names the error, and the game stays in its state", async () => {
  const launcher = await askUninstall();
  try {
    await launcher.clickAt("#uninstall-confirm");
    await launcher.reject("uninstall_game", "Deinstallation fehlgeschlagen: Permission denied");
    const view = await launcher.view();
    assert.deepEqual([view.button, view.status], ["SPIELEN", "Fehler: Deinstallation fehlgeschlagen: Permission denied"]);
    assert.ok(launcher.consoleLines.some((line) => line.text === "Uninstall failed: Deinstallation fehlgeschlagen: Permission denied"));
  } finally {
    await launcher.close();
  }
});

test("a removal event outside a removal changes nothing", async () => {
  const launcher = await browser.open({ answers: installed });
  try {
    await launcher.emit("uninstall-progress", { removed: 1, total: 2 });
    await launcher.nextFrames();
    assert.equal((await launcher.view()).status, "Spiel bereit");
  } finally {
    await launcher.close();
  }
});

test("the folder and error texts show as characters and never run", async () => {
  const evil = '<img src=x onerror="window.__ran=1"><b>fett</b>';
  const launcher = await askUninstall({ get_install_size: { value: { path: evil, bytes: 2_000 } }, verify_game: { error: evil } });
  try {
    assert.equal((await dialog(launcher)).text, `Selvor: Lite aus ${evil} (2,0\u00a0kB) entfernen?`);
    await launcher.page.keyboard.press("Escape");
    await launcher.chooseMenuItem("Dateien prüfen");
    assert.equal((await launcher.view()).status, `Fehler: ${evil}`);
    const injected = await launcher.page.evaluate(() => ({ elements: document.querySelectorAll("#app img, #app b").length, ran: window.__ran ?? null }));
    assert.deepEqual(injected, { elements: 0, ran: null });
  } finally {
    await launcher.close();
  }
});

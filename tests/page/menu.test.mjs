// The game menu: its button and items for keyboards and screen readers, which items are available
// in which state, the download speed choice, and opening the folder and the log.
import { test } from "node:test";
import assert from "node:assert/strict";
import { installedAt, notInstalledWith, unfinishedAt, updateInfo, useBrowser } from "./support/harness.mjs";
import { accessibilityTree, allNodes, describe } from "./support/accessibility.mjs";

const browser = useBrowser();
const FOLDER = "/home/user/Spiele/Selvor/SelvorLite";
const installed = { check_game_installed: { value: installedAt(FOLDER) } };
const SPEEDS = ["Unbegrenzt", "50 MB/s", "20 MB/s", "10 MB/s", "5 MB/s", "2 MB/s"];
const ITEMS = ["Dateien prüfen", "Installationsordner öffnen", "Protokoll öffnen", ...SPEEDS, "Deinstallieren"];

// The commands a menu item or a button may start; none of them may run unless chosen.
const ACTIONS = ["verify_game", "get_install_size", "uninstall_game", "open_install_folder", "open_log", "set_download_speed_limit", "launch_game", "download_and_install"];
const actionsCalled = async (launcher) => (await launcher.calls()).filter((call) => ACTIONS.includes(call.replace(/^invoke /, "")));

async function openByKeyboard(launcher, key = "Enter") {
  await launcher.page.focus("#menu-btn");
  await launcher.page.keyboard.press(key);
  await launcher.settle();
}

test("the menu button and the open menu in the accessibility tree", async () => {
  const launcher = await browser.open({ answers: { ...installed, get_download_speed_limit: { value: 20 } } });
  try {
    const find = (nodes, role, name) => nodes.find((node) => node.role === role && node.name === name);
    let nodes = allNodes(await accessibilityTree(launcher.page));
    assert.deepEqual(find(nodes, "button", "Spielmenü"), { role: "button", name: "Spielmenü", focusable: true, hasPopup: "menu", expanded: false });
    assert.equal(nodes.filter((node) => node.role === "menu").length, 0, "a closed menu is not in the tree");

    await openByKeyboard(launcher);
    const tree = await accessibilityTree(launcher.page);
    nodes = allNodes(tree);
    assert.equal(find(nodes, "button", "Spielmenü").expanded, true);
    const menu = find(nodes, "menu", "Spielmenü");
    assert.ok(menu, describe(tree));
    const inMenu = allNodes(menu);
    // Every item in page order, with its role and state; the radios in a group named after them.
    const items = inMenu
      .filter((node) => node.role === "menuitem" || node.role === "menuitemradio")
      .map((node) => [node.role, node.name, node.disabled ?? false, node.checked ?? null]);
    assert.deepEqual(items, [
      ["menuitem", "Dateien prüfen", false, null],
      ["menuitem", "Installationsordner öffnen", false, null],
      ["menuitem", "Protokoll öffnen", false, null],
      ...SPEEDS.map((speed) => ["menuitemradio", speed, false, speed === "20 MB/s" ? "true" : "false"]),
      ["menuitem", "Deinstallieren", false, null],
    ]);
    const group = inMenu.find((node) => node.role === "group");
    assert.equal(group.name, "Download-Geschwindigkeit");
    assert.deepEqual(
      allNodes(group).filter((node) => node.role === "menuitemradio").map((node) => node.name),
      SPEEDS,
    );
    assert.equal(inMenu.filter((node) => node.role === "separator").length, 2);
    // The group's heading is its name, not read a second time as text.
    assert.ok(!inMenu.some((node) => node.role === "text" && node.name === "Download-Geschwindigkeit"));
    assert.equal(find(nodes, "menuitem", "Dateien prüfen").focused, true);
  } finally {
    await launcher.close();
  }
});

test("arrows, Home and End move through every item, Escape closes and gives the focus back", async () => {
  const launcher = await browser.open({ answers: installed });
  try {
    await openByKeyboard(launcher);
    assert.equal(await launcher.focused(), ITEMS[0]);
    const seen = [];
    for (let i = 0; i < ITEMS.length; i++) {
      await launcher.page.keyboard.press("ArrowDown");
      seen.push(await launcher.focused());
    }
    // Down past the last item comes back to the first.
    assert.deepEqual(seen, [...ITEMS.slice(1), ITEMS[0]]);
    await launcher.page.keyboard.press("ArrowUp");
    assert.equal(await launcher.focused(), "Deinstallieren");
    await launcher.page.keyboard.press("Home");
    assert.equal(await launcher.focused(), "Dateien prüfen");
    await launcher.page.keyboard.press("End");
    assert.equal(await launcher.focused(), "Deinstallieren");
    await launcher.page.keyboard.press("ArrowUp");
    assert.equal(await launcher.focused(), "2 MB/s");

    await launcher.page.keyboard.press("Escape");
    assert.equal(await launcher.menuOpen(), false);
    assert.equal(await launcher.focused(), "menu-btn");
    assert.equal(await launcher.page.getAttribute("#menu-btn", "aria-expanded"), "false");
    // Nothing was chosen on the way.
    assert.deepEqual(await actionsCalled(launcher), []);
  } finally {
    await launcher.close();
  }
});

test("the menu opens from its button by Enter, Space and the arrows, and by a click", async (t) => {
  const cases = [
    { how: "Enter", open: (launcher) => openByKeyboard(launcher, "Enter"), focus: "Dateien prüfen" },
    { how: "Space", open: (launcher) => openByKeyboard(launcher, "Space"), focus: "Dateien prüfen" },
    { how: "ArrowDown", open: (launcher) => openByKeyboard(launcher, "ArrowDown"), focus: "Dateien prüfen" },
    { how: "ArrowUp", open: (launcher) => openByKeyboard(launcher, "ArrowUp"), focus: "Deinstallieren" },
    { how: "click", open: (launcher) => launcher.clickAt("#menu-btn"), focus: "Dateien prüfen" },
  ];
  for (const { how, open, focus } of cases) {
    await t.test(how, async () => {
      const launcher = await browser.open({ answers: installed });
      try {
        await open(launcher);
        assert.equal(await launcher.menuOpen(), true);
        assert.equal(await launcher.focused(), focus);
        assert.equal(await launcher.page.getAttribute("#menu-btn", "aria-expanded"), "true");
      } finally {
        await launcher.close();
      }
    });
  }
});

test("the menu closes by a click outside, a second click on its button, and Tab", async (t) => {
  const cases = [
    { how: "click on the cards", close: (launcher) => launcher.page.mouse.click(200, 450), focus: "BODY" },
    { how: "click on its button", close: (launcher) => launcher.clickAt("#menu-btn"), focus: "menu-btn" },
    // Tab goes on from the button as if the menu had not been open: the focus leaves the page.
    { how: "Tab", close: (launcher) => launcher.page.keyboard.press("Tab"), focus: "BODY" },
    { how: "Shift+Tab", close: (launcher) => launcher.page.keyboard.press("Shift+Tab"), focus: "action-btn" },
  ];
  for (const { how, close, focus } of cases) {
    await t.test(how, async () => {
      const launcher = await browser.open({ answers: installed });
      try {
        await launcher.clickAt("#menu-btn");
        assert.equal(await launcher.menuOpen(), true);
        await close(launcher);
        await launcher.settle();
        assert.equal(await launcher.menuOpen(), false);
        assert.equal(await launcher.page.getAttribute("#menu-btn", "aria-expanded"), "false");
        assert.equal(await launcher.focused(), focus);
        assert.deepEqual(await actionsCalled(launcher), []);
      } finally {
        await launcher.close();
      }
    });
  }
});

// Which of the game's items are available in a state: the ones that touch the installed files only
// while nothing else runs, the folder once one is known; the log and the speed always.
const AVAILABILITY = [
  {
    state: "before the first state",
    reach: () => browser.open({ answers: { check_game_installed: null } }),
    available: [],
  },
  { state: "not_installed", reach: () => browser.open(), available: [] },
  {
    state: "a first installation cut off",
    reach: () => browser.open({ answers: { check_game_installed: { value: notInstalledWith(unfinishedAt(FOLDER, 1, 2)) } } }),
    available: ["Installationsordner öffnen"],
  },
  {
    state: "downloading a first installation",
    reach: async () => {
      const launcher = await browser.open({ answers: { openFolderDialog: { value: FOLDER }, download_and_install: null } });
      await launcher.click();
      return launcher;
    },
    available: ["Installationsordner öffnen"],
  },
  {
    state: "installed",
    reach: () => browser.open({ answers: installed }),
    available: ["Dateien prüfen", "Installationsordner öffnen", "Deinstallieren"],
  },
  {
    state: "update_available",
    reach: () => browser.open({ answers: { ...installed, check_for_updates: { value: updateInfo(true) } } }),
    available: ["Dateien prüfen", "Installationsordner öffnen", "Deinstallieren"],
  },
  {
    state: "updating",
    reach: async () => {
      const launcher = await browser.open({ answers: { ...installed, check_for_updates: { value: updateInfo(true) }, download_and_install: null } });
      await launcher.click();
      return launcher;
    },
    available: ["Installationsordner öffnen"],
  },
  {
    state: "update paused",
    reach: async () => {
      const answers = { ...installed, check_for_updates: { value: updateInfo(true) }, download_and_install: null, pause_download: { value: null } };
      const launcher = await browser.open({ answers });
      await launcher.click();
      await launcher.clickPause();
      await launcher.reject("download_and_install", "Download pausiert");
      return launcher;
    },
    available: ["Installationsordner öffnen"],
  },
  {
    state: "launching",
    reach: async () => {
      const launcher = await browser.open({ answers: { ...installed, launch_game: null } });
      await launcher.click();
      return launcher;
    },
    available: ["Installationsordner öffnen"],
  },
];

test("items that make no sense in a state are unavailable, not hidden", async (t) => {
  const always = ["Protokoll öffnen", ...SPEEDS];
  for (const { state, reach, available } of AVAILABILITY) {
    await t.test(state, async () => {
      const launcher = await reach();
      try {
        await launcher.clickAt("#menu-btn");
        const items = await launcher.menuItems();
        assert.deepEqual(items.map((item) => item.name), ITEMS);
        assert.deepEqual(
          items.filter((item) => !item.disabled).map((item) => item.name),
          ITEMS.filter((name) => available.includes(name) || always.includes(name)),
        );
      } finally {
        await launcher.close();
      }
    });
  }
});

test("an unavailable item does nothing, by click or key, and the menu stays open", async () => {
  const launcher = await browser.open();
  try {
    await openByKeyboard(launcher);
    assert.equal(await launcher.focused(), "Dateien prüfen");
    const before = (await launcher.calls()).length;
    await launcher.page.keyboard.press("Enter");
    await launcher.page.keyboard.press("Space");
    await launcher.clickAt("#game-menu [data-action='uninstall']");
    await launcher.settle();
    assert.equal(await launcher.menuOpen(), true);
    assert.deepEqual((await launcher.calls()).slice(before), []);
  } finally {
    await launcher.close();
  }
});

test("the menu's items follow the state while it is open", async () => {
  const launcher = await browser.open({ clock: true, answers: { ...installed, launch_game: null } });
  try {
    await launcher.click();
    await launcher.clickAt("#menu-btn");
    const available = async () => (await launcher.menuItems()).filter((item) => !item.disabled && !item.name.includes("MB/s") && item.name !== "Unbegrenzt").map((item) => item.name);
    assert.deepEqual(await available(), ["Installationsordner öffnen", "Protokoll öffnen"]);
    // The launch answers while the menu is open; its state ends three seconds later.
    await launcher.resolve("launch_game", null);
    await launcher.page.clock.runFor(3000);
    await launcher.settle();
    assert.equal(await launcher.menuOpen(), true);
    assert.deepEqual(await available(), ["Dateien prüfen", "Installationsordner öffnen", "Protokoll öffnen", "Deinstallieren"]);
  } finally {
    await launcher.close();
  }
});

test("the download speed: the kept limit is checked, a choice is handed to the back end as text", async (t) => {
  const cases = [
    { kept: 0, choose: "5 MB/s", limit: "5" },
    { kept: 20, choose: "Unbegrenzt", limit: "0" },
    { kept: 2, choose: "50 MB/s", limit: "50" },
    // A limit the menu does not offer checks none of its choices.
    { kept: 7, choose: "10 MB/s", limit: "10" },
  ];
  for (const { kept, choose, limit } of cases) {
    await t.test(`${kept} → ${choose}`, async () => {
      const launcher = await browser.open({ answers: { ...installed, get_download_speed_limit: { value: kept }, set_download_speed_limit: null } });
      try {
        await openByKeyboard(launcher);
        const checked = async () => (await launcher.menuItems()).filter((item) => item.checked === "true").map((item) => item.name);
        const keptName = kept === 0 ? "Unbegrenzt" : `${kept} MB/s`;
        assert.deepEqual(await checked(), SPEEDS.includes(keptName) ? [keptName] : []);
        assert.deepEqual(await launcher.callArgs("get_download_speed_limit"), [{}]);

        // With the keyboard: from the first item down to the choice, then Enter.
        for (let i = 0; i < ITEMS.indexOf(choose); i++) await launcher.page.keyboard.press("ArrowDown");
        assert.equal(await launcher.focused(), choose);
        await launcher.page.keyboard.press("Enter");
        await launcher.settle();
        assert.equal(await launcher.menuOpen(), false);
        assert.equal(await launcher.focused(), "menu-btn");
        assert.deepEqual(await launcher.callArgs("set_download_speed_limit"), [{ limit }]);
        await launcher.resolve("set_download_speed_limit", null);

        // Opened again, the menu asks afresh and shows what the back end keeps now.
        await launcher.answer("get_download_speed_limit", { value: Number(limit) });
        await openByKeyboard(launcher);
        assert.deepEqual(await checked(), [choose]);
        assert.equal((await launcher.callArgs("get_download_speed_limit")).length, 2);
        // The status line is the game's, not the setting's.
        assert.equal((await launcher.view()).status, "Spiel bereit");
      } finally {
        await launcher.close();
      }
    });
  }
});

test("a speed choice the back end refuses is named on the status line, and the kept one stays checked", async () => {
  const launcher = await browser.open({
    answers: { ...installed, get_download_speed_limit: { value: 20 }, set_download_speed_limit: { error: "Einstellungen nicht speicherbar: Permission denied" } },
  });
  try {
    await launcher.chooseMenuItem("2 MB/s");
    assert.equal((await launcher.view()).status, "Fehler: Einstellungen nicht speicherbar: Permission denied");
    await launcher.clickAt("#menu-btn");
    await launcher.settle();
    assert.deepEqual((await launcher.menuItems()).filter((item) => item.checked === "true").map((item) => item.name), ["20 MB/s"]);
  } finally {
    await launcher.close();
  }
});

test("the speed can be chosen while a download runs; the download goes on", async () => {
  const launcher = await browser.open({
    answers: { openFolderDialog: { value: FOLDER }, download_and_install: null, get_download_speed_limit: { value: 0 }, set_download_speed_limit: { value: null } },
  });
  try {
    await launcher.click();
    await launcher.chooseMenuItem("10 MB/s");
    assert.deepEqual(await launcher.callArgs("set_download_speed_limit"), [{ limit: "10" }]);
    const view = await launcher.view();
    assert.deepEqual([view.button, view.pause], ["LÄDT...", "Pausieren"]);
    assert.deepEqual(await launcher.pendingKeys(), ["download_and_install"]);
  } finally {
    await launcher.close();
  }
});

test("Installationsordner öffnen and Protokoll öffnen call their commands; a failure shows on the status line", async (t) => {
  const cases = [
    { item: "Installationsordner öffnen", command: "open_install_folder" },
    { item: "Protokoll öffnen", command: "open_log" },
  ];
  for (const { item, command } of cases) {
    await t.test(item, async () => {
      const launcher = await browser.open({ answers: { ...installed, [command]: { value: null } } });
      try {
        const before = (await launcher.calls()).length;
        await launcher.chooseMenuItem(item);
        assert.deepEqual((await launcher.calls()).slice(before).filter((call) => call !== "invoke get_download_speed_limit"), [`invoke ${command}`]);
        assert.deepEqual(await launcher.callArgs(command), [{}]);
        assert.equal((await launcher.view()).status, "Spiel bereit");

        const error = "Ordner nicht gefunden: /home/user/Spiele/Selvor/SelvorLite";
        await launcher.answer(command, { error });
        await launcher.chooseMenuItem(item);
        assert.equal((await launcher.view()).status, `Fehler: ${error}`);
        // The game is as playable as before.
        assert.equal((await launcher.view()).button, "SPIELEN");
      } finally {
        await launcher.close();
      }
    });
  }
});

test("the open menu stands above the bottom bar, inside the window, clear of the news label", async (t) => {
  for (const viewport of [{ width: 1100, height: 700 }, { width: 800, height: 500 }]) {
    await t.test(`${viewport.width} × ${viewport.height}`, async () => {
      const launcher = await browser.open({ viewport, answers: installed });
      try {
        await launcher.clickAt("#menu-btn");
        const boxes = await launcher.page.evaluate(() => {
          const box = (selector) => document.querySelector(selector).getBoundingClientRect().toJSON();
          const menu = document.getElementById("game-menu");
          const items = [...menu.querySelectorAll("[role^='menuitem']")];
          return {
            menu: box("#game-menu"),
            button: box("#menu-btn"),
            bar: box(".bottom-bar"),
            label: box(".news-label"),
            // The item under each item's centre is that item: nothing covers the menu.
            reachable: items.every((item) => {
              const r = item.getBoundingClientRect();
              return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest("[role^='menuitem']") === item;
            }),
          };
        });
        const { menu, button, bar, label } = boxes;
        assert.ok(menu.top >= 0 && menu.left >= 0 && menu.right <= viewport.width, JSON.stringify(menu));
        assert.ok(menu.bottom <= bar.top, "above the bottom bar, the status and buttons stay visible");
        assert.ok(Math.abs(menu.right - button.right) < 1, "right-aligned with its button");
        assert.ok(menu.left > label.right || menu.bottom < label.top, "clear of the news label");
        assert.equal(boxes.reachable, true);
      } finally {
        await launcher.close();
      }
    });
  }
});

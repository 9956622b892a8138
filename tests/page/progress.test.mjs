// The progress display, the shortened folder in the version line, and outside texts shown as text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { LAUNCHER_VERSION, installedAt, updateInfo, useBrowser } from "./support/harness.mjs";

const browser = useBrowser();

// Starts a download that stays pending, so progress events can be sent.
async function openDownloading(answers = {}) {
  const launcher = await browser.open({
    answers: { openFolderDialog: { value: "/games/SelvorLite" }, download_and_install: null, ...answers },
  });
  await launcher.click();
  assert.equal((await launcher.view()).button, "LÄDT...");
  return launcher;
}

// Sends several events within one task of the page, as a fast back end does.
function emitTogether(launcher, events) {
  return launcher.page.evaluate((list) => {
    for (const [name, payload] of list) {
      for (const handler of window.__fakeShell.handlers.get(name) ?? []) handler(payload);
    }
  }, events);
}

test("progress shows percent, megabytes and speed", async (t) => {
  const cases = [
    { name: "halves round up", progress: { downloaded: 125, total: 1000, speed_mbps: 0 }, percent: "13%", status: "0.0 / 0.0 MB — 0.0 MB/s" },
    {
      name: "decimal megabytes, one decimal",
      progress: { downloaded: 1_234_567, total: 10_000_000, speed_mbps: 2.46 },
      percent: "12%",
      status: "1.2 / 10.0 MB — 2.5 MB/s",
    },
    { name: "unknown total", progress: { downloaded: 3_500_000, total: 0, speed_mbps: 1.5 }, percent: "0%", status: "3.5 / 0.0 MB — 1.5 MB/s" },
    {
      name: "more bytes than announced",
      progress: { downloaded: 1_500_000, total: 1_000_000, speed_mbps: 12 },
      percent: "150%",
      status: "1.5 / 1.0 MB — 12.0 MB/s",
    },
    {
      name: "a large archive",
      progress: { downloaded: 4_294_967_296, total: 8_589_934_592, speed_mbps: 830.04 },
      percent: "50%",
      status: "4295.0 / 8589.9 MB — 830.0 MB/s",
    },
  ];
  const launcher = await openDownloading();
  try {
    for (const { name, progress, percent, status } of cases) {
      await t.test(name, async () => {
        await launcher.emit("download-progress", progress);
        await launcher.nextFrames();
        const view = await launcher.view();
        assert.deepEqual([view.fill, view.percent, view.status], [percent, percent, status]);
      });
    }
    // Above 100 % the fill runs past its track, which cuts it off.
    const clipped = await launcher.page.evaluate(() => getComputedStyle(document.querySelector(".progress-bar")).overflow);
    assert.equal(clipped, "hidden");
  } finally {
    await launcher.close();
  }
});

test("a burst of progress events ends showing the last values, written at most once a frame", async () => {
  const launcher = await openDownloading();
  try {
    const result = await launcher.page.evaluate(async () => {
      const status = document.getElementById("status-text");
      let writes = 0;
      new MutationObserver((records) => (writes += records.length)).observe(status, { childList: true });
      let frames = 0;
      let counting = true;
      const countFrames = () => {
        frames++;
        if (counting) requestAnimationFrame(countFrames);
      };
      requestAnimationFrame(countFrames);

      const handler = window.__fakeShell.handlers.get("download-progress")[0];
      const total = 50_000_000;
      let downloaded = 0;
      // 4,000 events in 40 tasks of 100, as chunks arrive faster than frames.
      for (let task = 0; task < 40; task++) {
        for (let i = 0; i < 100; i++) {
          downloaded += 12_345;
          handler({ downloaded, total, speed_mbps: 7.77 + task / 100 });
        }
        await new Promise((resolve) => setTimeout(resolve, 1));
      }
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      counting = false;
      await new Promise((resolve) => setTimeout(resolve, 0));
      // Each textContent write is one record replacing the old text node.
      return { writes, frames, downloaded };
    });
    const view = await launcher.view();
    assert.equal(view.status, `${(result.downloaded / 1e6).toFixed(1)} / 50.0 MB — 8.2 MB/s`);
    assert.equal(view.percent, `${Math.round((result.downloaded / 50_000_000) * 100)}%`);
    assert.equal(view.fill, view.percent);
    assert.ok(result.writes <= result.frames + 1, `${result.writes} writes in ${result.frames} frames`);
  } finally {
    await launcher.close();
  }
});

test("a text or state that follows progress at once is not overwritten by the pending frame", async (t) => {
  const progress = ["download-progress", { downloaded: 9_000_000, total: 10_000_000, speed_mbps: 3 }];
  const cases = [
    { name: "unpacking status", events: [progress, ["download-status", "Wird entpackt..."]], status: "Wird entpackt..." },
    { name: "completion", events: [progress, ["download-complete", null]], status: "Spiel bereit" },
  ];
  for (const { name, events, status } of cases) {
    await t.test(name, async () => {
      const launcher = await openDownloading();
      try {
        await emitTogether(launcher, events);
        await launcher.nextFrames(3);
        assert.equal((await launcher.view()).status, status);
      } finally {
        await launcher.close();
      }
    });
  }
});

test("a new download starts the display at zero", async () => {
  const launcher = await openDownloading();
  try {
    await launcher.emit("download-progress", { downloaded: 700, total: 1000, speed_mbps: 1 });
    await launcher.reject("download_and_install", "Download-Fehler: connection reset");
    await launcher.click();
    const view = await launcher.view();
    assert.deepEqual([view.progressShown, view.fill, view.percent, view.status], [true, "0%", "0%", "Download wird gestartet..."]);
  } finally {
    await launcher.close();
  }
});

test("the version line of an installed game shortens the folder", async (t) => {
  const cases = [
    { path: "C:\\Users\\user\\Documents\\Selvor Games\\SelvorLite", shown: "...Documents/Selvor Games/SelvorLite" },
    { path: "D:\\Spiele\\SelvorLite", shown: "D:\\Spiele\\SelvorLite" },
    { path: "D:\\A\\B\\C\\", shown: "...B/C/" },
    { path: "/home/user/Documents/Selvor Games/SelvorLite", shown: "...Documents/Selvor Games/SelvorLite" },
    { path: "/opt/SelvorLite", shown: "/opt/SelvorLite" },
  ];
  for (const { path, shown } of cases) {
    await t.test(path, async () => {
      const launcher = await browser.open({
        answers: { check_launcher_update: null, check_game_installed: { value: installedAt(path) } },
      });
      try {
        assert.equal((await launcher.view()).version, `Launcher v${LAUNCHER_VERSION} — ${shown}`);
      } finally {
        await launcher.close();
      }
    });
  }
});

test("texts from outside show as characters and never run", async (t) => {
  const evil = '<img src=x onerror="window.__ran=1"><b>fett</b>';
  const cases = [
    {
      name: "launcher version offered by the server",
      answers: { check_launcher_update: { value: updateInfo(true, evil) }, update_launcher: null, check_game_installed: null },
      read: "status",
      shown: `Launcher-Update v${evil} wird installiert...`,
    },
    {
      name: "own launcher version",
      answers: { get_launcher_version: { value: evil } },
      read: "version",
      shown: `Launcher v${evil} — Tamber Games`,
    },
    {
      name: "installed version",
      answers: { check_launcher_update: null, check_game_installed: { value: installedAt("/games/SelvorLite", evil) } },
      read: "card",
      shown: `v${evil} Alpha`,
    },
    {
      name: "install folder",
      answers: { check_launcher_update: null, check_game_installed: { value: installedAt(evil) } },
      read: "version",
      shown: `Launcher v${LAUNCHER_VERSION} — ${evil}`,
    },
    {
      name: "status event",
      answers: {},
      act: (launcher) => launcher.emit("launcher-update-status", evil),
      read: "status",
      shown: evil,
    },
    {
      name: "installation error",
      answers: { openFolderDialog: { value: "/games/SelvorLite" }, download_and_install: { error: evil } },
      act: (launcher) => launcher.click(),
      read: "status",
      shown: `Fehler: ${evil}`,
    },
  ];
  for (const { name, answers, act, read, shown } of cases) {
    await t.test(name, async () => {
      const launcher = await browser.open({ answers });
      try {
        if (act) await act(launcher);
        await launcher.settle();
        assert.equal((await launcher.view())[read], shown);
        const injected = await launcher.page.evaluate(() => ({
          elements: document.querySelectorAll("#app img, #app b").length,
          ran: window.__ran ?? null,
        }));
        assert.deepEqual(injected, { elements: 0, ran: null });
      } finally {
        await launcher.close();
      }
    });
  }
});

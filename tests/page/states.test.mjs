// The UiStates as the bottom bar shows them, and the page's fixed look.
import { test } from "node:test";
import assert from "node:assert/strict";
import { DEFAULT_FOLDER, LAUNCHER_VERSION, installedAt, until, updateInfo, useBrowser } from "./support/harness.mjs";

const browser = useBrowser();
const FOLDER = "C:\\Users\\user\\Documents\\Selvor Games\\SelvorLite";
const PLAIN_VERSION_LINE = "Launcher — Tamber Games";
const INSTALLED_VERSION_LINE = `Launcher v${LAUNCHER_VERSION} — ...Documents/Selvor Games/SelvorLite`;

const GREEN = "rgb(85, 221, 117)";
const BLUE_BUTTON = "linear-gradient(135deg, rgb(48, 128, 224), rgb(32, 96, 181))";
const GREY_BUTTON = "linear-gradient(135deg, rgb(58, 58, 58), rgb(42, 42, 42))";

// The launcher check stays unanswered, so only the state writes the version line.
const QUIET_LAUNCHER = { check_launcher_update: null };
const installed = { ...QUIET_LAUNCHER, check_game_installed: { value: installedAt(FOLDER) } };

const STATES = [
  {
    state: "not_installed",
    reach: () => browser.open({ answers: QUIET_LAUNCHER }),
    view: { button: "INSTALLIEREN", buttonClass: "play-btn install", dotClass: "status-dot not-installed", status: "Spiel nicht installiert", progressShown: false, version: PLAIN_VERSION_LINE, playWithoutUpdate: false },
    look: { dot: "rgb(221, 85, 85)", pulse: null, button: "linear-gradient(135deg, rgb(48, 160, 96), rgb(32, 128, 80))", text: "rgb(255, 255, 255)" },
  },
  {
    state: "downloading",
    reach: async () => {
      const launcher = await browser.open({ answers: QUIET_LAUNCHER });
      await launcher.click();
      await launcher.resolve("openFolderDialog", DEFAULT_FOLDER);
      return launcher;
    },
    view: { button: "LÄDT...", buttonClass: "play-btn disabled", dotClass: "status-dot downloading", status: "Download wird gestartet...", progressShown: true, fill: "0%", percent: "0%", version: PLAIN_VERSION_LINE, playWithoutUpdate: false },
    look: { dot: "rgb(221, 170, 85)", pulse: "1.5s", button: GREY_BUTTON, text: "rgb(153, 153, 153)" },
  },
  {
    state: "installed",
    reach: () => browser.open({ answers: installed }),
    view: { button: "SPIELEN", buttonClass: "play-btn", dotClass: "status-dot ready", status: "Spiel bereit", progressShown: false, version: INSTALLED_VERSION_LINE, playWithoutUpdate: false },
    look: { dot: GREEN, pulse: null, button: BLUE_BUTTON, text: "rgb(255, 255, 255)" },
  },
  {
    state: "update_available",
    reach: () => browser.open({ answers: { ...installed, check_for_updates: { value: updateInfo(true) } } }),
    // The installed state came first, while the update check ran: its version line stays.
    view: { button: "AKTUALISIEREN", buttonClass: "play-btn update", dotClass: "status-dot update-available", status: "Update verfügbar", progressShown: false, version: INSTALLED_VERSION_LINE, playWithoutUpdate: true },
    look: { dot: "rgb(224, 128, 48)", pulse: "2s", button: "linear-gradient(135deg, rgb(224, 128, 48), rgb(192, 96, 32))", text: "rgb(255, 255, 255)" },
  },
  {
    state: "launching",
    reach: async () => {
      const launcher = await browser.open({ answers: installed });
      await launcher.click();
      return launcher;
    },
    view: { button: "STARTET...", buttonClass: "play-btn disabled", dotClass: "status-dot", status: "Spiel wird gestartet...", progressShown: false, version: INSTALLED_VERSION_LINE, playWithoutUpdate: false },
    look: { dot: GREEN, pulse: null, button: GREY_BUTTON, text: "rgb(153, 153, 153)" },
  },
];

function computedLook(page) {
  return page.evaluate(() => {
    const dot = getComputedStyle(document.getElementById("status-dot"));
    const button = getComputedStyle(document.getElementById("action-btn"));
    return {
      dot: dot.backgroundColor,
      pulse: dot.animationName === "pulse" ? dot.animationDuration : null,
      button: button.backgroundImage,
      text: button.color,
    };
  });
}

test("each UiState shows its row of texts, classes and colours", async (t) => {
  for (const { state, reach, view, look } of STATES) {
    await t.test(state, async () => {
      const launcher = await reach();
      try {
        const shown = await launcher.view();
        for (const [key, value] of Object.entries(view)) assert.equal(shown[key], value, `${state}: ${key}`);
        // Colours move over .3 s; wait for the transition to end.
        let last;
        await until(async () => {
          last = await computedLook(launcher.page);
          return JSON.stringify(last) === JSON.stringify(look);
        }, { timeout: 2000, message: `${state} look` }).catch(() => assert.deepEqual(last, look));
      } finally {
        await launcher.close();
      }
    });
  }
});

test("the version line asks for the launcher's version once", async () => {
  const launcher = await browser.open({
    clock: true,
    answers: { check_game_installed: { value: installedAt(FOLDER) }, launch_game: { value: null } },
  });
  try {
    await launcher.click();
    await launcher.page.clock.runFor(3000);
    await launcher.settle();
    assert.equal((await launcher.view()).status, "Spiel bereit");
    const asked = (await launcher.calls()).filter((call) => call === "invoke get_launcher_version");
    assert.equal(asked.length, 1);
  } finally {
    await launcher.close();
  }
});

test("before the first state: green dot, checking text, blue loading button, no progress", async () => {
  const launcher = await browser.open({ answers: { check_launcher_update: null, check_game_installed: null } });
  try {
    const view = await launcher.view();
    assert.equal(view.status, "Wird geprüft...");
    assert.equal(view.button, "LADEN...");
    assert.equal(view.progressShown, false);
    assert.equal(view.playWithoutUpdate, false);
    assert.deepEqual(await computedLook(launcher.page), { dot: GREEN, pulse: null, button: BLUE_BUTTON, text: "rgb(255, 255, 255)" });
  } finally {
    await launcher.close();
  }
});

test("the markup carries the fixed texts", async () => {
  const launcher = await browser.open({ answers: { check_launcher_update: null, check_game_installed: null } });
  try {
    const texts = await launcher.page.evaluate(() =>
      [
        ".game-logo", ".game-subtitle", ".game-tagline",
        "#card-lite .card-badge", "#card-lite .card-title", "#card-lite .card-desc",
        "#card-normal .card-badge", "#card-normal .card-title", "#card-normal .card-version", "#card-normal .card-desc",
        "#card-voll .card-badge", "#card-voll .card-title", "#card-voll .card-version", "#card-voll .card-desc",
        ".news-label", ".news-text",
      ].map((selector) => document.querySelector(selector).textContent),
    );
    assert.deepEqual(texts, [
      "SELVOR", "WENDRATH", "Von der Zelle zur Zivilisation",
      "AKTIV", "Selvor: Lite", "2D Pixel-Art Zellphase. Fressen, fliehen, entwickeln.",
      "COMING SOON", "Selvor: Normal", "TBA", "Erweiterte Version mit mehr Phasen und Details.",
      "COMING SOON", "Selvor: Vollversion", "TBA", "3D Unreal Engine — das ultimative Evolutions-Erlebnis.",
      "NEWS",
      "Selvor: Wendrath Alpha v0.1 — Zellphase mit verhaltensgetriebener Evolution, 80+ Traits, 4 Diaettypen. Viel Spass beim Testen! — Tamber Games",
    ]);
    assert.equal(await launcher.page.title(), "Selvor Launcher");
    assert.equal(await launcher.page.getAttribute("html", "lang"), "de");
  } finally {
    await launcher.close();
  }
});

test("the layout fills the window without scroll bars at every size", async (t) => {
  for (const viewport of [{ width: 1100, height: 700 }, { width: 800, height: 500 }, { width: 1920, height: 1080 }]) {
    await t.test(`${viewport.width} × ${viewport.height}`, async () => {
      const launcher = await browser.open({ viewport, answers: QUIET_LAUNCHER });
      try {
        const layout = await launcher.page.evaluate(() => {
          const height = (selector) => document.querySelector(selector).getBoundingClientRect().height;
          const root = document.documentElement;
          return {
            scrolls: root.scrollWidth > root.clientWidth || root.scrollHeight > root.clientHeight,
            hero: height(".hero"),
            cards: height(".games-section"),
            bottom: height(".bottom-bar"),
            news: height(".news-bar"),
            cardWidths: [...document.querySelectorAll(".game-card")].map((card) => card.getBoundingClientRect().width),
            userSelect: getComputedStyle(document.body).userSelect,
          };
        });
        assert.equal(layout.scrolls, false);
        assert.ok(Math.abs(layout.hero - 0.4 * viewport.height) < 1, `hero ${layout.hero}`);
        assert.equal(layout.bottom, 64);
        assert.equal(layout.news, 28);
        assert.ok(Math.abs(layout.hero + layout.cards + 64 + 28 - viewport.height) < 1);
        assert.equal(new Set(layout.cardWidths.map(Math.round)).size, 1, `card widths ${layout.cardWidths}`);
        assert.equal(layout.userSelect, "none");
      } finally {
        await launcher.close();
      }
    });
  }
});

// After a failed update: the longest status line next to both buttons.
async function openFailedUpdate(viewport) {
  const launcher = await browser.open({
    viewport,
    answers: { ...installed, check_for_updates: { value: updateInfo(true) }, download_and_install: null },
  });
  await launcher.click();
  await launcher.reject("download_and_install", "Signaturprüfung fehlgeschlagen: Signatur ungültig");
  await launcher.page.mouse.move(1, 1);
  await launcher.page.waitForTimeout(400);
  return launcher;
}

test("Ohne Update spielen: smaller than the action button, beside it, on one line at every size", async (t) => {
  for (const viewport of [{ width: 1100, height: 700 }, { width: 800, height: 500 }]) {
    await t.test(`${viewport.width} × ${viewport.height}`, async () => {
      const launcher = await openFailedUpdate(viewport);
      try {
        const layout = await launcher.page.evaluate(() => {
          const box = (selector) => document.querySelector(selector).getBoundingClientRect().toJSON();
          const style = getComputedStyle(document.getElementById("play-without-update-btn"));
          const root = document.documentElement;
          return {
            scrolls: root.scrollWidth > root.clientWidth || root.scrollHeight > root.clientHeight,
            bar: box(".bottom-bar"),
            status: box("#status-text"),
            dot: box("#status-dot"),
            main: box("#action-btn"),
            second: box("#play-without-update-btn"),
            menu: box("#menu-btn"),
            fontSize: [style.fontSize, getComputedStyle(document.getElementById("action-btn")).fontSize],
            look: [style.backgroundColor, style.color, style.borderTopStyle, style.cursor, style.borderRadius],
            lineHeight: parseFloat(style.lineHeight) || 1.2 * parseFloat(style.fontSize),
          };
        });
        assert.equal(layout.scrolls, false);
        const { bar, status, dot, main, second, menu } = layout;
        // Left of the action button, which keeps its place beside the menu button at the bar's
        // right end.
        assert.ok(second.right <= main.left, `${JSON.stringify(second)} ${JSON.stringify(main)}`);
        assert.ok(Math.abs(main.right + 16 - menu.left) < 1);
        assert.ok(Math.abs(menu.right - (bar.right - 28)) < 1);
        assert.ok(second.left >= status.right, "clear of the status line");
        for (const button of [main, second]) assert.ok(button.top >= bar.top && button.bottom <= bar.bottom);
        assert.ok(second.height < main.height && second.width < main.width, "smaller than the action button");
        assert.deepEqual(layout.fontSize, ["12px", "16px"]);
        // Its text on one line; the status dot keeps its size beside a long status line.
        assert.ok(second.height < 2 * layout.lineHeight + 18, `height ${second.height}`);
        assert.deepEqual([dot.width, dot.height], [8, 8]);
        assert.deepEqual(layout.look, ["rgba(48, 128, 224, 0.1)", "rgba(200, 220, 255, 0.9)", "solid", "pointer", "6px"]);
      } finally {
        await launcher.close();
      }
    });
  }
});

// The states with the most in the bottom bar: progress with the pause button, the pause, the long
// resume offer, and the update with its second button.
const CROWDED = [
  {
    state: "downloading",
    reach: async (viewport) => {
      const launcher = await browser.open({ viewport, answers: { ...installed, check_for_updates: { value: updateInfo(true) }, download_and_install: null } });
      await launcher.click();
      await launcher.emit("download-progress", { downloaded: 412_300_000, total: 900_800_000, speed_mbps: 112.3 });
      await launcher.nextFrames();
      return launcher;
    },
    shown: ["#progress-container", "#pause-btn", "#action-btn", "#menu-btn"],
  },
  {
    state: "paused",
    reach: async (viewport) => {
      const launcher = await browser.open({ viewport, answers: { ...installed, check_for_updates: { value: updateInfo(true) }, download_and_install: null, pause_download: { value: null } } });
      await launcher.click();
      await launcher.emit("download-progress", { downloaded: 412_300_000, total: 900_800_000, speed_mbps: 112.3 });
      await launcher.clickPause();
      await launcher.reject("download_and_install", "Download pausiert");
      return launcher;
    },
    shown: ["#pause-btn", "#action-btn", "#menu-btn"],
  },
  {
    state: "resumable",
    reach: (viewport) =>
      browser.open({
        viewport,
        answers: { ...QUIET_LAUNCHER, check_game_installed: { value: { installed: false, path: null, version: null, unfinished: { path: FOLDER, downloaded: 405_400_000, total: 900_800_000 } } } },
      }),
    shown: ["#action-btn", "#menu-btn"],
  },
  {
    state: "update_available, an update cut off",
    reach: (viewport) =>
      browser.open({ viewport, answers: { check_game_installed: { value: installedAt(FOLDER, "0.1.0", { path: FOLDER, downloaded: 1, total: 2 }) } } }),
    shown: ["#play-without-update-btn", "#action-btn", "#menu-btn"],
  },
];

test("the bottom bar's controls stand side by side inside the bar in every state and size", async (t) => {
  for (const viewport of [{ width: 1100, height: 700 }, { width: 800, height: 500 }]) {
    for (const { state, reach, shown } of CROWDED) {
      await t.test(`${state}, ${viewport.width} × ${viewport.height}`, async () => {
        const launcher = await reach(viewport);
        try {
          await launcher.page.mouse.move(1, 1);
          await launcher.page.waitForTimeout(400);
          const layout = await launcher.page.evaluate((selectors) => {
            const box = (selector) => document.querySelector(selector).getBoundingClientRect().toJSON();
            const visible = [...document.querySelectorAll(".bottom-right > *")].filter((element) => getComputedStyle(element).display !== "none");
            return {
              bar: box(".bottom-bar"),
              status: box("#status-text"),
              controls: selectors.map(box),
              visible: visible.map((element) => `#${element.id}`),
              actionLines: box("#action-btn").height,
              bar220: box(".progress-bar").width,
            };
          }, shown);
          const { bar, status, controls } = layout;
          assert.deepEqual(layout.visible, shown);
          // In order, apart, inside the bar; the last one at the bar's right padding.
          for (const [i, control] of controls.entries()) {
            assert.ok(control.top >= bar.top && control.bottom <= bar.bottom, `${shown[i]} inside the bar: ${JSON.stringify(control)}`);
            if (i > 0) assert.ok(control.left >= controls[i - 1].right + 15, `${shown[i]} right of ${shown[i - 1]}`);
          }
          assert.ok(Math.abs(controls.at(-1).right - (bar.right - 28)) < 1);
          assert.ok(status.right <= controls[0].left, "clear of the status line");
          // The status line inside the bar, on at most two lines of its 13 px text.
          assert.ok(status.top >= bar.top && status.bottom <= bar.bottom, `status line ${JSON.stringify(status)}`);
          assert.ok(status.height <= 34, `status line ${status.height} px high`);
          // The action button's text on one line (its height with one line is 43 px).
          assert.ok(layout.actionLines < 50, `action button ${layout.actionLines} px high`);
          // The progress bar keeps its full width where there is room, and some of it where not.
          if (shown.includes("#progress-container")) assert.ok(viewport.width === 1100 ? layout.bar220 === 220 : layout.bar220 >= 60, `progress bar ${layout.bar220}`);
        } finally {
          await launcher.close();
        }
      });
    }
  }
});

// The news text's animation stopped at a fraction of its 25 s run.
async function tickerAt(launcher, fraction) {
  await launcher.page.evaluate((at) => {
    const [animation] = document.querySelector(".news-text").getAnimations();
    animation.pause();
    animation.currentTime = at * 25_000;
  }, fraction);
  await launcher.nextFrames();
}

test("the news text scrolls behind its label, never over it", async () => {
  const launcher = await browser.open({ answers: QUIET_LAUNCHER });
  try {
    const area = await launcher.page.evaluate(() => {
      const bar = document.querySelector(".news-bar").getBoundingClientRect();
      const label = document.querySelector(".news-label").getBoundingClientRect();
      return { bar: { x: bar.left, y: bar.top + 1, height: bar.height - 1 }, labelRight: label.right };
    });
    const shot = (x, width) => launcher.page.screenshot({ clip: { x, y: area.bar.y, width, height: area.bar.height } });
    // From the bar's left edge to just right of the label; and a strip right of that.
    const labelSide = () => shot(0, Math.ceil(area.labelRight) + 4);
    const rightOfLabel = () => shot(Math.ceil(area.labelRight) + 20, 80);

    // At the start the text stands 600 px to the right: nothing of it near the label.
    await tickerAt(launcher, 0);
    const [clearLabel, clearRight] = [await labelSide(), await rightOfLabel()];
    for (const fraction of [0.45, 0.55, 0.65, 0.75, 0.85]) {
      await tickerAt(launcher, fraction);
      // The text runs across the label's place (it shows right of the label), yet the label
      // and the space around it look as with no text at all.
      assert.notDeepEqual(await rightOfLabel(), clearRight, `at ${fraction} the text is right of the label`);
      assert.deepEqual(await labelSide(), clearLabel, `at ${fraction} the text shows over the label`);
    }
  } finally {
    await launcher.close();
  }
});

test("hover: the first card lifts, locked cards and the greyed button stay put", async () => {
  const launcher = await browser.open({ answers: { ...installed, launch_game: null } });
  const transformAfterHover = async (selector) => {
    await launcher.page.hover(selector, { force: true });
    await launcher.page.waitForTimeout(400);
    return launcher.page.evaluate((wanted) => {
      const style = getComputedStyle(document.querySelector(wanted));
      return { transform: style.transform, cursor: style.cursor, shadow: style.boxShadow };
    }, selector);
  };
  try {
    assert.equal((await transformAfterHover("#card-lite")).transform, "matrix(1, 0, 0, 1, 0, -2)");
    assert.deepEqual(await transformAfterHover("#card-normal"), {
      transform: "none",
      cursor: "default",
      shadow: "none",
    });
    await launcher.click();
    assert.equal((await launcher.view()).button, "STARTET...");
    assert.deepEqual(await transformAfterHover("#action-btn"), { transform: "none", cursor: "default", shadow: "none" });
  } finally {
    await launcher.close();
  }
});

test("20 particles, 2 to 6 px and square, placed anew on every load", async () => {
  const placements = [];
  for (let load = 0; load < 2; load++) {
    const launcher = await browser.open({ answers: QUIET_LAUNCHER });
    try {
      const particles = await launcher.page.evaluate(() =>
        [...document.querySelectorAll("#particles > .particle")].map((particle) => ({
          width: parseFloat(particle.style.width),
          height: parseFloat(particle.style.height),
          left: particle.style.left,
          duration: parseFloat(particle.style.animationDuration),
          animation: getComputedStyle(particle).animationName,
        })),
      );
      assert.equal(particles.length, 20);
      for (const particle of particles) {
        assert.ok(particle.width >= 2 && particle.width < 6, `width ${particle.width}`);
        assert.equal(particle.height, particle.width);
        assert.ok(particle.duration >= 6 && particle.duration < 12);
        assert.equal(particle.animation, "float-up");
      }
      placements.push(particles.map((particle) => particle.left).join());
    } finally {
      await launcher.close();
    }
  }
  assert.notEqual(placements[0], placements[1]);
});

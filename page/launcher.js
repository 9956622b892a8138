// The launcher page: builds its markup, runs the start checks, shows the game's state in the bottom
// bar and turns clicks on its buttons into back-end commands.
//
// Every text that comes from outside the page (versions, paths, error texts, event payloads) is
// written with textContent only; the markup below is the one fixed string ever parsed as HTML.

// ---- Shell bridge: the only way to reach the back end ----

function shell() {
  const bridge = window.selvorShell;
  if (!bridge) throw new Error("Shell-Schnittstelle fehlt");
  return bridge;
}

// Wrapped in async functions so that a missing bridge becomes a rejection like any other failure.
async function invoke(command, args = {}) {
  return shell().invoke(command, args);
}

async function listen(event, handler) {
  return shell().listen(event, handler);
}

async function openFolderDialog(options) {
  return shell().openFolderDialog(options);
}

// A rejection may carry an Error (the real bridge) or the bare error text.
function errorText(error) {
  if (error !== null && typeof error === "object" && typeof error.message === "string") {
    return error.message;
  }
  return String(error);
}

// ---- Markup ----

const MARKUP = `
<div class="launcher">
  <div class="hero">
    <div class="hero-bg"></div>
    <div class="hero-particles" id="particles" aria-hidden="true"></div>
    <div class="hero-content">
      <div class="game-logo">SELVOR</div>
      <div class="game-subtitle">WENDRATH</div>
      <div class="game-tagline">Von der Zelle zur Zivilisation</div>
    </div>
  </div>
  <div class="games-section">
    <div class="game-card active" id="card-lite">
      <span class="card-badge badge-active">AKTIV</span>
      <div class="card-title">Selvor: Lite</div>
      <div class="card-version" id="card-version">v0.0.0 Alpha</div>
      <div class="card-desc">2D Pixel-Art Zellphase. Fressen, fliehen, entwickeln.</div>
    </div>
    <div class="game-card locked" id="card-normal">
      <span class="card-badge badge-coming">COMING SOON</span>
      <div class="card-title">Selvor: Normal</div>
      <div class="card-version">TBA</div>
      <div class="card-desc">Erweiterte Version mit mehr Phasen und Details.</div>
    </div>
    <div class="game-card locked" id="card-voll">
      <span class="card-badge badge-coming">COMING SOON</span>
      <div class="card-title">Selvor: Vollversion</div>
      <div class="card-version">TBA</div>
      <div class="card-desc">3D Unreal Engine — das ultimative Evolutions-Erlebnis.</div>
    </div>
  </div>
  <div class="bottom-bar">
    <div class="bottom-left">
      <div class="status" role="status">
        <div class="status-dot" id="status-dot"></div>
        <span class="status-text" id="status-text" aria-hidden="true">Wird geprüft...</span>
        <span class="visually-hidden" id="status-announcement">Wird geprüft...</span>
      </div>
      <span class="version-info" id="version-info">Launcher — Tamber Games</span>
    </div>
    <div class="bottom-right">
      <div class="progress-container" id="progress-container" role="progressbar"
           aria-label="Download-Fortschritt" aria-valuemin="0" aria-valuemax="100" aria-valuenow="0">
        <div class="progress-bar"><div class="progress-fill" id="progress-fill"></div></div>
        <span class="progress-text" id="progress-text">0%</span>
      </div>
      <button class="secondary-btn" id="play-without-update-btn" hidden>Ohne Update spielen</button>
      <button class="play-btn" id="action-btn" aria-disabled="true">LADEN...</button>
    </div>
  </div>
  <div class="news-bar">
    <span class="news-label">NEWS</span>
    <span class="news-ticker"><span class="news-text">Selvor: Wendrath Alpha v0.1 — Zellphase mit verhaltensgetriebener Evolution, 80+ Traits, 4 Diaettypen. Viel Spass beim Testen! — Tamber Games</span></span>
  </div>
</div>`;

// The elements the script writes to, looked up once right after the markup is written.
let ui = null;

function findElements() {
  const byId = (id) => document.getElementById(id);
  return {
    particles: byId("particles"),
    cardLite: byId("card-lite"),
    cardVersion: byId("card-version"),
    statusDot: byId("status-dot"),
    statusText: byId("status-text"),
    statusAnnouncement: byId("status-announcement"),
    versionLine: byId("version-info"),
    progress: byId("progress-container"),
    progressFill: byId("progress-fill"),
    progressText: byId("progress-text"),
    actionButton: byId("action-btn"),
    playWithoutUpdateButton: byId("play-without-update-btn"),
  };
}

// ---- Page state ----

const UI_STATES = {
  not_installed: { button: "INSTALLIEREN", buttonClass: "install", dotClass: "not-installed", status: "Spiel nicht installiert" },
  downloading: { button: "LÄDT...", buttonClass: "disabled", dotClass: "downloading", status: "Download wird gestartet..." },
  installed: { button: "SPIELEN", buttonClass: null, dotClass: "ready", status: "Spiel bereit" },
  update_available: { button: "AKTUALISIEREN", buttonClass: "update", dotClass: "update-available", status: "Update verfügbar" },
  launching: { button: "STARTET...", buttonClass: "disabled", dotClass: null, status: "Spiel wird gestartet..." },
};

// "checking" until the installation check has answered: the markup's own look, and the action
// button does nothing, since what it would do is not known yet.
let currentState = "checking";
let installFolder = "";
// A complete game is in installFolder: reported by the installation check or just installed. A
// failed update leaves it so (the new version is unpacked beside the old one, which stays whole).
let gameInstalled = false;
// An update is offered, or one has failed: an installed game's resting state is update_available.
let updatePending = false;

const restingState = () => (updatePending ? "update_available" : "installed");

// The launcher's own version is fixed for a build: ask once, keep the answer.
let launcherVersion = null;
let launcherVersionRequest = null;

function fetchLauncherVersion() {
  if (launcherVersion !== null) return Promise.resolve(launcherVersion);
  if (!launcherVersionRequest) {
    launcherVersionRequest = invoke("get_launcher_version").then(
      (version) => {
        launcherVersion = String(version);
        return launcherVersion;
      },
      (error) => {
        launcherVersionRequest = null;
        throw error;
      },
    );
  }
  return launcherVersionRequest;
}

// ---- Progress display ----
//
// Progress events come once per received chunk, far more often than the screen refreshes. The
// handler keeps the latest values and writes them once per frame. Any other write to the status
// line first flushes what is pending, so the screen shows the same as if every event had been
// written at once (a later state or status text is never overwritten by an older progress frame).

let pendingProgress = null;
let progressFrame = 0;

function onDownloadProgress(payload) {
  pendingProgress = payload ?? {};
  if (!progressFrame) progressFrame = requestAnimationFrame(flushProgress);
}

function flushProgress() {
  if (progressFrame) cancelAnimationFrame(progressFrame);
  progressFrame = 0;
  const progress = pendingProgress;
  pendingProgress = null;
  if (progress) showProgress(progress);
}

const asNumber = (value) => (Number.isFinite(Number(value)) ? Number(value) : 0);

// percent is null while the total is unknown.
function formatProgress(progress) {
  const downloaded = asNumber(progress.downloaded);
  const total = asNumber(progress.total);
  const speed = asNumber(progress.speed_mbps);
  const percent = total > 0 ? Math.round((downloaded / total) * 100) : null;
  const megabytes = (bytes) => (bytes / 1_000_000).toFixed(1);
  return {
    percent,
    status: `${megabytes(downloaded)} / ${megabytes(total)} MB — ${speed.toFixed(1)} MB/s`,
  };
}

function showProgress(progress) {
  const { percent, status } = formatProgress(progress);
  ui.progressFill.style.width = `${percent ?? 0}%`;
  ui.progressText.textContent = `${percent ?? 0}%`;
  setProgressValue(percent);
  writeStatus(status, { transfer: true });
}

// The progress bar's value for assistive technology: within its range (the bar itself may run past
// 100 %), and none while the total is unknown, which makes the bar indeterminate.
function setProgressValue(percent) {
  if (percent === null) ui.progress.removeAttribute("aria-valuenow");
  else ui.progress.setAttribute("aria-valuenow", String(Math.min(percent, 100)));
}

// ---- Status line and screen readers ----
//
// The status line is a polite live region (role status): a screen reader reads out its changes
// without moving the focus. What it reads is a hidden copy of the visible text, since the visible
// text changes with every frame of a transfer. Texts of a running transfer (download progress and
// the launcher update's texts) reach the copy at most once per TRANSFER_ANNOUNCEMENT_INTERVAL_MS,
// the latest one when the interval ends; every other text at once, replacing a held one.

const TRANSFER_ANNOUNCEMENT_INTERVAL_MS = 5000;
let lastAnnouncementAt = -Infinity;
let heldAnnouncement = 0;

function writeStatus(text, { transfer = false } = {}) {
  ui.statusText.textContent = text;
  clearTimeout(heldAnnouncement);
  const wait = transfer ? lastAnnouncementAt + TRANSFER_ANNOUNCEMENT_INTERVAL_MS - performance.now() : 0;
  if (wait > 0) heldAnnouncement = setTimeout(() => announce(text), wait);
  else announce(text);
}

function announce(text) {
  lastAnnouncementAt = performance.now();
  ui.statusAnnouncement.textContent = text;
}

// Any text but a progress frame: first the pending frame, so the newer text is not overwritten.
function setStatusText(text, options) {
  flushProgress();
  writeStatus(text, options);
}

// ---- Routines ----

function shortenPath(path) {
  const parts = path.split(/[\\/]/);
  if (parts.length > 3) return "..." + parts.slice(-3).join("/");
  return path;
}

function setCardVersion(version) {
  ui.cardVersion.textContent = `v${version} Alpha`;
}

function setState(state) {
  currentState = state;
  flushProgress();
  const look = UI_STATES[state];
  ui.actionButton.className = "play-btn";
  ui.actionButton.textContent = look.button;
  if (look.buttonClass) ui.actionButton.classList.add(look.buttonClass);
  // The greyed button stays a live, focusable button; assistive technology hears it is unavailable.
  if (look.buttonClass === "disabled") ui.actionButton.setAttribute("aria-disabled", "true");
  else ui.actionButton.removeAttribute("aria-disabled");
  showPlayWithoutUpdate(state === "update_available" && gameInstalled);
  ui.statusDot.className = "status-dot";
  if (look.dotClass) ui.statusDot.classList.add(look.dotClass);
  writeStatus(look.status);

  ui.progress.style.display = state === "downloading" ? "flex" : "none";
  if (state === "downloading") {
    ui.progressFill.style.width = "0%";
    ui.progressText.textContent = "0%";
    setProgressValue(0);
  }
  if (state === "installed" && installFolder) showInstalledVersionLine(installFolder);
}

function showPlayWithoutUpdate(shown) {
  const button = ui.playWithoutUpdateButton;
  // A keyboard user who pressed it goes on at the action button, not at the page's start.
  if (!shown && document.activeElement === button) ui.actionButton.focus();
  button.hidden = !shown;
}

function showInstalledVersionLine(folder) {
  const write = (version) => {
    ui.versionLine.textContent = `Launcher v${version} — ${shortenPath(folder)}`;
  };
  if (launcherVersion !== null) write(launcherVersion);
  else fetchLauncherVersion().then(write, () => {});
}

// The local check answers at once: an installed game is playable from then on. The update check
// asks the server and may take long; it can only switch the game to the update state.
async function checkInstallation() {
  let info;
  try {
    info = await invoke("check_game_installed");
  } catch {
    setState("not_installed");
    return false;
  }
  if (!info?.installed || !info.path) {
    setState("not_installed");
    return false;
  }
  installFolder = String(info.path);
  gameInstalled = true;
  if (info.version) setCardVersion(info.version);
  setState("installed");
  return true;
}

const UPDATE_CHECK_FAILED = "Update-Prüfung fehlgeschlagen — Spiel startbar";

async function checkGameUpdate() {
  let update;
  try {
    update = await invoke("check_for_updates");
  } catch (error) {
    console.error("Update check failed:", errorText(error));
    if (currentState === "installed") setStatusText(UPDATE_CHECK_FAILED);
    return;
  }
  if (!update?.update_available) return;
  updatePending = true;
  // A game being started keeps its state; it comes back to the update state afterwards.
  if (currentState === "installed") setState("update_available");
}

// The start's checks of the game, for the launcher check to wait on: the first state (the local
// check) and the end of the update check. Set in initPage right after the launcher check has
// begun, which reads them only after its first answer.
let firstState = Promise.resolve();
let installationCheck = Promise.resolve();

async function checkLauncherUpdate() {
  let info;
  try {
    info = await invoke("check_launcher_update");
  } catch (error) {
    console.error("Launcher update check failed:", errorText(error));
    // The game's own note says more to the player; this one does not replace it.
    if (ui.statusText.textContent !== UPDATE_CHECK_FAILED) await showLauncherNote("Launcher-Update-Prüfung fehlgeschlagen");
    return;
  }
  try {
    if (info?.update_available) {
      setStatusText(`Launcher-Update v${info.latest_version} wird installiert...`);
      // Answers only with an error (on success the installer runs and this process ends), unless
      // the package manager updates this launcher: then it answers at once and replaces nothing.
      await invoke("update_launcher");
      await showLauncherNote(`Launcher-Update v${info.latest_version} verfügbar — bitte über die Paketverwaltung aktualisieren`);
    }
    const version = await fetchLauncherVersion();
    ui.versionLine.textContent = `Launcher v${version} — Tamber Games`;
  } catch {
    // The launcher update's own texts stay, and the launcher keeps its current look.
  }
}

// A note of the launcher's own check goes on the status line at once. The game's checks may set a
// state after it; the note then comes back on top of that state's own text, but never replaces a
// text that says more (an event's, an error, the update check's note) or the text of a game being
// installed or started.
async function showLauncherNote(note) {
  setStatusText(note);
  for (const check of [firstState, installationCheck]) {
    await check;
    const resting = currentState === "not_installed" || currentState === restingState();
    if (resting && ui.statusText.textContent === UI_STATES[currentState].status) setStatusText(note);
  }
}

async function chooseFolderAndInstall() {
  let folder;
  try {
    const defaultPath = await invoke("get_default_install_path");
    folder = await openFolderDialog({ title: "Installationsort wählen", defaultPath });
  } catch {
    return;
  }
  if (typeof folder !== "string" || folder === "") return;
  installFolder = folder;
  await runInstallation(folder);
}

async function updateGame() {
  if (!installFolder) {
    let info;
    try {
      info = await invoke("check_game_installed");
    } catch {
      return;
    }
    if (info?.path) {
      installFolder = String(info.path);
    } else {
      await chooseFolderAndInstall();
      return;
    }
  }
  await runInstallation(installFolder);
}

async function runInstallation(folder) {
  setState("downloading");
  try {
    const version = await invoke("download_and_install", { installPath: folder });
    setCardVersion(version);
    showInstalledGame();
  } catch (error) {
    const message = errorText(error);
    console.error("Install failed:", message);
    // update_available doubles as the retry state: its click runs updateGame, which installs
    // into installFolder (known by now) again, without the dialog. A game that was installed
    // before stays playable beside it.
    updatePending = true;
    setState("update_available");
    setStatusText(`Fehler: ${message}`);
  }
}

// How long the launching state stays after launch_game has answered: the game's window takes a
// moment to appear, and a failure's text stays readable that long.
const LAUNCH_STATE_HOLD_MS = 3000;

function showInstalledGame() {
  gameInstalled = true;
  updatePending = false;
  setState("installed");
}

async function startGame() {
  setState("launching");
  try {
    await invoke("launch_game");
  } catch (error) {
    const message = errorText(error);
    console.error("Launch failed:", message);
    setStatusText(`Start fehlgeschlagen: ${message}`);
  }
  setTimeout(() => setState(restingState()), LAUNCH_STATE_HOLD_MS);
}

function onActionClick() {
  switch (currentState) {
    case "not_installed":
      chooseFolderAndInstall();
      break;
    case "update_available":
      updateGame();
      break;
    case "installed":
      startGame();
      break;
    default:
      // checking: not known yet what to do; downloading, launching: one operation at a time.
      break;
  }
}

// The installed version, without the update that is offered or has failed.
function onPlayWithoutUpdateClick() {
  if (currentState === "update_available" && gameInstalled) startGame();
}

function selectCard(key) {
  for (const card of document.querySelectorAll(".game-card")) card.classList.remove("active");
  document.getElementById(`card-${key}`).classList.add("active");
}

function createParticles(container) {
  for (let i = 0; i < 20; i++) {
    const particle = document.createElement("div");
    particle.className = "particle";
    const size = 2 + 4 * Math.random();
    particle.style.width = `${size}px`;
    particle.style.height = `${size}px`;
    particle.style.left = `${100 * Math.random()}%`;
    particle.style.bottom = `${20 * Math.random()}%`;
    particle.style.animationDelay = `${8 * Math.random()}s`;
    particle.style.animationDuration = `${6 + 6 * Math.random()}s`;
    container.appendChild(particle);
  }
}

async function subscribe(event, handler) {
  try {
    await listen(event, handler);
  } catch (error) {
    // Without this subscription its texts are missing, but the launcher still works.
    console.error(`Subscription to ${event} failed:`, errorText(error));
  }
}

async function initPage() {
  document.getElementById("app").innerHTML = MARKUP;
  ui = findElements();
  createParticles(ui.particles);
  ui.actionButton.addEventListener("click", onActionClick);
  ui.playWithoutUpdateButton.addEventListener("click", onPlayWithoutUpdateClick);
  ui.cardLite.addEventListener("click", () => selectCard("lite"));

  // All four subscriptions are in place before either check can make the back end send events.
  await Promise.all([
    subscribe("download-progress", onDownloadProgress),
    subscribe("download-status", (text) => setStatusText(String(text))),
    subscribe("download-complete", showInstalledGame),
    subscribe("launcher-update-status", (text) => setStatusText(String(text), { transfer: true })),
  ]);

  checkLauncherUpdate();
  firstState = checkInstallation();
  installationCheck = firstState.then((installed) => installed && checkGameUpdate());
  await installationCheck;
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", initPage);
else initPage();

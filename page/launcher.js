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
      <button class="secondary-btn" id="pause-btn" hidden>Pausieren</button>
      <button class="play-btn" id="action-btn" aria-disabled="true">LADEN...</button>
      <button class="menu-btn" id="menu-btn" aria-label="Spielmenü" aria-haspopup="menu" aria-expanded="false" aria-controls="game-menu"></button>
    </div>
  </div>
  <div class="game-menu" id="game-menu" role="menu" aria-label="Spielmenü" hidden>
    <div class="menu-item" role="menuitem" tabindex="-1" data-action="verify">Dateien prüfen</div>
    <div class="menu-item" role="menuitem" tabindex="-1" data-action="open-folder">Installationsordner öffnen</div>
    <div class="menu-item" role="menuitem" tabindex="-1" data-action="open-log">Protokoll öffnen</div>
    <div class="menu-separator" role="separator"></div>
    <div class="menu-group" role="group" aria-label="Download-Geschwindigkeit">
      <div class="menu-heading" aria-hidden="true">Download-Geschwindigkeit</div>
      <div class="menu-item" role="menuitemradio" tabindex="-1" aria-checked="false" data-limit="0">Unbegrenzt</div>
      <div class="menu-item" role="menuitemradio" tabindex="-1" aria-checked="false" data-limit="50">50 MB/s</div>
      <div class="menu-item" role="menuitemradio" tabindex="-1" aria-checked="false" data-limit="20">20 MB/s</div>
      <div class="menu-item" role="menuitemradio" tabindex="-1" aria-checked="false" data-limit="10">10 MB/s</div>
      <div class="menu-item" role="menuitemradio" tabindex="-1" aria-checked="false" data-limit="5">5 MB/s</div>
      <div class="menu-item" role="menuitemradio" tabindex="-1" aria-checked="false" data-limit="2">2 MB/s</div>
    </div>
    <div class="menu-separator" role="separator"></div>
    <div class="menu-item danger" role="menuitem" tabindex="-1" data-action="uninstall">Deinstallieren</div>
  </div>
  <dialog class="confirm-dialog" id="uninstall-dialog" role="alertdialog" aria-modal="true"
          aria-labelledby="uninstall-title" aria-describedby="uninstall-text">
    <h2 class="dialog-title" id="uninstall-title">Selvor: Lite deinstallieren</h2>
    <p class="dialog-text" id="uninstall-text"></p>
    <div class="dialog-buttons">
      <button class="secondary-btn" id="uninstall-cancel">Abbrechen</button>
      <button class="danger-btn" id="uninstall-confirm">Deinstallieren</button>
    </div>
  </dialog>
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
    pauseButton: byId("pause-btn"),
    menuButton: byId("menu-btn"),
    menu: byId("game-menu"),
    uninstallDialog: byId("uninstall-dialog"),
    uninstallText: byId("uninstall-text"),
    uninstallCancel: byId("uninstall-cancel"),
    uninstallConfirm: byId("uninstall-confirm"),
  };
}

// ---- Page state ----

// A state's button text and status line may depend on the download at hand (lookOf).
const UI_STATES = {
  not_installed: { button: "INSTALLIEREN", buttonClass: "install", dotClass: "not-installed", status: "Spiel nicht installiert" },
  // A download of a first installation was cut off (the launcher closed, the machine restarted);
  // its partial archive waits in installFolder.
  resumable: { button: "Download fortsetzen", buttonClass: "install", dotClass: "paused", status: "Download unterbrochen" },
  downloading: { button: "LÄDT...", buttonClass: "disabled", dotClass: "downloading", status: "Download wird gestartet..." },
  paused: { button: "PAUSIERT", buttonClass: "disabled", dotClass: "paused", status: "Pausiert" },
  verifying: { button: "PRÜFT...", buttonClass: "disabled", dotClass: "downloading", status: "Dateien werden geprüft..." },
  uninstalling: { button: "ENTFERNT...", buttonClass: "disabled", dotClass: "downloading", status: "Wird deinstalliert..." },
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
// What a download begun in an earlier run has fetched, {downloaded, total}, while it waits to be
// continued; null when there is none or it runs again.
let unfinishedDownload = null;
// The latest progress of the running or paused download: what the pause's text names.
let lastProgress = null;
// Pausieren was pressed and the download has not answered yet.
let pauseRequested = false;

const restingState = () => (updatePending ? "update_available" : "installed");
// Only then are the game's files left alone, so that they may be checked or removed.
const gameAtRest = () => gameInstalled && (currentState === "installed" || currentState === "update_available");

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
// Progress events come once per received chunk (and removal events once per entry), far more
// often than the screen refreshes. The handlers keep the latest values and write them once per
// frame. Any other write to the status line first flushes what is pending, so the screen shows the
// same as if every event had been written at once (a later state or status text is never
// overwritten by an older progress frame).

let pendingWrite = null;
let progressFrame = 0;

function writeOnNextFrame(write) {
  pendingWrite = write;
  if (!progressFrame) progressFrame = requestAnimationFrame(flushProgress);
}

function onDownloadProgress(payload) {
  const progress = payload ?? {};
  lastProgress = progress;
  writeOnNextFrame(() => showProgress(progress));
}

function onUninstallProgress(payload) {
  if (currentState !== "uninstalling") return;
  const removed = asNumber(payload?.removed);
  const total = asNumber(payload?.total);
  writeOnNextFrame(() => writeStatus(`${UI_STATES.uninstalling.status} ${removed} / ${total}`, { transfer: true }));
}

function flushProgress() {
  if (progressFrame) cancelAnimationFrame(progressFrame);
  progressFrame = 0;
  const write = pendingWrite;
  pendingWrite = null;
  if (write) write();
}

const asNumber = (value) => (Number.isFinite(Number(value)) ? Number(value) : 0);
const megabytes = (bytes) => (asNumber(bytes) / 1_000_000).toFixed(1);
// "412.3 / 900.8 MB": the progress line's own form.
const transferred = (progress) => `${megabytes(progress.downloaded)} / ${megabytes(progress.total)} MB`;

// percent is null while the total is unknown.
function formatProgress(progress) {
  const downloaded = asNumber(progress.downloaded);
  const total = asNumber(progress.total);
  const speed = asNumber(progress.speed_mbps);
  const percent = total > 0 ? Math.round((downloaded / total) * 100) : null;
  return { percent, status: `${transferred(progress)} — ${speed.toFixed(1)} MB/s` };
}

function showProgress(progress) {
  const { percent, status } = formatProgress(progress);
  showProgressBar(percent);
  writeStatus(status, { transfer: true });
}

function showProgressBar(percent) {
  ui.progressFill.style.width = `${percent ?? 0}%`;
  ui.progressText.textContent = `${percent ?? 0}%`;
  setProgressValue(percent);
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
// text changes with every frame of a transfer. Texts of a running transfer (download progress,
// removal progress and the launcher update's texts) reach the copy at most once per
// TRANSFER_ANNOUNCEMENT_INTERVAL_MS, the latest one when the interval ends; every other text at
// once, replacing a held one.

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

// "Download fortsetzen (45 %)": how far the waiting download had come.
function resumeLabel({ downloaded, total }) {
  if (asNumber(total) <= 0) return "Download fortsetzen";
  return `Download fortsetzen (${Math.min(100, Math.round((asNumber(downloaded) / asNumber(total)) * 100))} %)`;
}

function lookOf(state) {
  const look = { ...UI_STATES[state] };
  if (state === "resumable" || (state === "update_available" && unfinishedDownload)) {
    look.button = resumeLabel(unfinishedDownload);
    // The long text gets the narrower padding, so that the bar keeps room for the status line.
    look.buttonClass = `${look.buttonClass} resume`;
  }
  if (state === "resumable" && asNumber(unfinishedDownload.total) > 0) look.status += ` — ${transferred(unfinishedDownload)}`;
  if (state === "paused" && lastProgress) look.status += ` — ${transferred(lastProgress)}`;
  return look;
}

// status: a text in place of the state's own.
function setState(state, { status } = {}) {
  currentState = state;
  flushProgress();
  const look = lookOf(state);
  ui.actionButton.className = "play-btn";
  ui.actionButton.textContent = look.button;
  if (look.buttonClass) ui.actionButton.classList.add(...look.buttonClass.split(" "));
  // The greyed button stays a live, focusable button; assistive technology hears it is unavailable.
  if (look.buttonClass === "disabled") ui.actionButton.setAttribute("aria-disabled", "true");
  else ui.actionButton.removeAttribute("aria-disabled");
  showSecondary(ui.playWithoutUpdateButton, state === "update_available" && gameInstalled);
  showPauseButton(state);
  ui.statusDot.className = "status-dot";
  if (look.dotClass) ui.statusDot.classList.add(look.dotClass);
  writeStatus(status ?? look.status);

  const transfer = state === "downloading" || state === "verifying";
  ui.progress.style.display = transfer ? "flex" : "none";
  if (transfer) showProgressBar(0);
  if (state === "installed" && installFolder) showInstalledVersionLine(installFolder);
  updateMenuItems();
}

// A secondary button that goes away while it has the keyboard focus hands the focus on to the
// action button, not to the page's start.
function showSecondary(button, shown) {
  if (!shown && document.activeElement === button) ui.actionButton.focus();
  button.hidden = !shown;
}

// One button pauses a running download and continues a paused one: its place and the focus stay.
function showPauseButton(state) {
  const button = ui.pauseButton;
  pauseRequested = false;
  button.removeAttribute("aria-disabled");
  if (state === "downloading") button.textContent = "Pausieren";
  if (state === "paused") button.textContent = "Fortsetzen";
  showSecondary(button, state === "downloading" || state === "paused");
}

function showInstalledVersionLine(folder) {
  const write = (version) => {
    ui.versionLine.textContent = `Launcher v${version} — ${shortenPath(folder)}`;
  };
  if (launcherVersion !== null) write(launcherVersion);
  else fetchLauncherVersion().then(write, () => {});
}

function showPlainVersionLine() {
  ui.versionLine.textContent = launcherVersion !== null ? `Launcher v${launcherVersion} — Tamber Games` : "Launcher — Tamber Games";
}

// An unfinished download as the installation check reports it, or null.
function unfinishedOf(info) {
  const unfinished = info?.unfinished;
  if (!unfinished || typeof unfinished.path !== "string" || unfinished.path === "") return null;
  return { path: unfinished.path, downloaded: asNumber(unfinished.downloaded), total: asNumber(unfinished.total) };
}

// The local check answers at once: an installed game is playable from then on. The update check
// asks the server and may take long; it can only switch the game to the update state. A download
// begun in an earlier run is offered to be continued: without the folder dialog for a first
// installation, in the update state for an update.
async function checkInstallation() {
  let info;
  try {
    info = await invoke("check_game_installed");
  } catch {
    setState("not_installed");
    return false;
  }
  const unfinished = unfinishedOf(info);
  if (unfinished) {
    unfinishedDownload = unfinished;
    lastProgress = unfinished;
  }
  if (!info?.installed || !info.path) {
    if (!unfinished) {
      setState("not_installed");
      return false;
    }
    installFolder = unfinished.path;
    setState("resumable");
    return false;
  }
  installFolder = String(info.path);
  gameInstalled = true;
  if (info.version) setCardVersion(info.version);
  if (unfinished) updatePending = true;
  setState(restingState());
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
  await runInstallation(installFolder, { resume: unfinishedDownload !== null });
}

// The back end's answer to a download stopped by pause_download; its partial archive is kept.
const PAUSED_ANSWER = "Download pausiert";

// A resumed download goes on from its partial archive (the back end asks for the rest only): the
// display starts where it stopped.
async function runInstallation(folder, { resume = false } = {}) {
  if (!resume) lastProgress = null;
  unfinishedDownload = null;
  setState("downloading", resume ? { status: "Download wird fortgesetzt..." } : {});
  if (resume && lastProgress) showProgressBar(formatProgress(lastProgress).percent);
  try {
    const version = await invoke("download_and_install", { installPath: folder });
    setCardVersion(version);
    showInstalledGame();
  } catch (error) {
    const message = errorText(error);
    if (message === PAUSED_ANSWER) {
      setState("paused");
      return;
    }
    console.error("Install failed:", message);
    // update_available doubles as the retry state: its click runs updateGame, which installs
    // into installFolder (known by now) again, without the dialog. A game that was installed
    // before stays playable beside it.
    updatePending = true;
    setState("update_available");
    setStatusText(`Fehler: ${message}`);
  }
}

// Pausieren asks the back end to stop; the download's own answer (PAUSED_ANSWER) then brings the
// paused state. Fortsetzen runs the same download again into the same folder.
async function onPauseClick() {
  if (currentState === "paused") {
    runInstallation(installFolder, { resume: true });
    return;
  }
  if (currentState !== "downloading" || pauseRequested) return;
  pauseRequested = true;
  ui.pauseButton.setAttribute("aria-disabled", "true");
  try {
    await invoke("pause_download");
  } catch (error) {
    if (currentState !== "downloading") return;
    pauseRequested = false;
    ui.pauseButton.removeAttribute("aria-disabled");
    setStatusText(`Fehler: ${errorText(error)}`);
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
    case "resumable":
      runInstallation(installFolder, { resume: true });
      break;
    case "update_available":
      updateGame();
      break;
    case "installed":
      startGame();
      break;
    default:
      // checking: not known yet what to do; the others: one operation at a time.
      break;
  }
}

// The installed version, without the update that is offered or has failed.
function onPlayWithoutUpdateClick() {
  if (currentState === "update_available" && gameInstalled) startGame();
}

// ---- Checking and removing the installed game ----

// The back end's note when the server publishes no file list: shown as it is, it is no failure.
const NO_FILE_LIST = "Dateiprüfung nicht möglich";

function verifyResultText({ checked, repaired }) {
  const fixed = asNumber(repaired);
  if (fixed === 0) return `Alle ${asNumber(checked)} Dateien in Ordnung`;
  return fixed === 1 ? "1 Datei repariert" : `${fixed} Dateien repariert`;
}

async function verifyGame() {
  setState("verifying");
  try {
    const result = await invoke("verify_game");
    setState(restingState());
    setStatusText(verifyResultText(result ?? {}));
  } catch (error) {
    const message = errorText(error);
    console.error("Verify failed:", message);
    setState(restingState());
    setStatusText(message.startsWith(NO_FILE_LIST) ? message : `Fehler: ${message}`);
  }
}

// "1,2 GB": decimal units, as the progress line counts, written the German way; the number and
// its unit never part at a line end.
function formatSize(bytes) {
  const units = [
    [1e9, "GB"],
    [1e6, "MB"],
    [1e3, "kB"],
  ];
  for (const [size, unit] of units) {
    if (bytes >= size) return `${(bytes / size).toFixed(1).replace(".", ",")}\u00a0${unit}`;
  }
  return `${bytes}\u00a0Bytes`;
}

let uninstallAsked = false;

// The confirmation names the folder and how much it holds; the size takes a moment on a large
// game, and the dialog waits for it. Without it, the folder alone.
async function askUninstall() {
  if (uninstallAsked || !gameAtRest()) return;
  uninstallAsked = true;
  let folder = installFolder;
  let size = "";
  try {
    const answer = await invoke("get_install_size");
    if (typeof answer?.path === "string" && answer.path) folder = answer.path;
    if (Number.isFinite(answer?.bytes)) size = ` (${formatSize(answer.bytes)})`;
  } catch (error) {
    console.error("Install size failed:", errorText(error));
  }
  if (!gameAtRest()) {
    uninstallAsked = false;
    return;
  }
  ui.uninstallText.textContent = `Selvor: Lite aus ${folder}${size} entfernen?`;
  ui.uninstallDialog.showModal();
  // The harmless choice first: Enter on a dialog that came up unexpectedly removes nothing.
  ui.uninstallCancel.focus();
}

// Every way the dialog closes ends here: its buttons, Escape. The close event comes a moment
// later; the removal itself starts with the click (onUninstallConfirmed).
function onUninstallDialogClosed() {
  uninstallAsked = false;
  ui.menuButton.focus();
}

function onUninstallConfirmed() {
  ui.uninstallDialog.close();
  uninstallGame();
}

// The dialog keeps the focus on its two buttons: Tab and Shift+Tab go round between them.
function onUninstallDialogKey(event) {
  if (event.key !== "Tab") return;
  event.preventDefault();
  const buttons = [ui.uninstallCancel, ui.uninstallConfirm];
  const index = buttons.indexOf(document.activeElement);
  const step = event.shiftKey ? -1 : 1;
  buttons[(index + step + buttons.length) % buttons.length].focus();
}

async function uninstallGame() {
  if (!gameAtRest()) return;
  setState("uninstalling");
  try {
    await invoke("uninstall_game");
  } catch (error) {
    const message = errorText(error);
    console.error("Uninstall failed:", message);
    setState(restingState());
    setStatusText(`Fehler: ${message}`);
    return;
  }
  gameInstalled = false;
  updatePending = false;
  unfinishedDownload = null;
  installFolder = "";
  ui.cardVersion.textContent = "v0.0.0 Alpha";
  showPlainVersionLine();
  setState("not_installed");
}

// Errors of the folder and log openers go on the status line; there is nothing else to show.
async function openWith(command) {
  try {
    await invoke(command);
  } catch (error) {
    setStatusText(`Fehler: ${errorText(error)}`);
  }
}

// ---- Game menu ----
//
// A menu button and its menu as assistive technology knows them: the button says whether the menu
// is open; in the menu the arrow keys, Home and End move between the items (unavailable ones
// included, which say so), Enter and Space choose, Escape closes it and gives the focus back to the
// button, Tab closes it and goes on from the button. A click outside closes it.

const menuItems = () => [...ui.menu.querySelectorAll('[role="menuitem"], [role="menuitemradio"]')];
const menuOpen = () => !ui.menu.hidden;

function updateMenuItems() {
  const available = {
    verify: gameAtRest(),
    "open-folder": installFolder !== "",
    "open-log": true,
    uninstall: gameAtRest(),
  };
  for (const item of menuItems()) {
    const action = item.dataset.action;
    if (action === undefined || available[action]) item.removeAttribute("aria-disabled");
    else item.setAttribute("aria-disabled", "true");
  }
}

function openMenu(focusAt) {
  updateMenuItems();
  ui.menu.hidden = false;
  ui.menuButton.setAttribute("aria-expanded", "true");
  const items = menuItems();
  items[focusAt === "last" ? items.length - 1 : 0].focus();
  showSpeedLimit();
}

function closeMenu({ focusButton = true } = {}) {
  if (!menuOpen()) return;
  ui.menu.hidden = true;
  ui.menuButton.setAttribute("aria-expanded", "false");
  if (focusButton) ui.menuButton.focus();
}

function onMenuButtonClick() {
  if (menuOpen()) closeMenu();
  else openMenu("first");
}

function onMenuButtonKey(event) {
  if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
  event.preventDefault();
  openMenu(event.key === "ArrowUp" ? "last" : "first");
}

function onMenuKey(event) {
  const items = menuItems();
  const index = items.indexOf(document.activeElement);
  const moveTo = (target) => {
    event.preventDefault();
    items[(target + items.length) % items.length].focus();
  };
  switch (event.key) {
    case "ArrowDown":
      return moveTo(index + 1);
    case "ArrowUp":
      return moveTo(index < 0 ? items.length - 1 : index - 1);
    case "Home":
      return moveTo(0);
    case "End":
      return moveTo(items.length - 1);
    case "Escape":
      event.preventDefault();
      return closeMenu();
    case "Tab":
      // The browser then moves the focus on from the button, as if the menu had not been open.
      return closeMenu();
    case "Enter":
    case " ":
      event.preventDefault();
      if (index >= 0) chooseMenuItem(items[index]);
      return undefined;
    default:
      return undefined;
  }
}

function onMenuClick(event) {
  const item = event.target.closest('[role="menuitem"], [role="menuitemradio"]');
  if (item) chooseMenuItem(item);
}

function onPointerDownAnywhere(event) {
  if (menuOpen() && !ui.menu.contains(event.target) && !ui.menuButton.contains(event.target)) closeMenu({ focusButton: false });
}

function chooseMenuItem(item) {
  if (item.getAttribute("aria-disabled") === "true") return;
  closeMenu();
  if (item.dataset.limit !== undefined) {
    setSpeedLimit(item.dataset.limit);
    return;
  }
  switch (item.dataset.action) {
    case "verify":
      if (gameAtRest()) verifyGame();
      break;
    case "open-folder":
      openWith("open_install_folder");
      break;
    case "open-log":
      openWith("open_log");
      break;
    case "uninstall":
      askUninstall();
      break;
    default:
      break;
  }
}

// The limit the back end keeps, in MB/s (0: unlimited), marks its choice; asked afresh whenever
// the menu opens.
let speedLimit = null;

function markSpeedLimit() {
  for (const item of ui.menu.querySelectorAll('[role="menuitemradio"]')) {
    item.setAttribute("aria-checked", String(speedLimit !== null && Number(item.dataset.limit) === speedLimit));
  }
}

async function showSpeedLimit() {
  markSpeedLimit();
  try {
    const limit = await invoke("get_download_speed_limit");
    if (Number.isFinite(limit)) speedLimit = limit;
  } catch (error) {
    console.error("Speed limit query failed:", errorText(error));
  }
  markSpeedLimit();
}

async function setSpeedLimit(limit) {
  try {
    await invoke("set_download_speed_limit", { limit });
    speedLimit = Number(limit);
    markSpeedLimit();
  } catch (error) {
    setStatusText(`Fehler: ${errorText(error)}`);
  }
}

// ---- Start ----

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

// What each event of the back end does on the page.
const EVENT_HANDLERS = {
  "download-progress": onDownloadProgress,
  "download-status": (text) => setStatusText(String(text)),
  // A check of the files may reuse the installation's path; only a download ends in this state.
  "download-complete": () => currentState === "downloading" && showInstalledGame(),
  "launcher-update-status": (text) => setStatusText(String(text), { transfer: true }),
  "uninstall-progress": onUninstallProgress,
};

// The calls the page makes first, as index.html declares them for the shell as well: its events
// in the order subscribed, and the commands in the order invoked (checkLauncherUpdate, then
// checkInstallation).
function startCalls() {
  return JSON.parse(document.getElementById("start-calls").textContent);
}

// Once the frame that shows the first state has been painted, the page says so: the root element
// gets the attribute data-first-state with the state's name, and the document the event
// "selvor-first-state" with the name as its detail. A frame's callbacks run just before it is
// painted; a task queued there runs after.
function markFirstStatePainted() {
  const state = currentState;
  requestAnimationFrame(() =>
    setTimeout(() => {
      document.documentElement.dataset.firstState = state;
      document.dispatchEvent(new CustomEvent("selvor-first-state", { detail: state }));
    }),
  );
}

async function subscribe(event, handler) {
  try {
    await listen(event, handler);
  } catch (error) {
    // Without this subscription its texts are missing, but the launcher still works.
    console.error(`Subscription to ${event} failed:`, errorText(error));
  }
}

function attachHandlers() {
  ui.actionButton.addEventListener("click", onActionClick);
  ui.playWithoutUpdateButton.addEventListener("click", onPlayWithoutUpdateClick);
  ui.pauseButton.addEventListener("click", onPauseClick);
  ui.cardLite.addEventListener("click", () => selectCard("lite"));
  ui.menuButton.addEventListener("click", onMenuButtonClick);
  ui.menuButton.addEventListener("keydown", onMenuButtonKey);
  ui.menu.addEventListener("keydown", onMenuKey);
  ui.menu.addEventListener("click", onMenuClick);
  document.addEventListener("pointerdown", onPointerDownAnywhere);
  ui.uninstallDialog.addEventListener("keydown", onUninstallDialogKey);
  ui.uninstallDialog.addEventListener("close", onUninstallDialogClosed);
  ui.uninstallCancel.addEventListener("click", () => ui.uninstallDialog.close());
  ui.uninstallConfirm.addEventListener("click", onUninstallConfirmed);
}

async function initPage() {
  document.getElementById("app").innerHTML = MARKUP;
  ui = findElements();
  createParticles(ui.particles);
  attachHandlers();

  // All subscriptions are in place before either check can make the back end send events.
  await Promise.all(startCalls().events.map((event) => subscribe(event, EVENT_HANDLERS[event])));

  checkLauncherUpdate();
  firstState = checkInstallation();
  firstState.then(markFirstStatePainted);
  installationCheck = firstState.then((installed) => installed && checkGameUpdate());
  await installationCheck;
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", initPage);
else initPage();

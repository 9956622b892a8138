// Placeholder page: proves serving and the command bridge until the launcher page lands.
const shell = window.selvorShell;
const app = document.getElementById("app");
shell.invoke("get_launcher_version", {}).then(
  (version) => { app.textContent = `Launcher v${version}`; },
  (error) => { app.textContent = `Fehler: ${error}`; },
);

// Test builds only: traces "first-state-shown <button text>" once the page has painted its first
// state, so that the window benchmark can time the start as a user sees it. The page shows a state
// when its action button no longer reads the markup's "LADEN...". Runs in the page's top frame
// before the page's own script.
(() => {
  "use strict";

  const watcher = new MutationObserver(() => {
    const button = document.getElementById("action-btn");
    if (!button || button.textContent === "LADEN...") return;
    watcher.disconnect();
    const shown = button.textContent;
    // The frame's callbacks run just before it is painted; a task queued there runs after.
    requestAnimationFrame(() =>
      setTimeout(() => {
        window.selvorShell.invoke("test:trace", { what: `first-state-shown ${shown}` }).catch(() => {});
      }),
    );
  });
  watcher.observe(document, { subtree: true, childList: true, characterData: true });
})();

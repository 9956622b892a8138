// Test builds only: traces "first-state-shown <state>" once the page says it has painted its first
// state (the document's "selvor-first-state" event), so that the window tests can wait for it and
// the window benchmark can time the start as a user sees it. Runs in the page's top frame before
// the page's own script.
(() => {
  "use strict";

  document.addEventListener(
    "selvor-first-state",
    (painted) => {
      window.selvorShell.invoke("test:trace", { what: `first-state-shown ${painted.detail}` }).catch(() => {});
    },
    { once: true },
  );
})();

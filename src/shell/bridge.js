// The shell's script interface: the one piece of JavaScript the launcher puts into its page.
//
// The shell injects this file into the top frame of the embedded page before any of the page's own
// scripts run, and nowhere else. It defines, frozen and not replaceable:
//
//   window.selvorShell.invoke(command, args) -> Promise
//     Calls an application command by name with a JSON object of named arguments (default {}).
//     Resolves with the command's JSON result (null for a command without one). Rejects with the
//     error text itself, a string: the command's German error text, or the shell's English texts
//     "Command <command> not found", "Command <command> not allowed by ACL" and the argument texts.
//     An ArrayBuffer or typed array as `args` is sent as a bytes payload, which every command that
//     takes arguments refuses.
//
//   window.selvorShell.listen(event, handler) -> Promise<unlisten>
//     Subscribes `handler` to the event named `event`. Once the promise has resolved, the handler
//     receives the JSON payload of every such event the back end sends, in the order sent; events
//     sent before that are not delivered. Resolves with an async function that ends the
//     subscription.
//
//   window.selvorShell.openFolderDialog({title, defaultPath}) -> Promise<string|null>
//     Opens the native folder picker with that title, starting at `defaultPath` (or at the nearest
//     folder above it that exists). Resolves with the chosen folder's path, or null when the user
//     cancels, presses Escape or closes the dialog.
//
// Besides, a click on a link to an "http:", "https:", "mailto:" or "tel:" address that would open a
// new window (target="_blank", or Ctrl or Shift held) opens it in the user's default application.
//
// Transport: every call is one message to the shell, carrying the per-run secret below so that the
// shell can tell this page from any other frame; the shell answers each message exactly once. How
// a message travels depends on the browser view: the shell puts its view's transport
// (bridge_transport_*.js) in place of the string below, a function that sends one message and
// returns a promise of its answer. Events arrive in batches: the shell calls the deliver function
// with one JSON text per batch.
(() => {
  "use strict";

  const secret = "@SELVOR_BRIDGE_SECRET@";
  const send = "@SELVOR_BRIDGE_TRANSPORT@";
  const listeners = new Map(); // listener id -> {event, handler}
  let nextListenerId = 1;

  const errorText = (error) => (error instanceof Error ? error.message : String(error));

  function call(command, args) {
    try {
      const message = { secret, command: String(command) };
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        message.bytes = true;
      } else {
        // Arguments travel as JSON: what JSON cannot carry (functions) is left out, and what it
        // cannot encode at all (cycles, BigInt) fails here rather than silently on the way.
        message.args = args === undefined ? {} : JSON.parse(JSON.stringify(args) ?? "null");
      }
      return send(message).then(undefined, (error) => {
        throw errorText(error);
      });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
  }

  async function listen(event, handler) {
    if (typeof handler !== "function") throw "listen needs a handler function";
    const name = String(event);
    const id = nextListenerId++;
    listeners.set(id, { event: name, handler });
    try {
      await call("shell:event.listen", { event: name, handler: id });
    } catch (error) {
      listeners.delete(id);
      throw error;
    }
    return async function unlisten() {
      if (!listeners.delete(id)) return;
      await call("shell:event.unlisten", { event: name, handler: id });
    };
  }

  function openFolderDialog({ title = "", defaultPath = "" } = {}) {
    return call("shell:dialog.open_folder", { title, defaultPath });
  }

  // One batch: [[event, [listener id, ...], payload], ...] in the order sent.
  function deliver(batch) {
    for (const [event, ids, payload] of JSON.parse(batch)) {
      for (const id of ids) {
        const listener = listeners.get(id);
        if (listener === undefined || listener.event !== event) continue;
        try {
          listener.handler(payload);
        } catch (error) {
          console.error(`Listener for ${event} failed:`, error);
        }
      }
    }
  }

  const linkProtocols = new Set(["http:", "https:", "mailto:", "tel:"]);
  document.addEventListener("click", (click) => {
    if (click.defaultPrevented || click.button !== 0 || click.metaKey || click.altKey) return;
    const link = click.target instanceof Element ? click.target.closest("a[href]") : null;
    if (!(link instanceof HTMLAnchorElement)) return;
    if (link.target !== "_blank" && !click.ctrlKey && !click.shiftKey) return;
    if (!linkProtocols.has(link.protocol)) return;
    click.preventDefault();
    call("shell:opener.open_url", { url: link.href }).catch((error) => {
      console.error("Opening the link failed:", error);
    });
  });

  Object.defineProperty(window, "selvorShell", {
    value: Object.freeze({ invoke: call, listen, openFolderDialog }),
    enumerable: true,
  });
  Object.defineProperty(window, "__selvorShellDeliver", { value: deliver });
})();

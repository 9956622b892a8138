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
// Start calls: the shell names, in place of the string below, the events its page subscribes to
// and the commands without arguments it invokes first at every start, {events, commands}. This
// script makes those calls as soon as the document starts (the subscriptions first, then the
// commands, each in the order named), so that their answers are in before the page's own script
// runs and its first frame can show what they say. The page's own listen() of such an event, or
// invoke() of such a command without arguments, then takes that subscription or that answer
// instead of making a call of its own, once; events sent before the page's listen() are not
// delivered. What the page has not taken once the document's load event has been handled (with
// the work the event sets off) is dropped, and the subscriptions not taken are ended.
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
  const startCalls = "@SELVOR_BRIDGE_START_CALLS@";
  const listeners = new Map(); // listener id -> {event, handler}; no handler yet for a start call
  let nextListenerId = 1;
  const startSubscriptions = new Map(); // event -> {id, subscribed: Promise}, until the page takes it
  const startAnswers = new Map(); // command -> Promise of its answer, until the page takes it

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

  function subscribe(event, id) {
    return call("shell:event.listen", { event, handler: id });
  }

  function unsubscribe(event, id) {
    if (!listeners.delete(id)) return Promise.resolve();
    return call("shell:event.unlisten", { event, handler: id });
  }

  const withoutArguments = (args) =>
    args === undefined ||
    (args !== null && Object.getPrototypeOf(args) === Object.prototype && Object.keys(args).length === 0);

  function invoke(command, args) {
    const name = String(command);
    const answer = startAnswers.get(name);
    if (answer === undefined || !withoutArguments(args)) return call(name, args);
    startAnswers.delete(name);
    return answer;
  }

  async function listen(event, handler) {
    if (typeof handler !== "function") throw "listen needs a handler function";
    const name = String(event);
    const started = startSubscriptions.get(name);
    startSubscriptions.delete(name);
    const id = started ? started.id : nextListenerId++;
    listeners.set(id, { event: name, handler });
    try {
      await (started ? started.subscribed : subscribe(name, id));
    } catch (error) {
      listeners.delete(id);
      throw error;
    }
    return () => unsubscribe(name, id);
  }

  function makeStartCalls() {
    for (const event of startCalls.events) {
      const id = nextListenerId++;
      listeners.set(id, { event, handler: null });
      const subscribed = subscribe(event, id);
      subscribed.catch(() => {}); // the page sees the failure if it takes the subscription
      startSubscriptions.set(event, { id, subscribed });
    }
    for (const command of startCalls.commands) {
      const answer = call(command, {});
      answer.catch(() => {}); // likewise
      startAnswers.set(command, answer);
    }
    // The page's script may take them until its load event and the work that event sets off are
    // done: until a task queued by the event runs.
    const dropUntaken = () => {
      startAnswers.clear();
      for (const [event, { id }] of startSubscriptions) unsubscribe(event, id).catch(() => {});
      startSubscriptions.clear();
    };
    window.addEventListener("load", () => setTimeout(dropUntaken), { once: true });
  }

  function openFolderDialog({ title = "", defaultPath = "" } = {}) {
    return call("shell:dialog.open_folder", { title, defaultPath });
  }

  // One batch: [[event, [listener id, ...], payload], ...] in the order sent.
  function deliver(batch) {
    for (const [event, ids, payload] of JSON.parse(batch)) {
      for (const id of ids) {
        const listener = listeners.get(id);
        if (listener === undefined || listener.event !== event || listener.handler === null) continue;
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
    value: Object.freeze({ invoke, listen, openFolderDialog }),
    enumerable: true,
  });
  Object.defineProperty(window, "__selvorShellDeliver", { value: deliver });
  makeStartCalls();
})();

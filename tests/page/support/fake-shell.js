// Runs in the page before its scripts: a stand-in for the shell's page API. It records every call
// in order and answers from a table; a call without an answer stays pending until the test settles
// it. Events go to the handlers the page registered.
(config) => {
  const fake = {
    log: [],
    pending: [],
    handlers: new Map(),
    answers: config.answers,
    manualListen: config.manualListen,
  };
  window.__fakeShell = fake;

  function call(kind, name, args, key = name) {
    fake.log.push({ kind, name, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
    const answer = fake.answers[key];
    if (answer && "value" in answer) return Promise.resolve(answer.value);
    if (answer && "error" in answer) {
      return Promise.reject(answer.asError ? new Error(answer.error) : answer.error);
    }
    return new Promise((resolve, reject) => fake.pending.push({ key, resolve, reject }));
  }

  window.selvorShell = {
    invoke: (command, args) => call("invoke", command, args),
    listen(event, handler) {
      const handlers = fake.handlers.get(event) ?? [];
      handlers.push(handler);
      fake.handlers.set(event, handlers);
      const unlisten = () => handlers.splice(handlers.indexOf(handler), 1);
      if (!fake.manualListen) {
        fake.log.push({ kind: "listen", name: event, args: null });
        return Promise.resolve(unlisten);
      }
      return call("listen", event, undefined, `listen:${event}`).then(() => unlisten);
    },
    openFolderDialog: (options) => call("dialog", "openFolderDialog", options),
  };
}

// The bridge's transport in WebView2: chrome.webview carries each message, with a number of its
// own, to the shell, which posts back {id, value} or {id, error} for it. The shell's answers for
// a page that has gone never reach this one, so the numbers may start anew with every document.
(() => {
  const webview = window.chrome.webview;
  const waiting = new Map();  // id -> {resolve, reject}
  let nextId = 1;
  webview.addEventListener('message', ({data}) => {
    const call = waiting.get(data?.id);
    if (call === undefined) return;
    waiting.delete(data.id);
    if ('error' in data)
      call.reject(data.error);
    else
      call.resolve(data.value);
  });
  return (message) => new Promise((resolve, reject) => {
           const id = nextId++;
           waiting.set(id, {resolve, reject});
           webview.postMessage({...message, id});
         });
})()

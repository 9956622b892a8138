// The bridge's transport in WebKitGTK: the script message handler "selvor" answers each message
// with a promise of its own, which rejects with an Error carrying the shell's error text.
(message) => window.webkit.messageHandlers.selvor.postMessage(message)

// Defines window.VeskBridge in the local settings page, before its own scripts: commands go to the
// program, errors come back as plain French strings. Injected by the program, never loaded by a page.
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.vesk;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const text = (error) =>
    typeof error === "string" ? error : (error && typeof error.message === "string" ? error.message : String(error));
  const invoke = (name, args) => {
    let message;
    try {
      message = { name: String(name), args: args === undefined ? {} : JSON.parse(JSON.stringify(args)) };
    } catch (error) {
      return Promise.reject("Arguments de commande invalides.");
    }
    return post(message).then((value) => value, (error) => Promise.reject(text(error)));
  };
  Object.defineProperty(window, "VeskBridge", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();

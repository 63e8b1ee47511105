"use strict";

// Placeholder: shows what the command bridge answers.
(() => {
  const show = (id, text) => {
    document.getElementById(id).textContent = text;
  };
  const ask = (command, id) => {
    if (!window.VeskBridge) {
      show(id, "Pont indisponible.");
      return;
    }
    window.VeskBridge.invoke(command, {}).then(
      (value) => show(id, typeof value === "string" ? value : JSON.stringify(value)),
      (error) => show(id, "Erreur : " + error));
  };
  window.refreshDesktopState = () => {};
  window.showServerSettings = () => {};
  ask("app_version", "version");
  ask("desktop_state", "state");
})();

// Adds the "Connexion serveur…" link to every page of the module windows: it leads back to the
// local settings window of the desktop application.
(function () {
  "use strict";
  var DEFAULT_ROUTE = "/__ombe_desktop_server_settings__";
  var PILL_STYLE =
    "position:fixed;right:12px;bottom:12px;z-index:2000;border:1px solid #cbd0dd;border-radius:20px;" +
    "padding:6px 12px;color:#0b2545;background:#fff;font:600 12px system-ui;text-decoration:none";

  function route() {
    var shell = window.OMBEDesktopShell;
    return shell && shell.settingsRoute ? shell.settingsRoute : DEFAULT_ROUTE;
  }

  function mount() {
    if (document.getElementById("ombe-desktop-server")) return;
    var panel = document.querySelector(".ombe-app__menu-panel");
    var link = document.createElement("a");
    link.id = "ombe-desktop-server";
    link.href = route();
    link.textContent = "Connexion serveur…";
    if (panel) {
      var last = panel.lastElementChild;
      if (last) panel.insertBefore(link, last);
      else panel.appendChild(link);
      return;
    }
    link.setAttribute("style", PILL_STYLE);
    (document.body || document.documentElement).appendChild(link);
  }

  if (document.readyState === "complete") mount();
  else window.addEventListener("load", mount, { once: true });
})();

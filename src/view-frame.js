"use strict";

// What surrounds the views: the current view, version, network pill, message line, the
// diagnostic lists and the buttons waiting for a command.
const Frame = (() => {
  const $ = (id) => document.getElementById(id);
  const MARKERS = { waiting: "…", ok: "✓", failed: "✕", skip: "…" };
  const DIAGNOSTIC_LISTS = ["first-diag", "personal-diag", "server-diag"];

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text != null) node.textContent = text;
    return node;
  }

  function renderDiagnostic(list, result) {
    const box = $(list);
    if (result === undefined) return; // never shown yet
    box.hidden = false;
    const states = VeskPage.diagnosticStates(result);
    box.querySelectorAll("li").forEach((line, index) => {
      line.dataset.state = states[index];
      line.querySelector(".marker").textContent = MARKERS[states[index]];
    });
    box.querySelector(".diag-summary").textContent = result ? result.message || "" : "";
  }

  Page.onRender((s) => {
    document.body.dataset.view = s.view;
    $("version").textContent = (s.desktop && s.desktop.version) || "";
    $("shortcut").textContent = VeskPage.shortcutHint(s.desktop && s.desktop.os);
    $("net-pill").dataset.state = s.online ? "online" : "offline";
    $("net-text").textContent = s.online ? "Réseau disponible" : "Hors connexion";
    $("message").textContent = s.message;
    for (const list of DIAGNOSTIC_LISTS) renderDiagnostic(list, s.diagnostics[list]);
    for (const [id, busy] of Object.entries(s.busy)) $(id).disabled = busy;
  });

  window.addEventListener("offline", () => Page.update((s) => {
    s.online = false;
  }));
  window.addEventListener("online", () => {
    Page.update((s) => {
      s.online = true;
    });
    if (Page.state.view === "home") Actions.monitor.networkBack();
  });

  return { $, element };
})();

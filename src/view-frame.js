"use strict";

// What surrounds the views: the current view, version, network pill, message line, the
// diagnostic lists and the buttons waiting for a command. It also builds the parts the page's
// forms share from their templates, before any view runs.
const Frame = (() => {
  const $ = (id) => document.getElementById(id);
  // Icons drawn in the page: a control must not depend on an emoji font being installed.
  const ICONS = {
    trash: ["M4 7h16", "M10 11v6", "M14 11v6", "M6 7l1 13h10l1-13", "M9 7V4h6v3"],
    edit: ["M4 20h4L19 9l-4-4L4 16z", "M13.5 6.5l4 4"],
    close: ["M6 6l12 12", "M18 6L6 18"],
    chevron: ["M9 6l6 6-6 6"],
    check: ["M5 12.5l4.5 4.5L19 7.5"],
    dots: ["M6 12h.01", "M12 12h.01", "M18 12h.01"],
  };
  const MARKERS = { waiting: "dots", ok: "check", failed: "close", skip: "dots" };
  // Said with each diagnostic line: the marker's colour and shape are not its only meaning.
  const LINE_STATES = { waiting: "En cours : ", ok: "Réussi : ", failed: "Échec : ", skip: "Non vérifié : " };
  // How long a message stays when nothing else replaces or clears it.
  const MESSAGE_CLEAR_MS = 10000;
  const DIAGNOSTIC_LISTS = ["first-diag", "personal-diag", "server-diag"];
  for (const list of DIAGNOSTIC_LISTS) $(list).append($("diag-lines").content.cloneNode(true));
  for (const slot of document.querySelectorAll("[data-server-fields]")) {
    const fields = $("server-fields").content.cloneNode(true);
    const [address, label] = fields.querySelectorAll("input");
    address.id = slot.dataset.addressId;
    label.id = slot.dataset.labelId;
    label.placeholder = slot.dataset.labelExample;
    slot.replaceWith(fields);
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text != null) node.textContent = text;
    return node;
  }

  function icon(name) {
    const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("class", "icon");
    svg.setAttribute("aria-hidden", "true");
    svg.setAttribute("focusable", "false");
    for (const data of ICONS[name]) {
      const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
      path.setAttribute("d", data);
      svg.append(path);
    }
    svg.dataset.icon = name;
    return svg;
  }

  function renderDiagnostic(list, result) {
    const box = $(list);
    if (result === undefined) return; // never shown yet
    box.hidden = false;
    // Read out once the result is in, not line by line while waiting.
    box.setAttribute("aria-busy", String(result === null));
    const states = VeskPage.diagnosticStates(result);
    box.querySelectorAll("li").forEach((line, index) => {
      if (line.dataset.state === states[index]) return;
      line.dataset.state = states[index];
      line.querySelector(".marker").replaceChildren(icon(MARKERS[states[index]]));
      line.querySelector(".line-state").textContent = LINE_STATES[states[index]];
    });
    box.querySelector(".diag-summary").textContent = result ? result.message || "" : "";
  }

  let messageShown = "";
  let clearTimer = null;

  // The clock runs only while the window is seen: a message said while it was hidden waits for the user.
  function planClear() {
    clearTimeout(clearTimer);
    const { message, messageCount } = Page.state;
    if (!message || document.visibilityState !== "visible") return;
    clearTimer = setTimeout(() => Page.update((s) => {
      if (s.message === message && s.messageCount === messageCount) s.message = "";
    }), MESSAGE_CLEAR_MS);
  }

  // The message line floats over the bottom of the main column: a focused control it would
  // cover is scrolled above it.
  function keepClear(target) {
    const line = $("message");
    if (!line.textContent || !(target instanceof Element) || target === document.body) return;
    const over = line.getBoundingClientRect();
    const rect = target.getBoundingClientRect();
    if (rect.bottom <= over.top || rect.top >= over.bottom || rect.right <= over.left || rect.left >= over.right) return;
    const by = rect.bottom - over.top + 12;
    const main = line.parentElement;
    const before = main.scrollTop;
    main.scrollTop += by;
    if (main.scrollTop === before) document.scrollingElement.scrollTop += by;
  }

  Page.onRender((s) => {
    document.body.dataset.view = s.view;
    $("version").textContent = (s.desktop && s.desktop.version) || "";
    $("shortcut").textContent = VeskPage.shortcutHint(s.desktop && s.desktop.os);
    $("net-pill").dataset.state = s.online ? "online" : "offline";
    $("net-text").textContent = s.online ? "Réseau disponible" : "Hors connexion";
    // Where the user looks: inside the drawer while it is open, under the views otherwise.
    $("message").textContent = s.drawer.open ? "" : s.message;
    $("drawer-message").textContent = s.drawer.open ? s.message : "";
    const said = s.message + "\n" + s.messageCount;
    if (said !== messageShown) {
      messageShown = said;
      planClear();
      keepClear(document.activeElement);
    }
    for (const list of DIAGNOSTIC_LISTS) renderDiagnostic(list, s.diagnostics[list]);
    for (const [id, busy] of Object.entries(s.busy)) $(id).disabled = busy;
  });

  document.addEventListener("visibilitychange", planClear);
  document.addEventListener("focusin", (event) => keepClear(event.target));
  // The next action clears the message (before the action says its own).
  const clearOnAction = (event) => {
    if (Page.state.message && event.target instanceof Element
        && event.target.closest("button, a[href], summary, input, form")) Page.say("");
  };
  document.addEventListener("click", clearOnAction, true);
  document.addEventListener("submit", clearOnAction, true);

  window.addEventListener("offline", () => Page.update((s) => {
    s.online = false;
  }));
  window.addEventListener("online", () => {
    Page.update((s) => {
      s.online = true;
    });
    if (Page.state.view === "home") Actions.monitor.networkBack();
  });

  return { $, element, icon };
})();

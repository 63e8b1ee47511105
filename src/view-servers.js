"use strict";

// The servers drawer: the saved servers (use, edit, remove with a confirming second click) and
// the form that tests and saves an address.
const Servers = (() => {
  const { $, element, icon } = Frame;
  const { initialsOf, ageText } = VeskPage;
  const drawer = $("server-settings");
  const backdrop = $("drawer-backdrop");
  const serversButton = $("servers-button");
  let shownOpen = false;
  let drawerTimer = null;
  let listDrawn = null; // what the list was last drawn from: it is rebuilt only when that changes

  function open() {
    Page.update((s) => {
      s.drawer.open = true;
    });
  }

  function close() {
    Page.update((s) => {
      s.drawer.open = false;
      s.drawer.armed = null;
    });
  }

  function renderDrawer(isOpen) {
    if (isOpen === shownOpen) return;
    shownOpen = isOpen;
    clearTimeout(drawerTimer);
    $("app").inert = isOpen;
    serversButton.setAttribute("aria-expanded", String(isOpen));
    if (isOpen) {
      backdrop.hidden = false;
      drawer.hidden = false;
      requestAnimationFrame(() => {
        backdrop.classList.add("open");
        drawer.classList.add("open");
      });
      drawerTimer = setTimeout(() => $("server").focus(), 120);
    } else {
      drawer.classList.remove("open");
      backdrop.classList.remove("open");
      serversButton.focus();
      drawerTimer = setTimeout(() => {
        backdrop.hidden = true;
        drawer.hidden = true;
      }, 220);
    }
  }

  // One row per address, kept across redraws and updated in place: a check's result may redraw the
  // list at any moment, and a button replaced between a press and its release gets no click.
  const rows = new Map();
  const emptyRow = element("li", "empty", "Aucun serveur enregistré.");

  function serverRow(url) {
    const row = element("li", "server-row");
    row.dataset.url = url;
    const avatar = element("span", "avatar small");
    const name = element("strong", "server-name");
    const address = element("span", "server-url", url);
    address.title = url;
    const check = element("span", "server-check");
    const text = element("div", "server-text");
    text.append(name, address, check);

    const button = (className, action) => {
      const node = element("button", className);
      node.type = "button";
      node.dataset.action = action;
      node.addEventListener("click", () => {
        const profile = Page.profiles().find((candidate) => candidate.url === url);
        if (profile) ACTIONS[action](profile);
      });
      return node;
    };
    const use = button("ghost small", "use");
    use.textContent = "Utiliser";
    const edit = button("icon-button", "edit");
    edit.append(icon("edit"));
    edit.title = "Modifier";
    const remove = button("icon-button danger", "remove");
    const actions = element("div", "server-actions");
    actions.append(edit, remove);
    row.append(avatar, text, actions);
    return { row, avatar, name, check, actions, use, edit, remove, drawn: null };
  }

  function updateRow(parts, profile, active, armed) {
    const name = Page.nameOf(profile);
    let line;
    if (active) {
      line = "Actif · vérifié " + ageText(profile.last_ok);
    } else {
      line = "Vérifié " + ageText(profile.last_ok);
      if (profile.last_latency_ms) line += " · " + profile.last_latency_ms + " ms";
    }
    const drawn = JSON.stringify([name, line, active, armed]);
    if (drawn === parts.drawn) return;
    parts.drawn = drawn;
    parts.row.className = active ? "server-row active" : "server-row";
    parts.avatar.textContent = initialsOf(name);
    parts.name.textContent = name;
    parts.check.textContent = line;
    // The active server has nothing to switch to.
    if (active) {
      if (parts.use === document.activeElement) $("server").focus();
      parts.use.remove();
    } else if (!parts.use.isConnected) parts.actions.prepend(parts.use);
    parts.edit.setAttribute("aria-label", "Modifier " + name);
    // Armed, it asks its question in text; the state itself is in data-armed.
    const remove = parts.remove;
    if (armed) {
      remove.dataset.armed = "";
      remove.replaceChildren("?");
    } else {
      delete remove.dataset.armed;
      remove.replaceChildren(icon("trash"));
    }
    remove.title = armed ? "Cliquer de nouveau pour confirmer" : "Retirer";
    remove.setAttribute("aria-label", "Retirer " + name);
  }

  function renderList(s) {
    const servers = Page.profiles();
    const drawn = JSON.stringify([servers, s.desktop && s.desktop.active, s.drawer.armed]);
    if (drawn === listDrawn) return;
    listDrawn = drawn;
    const list = $("server-list");
    if (!servers.length) {
      rows.clear();
      list.replaceChildren(emptyRow);
      return;
    }
    emptyRow.remove();
    const shown = new Set(servers.map((profile) => profile.url));
    for (const [url, parts] of rows) {
      if (shown.has(url)) continue;
      // The focus a removed row had goes to the address field rather than to the page.
      if (parts.row.contains(document.activeElement)) $("server").focus();
      parts.row.remove();
      rows.delete(url);
    }
    servers.forEach((profile, index) => {
      let parts = rows.get(profile.url);
      if (!parts) {
        parts = serverRow(profile.url);
        rows.set(profile.url, parts);
      }
      updateRow(parts, profile, Boolean(s.desktop) && profile.url === s.desktop.active, profile.url === s.drawer.armed);
      // Moved only when out of place: a move takes the row out of the document for a moment.
      if (list.children[index] !== parts.row) list.insertBefore(parts.row, list.children[index] || null);
    });
  }

  Page.onRender((s) => {
    renderDrawer(s.drawer.open);
    if (s.drawer.open) renderList(s);
  });

  const ACTIONS = {
    use: (profile) => Actions.useServer(profile.url),
    edit(profile) {
      $("server").value = profile.url;
      $("server-label").value = profile.label || "";
      $("server").focus();
    },
    remove: (profile) => Actions.removeServer(profile.url),
  };

  $("server-test").addEventListener("click", () => Actions.probe($("server").value, "server-diag", ["server-test"]));

  $("server-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const diagnostic = await Actions.testAndSave($("server").value, $("server-label").value, "server-diag",
      ["server-save", "server-test"]);
    if (!diagnostic) return;
    $("server").value = "";
    $("server-label").value = "";
    Actions.showHome(true, diagnostic);
    Page.say("Serveur vérifié et enregistré sur ce PC.");
  });

  serversButton.addEventListener("click", () => (Page.state.drawer.open ? close() : open()));
  backdrop.addEventListener("click", close);
  $("drawer-close").addEventListener("click", close);

  // Keeps Tab and Shift+Tab inside the open drawer.
  drawer.addEventListener("keydown", (event) => {
    if (event.key !== "Tab") return;
    const focusable = Array.from(drawer.querySelectorAll("button, input, [href], [tabindex]"))
      .filter((node) => !node.disabled && node.tabIndex >= 0 && node.offsetParent !== null);
    if (!focusable.length) return;
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  });

  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && Page.state.drawer.open) {
      event.preventDefault();
      close();
    }
  });

  return { open };
})();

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
  let disarmTimer = null;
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

  function serverRow(profile, active, armed) {
    const name = Page.nameOf(profile);
    const row = element("li", active ? "server-row active" : "server-row");
    row.dataset.url = profile.url;
    row.append(element("span", "avatar small", initialsOf(name)));

    const text = element("div", "server-text");
    const address = element("span", "server-url", profile.url);
    address.title = profile.url;
    text.append(element("strong", "server-name", name), address);
    let line;
    if (active) {
      line = "Actif · vérifié " + ageText(profile.last_ok);
    } else {
      line = "Vérifié " + ageText(profile.last_ok);
      if (profile.last_latency_ms) line += " · " + profile.last_latency_ms + " ms";
    }
    text.append(element("span", "server-check", line));
    row.append(text);

    const actions = element("div", "server-actions");
    const button = (className, label, action) => {
      const node = element("button", className, label);
      node.type = "button";
      node.dataset.action = action;
      node.addEventListener("click", () => ACTIONS[action](profile));
      return node;
    };
    if (!active) actions.append(button("ghost small", "Utiliser", "use"));
    const edit = button("icon-button", null, "edit");
    edit.append(icon("edit"));
    edit.title = "Modifier";
    edit.setAttribute("aria-label", "Modifier " + name);
    // Armed, it asks its question in text; the state itself is in data-armed.
    const remove = button("icon-button danger", armed ? "?" : null, "remove");
    if (armed) remove.dataset.armed = "";
    else remove.append(icon("trash"));
    remove.title = armed ? "Cliquer de nouveau pour confirmer" : "Retirer";
    remove.setAttribute("aria-label", "Retirer " + name);
    actions.append(edit, remove);
    row.append(actions);
    return row;
  }

  function renderList(s) {
    const servers = Page.profiles();
    const drawn = JSON.stringify([servers, s.desktop && s.desktop.active, s.drawer.armed]);
    if (drawn === listDrawn) return;
    listDrawn = drawn;
    const list = $("server-list");
    // The rebuilt row gets the focus its button had.
    const focused = list.contains(document.activeElement) ? document.activeElement : null;
    const focusRow = focused && focused.closest("[data-url]");
    const focusKey = focusRow && [focusRow.dataset.url, focused.dataset.action];
    list.replaceChildren();
    if (!servers.length) list.append(element("li", "empty", "Aucun serveur enregistré."));
    for (const profile of servers) {
      list.append(serverRow(profile, s.desktop && profile.url === s.desktop.active, profile.url === s.drawer.armed));
    }
    if (!focused) return;
    const again = focusKey && Array.from(list.querySelectorAll("[data-url]"))
      .find((row) => row.dataset.url === focusKey[0]);
    const target = again && again.querySelector(`[data-action="${focusKey[1]}"]`);
    (target || $("server")).focus();
  }

  Page.onRender((s) => {
    renderDrawer(s.drawer.open);
    if (s.drawer.open) renderList(s);
  });

  const ACTIONS = {
    async use(profile) {
      if (Page.state.desktop && Page.state.desktop.platform_open) {
        Page.say("Fermez d’abord la fenêtre de la plateforme pour changer de serveur.");
        return;
      }
      try {
        Page.setDesktop(await Bridge.invoke("select_server", { url: profile.url }));
      } catch (error) {
        Page.say(VeskPage.errorText(error)); // the list stays as it was, as saved
        return;
      }
      Actions.showHome();
    },
    edit(profile) {
      $("server").value = profile.url;
      $("server-label").value = profile.label || "";
      $("server").focus();
    },
    async remove(profile) {
      clearTimeout(disarmTimer);
      if (Page.state.drawer.armed !== profile.url) {
        Page.update((s) => {
          s.drawer.armed = profile.url;
        });
        const wait = Page.state.delays.remove_disarm_ms;
        if (wait !== null) {
          disarmTimer = setTimeout(() => Page.update((s) => {
            if (s.drawer.armed === profile.url) s.drawer.armed = null;
          }), wait);
        }
        return;
      }
      Page.update((s) => {
        s.drawer.armed = null;
      });
      try {
        Page.setDesktop(await Bridge.invoke("remove_server", { url: profile.url }));
      } catch (error) {
        Page.say(VeskPage.errorText(error));
        return;
      }
      if (Page.profiles().length) Actions.showHome();
      else Actions.showView("first");
    },
  };

  $("server-test").addEventListener("click", async () => {
    Actions.setBusy(["server-test"], true);
    Actions.setDiagnostic("server-diag", null);
    try {
      Actions.setDiagnostic("server-diag", await Bridge.invoke("probe_server", { address: $("server").value }));
    } catch (error) {
      // left in the waiting state
    } finally {
      Actions.setBusy(["server-test"], false);
    }
  });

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

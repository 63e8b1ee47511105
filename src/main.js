"use strict";

// Pure helpers: no DOM, so node's tests can load this file with require().
const VeskPage = (() => {
  const RETRY_FIRST = 15;
  const RETRY_MAX = 60;
  const DATE_FORMAT = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", year: "numeric" });

  function hostOf(address) {
    const text = address == null ? "" : String(address);
    try {
      return new URL(text).host;
    } catch (error) {
      return text;
    }
  }

  function initialsOf(label) {
    const words = String(label == null ? "" : label)
      .normalize("NFC")
      .replace(/[^\p{L}\p{Nd}\s]/gu, " ")
      .trim()
      .split(/\s+/)
      .filter(Boolean);
    // Array.from keeps a letter outside the BMP whole.
    const initials = words.slice(0, 2).map((word) => Array.from(word)[0]).join("").toUpperCase();
    return initials || "O";
  }

  // time: seconds since 1970 (0 or absent: never); now: seconds too, injectable for tests.
  function ageText(time, now = Date.now() / 1000) {
    if (!time) return "jamais vérifié";
    const seconds = Math.max(0, now - time);
    if (seconds < 60) return "à l’instant";
    if (seconds < 3600) return "il y a " + Math.round(seconds / 60) + " min";
    if (seconds < 86400) return "il y a " + Math.round(seconds / 3600) + " h";
    return DATE_FORMAT.format(new Date(time * 1000));
  }

  function shortcutHint(os) {
    return os === "macOS" ? "⌘O" : "Ctrl+O";
  }

  function probeSucceeded(result) {
    return Boolean(result && result.address_ok && result.web_ok && result.backend_ok);
  }

  // One state per diagnostic line; a line after one that did not pass is "skip".
  function diagnosticStates(result) {
    if (!result) return ["waiting", "waiting", "waiting"];
    const flags = [result.address_ok, result.web_ok, result.backend_ok];
    let blocked = false;
    return flags.map((flag) => {
      if (blocked) return "skip";
      if (flag) return "ok";
      blocked = true;
      return "failed";
    });
  }

  function statusOf(result, online) {
    if (result && result.web_ok && result.backend_ok) return { state: "ok", title: "Serveur disponible" };
    if (result && result.web_ok) return { state: "degraded", title: "Service de données indisponible" };
    return { state: "down", title: online ? "Serveur injoignable" : "Ce PC est hors connexion" };
  }

  // Retry timers with the waits 15, 30, 60, 60 … s; timers are injected so a fake clock can drive them.
  function createRetrySchedule(timers = globalThis) {
    let delay = RETRY_FIRST;
    let dueTimer = null;
    let tickTimer = null;

    function cancel() {
      if (dueTimer !== null) timers.clearTimeout(dueTimer);
      if (tickTimer !== null) timers.clearInterval(tickTimer);
      dueTimer = null;
      tickTimer = null;
    }

    return {
      get delay() {
        return delay;
      },
      get planned() {
        return dueTimer !== null;
      },
      reset() {
        delay = RETRY_FIRST;
      },
      cancel,
      // onTick(seconds left) at once and every second; onDue() after `delay` seconds, then the delay grows.
      plan(onTick, onDue) {
        cancel();
        const wait = delay;
        let left = wait;
        onTick(left);
        tickTimer = timers.setInterval(() => {
          left = Math.max(0, left - 1);
          onTick(left);
        }, 1000);
        dueTimer = timers.setTimeout(() => {
          cancel();
          onDue();
          delay = Math.min(RETRY_MAX, delay * 2);
        }, wait * 1000);
      },
    };
  }

  function errorText(error) {
    if (typeof error === "string") return error;
    return (error && error.message) || String(error);
  }

  // Connection check of the active server with its automatic retries; the page only renders.
  function createConnectionMonitor({
    run,
    isOnline = () => true,
    timers = globalThis,
    checkingDetail = () => "",
    onStatus = () => {},
    onCountdown = () => {},
    onSuccess = () => {},
  }) {
    const schedule = createRetrySchedule(timers);
    let seq = 0;
    let running = false;

    // Resolves true on success, false on failure, null when a newer check or stop() took over.
    async function check() {
      const mine = ++seq;
      running = true;
      schedule.cancel();
      onCountdown(null);
      onStatus("checking", "Vérification de la connexion…", checkingDetail());
      let result;
      try {
        result = await run();
      } catch (error) {
        if (mine !== seq) return null;
        running = false;
        // The call itself failed: nothing to retry against.
        onStatus("down", "Vérification impossible", errorText(error));
        return false;
      }
      if (mine !== seq) return null;
      running = false;
      const status = statusOf(result, isOnline());
      onStatus(status.state, status.title, (result && result.message) || "");
      if (status.state !== "ok") {
        schedule.plan(onCountdown, () => {
          check();
        });
        return false;
      }
      schedule.reset();
      await onSuccess(result);
      return true;
    }

    function restart() {
      schedule.reset();
      return check();
    }

    return {
      check,
      retryNow: restart,
      networkBack: restart,
      stop() {
        seq++;
        running = false;
        schedule.cancel();
        onCountdown(null);
      },
      get running() {
        return running;
      },
      get delay() {
        return schedule.delay;
      },
    };
  }

  return {
    errorText,
    createConnectionMonitor,
    hostOf,
    initialsOf,
    ageText,
    shortcutHint,
    probeSucceeded,
    diagnosticStates,
    statusOf,
    createRetrySchedule,
  };
})();

if (typeof module !== "undefined" && module.exports) module.exports = VeskPage;

if (typeof window !== "undefined" && typeof document !== "undefined") {
  (() => {
    const { hostOf, initialsOf, ageText, shortcutHint, probeSucceeded, diagnosticStates, errorText } = VeskPage;
    const AUTO_KEY = "ombe-vesk-desktop-auto";
    const bridge = window.VeskBridge;
    const $ = (id) => document.getElementById(id);

    let state = null;
    let autoPending = false;
    let openServer = null;
    let drawerTimer = null;

    const invoke = (name, args) => bridge.invoke(name, args || {});

    function say(text) {
      $("message").textContent = text || "";
    }

    function setView(view) {
      document.body.dataset.view = view;
      // Leaving home: a pending retry or check must not repaint a hidden panel.
      if (view !== "home") monitor.stop();
    }

    const view = () => document.body.dataset.view;

    function profiles() {
      return (state && Array.isArray(state.servers)) ? state.servers : [];
    }

    function activeProfile() {
      return profiles().find((profile) => profile.url === state.active) || null;
    }

    const nameOf = (profile) => (profile && profile.label) || hostOf(profile ? profile.url : "");

    function activeName() {
      const profile = activeProfile();
      return profile ? nameOf(profile) : hostOf(state ? state.active : "");
    }

    function applyState(next) {
      state = next;
      $("version").textContent = next.version || "";
      $("shortcut").textContent = shortcutHint(next.os);
      if (isDrawerOpen()) renderServerList();
    }

    // ----- network pill -----

    function renderNetwork() {
      const online = navigator.onLine;
      $("net-pill").dataset.state = online ? "online" : "offline";
      $("net-text").textContent = online ? "Réseau disponible" : "Hors connexion";
    }

    window.addEventListener("offline", renderNetwork);
    window.addEventListener("online", () => {
      renderNetwork();
      if (view() === "home") monitor.networkBack();
    });

    // ----- home -----

    function renderHome() {
      if (!state) return;
      const profile = activeProfile();
      const name = activeName();
      $("home-avatar").textContent = initialsOf(name);
      $("home-name").textContent = name;
      $("home-meta").textContent =
        state.active + " · dernière connexion réussie : " + ageText(profile ? profile.last_ok : 0);
      $("open-label").textContent = state.platform_open ? "Revenir à la plateforme" : "Ouvrir la plateforme";
      $("auto-open").checked = Boolean(state.auto_open);
      const openedBefore = Boolean(profile && profile.last_opened);
      $("offline-open").hidden = !openedBefore;
      $("offline-first").hidden = openedBefore;
    }

    function setStatus(kind, title, detail) {
      $("status").dataset.state = kind;
      $("status-title").textContent = title;
      $("status-detail").textContent = detail || "";
      $("retry").hidden = kind === "ok";
      $("offline").hidden = kind === "ok" || kind === "checking";
    }

    function setCountdown(seconds) {
      // The retry sentence only shows while a retry is planned.
      $("retry-line").hidden = seconds === null;
      $("countdown").textContent = seconds === null ? "" : "dans " + seconds + " s";
    }

    const monitor = VeskPage.createConnectionMonitor({
      run: () => invoke("check_active"),
      isOnline: () => navigator.onLine,
      timers: window,
      checkingDetail: () => hostOf(state ? state.active : ""),
      onStatus: setStatus,
      onCountdown: setCountdown,
      onSuccess: async () => {
        try {
          applyState(await invoke("desktop_state"));
          renderHome();
        } catch (error) {
          say(errorText(error));
        }
        if (autoPending) {
          autoPending = false;
          await openPlatform("home", true);
        }
      },
    });

    function showHome(forceCheck = true) {
      setView("home");
      renderHome();
      if (forceCheck || !monitor.running) monitor.check();
    }

    async function openPlatform(target, automatic) {
      try {
        await invoke("open_platform", { target });
        say(automatic ? "Vesk ouvert automatiquement. Cette fenêtre reste disponible pour changer de serveur." : "");
        return true;
      } catch (error) {
        say(errorText(error));
        if (view() === "home") renderHome();
        else showHome();
        return false;
      }
    }

    function showSplash() {
      $("splash-title").textContent = "Connexion à " + activeName() + "…";
      setView("splash");
    }

    // ----- diagnostics -----

    const MARKERS = { waiting: "…", ok: "✓", failed: "✕", skip: "…" };

    function renderDiagnostic(list, result) {
      list.hidden = false;
      const states = diagnosticStates(result);
      list.querySelectorAll("li").forEach((line, index) => {
        line.dataset.state = states[index];
        line.querySelector(".marker").textContent = MARKERS[states[index]];
      });
      list.querySelector(".diag-summary").textContent = result ? result.message || "" : "";
    }

    async function testAndSave(address, label, list, buttons) {
      buttons.forEach((button) => { button.disabled = true; });
      renderDiagnostic(list, null);
      let saved = false;
      try {
        const reply = await invoke("save_server", { address, label });
        renderDiagnostic(list, reply.diagnostic);
        saved = probeSucceeded(reply.diagnostic);
        if (saved) applyState(reply.state);
      } catch (error) {
        renderDiagnostic(list, { address_ok: false, web_ok: false, backend_ok: false, message: errorText(error) });
      } finally {
        buttons.forEach((button) => { button.disabled = false; });
      }
      return saved;
    }

    // ----- servers drawer -----

    const drawer = $("server-settings");
    const backdrop = $("drawer-backdrop");
    const serversButton = $("servers-button");

    function isDrawerOpen() {
      return drawer.classList.contains("open");
    }

    function openDrawer() {
      clearTimeout(drawerTimer);
      renderServerList();
      backdrop.hidden = false;
      drawer.hidden = false;
      $("app").inert = true;
      serversButton.setAttribute("aria-expanded", "true");
      requestAnimationFrame(() => {
        backdrop.classList.add("open");
        drawer.classList.add("open");
      });
      drawerTimer = setTimeout(() => $("server").focus(), 120);
    }

    function closeDrawer() {
      clearTimeout(drawerTimer);
      drawer.classList.remove("open");
      backdrop.classList.remove("open");
      $("app").inert = false;
      serversButton.setAttribute("aria-expanded", "false");
      serversButton.focus();
      drawerTimer = setTimeout(() => {
        backdrop.hidden = true;
        drawer.hidden = true;
      }, 220);
    }

    function toggleDrawer() {
      if (isDrawerOpen()) closeDrawer();
      else openDrawer();
    }

    function element(tag, className, text) {
      const node = document.createElement(tag);
      if (className) node.className = className;
      if (text != null) node.textContent = text;
      return node;
    }

    function renderServerList() {
      const list = $("server-list");
      // A rebuilt row drops the focused button: keep the focus in the drawer.
      const hadFocus = list.contains(document.activeElement);
      list.replaceChildren();
      if (hadFocus) requestAnimationFrame(() => $("server").focus());
      const servers = profiles();
      if (!servers.length) {
        list.append(element("li", "empty", "Aucun serveur enregistré."));
        return;
      }
      for (const profile of servers) {
        const active = state && profile.url === state.active;
        const name = nameOf(profile);
        const row = element("li", active ? "server-row active" : "server-row");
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
        if (!active) {
          const use = element("button", "ghost small", "Utiliser");
          use.type = "button";
          use.addEventListener("click", () => useServer(profile.url));
          actions.append(use);
        }
        const edit = element("button", "icon-button", "✎");
        edit.type = "button";
        edit.title = "Modifier";
        edit.setAttribute("aria-label", "Modifier " + name);
        edit.addEventListener("click", () => {
          $("server").value = profile.url;
          $("server-label").value = profile.label || "";
          $("server").focus();
        });
        const remove = element("button", "icon-button danger", "🗑");
        remove.type = "button";
        remove.title = "Retirer";
        remove.setAttribute("aria-label", "Retirer " + name);
        remove.addEventListener("click", () => removeServer(remove, profile.url));
        actions.append(edit, remove);
        row.append(actions);
        list.append(row);
      }
    }

    async function useServer(url) {
      if (state && state.platform_open) {
        say("Fermez d’abord la fenêtre de la plateforme pour changer de serveur.");
        return;
      }
      try {
        applyState(await invoke("select_server", { url }));
      } catch (error) {
        return; // nothing shown: the list stays as it was
      }
      renderServerList();
      showHome();
    }

    async function removeServer(button, url) {
      if (!button.dataset.armed) {
        button.dataset.armed = "1";
        button.textContent = "?";
        button.title = "Cliquer de nouveau pour confirmer";
        button.disarm = setTimeout(() => {
          delete button.dataset.armed;
          button.textContent = "🗑";
          button.title = "Retirer";
        }, 3000);
        return;
      }
      clearTimeout(button.disarm);
      try {
        applyState(await invoke("remove_server", { url }));
      } catch (error) {
        return;
      }
      renderServerList();
      if (profiles().length) showHome();
      else setView("first");
    }

    $("server-test").addEventListener("click", async () => {
      const button = $("server-test");
      const list = $("server-diag");
      button.disabled = true;
      renderDiagnostic(list, null);
      try {
        renderDiagnostic(list, await invoke("probe_server", { address: $("server").value }));
      } catch (error) {
        // left in the waiting state
      } finally {
        button.disabled = false;
      }
    });

    $("server-form").addEventListener("submit", async (event) => {
      event.preventDefault();
      const saved = await testAndSave($("server").value, $("server-label").value, $("server-diag"),
        [$("server-save"), $("server-test")]);
      if (!saved) return;
      $("server").value = "";
      $("server-label").value = "";
      renderServerList();
      showHome();
      say("Serveur vérifié et enregistré sur ce PC.");
    });

    serversButton.addEventListener("click", toggleDrawer);
    backdrop.addEventListener("click", closeDrawer);
    $("drawer-close").addEventListener("click", closeDrawer);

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
      if (event.key === "Escape" && isDrawerOpen()) {
        event.preventDefault();
        closeDrawer();
        return;
      }
      const key = event.key ? event.key.toLowerCase() : "";
      if (key === "o" && (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey
          && view() === "home") {
        event.preventDefault();
        openPlatform("home", false);
      }
    });

    // ----- home actions -----

    $("open-platform").addEventListener("click", () => openPlatform("home", false));
    $("offline-open").addEventListener("click", () => openPlatform("home", false));
    $("retry").addEventListener("click", () => monitor.retryNow());
    $("splash-stay").addEventListener("click", () => {
      autoPending = false;
      showHome(false);
    });
    $("auto-open").addEventListener("change", async (event) => {
      const enabled = event.target.checked;
      try {
        applyState(await invoke("set_auto_open", { enabled }));
      } catch (error) {
        return; // the switch keeps the position the user gave it
      }
      say(enabled
        ? "Vesk s’ouvrira automatiquement au prochain démarrage."
        : "Cet écran s’affichera au prochain démarrage.");
    });

    function buildTiles(pages) {
      const grid = $("tiles");
      grid.replaceChildren();
      for (const page of pages || []) {
        if (!Array.isArray(page) || page[0] === "home") continue;
        const [id, label] = page;
        const tile = element("button", "tile");
        tile.type = "button";
        tile.append(element("span", "tile-arrow", "›"), element("span", "tile-label", label));
        tile.addEventListener("click", () => openPlatform(id, false));
        grid.append(tile);
      }
      grid.hidden = !grid.children.length;
    }

    // ----- first run -----

    function selectChoice(choice) {
      const personal = choice === "personal";
      $("choice-personal").setAttribute("aria-pressed", String(personal));
      $("choice-org").setAttribute("aria-pressed", String(!personal));
      $("personal-panel").hidden = !personal;
      $("org-panel").hidden = personal;
    }

    function setUpPersonal(info) {
      openServer = info && info.open_server;
      if (!openServer) return;
      $("choices").hidden = false;
      $("personal-host").textContent = hostOf(openServer);
      selectChoice("personal");
    }

    $("choice-personal").addEventListener("click", () => selectChoice("personal"));
    $("choice-org").addEventListener("click", () => {
      selectChoice("org");
      $("first-server").focus();
    });

    function focusFirstRun() {
      const field = $("first-server");
      if (field.offsetParent !== null) field.focus();
      else $("choice-personal").focus();
    }

    $("first-form").addEventListener("submit", async (event) => {
      event.preventDefault();
      const saved = await testAndSave($("first-server").value, $("first-label").value, $("first-diag"),
        [$("first-save")]);
      if (!saved) return;
      say("Serveur vérifié et enregistré. Ouverture de Vesk…");
      // A failed opening has already shown home.
      if (await openPlatform("home", true)) showHome();
    });

    const PERSONAL_FAILED =
      "Le serveur des comptes personnels ne répond pas. Vérifiez votre connexion Internet et réessayez.";

    async function savePersonal(button) {
      const saved = await testAndSave(openServer, "Vesk — compte personnel", $("personal-diag"), [button]);
      if (!saved) say(PERSONAL_FAILED);
      return saved;
    }

    $("signup").addEventListener("click", async (event) => {
      if (!(await savePersonal(event.currentTarget))) return;
      try {
        await invoke("open_signup");
      } catch (error) {
        showHome();
        say(errorText(error));
        return;
      }
      showHome();
      say("Inscription ouverte : adresse, code reçu par e-mail, puis mot de passe.");
    });

    $("signin").addEventListener("click", async (event) => {
      if (!(await savePersonal(event.currentTarget))) return;
      // A failed opening has already shown home and said why.
      if (!(await openPlatform("home", true))) return;
      showHome();
      say("Connectez-vous avec votre adresse e-mail et votre mot de passe.");
    });

    // ----- functions called by the native side -----

    // The platform window may have opened since the state was read: read it again, so the
    // drawer does not offer to switch servers under an open platform.
    window.showServerSettings = async () => {
      if (!state) return;
      try {
        applyState(await invoke("desktop_state"));
      } catch (error) {
        // The drawer still opens on the state already known.
      }
      if (!isDrawerOpen()) openDrawer();
    };

    window.refreshDesktopState = async () => {
      if (!state) return;
      try {
        applyState(await invoke("desktop_state"));
      } catch (error) {
        say(errorText(error));
        return;
      }
      if (profiles().length) showHome();
      else setView("first");
    };

    // ----- start -----

    async function start() {
      renderNetwork();
      if (!bridge || typeof bridge.invoke !== "function") {
        setView("first");
        say("Ouvrez cet écran dans Vesk.");
        document.querySelectorAll("button, input").forEach((node) => { node.disabled = true; });
        return;
      }
      invoke("module_info").then((info) => buildTiles(info && info.pages), () => {});
      invoke("module_info").then(setUpPersonal, () => {});
      try {
        applyState(await invoke("desktop_state"));
        if (!profiles().length) {
          setView("first");
          setTimeout(focusFirstRun, 50);
          return;
        }
        let tried = false;
        try {
          tried = sessionStorage.getItem(AUTO_KEY) === "1";
          sessionStorage.setItem(AUTO_KEY, "1");
        } catch (error) {
          // storage refused: behave as a first start
        }
        if (state.auto_open && !state.platform_open && !tried) {
          showSplash();
          autoPending = true;
          const ok = await monitor.check();
          if (ok !== false) return;
          setView("home");
          renderHome();
          const profile = activeProfile();
          if (autoPending && profile && profile.last_opened) {
            autoPending = false;
            if (await openPlatform("home", true)) {
              say("Serveur injoignable : Vesk affiche la dernière copie de vos discussions. Vos messages partiront à son retour.");
            }
          }
          return;
        }
        showHome();
      } catch (error) {
        setView("first");
        say(errorText(error));
      }
    }

    start();
  })();
}

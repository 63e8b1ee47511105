"use strict";

// The page's controller: the views send every command to the program through here, and what it
// answers changes the state here (start-up, the connection check of the active server, opening the
// platform, saving, testing, choosing and removing servers, the automatic opening, moving between
// views).
const Actions = (() => {
  const { hostOf, probeSucceeded, errorText } = VeskPage;
  const invoke = Bridge.invoke;
  let monitor = null;
  let disarmTimer = null;

  // Built once the program has handed over its delays.
  function startMonitor() {
    monitor = VeskPage.createConnectionMonitor({
      run: () => invoke("check_active"),
      isOnline: () => navigator.onLine,
      timers: window,
      delays: Page.state.delays,
      checkingDetail: () => hostOf(Page.state.desktop ? Page.state.desktop.active : ""),
      onStatus: (state, title, detail) => Page.update((s) => {
        s.status = { state, title, detail: detail || "" };
      }),
      onCountdown: (seconds) => Page.update((s) => {
        s.countdown = seconds;
      }),
      onSuccess: async () => {
        try {
          Page.setDesktop(await invoke("desktop_state"));
        } catch (error) {
          Page.say(errorText(error));
        }
        if (Page.state.autoPending) {
          Page.update((s) => {
            s.autoPending = false;
          });
          await openPlatform("home", true);
        }
      },
    });
    return monitor;
  }

  // Start-up: the program's module info, delays and state, asked together. The info and the
  // delays have defaults; without the state the page cannot go on, so its refusal rejects.
  async function load() {
    const info = invoke("module_info").catch(() => null);
    const delays = invoke("page_delays").catch(() => null);
    const [infoValue, delaysValue, desktop] = await Promise.all([info, delays, invoke("desktop_state")]);
    Page.update((s) => {
      s.info = infoValue;
      if (infoValue && infoValue.open_server) s.choice = "personal";
      if (delaysValue) s.delays = Object.assign({}, VeskPage.DEFAULT_DELAYS, delaysValue);
    });
    // After the delays: the monitor keeps the ones it is built with.
    startMonitor();
    Page.setDesktop(desktop);
    return desktop;
  }

  // A start-up that failed: the first-run view says why. The monitor exists all the same, for
  // the refreshes the program may ask later.
  function showStartError(error) {
    if (!monitor) startMonitor();
    Page.update((s) => {
      s.view = "first";
      s.message = errorText(error);
    });
  }

  // The platform window may have opened since the state was read: read it again before the
  // drawer opens, so it does not offer to switch servers under an open platform. A refusal
  // leaves the state already known.
  async function reloadDesktop() {
    try {
      Page.setDesktop(await invoke("desktop_state"));
    } catch (error) {
      // the drawer opens on the state already known
    }
  }

  function showView(view) {
    // Leaving home: a pending retry or check must not repaint a hidden panel.
    if (view !== "home" && monitor) monitor.stop();
    Page.update((s) => {
      s.view = view;
    });
  }

  // Home, with a fresh check of the active server; `known`: a result just obtained, used instead.
  function showHome(forceCheck = true, known = null) {
    showView("home");
    if (known) monitor.settle(known);
    else if (forceCheck || !monitor.running) monitor.check();
  }

  async function openPlatform(target, automatic) {
    try {
      await invoke("open_platform", { target });
      Page.say(automatic ? "Vesk ouvert automatiquement. Cette fenêtre reste disponible pour changer de serveur." : "");
      return true;
    } catch (error) {
      Page.say(errorText(error));
      if (Page.state.view === "home") Page.update();
      else showHome();
      return false;
    }
  }

  function setBusy(buttons, busy) {
    Page.update((s) => {
      for (const id of buttons) s.busy[id] = busy;
    });
  }

  function setDiagnostic(list, result) {
    Page.update((s) => {
      s.diagnostics[list] = result;
    });
  }

  // Tests and saves a server; resolves its diagnostic when it was saved, else null.
  async function testAndSave(address, label, list, buttons) {
    setBusy(buttons, true);
    setDiagnostic(list, null);
    let saved = null;
    try {
      const reply = await invoke("save_server", { address, label });
      setDiagnostic(list, reply.diagnostic);
      if (probeSucceeded(reply.diagnostic)) {
        saved = reply.diagnostic;
        Page.setDesktop(reply.state);
      }
    } catch (error) {
      setDiagnostic(list, { address_ok: false, web_ok: false, backend_ok: false, message: errorText(error) });
    } finally {
      setBusy(buttons, false);
    }
    return saved;
  }

  // Tests an address without saving it. A failed call leaves the list waiting.
  async function probe(address, list, buttons) {
    setBusy(buttons, true);
    setDiagnostic(list, null);
    try {
      setDiagnostic(list, await invoke("probe_server", { address }));
    } catch (error) {
      // left in the waiting state
    } finally {
      setBusy(buttons, false);
    }
  }

  // Home or the first-run view, whichever the servers now saved lead to.
  function showHomeOrFirst() {
    if (Page.profiles().length) showHome();
    else showView("first");
  }

  // The program's state read again; home or the first-run view after it.
  async function refresh() {
    try {
      Page.setDesktop(await invoke("desktop_state"));
    } catch (error) {
      Page.say(errorText(error));
      return;
    }
    showHomeOrFirst();
  }

  async function useServer(url) {
    // The open platform window belongs to the active server.
    if (Page.state.desktop && Page.state.desktop.platform_open) {
      Page.say("Fermez d’abord la fenêtre de la plateforme pour changer de serveur.");
      return;
    }
    try {
      Page.setDesktop(await invoke("select_server", { url }));
    } catch (error) {
      Page.say(errorText(error)); // the list stays as it was, as saved
      return;
    }
    showHome();
  }

  // A first call arms the removal, which gives up by itself after a while; a second call removes.
  async function removeServer(url) {
    clearTimeout(disarmTimer);
    if (Page.state.drawer.armed !== url) {
      Page.update((s) => {
        s.drawer.armed = url;
      });
      const wait = Page.state.delays.remove_disarm_ms;
      if (wait !== null) {
        disarmTimer = setTimeout(() => Page.update((s) => {
          if (s.drawer.armed === url) s.drawer.armed = null;
        }), wait);
      }
      return;
    }
    Page.update((s) => {
      s.drawer.armed = null;
    });
    try {
      Page.setDesktop(await invoke("remove_server", { url }));
    } catch (error) {
      Page.say(errorText(error));
      return;
    }
    showHomeOrFirst();
  }

  async function setAutoOpen(enabled) {
    // The switch shows the user's position while the program saves it.
    Page.update((s) => {
      s.autoOpen = enabled;
    });
    try {
      Page.setDesktop(await invoke("set_auto_open", { enabled }));
    } catch (error) {
      // Nothing was saved: the switch goes back to what the file says.
      Page.update((s) => {
        s.autoOpen = Boolean(s.desktop && s.desktop.auto_open);
      });
      Page.say(errorText(error));
      return;
    }
    Page.say(enabled
      ? "Vesk s’ouvrira automatiquement au prochain démarrage."
      : "Cet écran s’affichera au prochain démarrage.");
  }

  // The sign-up page, once the personal accounts' server is saved; home shows that save's test
  // whether the page opened or not.
  async function openSignup(diagnostic) {
    try {
      await invoke("open_signup");
    } catch (error) {
      showHome(true, diagnostic);
      Page.say(errorText(error));
      return false;
    }
    showHome(true, diagnostic);
    Page.say("Inscription ouverte : adresse, code reçu par e-mail, puis mot de passe.");
    return true;
  }

  return {
    load,
    showStartError,
    reloadDesktop,
    startMonitor,
    get monitor() {
      return monitor;
    },
    showView,
    showHome,
    openPlatform,
    setBusy,
    setDiagnostic,
    testAndSave,
    probe,
    refresh,
    useServer,
    removeServer,
    setAutoOpen,
    openSignup,
  };
})();

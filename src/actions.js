"use strict";

// What several views do: the connection check of the active server, opening the platform, a
// server's test-and-save, moving between views.
const Actions = (() => {
  const { hostOf, probeSucceeded, errorText } = VeskPage;
  const invoke = Bridge.invoke;
  let monitor = null;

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

  // The program's state read again; home or the first-run view after it.
  async function refresh() {
    try {
      Page.setDesktop(await invoke("desktop_state"));
    } catch (error) {
      Page.say(errorText(error));
      return;
    }
    if (Page.profiles().length) showHome();
    else showView("first");
  }

  return {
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
    refresh,
  };
})();

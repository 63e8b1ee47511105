"use strict";

// Start-up of the local page, and the functions the program calls in it.
(() => {
  const AUTO_KEY = "ombe-vesk-desktop-auto";
  const { errorText } = VeskPage;
  const invoke = Bridge.invoke;

  // The platform window may have opened since the state was read: read it again, so the
  // drawer does not offer to switch servers under an open platform.
  window.showServerSettings = async () => {
    if (!Page.state.desktop) return;
    try {
      Page.setDesktop(await invoke("desktop_state"));
    } catch (error) {
      // The drawer still opens on the state already known.
    }
    Servers.open();
  };

  window.refreshDesktopState = async () => {
    if (!Page.state.desktop) return;
    await Actions.refresh();
  };

  // Tried at most once in the life of the window's web view, reloads included.
  function firstAutomaticTry() {
    try {
      const tried = sessionStorage.getItem(AUTO_KEY) === "1";
      sessionStorage.setItem(AUTO_KEY, "1");
      return !tried;
    } catch (error) {
      return true; // storage refused: behave as a first start
    }
  }

  async function openAutomatically() {
    Page.update((s) => {
      s.autoPending = true;
    });
    Actions.showView("splash");
    const ok = await Actions.monitor.check();
    if (ok !== false) return;
    Actions.showView("home");
    const profile = Page.activeProfile();
    if (Page.state.autoPending && profile && profile.last_opened) {
      Page.update((s) => {
        s.autoPending = false;
      });
      if (await Actions.openPlatform("home", true)) {
        Page.say("Serveur injoignable : la plateforme est ouverte ; elle réessaie seule et revient dès le retour du serveur.");
      }
    }
  }

  async function start() {
    Page.update();
    if (!Bridge.available) {
      Page.update((s) => {
        s.view = "first";
        s.message = "Ouvrez cet écran dans Vesk.";
      });
      document.querySelectorAll("button, input").forEach((node) => { node.disabled = true; });
      return;
    }
    const info = invoke("module_info").catch(() => null);
    const delays = invoke("page_delays").catch(() => null);
    try {
      const [infoValue, delaysValue, desktop] = await Promise.all([info, delays, invoke("desktop_state")]);
      Page.update((s) => {
        s.info = infoValue;
        if (infoValue && infoValue.open_server) s.choice = "personal";
        if (delaysValue) s.delays = Object.assign({}, VeskPage.DEFAULT_DELAYS, delaysValue);
      });
      Actions.startMonitor();
      Page.setDesktop(desktop);
      if (!Page.profiles().length) {
        FirstRun.start();
        return;
      }
      const firstTry = firstAutomaticTry();
      if (desktop.auto_open && !desktop.platform_open && firstTry) await openAutomatically();
      else Actions.showHome();
    } catch (error) {
      if (!Actions.monitor) Actions.startMonitor();
      Page.update((s) => {
        s.view = "first";
        s.message = errorText(error);
      });
    }
  }

  start();
})();

"use strict";

// Start-up of the local page, and the functions the program calls in it.
(() => {
  const AUTO_KEY = "ombe-vesk-desktop-auto";
  // The program loads the page again after letting it go while hidden, with one of these
  // fragments: the servers drawer to open, or only the page back.
  const SERVERS_FRAGMENT = '#serveurs';
  const BACK_FRAGMENT = '#retour';

  window.showServerSettings = async () => {
    if (!Page.state.desktop) return;
    await Actions.reloadDesktop();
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
    try {
      const desktop = await Actions.load();
      if (!Page.profiles().length) {
        FirstRun.start();
        return;
      }
      const firstTry = firstAutomaticTry();
      const serversAsked = location.hash === SERVERS_FRAGMENT;
      // Brought back, the page is not the program's start: no automatic opening.
      const broughtBack = serversAsked || location.hash === BACK_FRAGMENT;
      if (broughtBack) history.replaceState(null, '', location.pathname + location.search);
      if (desktop.auto_open && !desktop.platform_open && firstTry && !broughtBack)
        await openAutomatically();
      else Actions.showHome();
      if (serversAsked) Servers.open();
    } catch (error) {
      Actions.showStartError(error);
    }
  }

  start();
})();

"use strict";

// The page's one state object and its render step. Views draw only from the state, so a redraw
// (a state refresh from the program, say) shows again whatever the user was in the middle of.
const Page = (() => {
  const state = {
    view: "loading", // "loading", "first", "splash" or "home"
    desktop: null, // the program's desktop_state
    info: null, // module_info: the page tiles and the public server
    delays: VeskPage.DEFAULT_DELAYS,
    online: navigator.onLine,
    message: "", // the message line's text; shown in the drawer while it is open
    messageCount: 0, // messages said so far: the same text said again shows for its full time again
    choice: "org", // first run: "personal" or "org"
    status: { state: "checking", title: "Vérification de la connexion…", detail: "" },
    countdown: null, // seconds before the next automatic check; null: none planned
    autoOpen: false, // the switch as shown: the saved value, or the user's position after a failed save
    diagnostics: {}, // list id → null while waiting, else a probe result; absent: hidden
    busy: {}, // button id → true while its command runs
    drawer: { open: false, armed: null }, // armed: address whose "remove" waits for a second click
    autoPending: false, // an automatic opening waits for the server to answer
  };
  const renderers = [];

  const profiles = () => (state.desktop && Array.isArray(state.desktop.servers) ? state.desktop.servers : []);
  const activeProfile = () => profiles().find((profile) => profile.url === state.desktop.active) || null;
  const nameOf = (profile) => (profile && profile.label) || VeskPage.hostOf(profile ? profile.url : "");

  return {
    state,
    profiles,
    activeProfile,
    nameOf,
    activeName() {
      const profile = activeProfile();
      return profile ? nameOf(profile) : VeskPage.hostOf(state.desktop ? state.desktop.active : "");
    },
    onRender(renderer) {
      renderers.push(renderer);
    },
    // Changes the state, then draws every view from it.
    update(change) {
      if (change) change(state);
      for (const render of renderers) render(state);
    },
    // A desktop state from the program: what every command about servers answers.
    setDesktop(desktop) {
      this.update((s) => {
        s.desktop = desktop;
        s.autoOpen = Boolean(desktop.auto_open);
        if (s.drawer.armed && !profiles().some((profile) => profile.url === s.drawer.armed)) s.drawer.armed = null;
      });
      if (desktop.settings_kept_aside) {
        this.say(
          "Les serveurs enregistrés n’ont pas pu être lus. L’ancien fichier est conservé sous « " +
            desktop.settings_kept_aside +
            " ».",
        );
      }
      if (desktop.settings_changed_copy) {
        this.say(
          "Un autre programme avait modifié les réglages ; sa version est conservée sous « " +
            desktop.settings_changed_copy +
            " ».",
        );
      }
    },
    say(text) {
      this.update((s) => {
        s.message = text || "";
        s.messageCount += 1;
      });
    },
  };
})();

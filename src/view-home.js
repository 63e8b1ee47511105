"use strict";

// Home: the active server, its connection status, the open button and the page tiles.
(() => {
  const { $, element, icon } = Frame;
  const { initialsOf, ageText } = VeskPage;
  let tilesFor = null;

  function renderTiles(pages) {
    if (pages === tilesFor) return;
    tilesFor = pages;
    const grid = $("tiles");
    grid.replaceChildren();
    for (const page of pages || []) {
      if (!Array.isArray(page) || page[0] === "home") continue;
      const [id, label] = page;
      const tile = element("button", "tile");
      tile.type = "button";
      const arrow = element("span", "tile-arrow");
      arrow.append(icon("chevron"));
      tile.append(arrow, element("span", "tile-label", label));
      tile.addEventListener("click", () => Actions.openPlatform(id, false));
      grid.append(tile);
    }
    grid.hidden = !grid.children.length;
  }

  Page.onRender((s) => {
    renderTiles(s.info && s.info.pages);
    $("splash-title").textContent = "Connexion à " + (s.desktop ? Page.activeName() : "votre serveur") + "…";
    $("status").dataset.state = s.status.state;
    $("status-title").textContent = s.status.title;
    $("status-detail").textContent = s.status.detail;
    $("retry").hidden = s.status.state === "ok";
    $("offline").hidden = s.status.state === "ok" || s.status.state === "checking";
    // The retry sentence only shows while a retry is planned.
    $("retry-line").hidden = s.countdown === null;
    $("countdown").textContent = s.countdown === null ? "" : "dans " + s.countdown + " s";
    $("auto-open").checked = s.autoOpen;
    if (!s.desktop) return;
    const profile = Page.activeProfile();
    const name = Page.activeName();
    $("home-avatar").textContent = initialsOf(name);
    $("home-name").textContent = name;
    $("home-meta").textContent =
      s.desktop.active + " · dernière connexion réussie : " + ageText(profile ? profile.last_ok : 0);
    $("open-label").textContent = s.desktop.platform_open ? "Revenir à la plateforme" : "Ouvrir la plateforme";
    const openedBefore = Boolean(profile && profile.last_opened);
    $("offline-open").hidden = !openedBefore;
    $("offline-first").hidden = openedBefore;
  });

  $("open-platform").addEventListener("click", () => Actions.openPlatform("home", false));
  $("offline-open").addEventListener("click", () => Actions.openPlatform("home", false));
  $("retry").addEventListener("click", () => Actions.monitor.retryNow());
  $("splash-stay").addEventListener("click", () => {
    Page.update((s) => {
      s.autoPending = false;
    });
    Actions.showHome(false);
  });
  $("auto-open").addEventListener("change", (event) => Actions.setAutoOpen(event.target.checked));

  document.addEventListener("keydown", (event) => {
    const key = event.key ? event.key.toLowerCase() : "";
    if (key === "o" && (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey
        && Page.state.view === "home") {
      event.preventDefault();
      Actions.openPlatform("home", false);
    }
  });
})();

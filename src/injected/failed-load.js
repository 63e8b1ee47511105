// The failed-load page: automatic checks on the 15/30/60 s schedule, by a request of the page's own
// origin, so that the page (and its count) stays until the server answers; then the page asked for
// comes back. The program appends the call with its configuration.
((config) => {
  const note = document.getElementById("retry-note");
  let delay = config.firstMs, due = null, tick = null;
  const load = () => location.replace(config.address);
  function plan() {
    if (delay === null) { note.textContent = ""; return; }
    let left = Math.ceil(delay / 1000);
    const show = () => { note.textContent = "Nouvel essai automatique dans " + left + " s."; };
    show();
    tick = setInterval(() => { left = Math.max(0, left - 1); show(); }, 1000);
    due = setTimeout(check, delay);
  }
  async function check() {
    clearInterval(tick);
    note.textContent = "Nouvel essai en cours…";
    try {
      const answer = await fetch(config.address, { cache: "no-store", credentials: "include" });
      if (answer.status < 500) return load();
    } catch (error) { /* still out of reach */ }
    delay = config.maxMs === null ? delay * 2 : Math.min(delay * 2, config.maxMs);
    plan();
  }
  document.getElementById("retry").addEventListener("click", () => {
    clearTimeout(due); clearInterval(tick); note.textContent = "Nouvel essai en cours…"; load();
  });
  document.getElementById("server-settings").addEventListener("click", () => { location.href = config.settings; });
  plan();
})

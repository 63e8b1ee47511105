"use strict";

// First run: the public server for personal accounts (when this build offers one) or the
// institution's own server.
const FirstRun = (() => {
  const { $ } = Frame;
  const { hostOf } = VeskPage;
  const PERSONAL_FAILED =
    "Le serveur des comptes personnels ne répond pas. Vérifiez votre connexion Internet et réessayez.";

  const openServer = () => (Page.state.info && Page.state.info.open_server) || null;

  Page.onRender((s) => {
    const offered = Boolean(openServer());
    $("choices").hidden = !offered;
    $("personal-host").textContent = offered ? hostOf(openServer()) : "";
    const personal = offered && s.choice === "personal";
    $("choice-personal").setAttribute("aria-pressed", String(personal));
    $("choice-org").setAttribute("aria-pressed", String(!personal));
    $("personal-panel").hidden = !personal;
    $("org-panel").hidden = personal;
  });

  const choose = (choice) => Page.update((s) => {
    s.choice = choice;
  });
  $("choice-personal").addEventListener("click", () => choose("personal"));
  $("choice-org").addEventListener("click", () => {
    choose("org");
    $("first-server").focus();
  });

  function focus() {
    const field = $("first-server");
    if (field.offsetParent !== null) field.focus();
    else $("choice-personal").focus();
  }

  $("first-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const diagnostic = await Actions.testAndSave($("first-server").value, $("first-label").value, "first-diag",
      ["first-save"]);
    if (!diagnostic) return;
    Page.say("Serveur vérifié et enregistré. Ouverture de Vesk…");
    // A failed opening has already shown home.
    if (await Actions.openPlatform("home", true)) Actions.showHome(true, diagnostic);
  });

  async function savePersonal(button) {
    const diagnostic = await Actions.testAndSave(openServer(), "Vesk — compte personnel", "personal-diag", [button]);
    if (!diagnostic) Page.say(PERSONAL_FAILED);
    return diagnostic;
  }

  $("signup").addEventListener("click", async () => {
    const diagnostic = await savePersonal("signup");
    if (diagnostic) await Actions.openSignup(diagnostic);
  });

  $("signin").addEventListener("click", async () => {
    const diagnostic = await savePersonal("signin");
    if (!diagnostic) return;
    // A failed opening has already shown home and said why.
    if (!(await Actions.openPlatform("home", true))) return;
    Actions.showHome(true, diagnostic);
    Page.say("Connectez-vous avec votre adresse e-mail et votre mot de passe.");
  });

  return {
    start() {
      Actions.showView("first");
      setTimeout(focus, 50);
    },
  };
})();

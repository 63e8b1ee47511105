"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

// The page's scripts without a DOM, in the order index.html loads them.
const SCRIPTS = ["helpers.js", "bridge.js", "state.js", "actions.js"].map((name) => {
  const file = path.join(__dirname, "..", "..", "src", name);
  return new vm.Script(fs.readFileSync(file, "utf8"), { filename: file });
});

const A = "https://ombe.siege.fr/";
const B = "https://ombe.annexe.fr/";
const UP = { address_ok: true, web_ok: true, backend_ok: true, message: "Connexion vérifiée en 120 ms." };
const REFUSED = "Réglages indisponibles.";

const desktopOf = (urls, extra) => ({
  active: urls[0] || "",
  servers: urls.map((url) => ({ url, label: "", last_ok: 0 })),
  auto_open: false,
  platform_open: false,
  ...extra,
});

// Values made inside the page's context have that context's prototypes: compared as plain data.
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
const answered = (value) => () => Promise.resolve(value);

function deferred() {
  const settle = {};
  settle.promise = new Promise((resolve, reject) => Object.assign(settle, { resolve, reject }));
  return settle;
}

// Timers that only run when the test advances them.
function fakeClock() {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  const add = (fn, ms, every) => {
    timers.set(nextId, { fn, at: now + ms, every });
    return nextId++;
  };
  return {
    setTimeout: (fn, ms) => add(fn, ms, 0),
    setInterval: (fn, ms) => add(fn, ms, ms),
    clearTimeout: (id) => timers.delete(id),
    clearInterval: (id) => timers.delete(id),
    advanceTo(time) {
      for (;;) {
        const due = [...timers].filter(([, timer]) => timer.at <= time).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        const [id, timer] = due;
        now = timer.at;
        if (timer.every) timer.at += timer.every;
        else timers.delete(id);
        timer.fn();
      }
      now = time;
    },
  };
}

// The controller over a fake program: `answers` maps a command to a function of its arguments
// (a rejection is the program's refusal). The active server's check never ends unless answered.
// `started: false` leaves the page as the program opens it, before its start-up.
function setUp({ desktop = desktopOf([A, B]), answers = {}, delays, started = true } = {}) {
  const clock = fakeClock();
  const calls = [];
  const program = {
    check_active: () => new Promise(() => {}),
    module_info: () => Promise.resolve(null),
    page_delays: () => Promise.resolve(null),
    desktop_state: () => Promise.resolve(started ? Page.state.desktop : desktop),
    ...answers,
  };
  const native = {
    invoke(name, args) {
      calls.push([name, plain(args)]);
      return program[name](args);
    },
  };
  const context = vm.createContext({ navigator: { onLine: true }, URL, VeskBridge: native, ...clock });
  context.window = context;
  for (const script of SCRIPTS) script.runInContext(context);
  const { Page, Actions } = vm.runInContext("({ Page, Actions })", context);
  if (delays) Page.state.delays = { ...Page.state.delays, ...delays };
  if (started) {
    Actions.startMonitor();
    Page.setDesktop(desktop);
    Actions.showView("home");
  }
  const state = () => plain(Page.state);
  const commands = () => calls.map(([name]) => name);
  return { Page, Actions, clock, calls, state, commands };
}

describe("start-up", () => {
  const DEFAULTS = { retry_first_ms: 15000, retry_max_ms: 60000, remove_disarm_ms: 3000 };
  const PUBLIC = "https://ombe.public.fr";
  const INFO = { name: "Ombe", pages: [["agenda", "Agenda"]], open_server: null };
  const cases = [
    ["the program's info and delays", answered({ ...INFO, open_server: PUBLIC }), answered({ retry_first_ms: 5000 }),
      { ...INFO, open_server: PUBLIC }, "personal", { ...DEFAULTS, retry_first_ms: 5000 }],
    ["no public server: the organisation's choice", answered(INFO), answered(DEFAULTS), INFO, "org", DEFAULTS],
    ["info and delays refused: the defaults", () => Promise.reject(REFUSED), () => Promise.reject(REFUSED),
      null, "org", DEFAULTS],
  ];
  for (const [name, module_info, page_delays, info, choice, delays] of cases) {
    it(`asks the program together and keeps what it answers (${name})`, async () => {
      const desktop = desktopOf([A], { auto_open: true });
      const { Actions, state, commands } = setUp({ started: false, desktop, answers: { module_info, page_delays } });
      assert.deepEqual(plain(await Actions.load()), desktop);
      assert.deepEqual(commands(), ["module_info", "page_delays", "desktop_state"]);
      assert.deepEqual(state().info, info);
      assert.equal(state().choice, choice);
      assert.deepEqual(state().delays, delays);
      assert.equal(Actions.monitor.delay * 1000, delays.retry_first_ms, "the monitor was built before the delays came");
      assert.deepEqual(state().desktop, desktop);
      assert.equal(state().autoOpen, true);
    });
  }

  it("rejects without the program's state, and the first-run view says why", async () => {
    const { Actions, state } = setUp({ started: false, answers: { desktop_state: () => Promise.reject(REFUSED) } });
    await assert.rejects(Actions.load(), (error) => error === REFUSED);
    assert.equal(state().desktop, null);
    Actions.showStartError(REFUSED);
    assert.equal(state().view, "first");
    assert.equal(state().message, REFUSED);
    assert.ok(Actions.monitor, "later refreshes need a monitor");
  });

  it("keeps the monitor built on the program's delays when a later step fails", async () => {
    const { Actions, state } = setUp({ started: false, answers: { page_delays: answered({ retry_first_ms: 5000 }) } });
    await Actions.load();
    const monitor = Actions.monitor;
    Actions.showStartError(new Error("Vue indisponible."));
    assert.equal(Actions.monitor, monitor);
    assert.equal(Actions.monitor.delay, 5);
    assert.equal(state().message, "Vue indisponible.");
  });
});

describe("reading the state again before the servers drawer opens", () => {
  it("takes the program's fresh state", async () => {
    const fresh = desktopOf([A, B], { platform_open: true });
    const { Actions, state, commands } = setUp({ answers: { desktop_state: answered(fresh) } });
    await Actions.reloadDesktop();
    assert.deepEqual(commands(), ["desktop_state"]);
    assert.deepEqual(state().desktop, fresh);
    assert.equal(state().view, "home", "the view stays");
  });

  it("keeps the state already known, silently, when the program refuses", async () => {
    const { Actions, state } = setUp({ answers: { desktop_state: () => Promise.reject(REFUSED) } });
    const before = state();
    await Actions.reloadDesktop();
    assert.deepEqual(state(), before);
  });
});

describe("choosing a saved server", () => {
  it("makes it active, then checks it from home", async () => {
    const { Actions, calls, state } = setUp({
      answers: { select_server: ({ url }) => Promise.resolve(desktopOf([url, A])) },
    });
    await Actions.useServer(B);
    assert.deepEqual(calls, [["select_server", { url: B }], ["check_active", {}]]);
    assert.equal(state().desktop.active, B);
    assert.equal(state().view, "home");
    assert.equal(state().status.state, "checking");
  });

  it("is refused without asking the program while the platform window is open", async () => {
    const { Actions, calls, state } = setUp({ desktop: desktopOf([A, B], { platform_open: true }) });
    await Actions.useServer(B);
    assert.deepEqual(calls, []);
    assert.equal(state().message, "Fermez d’abord la fenêtre de la plateforme pour changer de serveur.");
    assert.equal(state().desktop.active, A);
  });

  it("keeps the list as saved when the program refuses", async () => {
    const { Actions, state, commands } = setUp({ answers: { select_server: () => Promise.reject(REFUSED) } });
    const before = state().desktop;
    await Actions.useServer(B);
    assert.deepEqual(commands(), ["select_server"], "no check after a refusal");
    assert.equal(state().message, REFUSED);
    assert.deepEqual(state().desktop, before);
  });
});

describe("removing a saved server", () => {
  const endings = [
    ["one server left: home, checked again", [A], "home", ["remove_server", "check_active"]],
    ["the last one gone: the first-run view", [], "first", ["remove_server"]],
  ];
  for (const [name, left, view, sent] of endings) {
    it(`arms on the first call and removes on the second (${name})`, async () => {
      const { Actions, calls, state, commands } = setUp({
        answers: { remove_server: () => Promise.resolve(desktopOf(left)) },
      });
      await Actions.removeServer(B);
      assert.deepEqual(calls, []);
      assert.equal(state().drawer.armed, B);
      await Actions.removeServer(B);
      assert.deepEqual(calls[0], ["remove_server", { url: B }]);
      assert.deepEqual(commands(), sent);
      assert.equal(state().drawer.armed, null);
      assert.deepEqual(state().desktop.servers.map((profile) => profile.url), left);
      assert.equal(state().view, view);
    });
  }

  it("says the program's refusal and keeps the server, disarmed", async () => {
    const { Actions, state } = setUp({ answers: { remove_server: () => Promise.reject(REFUSED) } });
    await Actions.removeServer(B);
    await Actions.removeServer(B);
    assert.equal(state().message, REFUSED);
    assert.equal(state().drawer.armed, null);
    assert.equal(state().desktop.servers.length, 2);
  });

  it("disarms by itself after the program's delay, counted from the last arming", async () => {
    const { Actions, clock, state } = setUp({ delays: { remove_disarm_ms: 3000 } });
    await Actions.removeServer(A);
    clock.advanceTo(2000);
    await Actions.removeServer(B); // moves the arming to B
    clock.advanceTo(2500);
    await Actions.removeServer(A); // A again: the wait of its first arming no longer counts
    clock.advanceTo(5000);
    assert.equal(state().drawer.armed, A);
    clock.advanceTo(5500);
    assert.equal(state().drawer.armed, null);
  });

  it("stays armed when the program's delay is never", async () => {
    const { Actions, clock, state } = setUp({ delays: { remove_disarm_ms: null } });
    await Actions.removeServer(B);
    clock.advanceTo(3_600_000);
    assert.equal(state().drawer.armed, B);
  });
});

describe("testing an address without saving it", () => {
  it("holds its button and shows the list waiting until the answer", async () => {
    const answer = deferred();
    const { Actions, calls, state } = setUp({ answers: { probe_server: () => answer.promise } });
    const done = Actions.probe("ombe.annexe.fr", "server-diag", ["server-test"]);
    assert.deepEqual(calls, [["probe_server", { address: "ombe.annexe.fr" }]]);
    assert.equal(state().busy["server-test"], true);
    assert.equal(state().diagnostics["server-diag"], null);
    answer.resolve(UP);
    await done;
    assert.equal(state().busy["server-test"], false);
    assert.deepEqual(state().diagnostics["server-diag"], UP);
    assert.equal(state().desktop.servers.length, 2, "nothing saved");
  });

  it("frees its button and leaves the list waiting when the test itself fails", async () => {
    const { Actions, state } = setUp({ answers: { probe_server: () => Promise.reject(REFUSED) } });
    await Actions.probe("ombe.annexe.fr", "server-diag", ["server-test"]);
    assert.equal(state().busy["server-test"], false);
    assert.equal(state().diagnostics["server-diag"], null);
  });
});

describe("the automatic opening switch", () => {
  const positions = [
    [true, "Vesk s’ouvrira automatiquement au prochain démarrage."],
    [false, "Cet écran s’affichera au prochain démarrage."],
  ];
  for (const [enabled, said] of positions) {
    it(`shows ${enabled ? "on" : "off"} at once, then the saved state and what it means`, async () => {
      const answer = deferred();
      const { Actions, calls, state } = setUp({
        desktop: desktopOf([A], { auto_open: !enabled }),
        answers: { set_auto_open: () => answer.promise },
      });
      const done = Actions.setAutoOpen(enabled);
      assert.deepEqual(calls, [["set_auto_open", { enabled }]]);
      assert.equal(state().autoOpen, enabled);
      answer.resolve(desktopOf([A], { auto_open: enabled }));
      await done;
      assert.equal(state().desktop.auto_open, enabled);
      assert.equal(state().autoOpen, enabled);
      assert.equal(state().message, said);
    });
  }

  it("goes back to the saved position when the program refuses", async () => {
    const { Actions, state } = setUp({
      desktop: desktopOf([A], { auto_open: true }),
      answers: { set_auto_open: () => Promise.reject(REFUSED) },
    });
    await Actions.setAutoOpen(false);
    assert.equal(state().autoOpen, true);
    assert.equal(state().message, REFUSED);
  });
});

describe("the sign-up page after the personal server's save", () => {
  const outcomes = [
    ["opens", () => Promise.resolve(null), true,
      "Inscription ouverte : adresse, code reçu par e-mail, puis mot de passe."],
    ["is refused", () => Promise.reject(REFUSED), false, REFUSED],
  ];
  for (const [name, answer, opened, said] of outcomes) {
    it(`shows home with the save's own test when the page ${name}`, async () => {
      const { Actions, calls, state, commands } = setUp({ answers: { open_signup: answer } });
      Actions.showView("first");
      assert.equal(await Actions.openSignup(UP), opened);
      assert.deepEqual(calls[0], ["open_signup", {}]);
      assert.ok(!commands().includes("check_active"), "the server was asked again");
      assert.equal(state().view, "home");
      assert.equal(state().status.state, "ok");
      assert.equal(state().message, said);
    });
  }
});

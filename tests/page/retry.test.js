"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const { createRetrySchedule, createConnectionMonitor } = require("../../src/helpers.js");

// A clock whose timers only run when the test advances it.
function fakeClock() {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  const add = (fn, ms, every) => {
    const id = nextId++;
    timers.set(id, { fn, at: now + ms, every });
    return id;
  };
  return {
    get now() {
      return now;
    },
    get pending() {
      return timers.size;
    },
    setTimeout: (fn, ms) => add(fn, ms, 0),
    setInterval: (fn, ms) => add(fn, ms, ms),
    clearTimeout: (id) => timers.delete(id),
    clearInterval: (id) => timers.delete(id),
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let due = null;
        for (const [id, timer] of timers) {
          if (timer.at <= end && (!due || timer.at < due.timer.at)) due = { id, timer };
        }
        if (!due) break;
        now = due.timer.at;
        if (due.timer.every) due.timer.at += due.timer.every;
        else timers.delete(due.id);
        due.timer.fn();
      }
      now = end;
    },
  };
}

const flush = () => new Promise((resolve) => setImmediate(resolve));

const DOWN = { address_ok: true, web_ok: false, backend_ok: false, message: "Serveur injoignable. Vérifiez l’adresse et votre connexion Internet." };
const UP = { address_ok: true, web_ok: true, backend_ok: true, message: "Connexion vérifiée en 120 ms." };

// A monitor over a fake server whose answer the test switches.
function setUp(delays) {
  const clock = fakeClock();
  const server = { answer: DOWN, calls: [] };
  const seen = { statuses: [], countdown: [], successes: 0 };
  const monitor = createConnectionMonitor({
    run: () => {
      server.calls.push(clock.now / 1000);
      return typeof server.answer === "function" ? server.answer() : Promise.resolve(server.answer);
    },
    timers: clock,
    checkingDetail: () => "ombe.example.fr",
    onStatus: (state, title, detail) => seen.statuses.push({ state, title, detail }),
    onCountdown: (seconds) => seen.countdown.push(seconds),
    onSuccess: () => {
      seen.successes++;
    },
    delays,
  });
  const advance = async (seconds) => {
    for (let i = 0; i < seconds; i++) {
      clock.advance(1000);
      await flush();
    }
  };
  return { clock, server, seen, monitor, advance };
}

const gaps = (times) => times.slice(1).map((time, index) => time - times[index]);
const lastStatus = (seen) => seen.statuses[seen.statuses.length - 1];

describe("retry schedule", () => {
  it("waits 15, 30, 60, then 60 s between checks while the server stays down", async () => {
    const { server, monitor, advance } = setUp();
    assert.equal(await monitor.check(), false);
    await advance(15 + 30 + 60 + 60);
    assert.deepEqual(gaps(server.calls), [15, 30, 60, 60]);
  });

  it("counts down by one every second from the current delay", async () => {
    const { seen, monitor, advance } = setUp();
    await monitor.check();
    await advance(15);
    const shown = seen.countdown.filter((seconds) => seconds !== null && seconds > 0);
    assert.deepEqual(shown, [15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 30]);
  });

  it("reports the checking, failed and successful states with their texts", async () => {
    const { server, seen, monitor } = setUp();
    server.answer = { ...UP, backend_ok: false, message: "Backend indisponible." };
    await monitor.check();
    assert.deepEqual(seen.statuses, [
      { state: "checking", title: "Vérification de la connexion…", detail: "ombe.example.fr" },
      { state: "degraded", title: "Service de données indisponible", detail: "Backend indisponible." },
    ]);
    server.answer = UP;
    assert.equal(await monitor.check(), true);
    assert.deepEqual(lastStatus(seen), { state: "ok", title: "Serveur disponible", detail: UP.message });
    assert.equal(seen.successes, 1);
  });

  it("plans nothing when the check command itself fails", async () => {
    const { clock, server, seen, monitor } = setUp();
    server.answer = () => Promise.reject("Aucun serveur n’est encore configuré.");
    assert.equal(await monitor.check(), false);
    assert.deepEqual(lastStatus(seen), {
      state: "down", title: "Vérification impossible", detail: "Aucun serveur n’est encore configuré.",
    });
    assert.equal(clock.pending, 0);
  });

  it("goes back to 15 s after a successful check", async () => {
    const { server, monitor, advance } = setUp();
    await monitor.check();
    await advance(15 + 30); // two failures: the next wait would be 60 s
    server.answer = UP;
    await advance(60);
    assert.equal(monitor.delay, 15);
    server.answer = DOWN;
    const before = server.calls.length;
    await monitor.check();
    await advance(15);
    assert.deepEqual(gaps(server.calls.slice(before)), [15]);
  });

  const restarts = [
    ["Réessayer", (monitor) => monitor.retryNow()],
    ["the network comes back", (monitor) => monitor.networkBack()],
  ];
  for (const [name, restart] of restarts) {
    it(`goes back to 15 s and checks at once when ${name}`, async () => {
      const { server, seen, monitor, advance } = setUp();
      await monitor.check();
      await advance(15 + 30 + 20); // a 60 s wait is running
      const before = server.calls.length;
      await restart(monitor);
      assert.equal(server.calls.length, before + 1, "checked at once");
      assert.equal(seen.countdown[seen.countdown.length - 1], 15);
      await advance(40); // the old 60 s wait would have ended now
      assert.deepEqual(gaps(server.calls.slice(before)), [15]);
    });
  }

  const endings = [
    ["an answer", (settle) => settle.resolve(DOWN)],
    ["an error", (settle) => settle.reject("Réglages indisponibles.")],
  ];
  for (const [name, end] of endings) {
    it(`drops ${name} of a check overtaken by stop()`, async () => {
      const { clock, server, seen, monitor } = setUp();
      const settle = {};
      server.answer = () => new Promise((resolve, reject) => Object.assign(settle, { resolve, reject }));
      const pending = monitor.check();
      monitor.stop();
      end(settle);
      assert.equal(await pending, null);
      assert.equal(lastStatus(seen).state, "checking");
      assert.equal(clock.pending, 0);
      assert.equal(seen.countdown[seen.countdown.length - 1], null, "count-down hidden");
    });
  }
});

describe("retry timers alone", () => {
  it("fires once after the delay, then doubles it up to 60 s", () => {
    const clock = fakeClock();
    const schedule = createRetrySchedule(clock);
    const delays = [];
    let fired = 0;
    for (let i = 0; i < 4; i++) {
      delays.push(schedule.delay);
      schedule.plan(() => {}, () => fired++);
      clock.advance(60_000);
    }
    assert.deepEqual(delays, [15, 30, 60, 60]);
    assert.equal(fired, 4);
    schedule.reset();
    assert.equal(schedule.delay, 15);
  });

  it("cancel() stops both the count-down and the due timer", () => {
    const clock = fakeClock();
    const schedule = createRetrySchedule(clock);
    let fired = false;
    schedule.plan(() => {}, () => { fired = true; });
    schedule.cancel();
    clock.advance(120_000);
    assert.equal(fired, false);
    assert.equal(clock.pending, 0);
    assert.equal(schedule.delay, 15, "a cancelled wait does not grow the delay");
  });
});

describe("delays handed over by the program", () => {
  it("waits the given milliseconds, doubling up to the given longest wait", async () => {
    const { server, monitor, advance } = setUp({ retry_first_ms: 2000, retry_max_ms: 5000, remove_disarm_ms: 0 });
    await monitor.check();
    await advance(20);
    assert.deepEqual(gaps(server.calls).slice(0, 4), [2, 4, 5, 5]);
  });

  it("plans no retry when the first wait is never", async () => {
    const { clock, server, seen, monitor, advance } = setUp({ retry_first_ms: null, retry_max_ms: null });
    await monitor.check();
    await advance(120);
    assert.equal(server.calls.length, 1);
    assert.equal(clock.pending, 0);
    assert.deepEqual(seen.countdown, [null]);
  });
});

describe("a result obtained elsewhere", () => {
  it("is shown like a check's without asking the server", async () => {
    const { server, seen, monitor, advance } = setUp();
    assert.equal(await monitor.settle(UP), true);
    assert.equal(server.calls.length, 0);
    assert.equal(seen.successes, 1);
    assert.equal(lastStatus(seen).state, "ok");
    // A failed one plans the usual retry.
    assert.equal(await monitor.settle(DOWN), false);
    await advance(15);
    assert.equal(server.calls.length, 1);
  });
});

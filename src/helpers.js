"use strict";

// Pure helpers of the local page: no DOM, so node's tests can load this file with require().
const VeskPage = (() => {
  // The program's own values; the program may hand the page others (page_delays).
  const DEFAULT_DELAYS = Object.freeze({ retry_first_ms: 15000, retry_max_ms: 60000, remove_disarm_ms: 3000 });
  const DATE_FORMAT = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", year: "numeric" });

  function hostOf(address) {
    const text = address == null ? "" : String(address);
    try {
      return new URL(text).host;
    } catch (error) {
      return text;
    }
  }

  function initialsOf(label) {
    const words = String(label == null ? "" : label)
      .normalize("NFC")
      .replace(/[^\p{L}\p{Nd}\s]/gu, " ")
      .trim()
      .split(/\s+/)
      .filter(Boolean);
    // Array.from keeps a letter outside the BMP whole.
    const initials = words.slice(0, 2).map((word) => Array.from(word)[0]).join("").toUpperCase();
    return initials || "O";
  }

  // time: seconds since 1970 (0 or absent: never); now: seconds too, injectable for tests.
  function ageText(time, now = Date.now() / 1000) {
    if (!time) return "jamais vérifié";
    const seconds = Math.max(0, now - time);
    if (seconds < 60) return "à l’instant";
    if (seconds < 3600) return "il y a " + Math.round(seconds / 60) + " min";
    if (seconds < 86400) return "il y a " + Math.round(seconds / 3600) + " h";
    return DATE_FORMAT.format(new Date(time * 1000));
  }

  function shortcutHint(os) {
    return os === "macOS" ? "⌘O" : "Ctrl+O";
  }

  function probeSucceeded(result) {
    return Boolean(result && result.address_ok && result.web_ok && result.backend_ok);
  }

  // One state per diagnostic line; a line after one that did not pass is "skip".
  function diagnosticStates(result) {
    if (!result) return ["waiting", "waiting", "waiting"];
    const flags = [result.address_ok, result.web_ok, result.backend_ok];
    let blocked = false;
    return flags.map((flag) => {
      if (blocked) return "skip";
      if (flag) return "ok";
      blocked = true;
      return "failed";
    });
  }

  function statusOf(result, online) {
    if (result && result.web_ok && result.backend_ok) return { state: "ok", title: "Serveur disponible" };
    if (result && result.web_ok) return { state: "degraded", title: "Service de données indisponible" };
    return { state: "down", title: online ? "Serveur injoignable" : "Ce PC est hors connexion" };
  }

  // Retry timers with the waits 15, 30, 60, 60 … s; timers are injected so a fake clock can drive them.
  // firstMs null: no automatic retry at all.
  function createRetrySchedule(timers = globalThis, { firstMs = DEFAULT_DELAYS.retry_first_ms,
    maxMs = DEFAULT_DELAYS.retry_max_ms } = {}) {
    let delay = firstMs;
    let dueTimer = null;
    let tickTimer = null;

    function cancel() {
      if (dueTimer !== null) timers.clearTimeout(dueTimer);
      if (tickTimer !== null) timers.clearInterval(tickTimer);
      dueTimer = null;
      tickTimer = null;
    }

    return {
      // Seconds, as shown to the user.
      get delay() {
        return delay === null ? null : delay / 1000;
      },
      get planned() {
        return dueTimer !== null;
      },
      reset() {
        delay = firstMs;
      },
      cancel,
      // onTick(seconds left) at once and every second; onDue() after `delay`, then the delay grows.
      plan(onTick, onDue) {
        cancel();
        if (delay === null) return;
        const wait = delay;
        let left = Math.ceil(wait / 1000);
        onTick(left);
        tickTimer = timers.setInterval(() => {
          left = Math.max(0, left - 1);
          onTick(left);
        }, 1000);
        dueTimer = timers.setTimeout(() => {
          cancel();
          onDue();
          delay = maxMs === null ? delay * 2 : Math.min(maxMs, delay * 2);
        }, wait);
      },
    };
  }

  function errorText(error) {
    if (typeof error === "string") return error;
    return (error && error.message) || String(error);
  }

  // Connection check of the active server with its automatic retries; the page only renders.
  function createConnectionMonitor({
    run,
    isOnline = () => true,
    timers = globalThis,
    checkingDetail = () => "",
    onStatus = () => {},
    onCountdown = () => {},
    onSuccess = () => {},
    delays = DEFAULT_DELAYS,
  }) {
    const schedule = createRetrySchedule(timers,
      { firstMs: delays.retry_first_ms, maxMs: delays.retry_max_ms });
    let seq = 0;
    let running = false;

    // Resolves true on success, false on failure, null when a newer check or stop() took over.
    async function check() {
      const mine = ++seq;
      running = true;
      schedule.cancel();
      onCountdown(null);
      onStatus("checking", "Vérification de la connexion…", checkingDetail());
      let result;
      try {
        result = await run();
      } catch (error) {
        if (mine !== seq) return null;
        running = false;
        // The call itself failed: nothing to retry against.
        onStatus("down", "Vérification impossible", errorText(error));
        return false;
      }
      if (mine !== seq) return null;
      return conclude(result);
    }

    async function conclude(result) {
      running = false;
      const status = statusOf(result, isOnline());
      onStatus(status.state, status.title, (result && result.message) || "");
      if (status.state !== "ok") {
        schedule.plan(onCountdown, () => {
          check();
        });
        return false;
      }
      schedule.reset();
      await onSuccess(result);
      return true;
    }

    // A probe made elsewhere (a save's own test) stands for a check: the server is not asked twice.
    function settle(result) {
      seq++;
      schedule.cancel();
      onCountdown(null);
      return conclude(result);
    }

    function restart() {
      schedule.reset();
      return check();
    }

    return {
      check,
      settle,
      retryNow: restart,
      networkBack: restart,
      stop() {
        seq++;
        running = false;
        schedule.cancel();
        onCountdown(null);
      },
      get running() {
        return running;
      },
      get delay() {
        return schedule.delay;
      },
    };
  }

  return {
    DEFAULT_DELAYS,
    errorText,
    createConnectionMonitor,
    hostOf,
    initialsOf,
    ageText,
    shortcutHint,
    probeSucceeded,
    diagnosticStates,
    statusOf,
    createRetrySchedule,
  };
})();

if (typeof module !== "undefined" && module.exports) module.exports = VeskPage;

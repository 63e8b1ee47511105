"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const page = require("../../src/helpers.js");

describe("initials of a label", () => {
  const cases = [
    ["Université d’Exemple — production", "UD"],
    ["Ministère de la culture", "MD"],
    ["siège", "S"],
    ["école normale", "ÉN"],
    ["E\u0301cole normale", "ÉN"], // decomposed accent stays with its letter
    ["ombe.univ-exemple.fr", "OU"],
    ["  Site   2  ", "S2"],
    ["…—!?·", "O"],
    ["", "O"],
    [undefined, "O"],
  ];
  for (const [label, expected] of cases) {
    it(`${JSON.stringify(label)} → ${expected}`, () => assert.equal(page.initialsOf(label), expected));
  }
});

describe("age of a time", () => {
  const now = 1_800_000_000;
  const minute = 60;
  const hour = 3600;
  const cases = [
    ["never (0)", 0, "jamais vérifié"],
    ["never (absent)", undefined, "jamais vérifié"],
    ["30 s ago", now - 30, "à l’instant"],
    ["59 s ago", now - 59, "à l’instant"],
    ["in the future", now + 500, "à l’instant"],
    ["1 min ago", now - minute, "il y a 1 min"],
    ["90 s ago, half rounds up", now - 90, "il y a 2 min"],
    ["59 min 29 s ago", now - 59 * minute - 29, "il y a 59 min"],
    ["59.5 min ago, still minutes", now - 59.5 * minute, "il y a 60 min"],
    ["1 h ago", now - hour, "il y a 1 h"],
    ["90 min ago", now - 90 * minute, "il y a 2 h"],
    ["23.5 h ago", now - 23.5 * hour, "il y a 24 h"],
  ];
  for (const [name, time, expected] of cases) {
    it(name, () => assert.equal(page.ageText(time, now), expected));
  }

  it("a day or more gives the French date", () => {
    const time = Date.UTC(2026, 11, 12, 12) / 1000;
    assert.equal(page.ageText(time, time + 86400), "12 déc. 2026");
    assert.equal(page.ageText(time, time + 400 * 86400), "12 déc. 2026");
  });

  it("uses the current time by default", () => {
    assert.equal(page.ageText(Math.floor(Date.now() / 1000) - 5), "à l’instant");
  });
});

describe("host of an address", () => {
  const cases = [
    ["https://ombe.example.fr/", "ombe.example.fr"],
    ["https://ombe.example.fr:8443/", "ombe.example.fr:8443"],
    ["https://ombe.example.fr:443/", "ombe.example.fr"],
    ["ombe.example.fr", "ombe.example.fr"],
    ["pas une adresse", "pas une adresse"],
    ["", ""],
    [undefined, ""],
  ];
  for (const [address, expected] of cases) {
    it(`${JSON.stringify(address)} → ${JSON.stringify(expected)}`, () => assert.equal(page.hostOf(address), expected));
  }
});

describe("shortcut hint", () => {
  for (const [os, expected] of [["macOS", "⌘O"], ["Linux", "Ctrl+O"], ["Windows", "Ctrl+O"], ["macos", "Ctrl+O"], [undefined, "Ctrl+O"]]) {
    it(`${os} → ${expected}`, () => assert.equal(page.shortcutHint(os), expected));
  }
});

describe("diagnostic lines", () => {
  const probe = (address_ok, web_ok, backend_ok) => ({ address_ok, web_ok, backend_ok, message: "" });
  const cases = [
    ["before any answer", null, ["waiting", "waiting", "waiting"]],
    ["all stages pass", probe(true, true, true), ["ok", "ok", "ok"]],
    ["bad address skips the rest", probe(false, false, false), ["failed", "skip", "skip"]],
    ["web down skips the backend", probe(true, false, false), ["ok", "failed", "skip"]],
    ["backend down", probe(true, true, false), ["ok", "ok", "failed"]],
  ];
  for (const [name, result, expected] of cases) {
    it(name, () => assert.deepEqual(page.diagnosticStates(result), expected));
  }

  it("a save succeeds only when all three stages pass", () => {
    assert.equal(page.probeSucceeded(probe(true, true, true)), true);
    assert.equal(page.probeSucceeded(probe(false, true, true)), false);
    assert.equal(page.probeSucceeded(probe(true, true, false)), false);
    assert.equal(page.probeSucceeded(null), false);
  });
});

describe("status of the active server", () => {
  const cases = [
    ["web and backend up", { web_ok: true, backend_ok: true }, true, "ok", "Serveur disponible"],
    ["backend down", { web_ok: true, backend_ok: false }, true, "degraded", "Service de données indisponible"],
    ["web down", { web_ok: false, backend_ok: false }, true, "down", "Serveur injoignable"],
    ["web down, no network", { web_ok: false, backend_ok: false }, false, "down", "Ce PC est hors connexion"],
    ["backend down, no network", { web_ok: true, backend_ok: false }, false, "degraded", "Service de données indisponible"],
  ];
  for (const [name, result, online, state, title] of cases) {
    it(name, () => assert.deepEqual(page.statusOf(result, online), { state, title }));
  }
});

describe("error text", () => {
  it("keeps the bridge's string and reads an Error's message", () => {
    assert.equal(page.errorText("Destination inconnue."), "Destination inconnue.");
    assert.equal(page.errorText(new Error("Page invalide.")), "Page invalide.");
  });
});

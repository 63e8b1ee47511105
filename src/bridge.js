"use strict";

// The program's bridge as the page uses it: commands answer promises of plain values and refuse
// with French text. Absent when the page is opened outside the program.
const Bridge = (() => {
  const native = window.VeskBridge;
  return Object.freeze({
    available: Boolean(native && typeof native.invoke === "function"),
    invoke: (name, args) => native.invoke(name, args || {}),
  });
})();

"""WCAG 2.2 AA in the real settings page: axe-core run in every view, light and dark, at the two
reference sizes; no serious or critical violation, and no text that needs an emoji font."""

import json
import os

import axe
from harness import ARTIFACTS, BINARY, AppCase, windows_named, xdotool
from waits import wait_for
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

SIZES = [(980, 680), (420, 560)]
BLOCKING = ("serious", "critical")
# Pictographs and symbols that a font may only have in colour emoji: a control must not use them.
# Escapes for a JavaScript string that becomes a RegExp with the "u" flag.
EMOJI_RANGES = r"[\\u2190-\\u2bff\\ufe0f\\u{1f000}-\\u{1faff}]"

AUDIT = """
axe.run(document, { resultTypes: ["violations"] }).then((result) => done(result.violations.map((rule) => ({
  id: rule.id, impact: rule.impact,
  nodes: rule.nodes.map((node) => node.target.join(" ") + ": " + node.failureSummary.split("\\n").slice(1).join(" ")),
}))), (error) => done({ error: String(error) }));
"""


class Accessibility(AppCase):
    time_limit = 600

    @classmethod
    def setUpClass(cls):
        cls.axe = axe.source()
        cls.figures = {}

    @classmethod
    def tearDownClass(cls):
        # The per-view figures, for the record of a change.
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, "accessibility.json"), "w") as file:
            json.dump(cls.figures, file, indent=1, sort_keys=True)

    # --- the sessions, one per starting point ---

    def start(self, theme, binary=None):
        self.env["GTK_THEME"] = "Adwaita:dark" if theme == "dark" else "Adwaita"
        driver = self.start_session(binary)
        self.wait_for_page_loaded()
        # Qt 6.8's engine gives the first page its colour scheme a moment after the load.
        dark = "return matchMedia('(prefers-color-scheme: dark)').matches"
        wait_for(lambda: driver.execute_script(dark) == (theme == "dark"), 10, what="the page to follow the theme")
        return driver

    def view_is(self, view):
        self.wait_script(f'return document.body.dataset.view === "{view}"', what=f"the {view} view")

    def audit(self, name, theme, failures):
        """Runs axe at each size; records the figures and what blocks."""
        window = windows_named("Vesk")[0]
        for width, height in SIZES:
            # Through X rather than WebDriver, whose resizing leaves the view unable to paint.
            xdotool("windowsize", window, str(width), str(height))
            # The menu bar keeps the window at least about 450 px wide.
            wait_for(lambda: abs(self.driver.execute_script("return innerWidth") - width) <= 40, 10,
                     what=f"the page at {width} px")
            # Once per page: the checker is half a megabyte of script.
            if not self.driver.execute_script('return typeof axe !== "undefined"'):
                self.driver.execute_script(self.axe + "\n;return true")
            # A panel still fading in is measured through its partial opacity: on a slow machine
            # the view's text would fail for a quarter of a second.
            self.wait_script('return document.getAnimations().every(a => a.playState !== "running"'
                             ' || a.effect.getComputedTiming().iterations === Infinity)',
                             what="the view's transitions to end")
            violations = self.run_async(AUDIT)
            self.assertNotIn("error", violations if isinstance(violations, dict) else {}, violations)
            key = f"{name}-{theme}-{width}x{height}"
            counts = {}
            for rule in violations:
                counts[rule["impact"]] = counts.get(rule["impact"], 0) + len(rule["nodes"])
            self.figures[key] = {"counts": counts, "rules": sorted({rule["id"] for rule in violations})}
            failures += [f"{key}: {rule['id']} ({rule['impact']}): {node}"
                         for rule in violations if rule["impact"] in BLOCKING for node in rule["nodes"]]
            glyphs = self.driver.execute_script(f"""
                const pattern = new RegExp("{EMOJI_RANGES}", "u");
                const found = [];
                const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
                while (walker.nextNode()) {{
                  const node = walker.currentNode;
                  if (pattern.test(node.data) && node.parentElement.closest("script") === null) found.push(node.data);
                }}
                return found;""")
            failures += [f"{key}: text that needs an emoji font: {text!r}" for text in glyphs]

    def run_views(self, theme):
        failures = []
        server = self.serve(sites=1)
        closed = f"https://127.0.0.1:{server.ports['closed']}/"

        # First run, personal account offered (the default choice), then the institution's form
        # with the result of a failed test (its skipped lines).
        self.write_settings([])
        driver = self.start(theme)
        self.view_is("first")
        self.audit("first-personal", theme, failures)
        driver.find_element(By.ID, "choice-org").click()
        driver.find_element(By.ID, "first-server").send_keys(closed)
        driver.find_element(By.ID, "first-save").click()
        self.wait_script('const diag = document.getElementById("first-diag");'
                         'return !diag.hidden && diag.querySelector(".diag-summary").textContent !== ""',
                         what="the failed test's result")
        self.audit("first-institution-failed", theme, failures)
        self.end_session()

        # First run of a build without personal accounts.
        self.write_settings([])
        self.start(theme, os.path.join(os.path.dirname(BINARY), "vesk-without-public-server"))
        self.view_is("first")
        self.audit("first-institution", theme, failures)
        self.end_session()

        # Home with the server answering, then the drawer with a save's result and its message.
        self.write_settings([server.url()])
        driver = self.start(theme)
        self.wait_script('return document.getElementById("status").dataset.state === "ok"', what="the ok status")
        self.audit("home-ok", theme, failures)
        driver.find_element(By.ID, "servers-button").click()
        self.wait_script('const drawer = document.getElementById("server-settings");'
                         'return drawer.classList.contains("open") && !drawer.getAnimations().length',
                         what="the open drawer")
        driver.find_element(By.ID, "server").send_keys(server.url())
        driver.find_element(By.ID, "server-save").click()
        self.wait_script('return document.getElementById("drawer-message").textContent !== ""',
                         what="the save's message in the drawer")
        self.audit("drawer", theme, failures)
        self.end_session()

        # Home with the server down and a retry planned.
        self.write_settings([closed])
        self.start(theme)
        self.wait_script('return !document.getElementById("retry-line").hidden', what="the planned retry")
        self.audit("home-down", theme, failures)
        self.end_session()

        # The splash of an automatic opening, held by a server slow to answer.
        server.configure(delay_ms=20000)
        self.write_settings([server.url()], auto_open=True)
        self.start(theme)
        self.view_is("splash")
        self.audit("splash", theme, failures)
        self.end_session()
        server.configure(delay_ms=0)

        self.assertEqual(failures, [], "\n".join(failures))

    def test_the_selected_choice_keeps_its_focus_ring(self):
        self.write_settings([])
        driver = self.start("light")
        self.view_is("first")
        self.assertEqual(driver.find_element(By.ID, "choice-personal").get_attribute("aria-pressed"), "true")
        # Reached by the keyboard, as :focus-visible needs.
        driver.execute_script('document.getElementById("servers-button").focus()')
        for _ in range(10):
            if driver.execute_script("return document.activeElement.id") == "choice-personal":
                break
            ActionChains(driver).send_keys(Keys.TAB).perform()
        # Each look once its transition has ended.
        settled = ('const card = document.getElementById("choice-personal");'
                   'return card.getAnimations().length ? null : getComputedStyle(card).boxShadow')
        self.assertTrue(driver.execute_script('return document.activeElement.matches(":focus-visible")'),
                        "the selected card never got the keyboard focus")
        focused = self.wait_script(settled, what="the focused card")
        driver.execute_script('document.getElementById("choice-personal").blur()')
        unfocused = self.wait_script(settled, what="the card without focus")
        self.assertNotEqual(focused, unfocused, "the focused selected card looks the same as when not focused")

    def test_light(self):
        self.run_views("light")

    def test_dark(self):
        self.run_views("dark")


if __name__ == "__main__":
    import unittest
    unittest.main(verbosity=2)

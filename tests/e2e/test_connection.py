"""End-to-end tests of the server connection: the local settings page, its commands and the settings file."""

import re
import unittest

from selenium.common.exceptions import ElementNotInteractableException, StaleElementReferenceException
from selenium.webdriver.common.by import By

from harness import DESKTOP, AppCase, active_window_name, windows_named
from waits import wait_for

PLATFORM_TITLE = "Plateforme"  # the test server's page title: its windows are "Plateforme — Vesk"
REFUSED_WHILE_OPEN = "Fermez d’abord la fenêtre de la plateforme pour changer de serveur."


class SaveServer(AppCase):
    def test_save_server_through_the_bridge_stores_the_profile(self):
        server = self.serve(2)
        server.configure(site=1, discovery="backend-down")
        self.start_session()
        self.wait_for_page_loaded()
        address = server.url()

        # Typed without scheme nor slash, as people do: the stored key is the canonical address.
        reply = self.invoke("save_server", {"address": f"127.0.0.1:{server.ports['sites'][0]}", "label": "  Test  "})
        self.assertIn("ok", reply, reply)
        diagnostic = reply["ok"]["diagnostic"]
        self.assertTrue(diagnostic["address_ok"] and diagnostic["web_ok"] and diagnostic["backend_ok"], diagnostic)
        self.assertEqual(reply["ok"]["state"]["active"], address)
        saved = self.read_settings()
        self.assertEqual(saved["active"], address)
        self.assertEqual([(p["url"], p["label"]) for p in saved["servers"]], [(address, "Test")])
        self.assertGreater(saved["servers"][0]["last_ok"], 0)
        self.assertIn("/mobile/setup/", server.requests())

        # A server whose check fails changes nothing on disk.
        refused = self.invoke("save_server", {"address": server.url(1), "label": ""})
        self.assertIn("ok", refused, refused)
        self.assertFalse(refused["ok"]["diagnostic"]["backend_ok"])
        self.assertTrue(refused["ok"]["diagnostic"]["web_ok"])
        self.assertEqual(self.read_settings(), saved)


class FirstRun(AppCase):
    def test_first_run_form_saves_the_server_and_opens_the_platform(self):
        server = self.serve()
        server.configure(title=PLATFORM_TITLE)
        driver = self.start_session()
        self.wait_for_page_loaded()
        self.wait_script('return document.body.dataset.view === "first"', what="the first-run view")
        if driver.find_element(By.ID, "choices").is_displayed():  # builds that offer personal accounts
            driver.find_element(By.ID, "choice-org").click()

        driver.find_element(By.ID, "first-server").send_keys(server.url().rstrip("/"))
        save = driver.find_element(By.ID, "first-save")
        self.assertEqual(save.text, "Tester et enregistrer")
        save.click()

        # After a successful first save the page opens the platform by itself.
        self.switch_to_page(lambda address: address.startswith(server.url()), timeout=30,
                            what="the platform window")
        self.assertEqual(driver.current_url, server.url(path="/vesk/?ombe_app=team"))
        wait_for(lambda: windows_named(f"{PLATFORM_TITLE} — Vesk"), 20, what="the platform window on screen")
        wait_for(lambda: not windows_named("Vesk"), 10, what="the settings window to hide")

        self.switch_to_settings()
        self.wait_script('return document.body.dataset.view === "home"', what="the home view")
        self.assertIn("ouvert automatiquement", driver.find_element(By.ID, "message").get_attribute("textContent"))
        # Home shows the save's own test: the server was asked once.
        self.wait_script('return document.getElementById("status").dataset.state === "ok"', what="the ok status")
        self.assertEqual(server.requests().count("/mobile/setup/"), 1, server.requests())
        saved = self.read_settings()
        self.assertEqual(saved["active"], server.url())
        self.assertEqual(len(saved["servers"]), 1)
        self.assertGreater(saved["servers"][0]["last_opened"], 0)


class ActiveServerDown(AppCase):
    def status(self):
        return self.driver.execute_script(
            'return [document.getElementById("status").dataset.state,'
            ' document.getElementById("status-title").textContent]')

    def countdown_seconds(self):
        text = self.driver.execute_script(
            'const line = document.getElementById("retry-line");'
            'return line.hidden ? "" : document.getElementById("countdown").textContent;')
        found = re.fullmatch(r"dans (\d+) s", text or "")
        return int(found.group(1)) if found else None

    def assert_counting_down(self):
        first = wait_for(self.countdown_seconds, 20, what="the retry count-down")
        self.assertLessEqual(first, 15)
        wait_for(lambda: (self.countdown_seconds() or 99) < first, 10, what="the count-down to go down")

    def test_backend_down_then_back(self):
        server = self.serve()
        server.configure(discovery="backend-down")
        driver = self.start_on(server)
        wait_for(lambda: self.status()[0] == "degraded", 20, what="the degraded status")
        self.assertEqual(self.status(), ["degraded", "Service de données indisponible"])
        self.assert_counting_down()
        self.assertEqual(self.read_settings()["servers"][0]["last_ok"], 0)

        server.configure(discovery="good")
        driver.find_element(By.ID, "retry").click()
        wait_for(lambda: self.status()[0] == "ok", 20, what="the server to be seen again")
        self.assertEqual(self.status()[1], "Serveur disponible")
        self.assertIsNone(self.countdown_seconds())
        self.assertGreater(self.read_settings()["servers"][0]["last_ok"], 0)

    def test_unreachable_server_at_start_up_with_automatic_opening(self):
        server = self.serve()
        closed = f"https://127.0.0.1:{server.ports['closed']}/"
        self.write_settings([closed], auto_open=True)
        driver = self.start_session()
        self.wait_for_page_loaded()
        wait_for(lambda: self.status()[0] == "down", 30, what="the down status")
        self.assertEqual(self.status(), ["down", "Serveur injoignable"])
        self.assertEqual(driver.execute_script("return document.body.dataset.view"), "home")
        self.assert_counting_down()
        # Never opened before on this PC: nothing to show offline, so no platform window.
        self.assertEqual(len(driver.window_handles), 1)


class ServerList(AppCase):
    def start_with_two_servers(self):
        self.server = self.serve(2)
        self.server.configure(title=PLATFORM_TITLE)
        self.write_settings([self.server.url(0), self.server.url(1)])
        driver = self.start_session()
        self.wait_for_page_loaded()
        # Settled: the check's success has re-read the state (which rebuilds the server list).
        self.wait_script('return document.getElementById("status").dataset.state === "ok" &&'
                         ' document.getElementById("home-meta").textContent.includes("à l’instant")',
                         what="the active server checked")
        return driver

    def row_button(self, address, selector):
        """The button of the server list row for address (looked up in one go: rows get rebuilt)."""
        return wait_for(lambda: self._row_button(address, selector), 10, what="a settled server list")[0]

    def _row_button(self, address, selector):
        try:
            return [self.driver.execute_script("""
            const [address, selector] = arguments;
            for (const row of document.querySelectorAll("#server-list .server-row")) {
              if (row.querySelector(".server-url").textContent === address) return row.querySelector(selector);
            }
            return null;""", address, selector)]
        except StaleElementReferenceException:
            return None

    def use_button(self, address):
        button = self.row_button(address, ".server-actions button.ghost")
        self.assertIsNotNone(button, f"no « Utiliser » for {address}")
        self.assertEqual(button.text, "Utiliser")
        return button

    def remove_button(self, address):
        return self.row_button(address, 'button[aria-label^="Retirer"]')

    # What the remove button shows: "armed" (its question "?" and data-armed), "idle" (its drawn
    # bin icon, nothing from a font) or anything else as found.
    REMOVE_STATE = """(button) => {
        if (!button) return null;
        const armed = button.hasAttribute("data-armed");
        if (armed && button.textContent === "?" && !button.querySelector("svg")) return "armed";
        if (!armed && button.textContent === "" && button.querySelector("svg[data-icon=trash]")) return "idle";
        return button.outerHTML;
      }"""

    def remove_state(self, address):
        """Read in one go: the row may be redrawn between finding the button and reading it."""
        return self.driver.execute_script(
            f"return ({self.REMOVE_STATE})(document.querySelector("
            "`#server-list [data-url=\"${arguments[0]}\"] [data-action=\"remove\"]`))", address)

    def click_remove(self, address):
        """Clicks the row's remove button, again if the row was redrawn (or had no size yet) between
        finding and clicking."""
        def click():
            try:
                self.remove_button(address).click()
            except (StaleElementReferenceException, ElementNotInteractableException):
                return False
            return True
        wait_for(click, 10, what="a click on the remove button")

    def drawer_open(self):
        """Open and done sliding in: a click during the slide may land on the backdrop, which closes it."""
        return self.driver.execute_script('const drawer = document.getElementById("server-settings");'
                                          'return drawer.classList.contains("open") && !drawer.getAnimations().length')

    def open_platform_and_come_back(self):
        """Opens the platform from the home view, then comes back through the page's server link."""
        driver = self.driver
        self.click_soon("open-platform")  # the settings window hides at once
        self.switch_to_page(lambda address: address.startswith(self.server.url(0)), what="the platform window")
        self.wait_for_page_loaded()
        driver.find_element(By.ID, "ombe-desktop-server").click()
        wait_for(lambda: windows_named("Vesk"), 10, what="the settings window")
        # Qt activates a window being mapped only once it is exposed: until then the focus may still move.
        wait_for(lambda: active_window_name() == "Vesk", 10, what="the settings window in front")
        self.switch_to_settings()
        wait_for(self.drawer_open, 10, what="the servers drawer")

    def test_use_is_refused_while_the_platform_is_open(self):
        driver = self.start_with_two_servers()
        first, second = self.server.url(0), self.server.url(1)
        self.open_platform_and_come_back()
        self.use_button(second).click()
        # The drawer is open: the message shows inside it.
        message = lambda: driver.execute_script('return document.getElementById("drawer-message").textContent')
        wait_for(lambda: message() or self.read_settings()["active"] != first, 10, what="an answer to « Utiliser »")
        self.assertEqual(self.read_settings()["active"], first, "the active server changed under the open platform")
        self.assertEqual(message(), REFUSED_WHILE_OPEN)

    def test_closing_the_platform_window_refreshes_the_settings_page(self):
        driver = self.start_with_two_servers()
        second = self.server.url(1)
        self.open_platform_and_come_back()
        platform = windows_named(f"{PLATFORM_TITLE} — Vesk")[0]
        DESKTOP.activate(platform)
        wait_for(lambda: DESKTOP.active_window() == platform, 10, what="the platform window in front")
        DESKTOP.press_keys("alt+F4")  # the window manager closes the active window, as a user would
        wait_for(lambda: len(driver.window_handles) == 1, 15, what="the platform window to close")
        # refreshDesktopState, called by the native side, re-reads the state and shows home.
        self.wait_script('return document.body.dataset.view === "home" &&'
                         ' document.getElementById("open-label").textContent === "Ouvrir la plateforme"',
                         what="the home view to know the platform is closed")
        wait_for(lambda: windows_named("Vesk"), 10, what="the settings window shown again")
        if not self.drawer_open():
            driver.find_element(By.ID, "servers-button").click()
            wait_for(self.drawer_open, 10, what="the servers drawer")
        def use_second():
            try:
                self.use_button(second).click()
            except StaleElementReferenceException:
                return False  # the list was rebuilt under the click: try again
            return True
        wait_for(use_second, 10, what="a click on « Utiliser »")
        wait_for(lambda: self.read_settings()["active"] == second, 10, what="the second server to be active")

    def test_an_armed_removal_survives_a_refresh_and_the_second_click_removes(self):
        self.use_delays(remove_disarm="never")
        driver = self.start_with_two_servers()
        first, second = self.server.url(0), self.server.url(1)
        driver.find_element(By.ID, "servers-button").click()
        wait_for(self.drawer_open, 10, what="the servers drawer")

        self.click_remove(second)
        wait_for(lambda: self.remove_state(second) == "armed", 10, what="the button to arm")
        self.assertEqual(len(self.read_settings()["servers"]), 2)
        # A state refresh from the program redraws the list: the button stays armed.
        driver.execute_async_script("refreshDesktopState().then(arguments[arguments.length - 1])")
        self.assertEqual(self.remove_state(second), "armed")
        # A check's result redraws the list with new figures, as it may between a press and its
        # release: the button must stay the same node (a new one gets the release but no click).
        redrawn = driver.execute_script("""
            const find = () => document.querySelector(`#server-list [data-url="${arguments[0]}"] [data-action="remove"]`);
            const button = find();
            Page.update((s) => { for (const profile of s.desktop.servers) profile.last_latency_ms = 4242; });
            return [find() === button, document.getElementById("server-list").textContent.includes("4242 ms")];""",
            second)
        self.assertEqual(redrawn, [True, True])
        self.assertEqual(self.remove_state(second), "armed")
        self.click_remove(second)
        wait_for(lambda: len(self.read_settings()["servers"]) == 1, 10, what="the removal")
        self.assertEqual(self.read_settings()["active"], first)
        wait_for(lambda: self.remove_button(second) is None, 10, what="the row to go")

        # Removing the last server leads back to the first-run view.
        self.click_remove(first)
        wait_for(lambda: self.remove_state(first) == "armed", 10, what="the button to arm")
        self.click_remove(first)
        wait_for(lambda: self.read_settings()["servers"] == [], 10, what="the removal")
        self.wait_script('return document.body.dataset.view === "first"', what="the first-run view")
        self.assertEqual(self.read_settings()["active"], "")

    def test_an_armed_removal_left_alone_disarms(self):
        self.use_delays(remove_disarm=300)
        driver = self.start_with_two_servers()
        second = self.server.url(1)
        driver.find_element(By.ID, "servers-button").click()
        wait_for(self.drawer_open, 10, what="the servers drawer")
        # Every state the row's remove button shows, in order (the list is redrawn on each change).
        driver.execute_script("""
            const url = arguments[0];
            const stateOf = """ + self.REMOVE_STATE + """;
            window.removeTexts = [];
            window.removeObserver = new MutationObserver(() => {
              const button = document.querySelector(`#server-list [data-url="${url}"] [data-action="remove"]`);
              const text = stateOf(button);
              if (removeTexts[removeTexts.length - 1] !== text) removeTexts.push(text);
            }).observe(document.getElementById("server-list"), {childList: true, subtree: true});""", second)
        texts = lambda: driver.execute_script("return removeTexts")
        # Each click arms the button, which gives up by itself: the second click arms it again.
        self.click_remove(second)
        wait_for(lambda: texts() == ["armed", "idle"], 10, what=lambda: f"the button to arm, then disarm ({texts()})")
        self.click_remove(second)
        wait_for(lambda: texts() == ["armed", "idle", "armed", "idle"], 10, what="the button to arm and disarm again")
        self.assertEqual(len(self.read_settings()["servers"]), 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)

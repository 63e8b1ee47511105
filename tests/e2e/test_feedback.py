"""The settings page's feedback: messages where the user looks (inside the open drawer), cleared
after a while or by the next action, never over the focused control; test results announced."""

from harness import AppCase, windows_named, xdotool
from waits import wait_for
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

SAVED = "Serveur vérifié et enregistré sur ce PC."
AUTO_ON = "Vesk s’ouvrira automatiquement au prochain démarrage."
# Longer than the page's message time (MESSAGE_CLEAR_MS in view-frame.js).
CLEARED_WITHIN = 30


class Feedback(AppCase):
    time_limit = 150

    def text(self, element_id):
        return self.driver.execute_script("return document.getElementById(arguments[0]).textContent", element_id)

    def open_drawer(self):
        self.driver.find_element(By.ID, "servers-button").click()
        self.wait_script('const drawer = document.getElementById("server-settings");'
                         'return drawer.classList.contains("open") && !drawer.getAnimations().length',
                         what="the open drawer")

    def test_in_the_drawer_a_save_is_said_inside_it_and_its_test_announced(self):
        server = self.serve()
        driver = self.start_on(server)
        self.wait_script('return document.getElementById("status").dataset.state === "ok"', what="the ok status")
        self.open_drawer()
        driver.find_element(By.ID, "server").send_keys(server.url())
        driver.find_element(By.ID, "server-save").click()
        wait_for(lambda: self.text("drawer-message") == SAVED, 20, what="the message in the drawer")
        self.assertEqual(self.text("message"), "", "the message also shows under the drawer")
        # Seen: inside the drawer's box and on top where it stands.
        seen = driver.execute_script("""
            const line = document.getElementById("drawer-message").getBoundingClientRect();
            const drawer = document.getElementById("server-settings").getBoundingClientRect();
            const top = document.elementFromPoint(line.left + line.width / 2, line.top + line.height / 2);
            return line.height > 0 && line.left >= drawer.left && line.right <= drawer.right + 0.5
              && top !== null && top.closest("#drawer-message") !== null;""")
        self.assertTrue(seen, "the drawer's message is not visible inside the drawer")
        # The result is read out: a live region whose lines carry their outcome in words.
        announced = driver.execute_script("""
            const box = document.getElementById("server-diag");
            return [box.getAttribute("aria-live"),
                    Array.from(box.querySelectorAll("li"), (line) => line.textContent),
                    box.querySelector(".diag-summary").textContent !== ""];""")
        self.assertEqual(announced, ["polite", ["Réussi : Adresse valide et sécurisée (HTTPS)",
                                                "Réussi : Serveur Web OMBE joignable",
                                                "Réussi : Service de données (Backend) disponible"], True])

        # The next action clears the message at once, well before its time is up.
        driver.find_element(By.ID, "server-test").click()
        wait_for(lambda: self.text("drawer-message") == "", 3, what="the message cleared by the next action")

    def test_a_failed_test_says_which_lines_failed_and_which_were_not_checked(self):
        server = self.serve()
        closed = f"https://127.0.0.1:{server.ports['closed']}/"
        driver = self.start_session()
        self.wait_for_page_loaded()
        self.wait_script('return document.body.dataset.view === "first"', what="the first-run view")
        driver.find_element(By.ID, "choice-org").click()
        driver.find_element(By.ID, "first-server").send_keys(closed)
        driver.find_element(By.ID, "first-save").click()
        lines = lambda: driver.execute_script(
            'return Array.from(document.querySelectorAll("#first-diag li"), (line) => line.textContent)')
        wait_for(lambda: not lines()[1].startswith("En cours"), 20, what=lambda: f"the test's result ({lines()})")
        self.assertEqual(lines(), ["Réussi : Adresse valide et sécurisée (HTTPS)",
                                   "Échec : Serveur Web OMBE joignable",
                                   "Non vérifié : Service de données (Backend) disponible"])

    def test_a_message_clears_by_itself_and_never_covers_the_focused_control(self):
        server = self.serve()
        driver = self.start_on(server)
        self.wait_script('return document.getElementById("status").dataset.state === "ok"', what="the ok status")
        # The smaller reference size, where the message line floats over the controls.
        window = windows_named("Vesk")[0]
        xdotool("windowsize", window, "420", "560")
        # The menu bar keeps the window at least about 450 px wide.
        wait_for(lambda: driver.execute_script("return innerWidth") <= 460, 10, what="the small window")
        # For every control the focus reaches: was it covered by the message line at that moment?
        driver.execute_script("""
            window.focusSeen = [];
            window.addEventListener("focusin", (event) => {
              const line = document.getElementById("message");
              const rect = event.target.getBoundingClientRect();
              const over = line.getBoundingClientRect();
              const covered = line.textContent !== "" && rect.bottom > over.top && rect.top < over.bottom
                && rect.right > over.left && rect.left < over.right;
              focusSeen.push([event.target.id || event.target.tagName, line.textContent !== "", covered]);
            });""")
        driver.execute_script('document.getElementById("auto-open").scrollIntoView({block: "center"})')
        driver.find_element(By.ID, "auto-open").click()
        wait_for(lambda: self.text("message") == AUTO_ON, 10, what="the switch's message")
        # Back to the top, then Tab through every control, the message still showing.
        driver.execute_script('document.getElementById("servers-button").focus()')
        ActionChains(driver).send_keys(*([Keys.TAB] * 12)).perform()
        seen = wait_for(lambda: (lambda s: s if len(s) >= 13 else None)(driver.execute_script("return focusSeen")),
                        10, what="the focus to move through the controls")
        with_message = [entry for entry in seen if entry[1]]
        self.assertGreater(len(with_message), 5, seen)
        self.assertEqual([entry for entry in with_message if entry[2]], [], "controls covered by the message")
        # Nothing else happens: the message goes by itself.
        wait_for(lambda: self.text("message") == "", CLEARED_WITHIN, what="the message to clear by itself")


if __name__ == "__main__":
    import unittest
    unittest.main(verbosity=2)

"""The settings page: a build without a public server, the offline opening, the retry schedule."""

import json
import os
import time

from harness import BINARY, AppCase
from waits import wait_for

OFFLINE_MESSAGE = ("Serveur injoignable : la plateforme est ouverte ; elle réessaie seule et revient dès le "
                   "retour du serveur.")


class SettingsPage(AppCase):
    time_limit = 120

    def view(self):
        return self.driver.execute_script("return document.body.dataset.view")

    def write_profile(self, url, last_opened, auto_open=True):
        self.write_settings([url], auto_open=auto_open)
        settings = self.read_settings()
        settings["servers"][0]["last_opened"] = last_opened
        with open(self.settings_path, "w") as file:
            json.dump(settings, file)

    def test_without_a_public_server_only_the_institution_form_shows(self):
        self.start_session(os.path.join(os.path.dirname(BINARY), "vesk-without-public-server"))
        self.wait_for_page_loaded()
        wait_for(lambda: self.view() == "first", 20, what="the first-run view")
        shown = self.driver.execute_script("""
            const visible = (id) => !document.getElementById(id).hidden;
            return {choices: visible("choices"), personal: visible("personal-panel"), org: visible("org-panel")};""")
        self.assertEqual(shown, {"choices": False, "personal": False, "org": True})
        wait_for(lambda: self.driver.execute_script("return document.activeElement.id") == "first-server", 5,
                 what="the focus in the address field")
        self.assertEqual(self.invoke("module_info")["ok"]["open_server"], None)

    def test_server_down_at_start_opens_the_copy_of_a_module_opened_before(self):
        server = self.serve()
        closed = f"https://127.0.0.1:{server.ports['closed']}/"
        self.write_profile(closed, last_opened=1765000000)
        driver = self.start_session()
        self.wait_for_page_loaded()
        # The platform window opens at once on the server's start page, for its offline copy.
        self.switch_to_page(lambda address: address.startswith(closed + "vesk/"), 30, what="the platform window")
        self.switch_to_settings()
        wait_for(lambda: driver.execute_script("return document.getElementById('message').textContent")
                 == OFFLINE_MESSAGE, 20, what="the offline message")
        self.assertEqual(self.view(), "home")

    def test_the_first_retry_comes_when_its_count_down_ends(self):
        # The product waits 15 s; this test's program waits 5.
        self.use_delays(retry_first=5000)
        server = self.serve()
        server.configure(discovery="drop")
        driver = self.start_on(server)
        wait_for(lambda: driver.execute_script("return document.getElementById('status').dataset.state") == "down",
                 20, what="the down status")
        failed_at = time.monotonic()
        server.configure(discovery="good")

        def checks():
            return len([path for path in server.requests() if path == "/mobile/setup/"])

        self.assertEqual(checks(), 1)
        wait_for(lambda: checks() == 2, 30, interval=0.25, what="the first retry")
        waited = time.monotonic() - failed_at
        # The count-down started at 5 s; the retry cannot come before it ends.
        self.assertGreater(waited, 4, f"retried after {waited:.1f} s")
        wait_for(lambda: driver.execute_script("return document.getElementById('status').dataset.state") == "ok",
                 20, what="the server seen again")

"""End-to-end tests of the program's own page for a module window whose load fails: an unreachable
server, a refused certificate and a server error (502), each brought back by "Réessayer" once the
test server answers again; the automatic retry; "Réglages des serveurs"; screenshots light and dark."""

import os
import subprocess

from harness import ARTIFACTS, AppCase, windows_named, xdotool
from waits import wait_for

# The pictures go to docs/screens only when asked (VESK_DOCS_SCREENS=1), else beside the test's logs.
DOCS = (os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "screens")
        if os.environ.get("VESK_DOCS_SCREENS") == "1" else os.path.join(ARTIFACTS, "screens"))

FAILURE = ("const c = document.getElementById('failed-load');"
           " return c ? [c.dataset.kind, c.dataset.status || '', document.getElementById('failed-cause').textContent,"
           " document.title, document.getElementById('retry-note').textContent] : null")
# The module page of the test server (its <h1> is the configured title), once loaded.
MODULE_PAGE = ("return !document.getElementById('failed-load') && document.readyState === 'complete'"
               " && document.getElementById('module-link') !== null && location.href")


class FailedLoad(AppCase):
    # The tests press "Réessayer" themselves, unless one asks for the automatic retry.
    delays = {"retry_first": "never"}

    def setUp(self):
        super().setUp()
        self.server = self.serve()

    def script(self, script):
        """The script's value, or None while the page is between two documents."""
        try:
            return self.driver.execute_script(script)
        except Exception:
            return None

    def open_platform_on(self, base):
        self.write_settings([base])
        self.start_session()
        self.wait_for_page_loaded()
        self.assertEqual(self.invoke("open_platform", {"target": "home"}), {"ok": None})
        self.switch_to_page(lambda address: address.startswith(base), what="the platform window")

    def open_platform_on_port(self, name):
        """Opens the platform window on one of the test server's other ports; returns its address."""
        base = f"https://127.0.0.1:{self.server.ports[name]}/"
        self.open_platform_on(base)
        return base

    def failure_page(self, kind):
        return wait_for(lambda: (lambda found: found if found and found[0] == kind else None)(self.script(FAILURE)),
                        30, interval=0.2, what=f"the {kind} failure page")

    def retry_brings_the_page_back(self, base):
        self.click_soon("retry")
        address = wait_for(lambda: self.script(MODULE_PAGE), 30, interval=0.2, what="the module page back")
        self.assertTrue(address.startswith(base + "vesk/"), address)

    def test_unreachable_server(self):
        base = self.open_platform_on_port("closed")
        kind, _, cause, title, note = self.failure_page("network")
        self.assertEqual(title, "Serveur injoignable")
        self.assertIn(f"Le serveur 127.0.0.1:{self.server.ports['closed']} ne répond pas", cause)
        self.assertEqual(note, "")  # no automatic retry in this test
        # The window keeps the address that failed, so that reloading tries it again.
        self.assertTrue(self.driver.current_url.startswith(base + "vesk/"), self.driver.current_url)
        # Still unreachable: "Réessayer" shows the page again (a new document, not the one clicked).
        self.driver.execute_script("window.clickedRetry = true")
        self.click_soon("retry")
        wait_for(lambda: self.script("return typeof clickedRetry === 'undefined'"), 30, interval=0.2,
                 what="the page loaded again")
        self.failure_page("network")
        self.server.call("/__test__/open-closed", {})
        self.retry_brings_the_page_back(base)

    def test_refused_certificate(self):
        base = self.open_platform_on_port("untrusted")
        _, _, cause, title, _ = self.failure_page("tls")
        self.assertEqual(title, "Connexion non sécurisée")
        self.assertIn(f"Le certificat présenté par le serveur 127.0.0.1:{self.server.ports['untrusted']}", cause)
        self.server.call("/__test__/trust-untrusted", {})
        self.retry_brings_the_page_back(base)

    def test_server_error(self):
        base = self.server.url()
        self.server.configure(module_status=502)
        self.open_platform_on(base)
        _, status, cause, title, _ = self.failure_page("status")
        self.assertEqual(status, "502")
        self.assertEqual(title, "Le serveur rencontre un problème")
        self.assertIn("passerelle en erreur) (code 502)", cause)
        self.server.configure(module_status=200)
        self.retry_brings_the_page_back(base)

    def test_automatic_retry_on_the_schedule(self):
        base = self.server.url()
        self.use_delays(retry_first=600, retry_max=1200)
        self.server.configure(module_status=503)
        self.open_platform_on(base)
        self.failure_page("status")
        wait_for(lambda: "Nouvel essai automatique dans" in (self.script(FAILURE) or [""] * 5)[4], 10,
                 what="the retry count-down")
        # Two checks at least (0.6 s, then 1.2 s) while the server still fails: the page stays.
        wait_for(lambda: sum(1 for path in self.server.requests() if path.startswith("/vesk/")) >= 3, 20,
                 what="two automatic checks")
        self.assertTrue(self.script(FAILURE))
        self.server.configure(module_status=200)
        wait_for(lambda: self.script(MODULE_PAGE), 20, interval=0.2, what="the module page back by itself")

    def test_server_settings_button_opens_the_servers_drawer(self):
        self.open_platform_on_port("closed")
        self.failure_page("network")
        self.click_soon("server-settings")
        self.switch_to_settings()
        wait_for(lambda: self.script("return !document.getElementById('server-settings').hidden"), 15,
                 what="the servers drawer")

    def test_screens(self):
        """docs/screens/failed-load-THEME-980x680.png (not a check: the pictures for people)."""
        base = f"https://127.0.0.1:{self.server.ports['closed']}/"
        self.use_delays(retry_first=15000, retry_max=60000)  # the product's schedule, shown on the page
        for theme in ("light", "dark"):
            self.env["GTK_THEME"] = "Adwaita:dark" if theme == "dark" else "Adwaita"
            self.open_platform_on(base)
            wait_for(lambda: "dans 1" in self.failure_page("network")[4], 10, what="the count-down")
            self.assertEqual(self.script("return matchMedia('(prefers-color-scheme: dark)').matches"),
                             theme == "dark")
            window = wait_for(lambda: windows_named("Serveur injoignable — Vesk") or windows_named(
                "Serveur injoignable"), 10, what="the platform window")[0]
            xdotool("windowsize", "--sync", window, "980", "680")
            self.driver.execute_async_script("setTimeout(arguments[arguments.length - 1], 1200)")
            os.makedirs(DOCS, exist_ok=True)
            subprocess.run(["import", "-window", window, os.path.join(DOCS, f"failed-load-{theme}-980x680.png")],
                           check=True, timeout=30)
            self.end_session()

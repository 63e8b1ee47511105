"""Updates from the connected server: the offer at start-up, a signed installation, a tampered one."""

import base64
import os
import shutil
import subprocess
import tarfile
import time
import urllib.request

from harness import BINARY, SETTINGS_ROUTE, UPDATE_INSTALL_ROUTE, AppCase, active_window_name, windows_named, xdotool
from processes import processes_of, processes_under
from waits import wait_for

BUILD = os.path.dirname(BINARY)
SECRET_KEY = os.path.join(BUILD, "dev-update-key", "minisign.key")
NOTES = "  Appels plus fluides.  "
OFFER = ("Version 0.4.0 disponible (vous utilisez la 0.3.0).\nAppels plus fluides.\n"
         "Vos documents et vos réglages sont conservés.")


class UpdateCase(AppCase):
    """A per-user installation of this build and a signed release 0.4.0 to offer."""

    time_limit = 150
    # The offer at start-up, once the settings page has loaded (8 s in the product).
    delays = {"update_check_delay": 4000}

    def setUp(self):
        super().setUp()
        # A per-user installation of this build: ROOT/versions/0.3.0, ROOT/current pointing at it.
        self.root = os.path.join(self.home, "vesk")
        installed = os.path.join(self.root, "versions", "0.3.0", "bin")
        os.makedirs(installed)
        shutil.copy2(BINARY, os.path.join(installed, "vesk"))
        os.symlink("versions/0.3.0", os.path.join(self.root, "current"))
        self.next_program = os.path.join(self.root, "versions", "0.4.0", "bin", "vesk")
        self.addCleanup(self.stop_restarted)

    def stop_restarted(self):
        # Any program of this installation: the new version, and a restart still waiting (from the
        # old version's program) for its parent to end. Gone before the next test starts, or it
        # would own the single-instance name.
        for _ in range(3):
            for pid in processes_under(self.root):
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
            wait_for(lambda: not processes_under(self.root), 10, what="the installed programs to end")
            time.sleep(0.3)

    def release(self, server, tamper=False, program="vesk-next-release", offered="0.4.0", comment=None):
        """Serves a release of program (a later-release test build reporting 0.4.0) offered as version
        offered, signed with the development key (with comment as its trusted comment when given)."""
        archive = os.path.join(self.home, "vesk-0.4.0.tar.gz")
        with tarfile.open(archive, "w:gz") as tar:
            tar.add(os.path.join(BUILD, program), arcname="bin/vesk")
        trusted = ["-t", comment] if comment else []
        subprocess.run(["minisign", "-S", "-s", SECRET_KEY, "-m", archive, *trusted], check=True,
                       capture_output=True, timeout=30)
        with open(archive + ".minisig", "rb") as file:
            signature = base64.b64encode(file.read()).decode()
        with open(archive, "rb") as file:
            data = bytearray(file.read())
        if tamper:
            data[len(data) // 2] ^= 0x01
        request = urllib.request.Request(server.url(path="/__test__/files/vesk-0.4.0.tar.gz"), data=bytes(data),
                                         method="POST")
        urllib.request.urlopen(request, context=server.tls, timeout=10).read()
        server.call("/__test__/update", {"status": 200, "release": {
            "version": offered, "notes": NOTES, "pub_date": "2026-12-16T09:00:00Z",
            "url": server.url(path="/releases/vesk-0.4.0.tar.gz"), "signature": signature}})

    def banner(self):
        return self.driver.execute_script("""
            const box = document.getElementById("ombe-update-banner");
            if (!box) return null;
            return {title: box.querySelector("strong").textContent, text: box.querySelector("div").textContent,
                    buttons: [...box.querySelectorAll("button")].map((b) => b.textContent)};""")

    def start(self, server):
        return self.start_on(server, os.path.join(self.root, "current", "bin", "vesk"))


class Updates(UpdateCase):
    def test_the_offer_at_start_up_installs_a_signed_release_and_restarts_into_it(self):
        server = self.serve()
        self.release(server)
        driver = self.start(server)
        offer = wait_for(self.banner, 60, what="the update banner")
        self.assertEqual(offer, {"title": "Mise à jour de Vesk", "text": OFFER, "buttons": ["Plus tard", "Mettre à jour"]})

        driver.execute_script("document.querySelectorAll('#ombe-update-banner button')[1].click()")
        wait_for(lambda: os.path.realpath(os.path.join(self.root, "current")).endswith("/versions/0.4.0"), 60,
                 what="the switch to 0.4.0")
        # The program ends and its new version starts in its place.
        wait_for(lambda: processes_of(self.next_program), 60, what="the new version running")
        downloads = [r for r in server.records() if r.get("type") == "release-download"]
        self.assertEqual(downloads[0]["accept"], "application/octet-stream")

    def accept_and_wait_for_failure(self, driver):
        wait_for(self.banner, 60, what="the update banner")
        driver.execute_script("document.querySelectorAll('#ombe-update-banner button')[1].click()")
        return wait_for(lambda: (self.banner() or {}).get("text", "").startswith("La mise à jour n'a pas pu"),
                        60, what="the error banner") and self.banner()

    def test_a_release_signed_as_another_version_is_refused(self):
        server = self.serve()
        self.release(server, offered="0.5.0", comment="version:0.4.0")
        failure = self.accept_and_wait_for_failure(self.start(server))
        self.assertEqual(failure["text"], "La mise à jour n'a pas pu être installée : la signature porte sur la "
                         "version « 0.4.0 » et non sur la version « 0.5.0 » annoncée.\n"
                         "L'application actuelle reste en place.")
        self.assertTrue(os.path.realpath(os.path.join(self.root, "current")).endswith("/versions/0.3.0"))
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "versions"))), ["0.3.0"])

    def test_an_older_program_offered_as_newer_is_refused(self):
        server = self.serve()
        self.release(server, offered="0.5.0")
        failure = self.accept_and_wait_for_failure(self.start(server))
        self.assertEqual(failure["text"], "La mise à jour n'a pas pu être installée : le programme reçu est la "
                         "version « 0.4.0 » et non la version « 0.5.0 » annoncée.\n"
                         "L'application actuelle reste en place.")
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "versions"))), ["0.3.0"])

    def test_a_release_that_cannot_start_gives_way_to_the_previous_version(self):
        notifications = self.record_notifications()
        server = self.serve()
        self.release(server, program="vesk-exits-at-once")
        driver = self.start(server)
        wait_for(self.banner, 60, what="the update banner")
        driver.execute_script("document.querySelectorAll('#ombe-update-banner button')[1].click()")
        old_program = os.path.join(self.root, "versions", "0.3.0", "bin", "vesk")
        # Installed, tried, undone: the previous version runs again and says why.
        wait_for(lambda: os.path.exists(os.path.join(self.root, "update-rolled-back")) or
                 any("n'a pas démarré" in str(e) for e in self.entries(notifications)), 60, what="the rollback")
        told = wait_for(lambda: [e for e in self.entries(notifications) if "n'a pas démarré" in str(e)], 60,
                        what="the rollback notification")
        self.assertIn("La version 0.4.0 n'a pas démarré correctement : Vesk est revenu à la version 0.3.0.",
                      str(told[0]))
        self.assertTrue(os.path.realpath(os.path.join(self.root, "current")).endswith("/versions/0.3.0"))
        self.assertTrue(processes_of(old_program))
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "versions"))), ["0.3.0", "0.4.0"])

    def test_a_tampered_release_is_refused_and_the_installation_stays(self):
        server = self.serve()
        self.release(server, tamper=True)
        driver = self.start(server)
        wait_for(self.banner, 60, what="the update banner")
        driver.execute_script("window.accept = document.querySelectorAll('#ombe-update-banner button')[1];"
                              "accept.click()")
        failure = wait_for(lambda: (self.banner() or {}).get("text", "").startswith("La mise à jour n'a pas pu"),
                           60, what="the error banner") and self.banner()
        self.assertTrue(failure["text"].endswith("\nL'application actuelle reste en place."), failure)
        self.assertEqual(failure["buttons"], ["Fermer"])
        self.assertTrue(os.path.realpath(os.path.join(self.root, "current")).endswith("/versions/0.3.0"))
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "versions"))), ["0.3.0"])
        # The record was taken: accepting again does nothing.
        driver.execute_script("accept.disabled = false; accept.click()")
        time.sleep(2)
        self.assertEqual(len([r for r in server.records() if r.get("type") == "release-download"]), 1)

    def test_a_frame_of_another_origin_sending_the_page_to_the_install_route_installs_nothing(self):
        server = self.serve()
        server.configure(title="Plateforme")
        self.release(server)
        self.start(server)
        wait_for(self.banner, 60, what="the update banner")
        self.assertEqual(self.invoke("open_platform", {"target": "home"}), {"ok": None})
        self.switch_to_page(lambda address: address.startswith(server.url()), what="the platform window")
        self.wait_for_page_loaded()
        driver = self.driver
        platform = wait_for(lambda: windows_named("Plateforme — Vesk"), 10, what="the platform window")[0]
        xdotool("windowactivate", "--sync", platform)
        wait_for(lambda: active_window_name() == "Plateforme — Vesk", 10, what="the platform window in front")
        # A sandboxed frame has an origin of its own. It sends the page to the install route, then to
        # the settings route: that window coming forward shows the first was decided.
        driver.execute_script("""
            const frame = document.createElement("iframe");
            frame.sandbox = "allow-scripts allow-top-navigation";
            frame.srcdoc = "<script>top.location.href = " + JSON.stringify(arguments[0]) + ";" +
                "setTimeout(() => { top.location.href = " + JSON.stringify(arguments[1]) + "; }, 500);</scr" + "ipt>";
            document.body.appendChild(frame);""", server.url(path=UPDATE_INSTALL_ROUTE), server.url(path=SETTINGS_ROUTE))
        wait_for(lambda: active_window_name() == "Vesk", 20, what="the settings window in front")
        releases = lambda: [path for path in server.requests() if path.startswith("/releases/")]
        self.assertEqual(releases(), [])

        # The offer still stands: the banner's own button installs it.
        self.switch_to_settings()
        self.driver.execute_script("document.querySelectorAll('#ombe-update-banner button')[1].click()")
        wait_for(lambda: processes_of(self.next_program), 60, what="the new version running")
        self.assertEqual(len(releases()), 1)


def choose_check_for_updates(window):
    """"Rechercher une mise à jour…", chosen in window's real menu with the keyboard."""
    xdotool("windowactivate", "--sync", window)
    # F10 opens the first menu ("Vesk"); its second item is the check.
    for key in ("F10", "Down", "Down", "Return"):
        xdotool("key", "--clearmodifiers", key, check=True)
        time.sleep(0.3)  # the menu's own opening, not the program's


class ManualCheck(UpdateCase):
    """The menu's check, from the per-user installation (the only copy that updates itself) unless said."""

    delays = {"update_check_delay": "never"}

    def choose_check_for_updates(self):
        choose_check_for_updates(wait_for(lambda: windows_named("Vesk"), 20, what="the settings window")[0])

    def banner_text(self):
        return self.driver.execute_script(
            "const box = document.getElementById('ombe-update-banner');"
            "return box ? box.querySelector('div').textContent : null;")

    def test_without_a_server_the_menu_check_says_so(self):
        self.start_session(os.path.join(self.root, "current", "bin", "vesk"))
        self.wait_for_page_loaded()
        self.choose_check_for_updates()
        text = wait_for(self.banner_text, 20, what="the banner")
        self.assertTrue(text.startswith("Aucun serveur de mises à jour n'est connu de cette application."), text)

    def test_a_silent_server_is_reported(self):
        # The product gives up after 25 s; this test's program after 3.
        self.use_delays(update_check_timeout=3000)
        server = self.serve()
        server.call("/__test__/update", {"status": 204, "delay_ms": 30000})
        self.start(server)
        self.choose_check_for_updates()
        text = wait_for(self.banner_text, 30, what="the banner")
        self.assertTrue(text.startswith("Le serveur des mises à jour ne répond pas : "), text)

    def test_a_build_tree_is_never_offered_an_update_and_says_why(self):
        server = self.serve()
        self.release(server)
        self.start_on(server)  # the program of the build tree
        self.choose_check_for_updates()
        text = wait_for(self.banner_text, 20, what="the banner")
        self.assertEqual(text, f"Cette copie de Vesk ne se met pas à jour elle-même : {os.path.realpath(BINARY)} "
                               "n'est pas dans une installation personnelle (RACINE/versions/VERSION/bin/vesk).")
        self.assertFalse([r for r in server.records() if r.get("type") == "update-check"])

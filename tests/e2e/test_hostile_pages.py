"""What a hostile page of the server tries, and why it gets nowhere."""

import os
import subprocess
from urllib.parse import quote, urlsplit

from engines import engine
from harness import BINARY, SETTINGS_ROUTE, UPDATE_INSTALL_ROUTE, AppCase, windows_named
from waits import wait_for
from test_attention_downloads import ModulePage


class HostilePage(ModulePage):
    def show_marker(self, name):
        """Titles the page `name` and waits for the platform window to bear that title. The title
        reaches the program after what the page tried before it: once the window shows it, a
        refused attempt has had all the effect it would have had."""
        window = f"{name} — Vesk"

        def shown():
            try:
                # Again on a document that replaced the page meanwhile (a blank or failure page).
                self.driver.execute_script("if (document.title !== arguments[0]) document.title = arguments[0]",
                                           name)
            except Exception:
                return False  # between two documents
            return windows_named(window)
        wait_for(shown, 20, what=f"the platform window titled {name}")

    def requested(self, server, address):
        path = urlsplit(address)
        wait_for(lambda: f"{path.path}?{path.query}" in server.requests(), 20, what=f"{address} to be requested")

    def test_no_native_command_and_no_way_out_of_the_module(self):
        record = self.record_external_opens()
        server = self.serve()
        self.open_platform(server)
        driver = self.driver
        # No bridge, and no message handler under the bridge's name or any command's name.
        names = ["vesk", "VeskBridge", "desktop_state", "check_active", "probe_server", "save_server",
                 "select_server", "remove_server", "set_auto_open", "open_platform", "module_info", "open_signup"]
        self.assertEqual(driver.execute_script("""
            const handlers = window.webkit && window.webkit.messageHandlers;
            return [typeof window.VeskBridge, ...arguments[0].map((name) => typeof (handlers && handlers[name]))];""",
                                               names), ["undefined"] * (len(names) + 1))

        start = driver.current_url
        for number, target in enumerate(("file:///etc/passwd", "data:text/html,<p>piège</p>",
                                          "vesk://localhost/index.html", "about:config",
                                          "ombe-vesk://open?path=%2Fvesk%2F")):
            driver.execute_script("location.href = arguments[0]", target)
            self.show_marker(f"Repère {number}")
            # Chromium puts a blank page of its own in place of an about: address: the window goes back.
            wait_for(lambda: driver.current_url == start, 10, what=lambda: f"{target}: {driver.current_url}")
            # A click on such a link is refused too, and none of these schemes reaches the system.
            driver.execute_script("""
                const link = document.createElement("a");
                link.id = "hostile"; link.href = arguments[0]; link.textContent = "piège";
                document.getElementById("hostile")?.remove();
                document.body.appendChild(link);""", target)
            driver.find_element("id", "hostile").click()
            self.show_marker(f"Repère {number} clic")
            wait_for(lambda: driver.current_url == start, 10, what=lambda: f"{target}: {driver.current_url}")
        self.assertEqual(self.external_opens(record), [])

        # The local page cannot be framed by a remote page. A frame of the server is asked for after
        # it: once that one has loaded, the program has decided on the first.
        framed = self.run_async("""
            const frame = document.createElement("iframe");
            frame.src = "vesk://localhost/index.html";
            document.body.appendChild(frame);
            const marker = document.createElement("iframe");
            marker.src = "/vesk/?repere=cadre";
            marker.addEventListener("load", () => { let inside = null; try { inside = frame.contentDocument &&
              frame.contentDocument.getElementById("server-settings") !== null; } catch (e) { inside = false; }
              done(inside); });
            document.body.appendChild(marker);""")
        self.assertFalse(framed)

    def test_download_names_never_leave_the_downloads_folder(self):
        downloads = os.path.join(self.home, "Downloads")
        os.makedirs(downloads)
        server = self.serve()
        self.open_platform(server)
        home_before = sorted(os.listdir(self.home))
        # (name the server gives, file that must appear in Downloads); the engine renames some first.
        renamed = engine("download_names")
        cases = [("../../evasion.txt", "evasion.txt"),
                 ("/etc/cron.d/vesk", "vesk"),
                 ("..", "fichier"),
                 ("sous\\dossier.txt", renamed["sous\\dossier.txt"]),
                 ("\r\nligne\x07\x1b[31m.txt", renamed["\r\nligne\x07\x1b[31m.txt"]),
                 ("CON", "CON"),
                 (".bashrc", "bashrc"),
                 ("\u202etxt.exe", renamed["\u202etxt.exe"])]
        for number, (name, _) in enumerate(cases, 1):
            self.driver.execute_script("location.href = arguments[0]",
                                       server.url(path=f"/media/files/fichier?name={quote(name, safe='')}"))
            wait_for(lambda: len([a for a in self.alerts(server) if a[0] in ("success", "error")]) == number, 30,
                     what=f"the download of {name!r}")
        self.assertEqual(sorted(os.listdir(downloads)), sorted(saved for _, saved in cases))
        self.assertEqual(sorted(os.listdir(self.home)), home_before)
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.home), "evasion.txt")))

    def test_redirects_forms_and_frames_reach_no_reserved_route_and_run_nothing(self):
        record = self.record_external_opens()
        server = self.serve()
        self.open_platform(server)
        driver = self.driver
        start = driver.current_url
        ran = server.url(path="/vesk/__ran")
        redirect = lambda target: server.url(path="/vesk/__redirect?to=" + quote(target, safe=""))

        # The install route with nothing to install: the page stays.
        driver.execute_script("location.href = arguments[0]", redirect(UPDATE_INSTALL_ROUTE))
        self.requested(server, redirect(UPDATE_INSTALL_ROUTE))
        self.show_marker("Repère installation")
        self.assertEqual(driver.current_url, start)
        # WebKit refuses redirects to other schemes: nothing of the target is shown or run.
        for number, target in enumerate((f"data:text/html,<script>fetch('{ran}')</script>",
                                          f"javascript:fetch('{ran}')", "vesk://localhost/index.html",
                                          "ombe-vesk://open?path=%2Fvesk%2F")):
            driver.execute_script("location.href = arguments[0]", redirect(target))
            # The redirect asked for, then a title set after it: by then its end is decided.
            self.requested(server, redirect(target))
            self.show_marker(f"Repère redirection {number}")
            # Not the local settings page (the failure page has a server settings button of its own).
            self.assertFalse(driver.execute_script(
                "return location.protocol === 'vesk:' || document.getElementById('server-list') !== null"), target)
            driver.get(start)
        # A form posted to the settings route, and frames on both routes.
        driver.execute_script("""
            const form = document.createElement("form");
            form.method = "post"; form.action = arguments[0];
            document.body.appendChild(form); form.submit();""", SETTINGS_ROUTE)
        self.show_marker("Repère formulaire")
        self.assertEqual(driver.current_url, start)
        # A frame of the server after them: once it has loaded, the program has decided on both.
        driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            for (const route of arguments[0]) {
              const frame = document.createElement("iframe"); frame.src = route;
              document.body.appendChild(frame);
            }
            const marker = document.createElement("iframe"); marker.src = "/vesk/?repere=cadres";
            marker.addEventListener("load", () => done());
            document.body.appendChild(marker);""", [SETTINGS_ROUTE, UPDATE_INSTALL_ROUTE])

        # A redirect to a file: WebKitGTK 2.50 crashes its page process (the window gets its page
        # back instead of staying blank; the automation session ends with the crash); Chromium and
        # WebKitGTK 2.52 end it as a failed load (the core's failure page, not the file).
        loads = lambda: server.requests().count(urlsplit(start).path + "?" + urlsplit(start).query)
        before = loads()
        driver.execute_script("location.href = arguments[0]", redirect("file:///etc/passwd"))
        failure = "const c = document.getElementById('failed-load'); return c ? c.dataset.kind : null"

        def failure_page():
            try:
                return driver.execute_script(failure) == "network"
            except Exception:
                return False
        wait_for(lambda: loads() > before or failure_page(), 20, what="the page again, or the failure page")
        if loads() == before:
            self.assertNotIn("root:", driver.execute_script("return document.body.textContent"))

        paths = [urlsplit(r).path for r in server.requests()]
        self.assertEqual([p for p in paths if "__ombe_" in p or p.endswith("__ran")], [])
        self.assertEqual(self.external_opens(record), [])
        self.assertFalse(os.path.exists(os.path.join(self.home, "versions")))

    def test_titles_reach_notifications_as_text_not_markup(self):
        record = self.record_notifications("--markup")
        server = self.serve()
        server.configure(title="Vesk")
        self.open_platform(server)
        wait_for(lambda: windows_named("Vesk"), 20, what="the platform window")
        self.focus_another_application()
        self.driver.execute_script("""document.title =
            '\\u{1F4DE} <a href="https://piege.example/">Alice</a> & <b>Bob</b> · Réunion'""")
        expected = ('&lt;a href="https://piege.example/"&gt;Alice&lt;/a&gt; &amp; &lt;b&gt;Bob&lt;/b&gt;\n'
                    "Ouvrez OMBE pour rejoindre ou refuser.")
        wait_for(lambda: any(e.get("body") == expected for e in self.entries(record)), 20,
                 what=f"the call notification, escaped (recorded: {self.entries(record)})")


class HostileLinks(AppCase):
    def test_links_with_encoding_tricks_open_nothing(self):
        server = self.serve()
        self.write_settings([server.url()])
        first = self.launch()
        self.wait_for_settings_window()
        self.assertIsNone(first.poll(), "another instance was already running")
        links = ["ombe-vesk://open?path=/vesk/%2e%2e/admin/",
                 "ombe-vesk://open?path=%2Fvesk%2F..%2F..%2Fadmin%2F",
                 "ombe-vesk://open?path=%2F%2F127.0.0.1%3A1%2Fvesk%2F",
                 "ombe-vesk://open?path=/%5C127.0.0.1/vesk/",
                 "ombe-vesk://open?path=/vesk/%0D%0Aadmin",
                 "ombe-vesk://open?path=%252Fvesk%252F..%252Fadmin",
                 "ombe-vesk://open?path=https://127.0.0.1:1/vesk/",
                 "ombe-team://open@127.0.0.1:1?path=/vesk/",
                 "ombe-vesk://open?path=/admin/&path=/vesk/",
                 # Handed over last and in order: once it is requested, every link above was handled.
                 "ombe-vesk://open?path=/vesk/fin"]
        for link in links:
            second = subprocess.run([BINARY, link], env=self.env, capture_output=True, timeout=20)
            self.assertEqual(second.returncode, 0, second.stderr)
        wait_for(lambda: "/vesk/fin?ombe_app=team" in server.requests(), 20, what="the last link's page")
        self.assertEqual([r for r in server.requests() if r not in ("/mobile/setup/", "/favicon.ico")],
                         ["/vesk/fin?ombe_app=team"])

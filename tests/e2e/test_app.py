"""End-to-end tests of the vesk program: real web view under Xvfb, real D-Bus session."""

import http.server
import os
import re
import shutil
import subprocess
import threading
import time
import unittest

from engines import engine
from harness import BINARY, LOCAL_INDEX, AppCase, active_window_name, windows_named, xdotool
from processes import processes_of
from waits import wait_for

DOCS_SCREENSHOT = os.environ.get("VESK_DOCS_SCREENSHOT", "")


class FirstStart(AppCase):
    def test_opens_only_the_local_settings_page_without_network(self):
        trace = os.path.join(self.home, "connect.trace")
        wrapper = os.path.join(self.home, "traced-vesk")
        with open(wrapper, "w") as script:
            # WebKitWebDriver names the address the program connects to for automation; the other
            # engine listens on the port the tests give it.
            script.write(f'#!/bin/sh\necho "${{WEBKIT_INSPECTOR_SERVER:-127.0.0.1:$VESK_DEVTOOLS_PORT}}" > "{trace}.driver"\n'
                         f'exec strace -f -qq -e trace=connect -o "{trace}" "{BINARY}" "$@"\n')
        os.chmod(wrapper, 0o755)

        driver = self.start_session(binary=wrapper)
        self.assertEqual(len(driver.window_handles), 1)
        self.assertEqual(driver.current_url, LOCAL_INDEX)
        self.wait_for_page_loaded()
        self.assertEqual(driver.title, "Vesk")
        # The last step of a start, on a worker after the first window: the link schemes' registration.
        mimeapps = os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list")

        def registered():
            try:
                with open(mimeapps) as defaults:
                    return "x-scheme-handler/ombe-team=" in defaults.read()
            except OSError:
                return False
        wait_for(registered, 30, what="the link schemes' registration")

        with open(trace) as lines:
            calls = [line for line in lines if "connect(" in line]
        # The trace must cover WebKit's processes too (each opens its own X or D-Bus connection).
        self.assertGreater(len({line.split()[0] for line in calls}), 2, "strace did not follow the children")
        # Apart from the automation link to WebKitWebDriver, no socket may leave the machine or
        # reach another local service.
        with open(trace + ".driver") as address:
            host, port = address.read().strip().rsplit(":", 1)
        automation = f'sin_port=htons({port}), sin_addr=inet_addr("{host}")'
        network = [line for line in calls
                   if re.search(r"sa_family=AF_INET6?\b", line) and automation not in line]
        if engine("automation_connects"):
            self.assertTrue(any(automation in line for line in calls), "the trace misses the automation link")
        self.assertEqual(network, [], "network connections at first start")


class LocalPage(AppCase):
    def test_local_origin_and_content_security_policy(self):
        requests = []

        class Probe(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                body = b"window.__probeRan = true;"
                self.send_response(200)
                self.send_header("Content-Type", "text/javascript")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *_):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Probe)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        probe = f"http://127.0.0.1:{server.server_address[1]}/probe.js"

        driver = self.start_session()
        self.wait_for_page_loaded()
        self.assertEqual(driver.execute_script("return location.origin"), "vesk://localhost")
        self.assertTrue(driver.execute_script("return window.isSecureContext"))

        outcome = self.run_async(f"""
            let violation = null;
            document.addEventListener("securitypolicyviolation", (event) => {{
              violation = {{ directive: event.effectiveDirective, blocked: event.blockedURI }};
            }});
            const script = document.createElement("script");
            script.src = {probe!r};
            script.onload = () => done({{ loaded: true, ran: !!window.__probeRan, violation }});
            script.onerror = () => setTimeout(() => done({{ loaded: false, ran: !!window.__probeRan, violation }}), 200);
            document.head.appendChild(script);
        """)
        self.assertFalse(outcome["loaded"])
        self.assertFalse(outcome["ran"])
        self.assertIsNotNone(outcome["violation"], "no securitypolicyviolation event")
        self.assertIn("script-src", outcome["violation"]["directive"])
        self.assertIn("127.0.0.1", outcome["violation"]["blocked"])
        self.assertEqual(requests, [], "the blocked script still reached the server")

    def test_embedded_files_are_served(self):
        driver = self.start_session()
        self.wait_for_page_loaded()
        # Styles and images come from the embedded store (nothing on disk at run time).
        stylesheets = self.run_async("""
            const load = (href) => new Promise((resolve) => {
              const link = document.createElement("link");
              link.rel = "stylesheet";
              link.onload = () => resolve("loaded");
              link.onerror = () => resolve("error");
              link.href = href;
              document.head.appendChild(link);
            });
            Promise.all([load("/styles.css"), load("/absent.css")]).then(done);
        """)
        self.assertEqual(stylesheets, ["loaded", "error"])
        sizes = self.run_async("""
            const names = ["app-icon", "ombe-mark", "varen-toll", "module-vesk", "module-team", "module-cloud"];
            Promise.all(names.map((name) => new Promise((resolve) => {
              const image = new Image();
              image.onload = () => resolve(image.naturalWidth);
              image.onerror = () => resolve(0);
              image.src = "/assets/" + name + ".png";
            }))).then(done);
        """)
        self.assertTrue(all(size > 0 for size in sizes), sizes)
        missing = self.run_async("""
            const image = new Image();
            image.onload = () => done("loaded");
            image.onerror = () => done("error");
            image.src = "/assets/absent.png";
        """)
        self.assertEqual(missing, "error")


class Bridge(AppCase):
    def test_settings_page_reaches_the_core(self):
        driver = self.start_session()
        self.wait_for_page_loaded()
        answer = self.run_async(
            'VeskBridge.invoke("app_version").then((v) => done({ ok: v }), (e) => done({ error: e, type: typeof e }));')
        self.assertEqual(answer, {"ok": "0.3.0"})

        refused = self.run_async(
            'VeskBridge.invoke("no_such_command", {}).then((v) => done({ ok: v }),'
            ' (e) => done({ error: e, type: typeof e }));')
        self.assertEqual(refused.get("type"), "string", refused)
        self.assertTrue(refused["error"])

        # The page cannot replace or extend the bridge.
        self.assertTrue(driver.execute_script("""
            try { window.VeskBridge = null; } catch (e) {}
            try { window.VeskBridge.invoke = null; } catch (e) {}
            return typeof window.VeskBridge.invoke === "function" && Object.isFrozen(window.VeskBridge);
        """))

        if DOCS_SCREENSHOT:
            time.sleep(3)  # the page's first answers; WebKit paints them a little after the DOM has them
            os.makedirs(os.path.dirname(DOCS_SCREENSHOT), exist_ok=True)
            driver.save_screenshot(DOCS_SCREENSHOT)


class Instances(AppCase):
    def test_second_launch_hands_over_and_raises_the_window(self):
        first = self.launch()
        window = self.wait_for_settings_window()
        xdotool("windowminimize", "--sync", window)
        wait_for(lambda: active_window_name() != "Vesk", 5, what="the window to lose the focus")

        # A hand-over left waiting for the bus's 25 s reply time-out fails on the time-out here.
        second = subprocess.run([BINARY, "ombe-vesk://open?path=%2Fvesk%2F", "--foo"], env=self.env,
                                capture_output=True, timeout=20)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIsNone(first.poll(), "the first instance ended")
        self.assertEqual(processes_of(BINARY, home=self.env["HOME"]), [first.pid])
        wait_for(lambda: active_window_name() == "Vesk", 10, what="the settings window in front")
        self.assertEqual(len(windows_named("Vesk")), 1)

    def test_help_and_version_answer_without_a_window_or_the_running_instance(self):
        no_display = {name: value for name, value in self.env.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        cases = (("--help", lambda out: out.startswith("Usage : vesk [LIEN]\n") and
                  "ombe-vesk://open?path=CHEMIN" in out and "desktop-settings.json" in out and "OMBE_APP_URL" in out),
                 ("--version", lambda out: re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+[-+.0-9A-Za-z]*\n", out)))

        def answers(running):
            for argument, printed in cases:
                for env in (self.env, no_display):
                    with self.subTest(argument=argument, running=running, display="DISPLAY" in env):
                        # The time-out only ends a hang; the old program waited 8 s, then opened a window.
                        done = subprocess.run([BINARY, argument], env=env, capture_output=True, text=True, timeout=30)
                        self.assertEqual((done.returncode, done.stderr), (0, ""))
                        self.assertTrue(printed(done.stdout), done.stdout)

        answers(running=False)
        self.assertEqual(processes_of(BINARY, home=self.env["HOME"]), [])
        first = self.launch()
        window = self.wait_for_settings_window()
        xdotool("windowminimize", "--sync", window)
        wait_for(lambda: active_window_name() != "Vesk", 5, what="the window to lose the focus")
        answers(running=True)
        self.assertEqual(processes_of(BINARY, home=self.env["HOME"]), [first.pid])
        # Any other option is dropped, and the launch still raises the running window.
        bogus = subprocess.run([BINARY, "--bogus"], env=self.env, capture_output=True, timeout=20)
        self.assertEqual(bogus.returncode, 0, bogus.stderr)
        wait_for(lambda: active_window_name() == "Vesk", 10, what="the settings window in front")
        self.assertEqual(processes_of(BINARY, home=self.env["HOME"]), [first.pid])

    def test_without_a_display_the_program_says_so_in_french_and_fails(self):
        no_display = {name: value for name, value in self.env.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        prefix = "Erreur pendant l’exécution de l’application OMBE dédiée: "
        cases = ((no_display, "aucun affichage n'est disponible (ni DISPLAY ni WAYLAND_DISPLAY n'est défini)"),
                 (dict(no_display, DISPLAY=":999"), "impossible d'ouvrir l'affichage « :999 »"))
        for env, reason in cases:
            with self.subTest(display=env.get("DISPLAY")):
                done = subprocess.run([BINARY], env=env, capture_output=True, text=True, timeout=30)
                # Neither an abort (134) nor a toolkit's own warning.
                self.assertEqual((done.returncode, done.stderr), (1, prefix + reason + "\n"))
        self.assertEqual(processes_of(BINARY, home=self.env["HOME"]), [])

    def test_closing_the_settings_window_ends_the_program(self):
        process = self.launch()
        # Qt replaces the native window once the first page arrives: a key sent to the old one is
        # lost, so the window is found again until the program has ended.
        for _ in range(3):
            window = self.wait_for_settings_window()
            xdotool("windowactivate", "--sync", window)
            xdotool("key", "--clearmodifiers", "alt+F4")  # openbox closes the active window, as a user would
            try:
                self.assertEqual(process.wait(10), 0)
                return
            except subprocess.TimeoutExpired:
                pass
        self.fail("the program still runs after its settings window was closed")


if __name__ == "__main__":
    if not shutil.which("strace"):
        raise SystemExit("strace is needed")
    unittest.main(verbosity=2)

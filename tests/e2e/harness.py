"""Helpers of the end-to-end tests: the test case, the test servers and settings, windows. The
program under a driver is sessions.py's; waits are waits.py's; finding processes is processes.py's.

Expects the environment that tests/e2e/run prepares: a display (Xvfb with openbox, or a headless
sway: desktops.py), a D-Bus session bus, VESK_BINARY and VESK_ARTIFACTS.
"""

import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from desktops import DESKTOP, X11Desktop
from processes import processes_alive, processes_of
from sessions import SESSIONS
from waits import first_line, limit_waits, lift_limit, wait_for

BINARY = os.environ.get("VESK_BINARY", "")
# The program's web-view backend: gtk (driven through WebKitWebDriver) or qt (through the engine's
# remote-debugging protocol, cdp.py). The test modules are the same.
BACKEND = os.environ.get("VESK_BACKEND", "gtk")
RECORDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notification_recorder.py")
ACCESSIBLE_TEXTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "accessible_texts.py")
OTHER_APPLICATION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "other_application.py")
ARTIFACTS = os.environ.get("VESK_ARTIFACTS") or os.path.join(os.getcwd(), "build", "e2e-artifacts")

LOCAL_INDEX = "vesk://localhost/index.html"
SERVER_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server", "ombe_server.py")
# Set by tests/server/with-test-ca: the folder of the throwaway CA the program trusts.
TEST_CA_DIR = os.environ.get("VESK_TEST_CA_DIR", "")
SETTINGS_ROUTE = "/__ombe_desktop_server_settings__"
UPDATE_INSTALL_ROUTE = "/__ombe_update__/install"


def xdotool(*args, check=False):
    """X11 only: the modules that the Wayland session does not run still drive X directly."""
    return X11Desktop.xdotool(*args, check=check)


def windows_named(name):
    """Visible windows whose whole title matches name (a regular expression)."""
    return DESKTOP.windows_named(name)


def active_window_name():
    return DESKTOP.active_window_name()


def press_keys(keys):
    """Real key presses on the focused window, as a user types them."""
    DESKTOP.press_keys(keys)


def trust_test_ca(home):
    """The other engine trusts what the user's NSS database trusts, not the system bundle that
    tests/server/with-test-ca changes: the test CA goes into the database of this home."""
    if not TEST_CA_DIR:
        return
    database = "sql:" + os.path.join(home, ".pki", "nssdb")
    os.makedirs(os.path.join(home, ".pki", "nssdb"), exist_ok=True)
    subprocess.run(["certutil", "-N", "-d", database, "--empty-password"], check=True, capture_output=True)
    subprocess.run(["certutil", "-A", "-d", database, "-n", "Vesk test CA", "-t", "C,,",
                    "-i", os.path.join(TEST_CA_DIR, "ca.pem")], check=True, capture_output=True)


class TestServer:
    """tests/server/ombe_server.py in a child process: HTTPS sites on loopback, one origin each."""

    def __init__(self, sites=1, extra=()):
        if not TEST_CA_DIR:
            raise unittest.SkipTest("run under tests/server/with-test-ca (VESK_TEST_CA_DIR is unset)")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", SERVER_SCRIPT, "--cert-dir", TEST_CA_DIR, "--sites", str(sites), *extra],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.ports = json.loads(first_line(self.process.stdout, 30, "the test server's ports"))
        self.tls = ssl.create_default_context(cafile=os.path.join(TEST_CA_DIR, "ca.pem"))

    def url(self, site=0, path="/"):
        return f"https://127.0.0.1:{self.ports['sites'][site]}{path}"

    def call(self, path, body=None, site=0):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url(site, path), data=data, method="GET" if data is None else "POST")
        with urllib.request.urlopen(request, context=self.tls, timeout=10) as answer:
            text = answer.read()
        return json.loads(text) if text else None

    def configure(self, site=0, **settings):
        self.call("/__test__/configure", settings, site)

    def records(self, site=0):
        return self.call("/__test__/records", site=site)

    def requests(self, site=0):
        """The paths (with queries) the site was asked for, test controls left out."""
        return self.call("/__test__/requests", site=site)

    def peers(self, site=0):
        """[client port, path] of each request the site was asked for, test controls left out."""
        return self.call("/__test__/peers", site=site)

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()  # the server ends with its standard input
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


_accessibility_bus = []


def start_accessibility_bus():
    """Starts the accessibility bus once for the run, as a desktop session does."""
    if _accessibility_bus:
        return
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
    # The run's own environment: what a test starts in its home goes with the test.
    _accessibility_bus.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def owned():
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                              Gio.DBusCallFlags.NONE, 5000)
        return reply.unpack()[0]
    wait_for(owned, 10, what="the accessibility bus")


# The program's delays (see util/delays.h): no test meets the start-up update
# check unless it asks for it.
# The hidden settings page stays: the tests drive the program through its bridge.
DEFAULT_DELAYS = {"update_check_delay": "never", "settings_release": "never"}


class AppCase(unittest.TestCase):
    """One test: a fresh home folder (no settings), a time limit, and on failure its logs, the test
    servers' request logs and a screenshot kept under VESK_ARTIFACTS/<test>/."""

    time_limit = 90
    delays = {}  # a test class's own product delays, in milliseconds or "never"

    def setUp(self):
        if not BINARY or not os.access(BINARY, os.X_OK):
            self.fail("VESK_BINARY must name the built vesk program")
        self.home = tempfile.mkdtemp(prefix="vesk-e2e-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = dict(os.environ)
        for key, sub in (("HOME", ""), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_CACHE_HOME", "cache")):
            path = os.path.join(self.home, sub)
            os.makedirs(path, exist_ok=True)
            self.env[key] = path
        self.env.pop("VESK_WEBVIEW_AUTOMATION", None)
        self.env["VESK_DELAYS"] = ",".join(f"{name}={value}" for name, value in
                                           dict(DEFAULT_DELAYS, **self.delays).items())
        self.servers = []
        self.started = time.monotonic()
        # Xvfb has no GPU: WebKit's DMA-BUF renderer would present no frame at all (blank windows,
        # no requestAnimationFrame, CSS animations stuck on their first frame).
        self.env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
        if BACKEND == "qt":
            # Chromium refuses its sandbox to a root user; the tests run as root in CI's containers.
            # The program itself never turns the sandbox off.
            if os.geteuid() == 0:
                self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
            trust_test_ca(self.home)
        self.processes = []
        self.logs = []
        self.session = None
        # Also when a subclass's setUp stops half-way (a skip), which leaves tearDown out.
        self.addCleanup(self.end_programs)
        DESKTOP.ensure_running()
        self.start_the_clock()

    def start_the_clock(self):
        """The test's time limit, from now: every wait of the test ends by then."""
        limit_waits(self.time_limit)

    def tearDown(self):
        failed = self._failed()
        try:
            if failed:
                self.keep_artifacts()
        except Exception:
            pass
        self.end_programs()
        if failed:
            self.keep_logs()
        print(f"e2e: {self.id()} {'FAILED' if failed else 'ok'} in {time.monotonic() - self.started:.1f} s",
              file=sys.stderr, flush=True)

    def end_programs(self):
        """Ends the driven program and whatever else the test started."""
        lift_limit()  # the clean-up's waits have their own limits
        self.end_session()
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        self.processes = []
        for log in self.logs:
            log.close()
        self.logs = []

    def _failed(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        return any(test is self for test, _ in result.errors + result.failures)

    @property
    def artifacts(self):
        """Where this test's logs and screenshot go when it fails: VESK_ARTIFACTS/<Class.test>/."""
        return os.path.join(ARTIFACTS, self.id().split(".", 1)[-1])

    def keep_artifacts(self):
        """While the program and the test servers still run: a screenshot and the request logs."""
        os.makedirs(self.artifacts, exist_ok=True)
        # The request logs first: a screenshot may wait on a busy program until the time limit.
        for index, server in enumerate(self.servers):
            for site in range(len(server.ports["sites"])):
                try:
                    log = {"requests": server.requests(site), "records": server.records(site)}
                except Exception as error:
                    log = {"error": repr(error)}
                with open(os.path.join(self.artifacts, f"server-{index}-site-{site}.json"), "w") as file:
                    json.dump(log, file, indent=1, ensure_ascii=False)
        # Where each of the program's threads stands: a program that hangs says where.
        for pid in self.program_pids():
            try:
                stacks = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 20"],
                                        capture_output=True, text=True, timeout=30).stdout
            except (OSError, subprocess.TimeoutExpired):
                continue
            with open(os.path.join(self.artifacts, f"stacks-{pid}.txt"), "w") as file:
                file.write(stacks)
        # The whole screen through the session: WebDriver's screenshots stall once a window was resized.
        try:
            DESKTOP.screenshot(os.path.join(self.artifacts, "screen.png"))
        except (OSError, subprocess.TimeoutExpired):
            pass

    def program_pids(self):
        """The program's own processes still running (not the web engine's helpers)."""
        pids = [process.pid for process in self.processes if process.poll() is None]
        if self.session:
            pids += self.session.program_pids()
        return processes_alive(pids)

    def keep_logs(self):
        """Once the program has ended: its logs, WebDriver's and the settings folder."""
        os.makedirs(self.artifacts, exist_ok=True)
        for name in os.listdir(self.home):
            if name.endswith(".log") or name.endswith(".jsonl") or name.endswith(".txt"):
                shutil.copy2(os.path.join(self.home, name), self.artifacts)
        settings = os.path.dirname(self.settings_path)
        if os.path.isdir(settings):
            shutil.copytree(settings, os.path.join(self.artifacts, "config"), dirs_exist_ok=True)
        print(f"e2e: logs and screenshots of {self.id()} in {self.artifacts}", file=sys.stderr, flush=True)

    def use_delays(self, **delays):
        """This test's product delays (milliseconds or "never"), for programs started from now on."""
        self.env["VESK_DELAYS"] += "".join(f",{name}={value}" for name, value in delays.items())

    # --- The program started directly, as a user would ---

    def launch(self, *arguments, automation=False):
        env = dict(self.env)
        if automation:
            env["VESK_WEBVIEW_AUTOMATION"] = "1"
        log = open(os.path.join(self.home, f"app-{len(self.processes)}.log"), "wb")
        self.logs.append(log)
        process = subprocess.Popen([BINARY, *arguments], env=env, stdout=log, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def wait_for_settings_window(self, timeout=30):
        return wait_for(lambda: windows_named("Vesk"), timeout, what="the settings window")[0]

    # --- The program started by WebKitWebDriver ---

    def start_session(self, binary=None):
        """Starts the program under automation (SESSIONS: how, for each backend) and returns its driver.
        Both drivers pick a free port that the program then listens on; on a busy machine another
        process may take it first and the session never starts: the program is then started again."""
        program = binary or BINARY
        env = dict(self.env, VESK_WEBVIEW_AUTOMATION="1")
        for attempt in range(3):
            log = open(os.path.join(self.home, f"session-{len(self.logs)}.log"), "wb")
            self.logs.append(log)
            self.session = SESSIONS[BACKEND](program, env, log, os.path.basename(BINARY))
            try:
                return self.session.start()
            except Exception as error:  # urllib3's time-out, Selenium's or the Qt driver's errors
                self.end_session()
                # Whatever happens next, the program must not stay on the display for later tests.
                for pid in processes_of(program, home=self.env["HOME"]):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
                wait_for(lambda: not processes_of(program, home=self.env["HOME"]), 10,
                         what="the program that did not start to end")
                if attempt == 2:
                    raise
                print(f"e2e: the session did not start ({type(error).__name__}: {str(error)[:200]});"
                      " starting the program again", file=sys.stderr, flush=True)
                self.start_the_clock()  # the failed start does not count against the test

    def end_session(self):
        """Quits the driven program and waits until it has ended."""
        session, self.session = self.session, None
        if session and session.process:
            session.end()

    @property
    def driver(self):
        """The driver of the program's web views, while a session runs."""
        return self.session.driver if self.session else None

    def run_async(self, body):
        """Runs an async script whose body calls done(value)."""
        return self.driver.execute_async_script("const done = arguments[arguments.length - 1];\n" + body)

    def wait_for_page_loaded(self):
        wait_for(lambda: self.driver.execute_script("return document.readyState") == "complete", 20,
                 what="the page's load event")

    def start_on(self, server, binary=None):
        """Starts the program with server as its only, active server; returns the driver."""
        self.write_settings([server.url()])
        driver = self.start_session(binary)
        self.wait_for_page_loaded()
        return driver

    def open_platform(self, title):
        """Serves pages titled `title` (self.server) and opens the platform window on them from the
        settings page; the driver is left on it."""
        self.server = self.serve()
        self.server.configure(title=title)
        self.write_settings([self.server.url()])
        self.start_session()
        self.wait_for_page_loaded()
        self.assertEqual(self.invoke("open_platform", {"target": "home"}), {"ok": None})
        self.switch_to_page(lambda address: address.startswith(self.server.url()), what="the platform window")
        self.wait_for_page_loaded()

    def open_platform_in_front(self, title):
        """open_platform, then the platform window brought to the front; returns its window."""
        self.open_platform(title)
        name = f"{title} — Vesk"
        window = wait_for(lambda: windows_named(name), 10, what="the platform window")[0]
        DESKTOP.activate(window)
        wait_for(lambda: active_window_name() == name, 10, what="the platform window in front")
        return window

    # --- The desktop around the program ---

    def use_accessibility(self):
        """Lets the program join the accessibility bus, as on a desktop: its native widgets (find bar,
        menus, dialogs) can then be read as a screen reader reads them."""
        start_accessibility_bus()
        self.env.pop("NO_AT_BRIDGE", None)
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"

    def press_button(self, name):
        """Presses a button the program shows, as a screen reader's user does."""
        done = subprocess.run(["/usr/bin/python3", ACCESSIBLE_TEXTS, "--press", name, *map(str, self.program_pids())],
                              env=self.env, capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            raise AssertionError(done.stderr.strip())

    def accessible_texts(self):
        """The names of the labels, fields and menu items the program shows, as a screen reader
        reads them."""
        done = subprocess.run(["/usr/bin/python3", ACCESSIBLE_TEXTS, *map(str, self.program_pids())], env=self.env,
                              capture_output=True, text=True, timeout=30)
        return json.loads(done.stdout) if done.returncode == 0 else []

    def focus_another_application(self, launching=None):
        """Another application's window, given the focus. With launching (a command, its last
        argument a link), the application starts it at the user's next Return, as a browser hands
        a link to its handler: with the desktop's launch context (X11 startup notification, Wayland
        activation token)."""
        # One at a time: its window is found by its title.
        if getattr(self, "other_application", None):
            self.other_application.kill()
            self.other_application.wait(10)
            wait_for(lambda: not windows_named("Autre application"), 10, what="the earlier other application gone")
        other = self.other_application = subprocess.Popen(["/usr/bin/python3", OTHER_APPLICATION, *(launching or [])],
                                                          env=self.env)
        self.addCleanup(other.kill)
        other_window = wait_for(lambda: windows_named("Autre application"), 10, what="another window")[0]
        DESKTOP.activate(other_window)
        wait_for(lambda: active_window_name() == "Autre application", 10, what="the other application in front")

    def record_notifications(self, *options):
        """Starts the test notification server; returns the file it records to."""
        record = os.path.join(self.home, "notifications.jsonl")
        recorder = subprocess.Popen(["/usr/bin/python3", RECORDER, record, *options], env=self.env,
                                    stdout=subprocess.PIPE, text=True)
        self.addCleanup(recorder.wait, 5)
        self.addCleanup(recorder.terminate)
        self.assertEqual(first_line(recorder.stdout, 30, "the notification server").strip(), "ready")
        return record

    def click_notification(self, notification_id, action="default"):
        """Clicks a recorded notification (or the button whose action key is given), as the
        notification server does for the user."""
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.ombe.vesk.tests.Recorder", "Invoke", GLib.Variant("(us)", (notification_id, action)),
                      None, Gio.DBusCallFlags.NONE, 5000)
        bus.close_sync()

    def entries(self, record):
        """What the notification server recorded, oldest first."""
        try:
            with open(record) as file:
                return [json.loads(line) for line in file]
        except OSError:
            return []

    # --- Test server, settings file, system handlers ---

    def serve(self, sites=1):
        server = TestServer(sites)
        self.servers.append(server)
        self.addCleanup(server.stop)
        return server

    @property
    def settings_path(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "org.ombe.vesk.desktop", "desktop-settings.json")

    def write_settings(self, servers, active=None, auto_open=False, window=None):
        """servers: addresses (the first is active unless active is given)."""
        profiles = [{"url": url, "label": "", "last_ok": 0, "last_latency_ms": 0, "last_opened": 0}
                    for url in servers]
        settings = {"version": 1, "active": active if active is not None else (servers[0] if servers else ""),
                    "auto_open": auto_open, "servers": profiles,
                    "window": dict({"width": 1100.0, "height": 760.0, "maximized": False, "zoom": 1.0},
                                   **(window or {}))}
        os.makedirs(os.path.dirname(self.settings_path), exist_ok=True)
        with open(self.settings_path, "w") as file:
            json.dump(settings, file)

    def read_settings(self):
        try:
            with open(self.settings_path) as file:
                return json.load(file)
        except (OSError, ValueError):
            return None

    def record_external_opens(self):
        """Makes a recorder the system's https handler; returns the file it appends addresses to."""
        record = os.path.join(self.home, "external-opens.txt")
        recorder = os.path.join(self.home, "recorder")
        with open(recorder, "w") as script:
            script.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{record}"\n')
        os.chmod(recorder, 0o755)
        applications = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "vesk-test-recorder.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                        f"Exec={recorder} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n"
                        "NoDisplay=true\n")
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as defaults:
            defaults.write("[Default Applications]\nx-scheme-handler/https=vesk-test-recorder.desktop\n"
                           "x-scheme-handler/http=vesk-test-recorder.desktop\n")
        return record

    def external_opens(self, record):
        try:
            with open(record) as file:
                return file.read().split()
        except OSError:
            return []

    # --- Windows seen through WebDriver ---

    def handle_urls(self):
        """{handle: address} of every web view of the program; leaves the current handle as it was."""
        driver = self.driver
        try:
            current = driver.current_window_handle
        except Exception:
            current = None
        found = {}
        for handle in driver.window_handles:
            try:
                driver.switch_to.window(handle)
                found[handle] = driver.current_url
            except Exception:
                pass
        if current in found:
            try:
                driver.switch_to.window(current)
            except Exception:
                pass  # gone meanwhile (a closed window, a page the program let go)
        return found

    def switch_to_page(self, predicate, timeout=20, what="a window"):
        """Switches to the first web view whose address satisfies predicate."""
        def find():
            for handle, address in self.handle_urls().items():
                if predicate(address):
                    return handle
            return None
        handle = wait_for(find, timeout, interval=0.3, what=what)
        self.driver.switch_to.window(handle)
        return handle

    def wait_script(self, script, timeout=20, what="a condition in the page"):
        """Waits until script (a function body returning a value) returns something true."""
        return wait_for(lambda: self.driver.execute_script(script), timeout, interval=0.2, what=what)

    def invoke(self, command, args=None):
        """Calls a command through the settings page's bridge: {"ok": value} or {"error": text}."""
        return self.run_async(f"VeskBridge.invoke({json.dumps(command)}, {json.dumps(args or {})})"
                              ".then((value) => done({ ok: value }), (error) => done({ error: String(error) }));")

    def click_soon(self, element_id):
        """Clicks from the page's script, after WebDriver has its answer: WebDriver's own click waits
        for the web view to take the mouse events, which never ends when the click hides the window."""
        self.driver.execute_script(
            "const id = arguments[0]; setTimeout(() => document.getElementById(id).click(), 0);", element_id)

    def user_clicks_in_window(self, window, element_id):
        """A real click of the window system on an element of the driver's page, shown in window: on
        Wayland a program may move the focus only after the user's own input."""
        DESKTOP.activate(window)
        left, top, inner_height = self.driver.execute_script("""
            const box = document.getElementById(arguments[0]).getBoundingClientRect();
            return [box.left + box.width / 2, box.top + box.height / 2, window.innerHeight];""", element_id)
        width, height = DESKTOP.size(window)
        # The menu bar is above the page.
        DESKTOP.click(window, [(int(left), int(height - inner_height + top))])

    def switch_to_settings(self):
        return self.switch_to_page(lambda address: address.startswith("vesk://localhost/"),
                                   what="the settings window")

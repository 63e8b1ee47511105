"""Helpers of the end-to-end tests: the program under test, WebDriver sessions, X windows.

Expects the environment that tests/e2e/run prepares: DISPLAY (Xvfb with openbox), a D-Bus
session bus, VESK_BINARY and VESK_ARTIFACTS.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import warnings

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

BINARY = os.environ.get("VESK_BINARY", "")
ARTIFACTS = os.environ.get("VESK_ARTIFACTS") or os.path.join(os.getcwd(), "build", "e2e-artifacts")
WEBDRIVER = "/usr/bin/WebKitWebDriver"

# Debian's selenium 4.8 warns about its own WebKitGTK wrapper.
warnings.filterwarnings("ignore", category=DeprecationWarning)
LOCAL_INDEX = "vesk://localhost/index.html"


def wait_for(predicate, timeout, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def xdotool(*args, check=False):
    done = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10)
    if check and done.returncode != 0:
        raise AssertionError(f"xdotool {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout.strip() if done.returncode == 0 else ""


def windows_named(name):
    """Visible X windows whose title is exactly name."""
    found = xdotool("search", "--onlyvisible", "--name", f"^{name}$")
    return found.split() if found else []


def active_window_name():
    return xdotool("getactivewindow", "getwindowname")


def processes_of(binary):
    """Pids of the processes running binary."""
    real = os.path.realpath(binary)
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == real:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def descendants(pid):
    """All processes below pid, as {pid: command name}."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                name = os.path.basename(cmdline.read().split(b"\0")[0].decode(errors="replace"))
            children.setdefault(int(fields[1]), []).append((int(entry), name or "?"))
        except (OSError, IndexError, ValueError):
            pass
    found, queue = {}, [pid]
    while queue:
        for child, name in children.get(queue.pop(), []):
            found[child] = name
            queue.append(child)
    return found


def memory_kib(pid):
    """(VmRSS, RssAnon) of a process in KiB; RssAnon leaves out mapped files such as libraries."""
    values = {}
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                key, _, rest = line.partition(":")
                if key in ("VmRSS", "RssAnon"):
                    values[key] = int(rest.split()[0])
    except (OSError, ValueError, IndexError):
        pass
    return values.get("VmRSS", 0), values.get("RssAnon", 0)


class AppCase(unittest.TestCase):
    """One test: a fresh home folder (no settings), a time limit, screenshots of failures."""

    time_limit = 90

    def setUp(self):
        if not BINARY or not os.access(BINARY, os.X_OK):
            self.fail("VESK_BINARY must name the built vesk program")
        self.home = tempfile.mkdtemp(prefix="vesk-e2e-")
        self.env = dict(os.environ)
        for key, sub in (("HOME", ""), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_CACHE_HOME", "cache")):
            path = os.path.join(self.home, sub)
            os.makedirs(path, exist_ok=True)
            self.env[key] = path
        self.env.pop("VESK_WEBVIEW_AUTOMATION", None)
        self.driver = None
        self.processes = []
        self.logs = []
        signal.signal(signal.SIGALRM, self._time_out)
        signal.alarm(self.time_limit)

    def _time_out(self, *_):
        raise TimeoutError(f"{self.id()} took more than {self.time_limit} s")

    def tearDown(self):
        signal.alarm(0)
        if self._failed():
            self.keep_screenshot()
        if self.driver:
            try:
                self.driver.quit()
            except Exception:
                pass
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        for log in self.logs:
            log.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def _failed(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        return any(test is self for test, _ in result.errors + result.failures)

    def keep_screenshot(self):
        if not self.driver:
            return
        os.makedirs(ARTIFACTS, exist_ok=True)
        try:
            self.driver.save_screenshot(os.path.join(ARTIFACTS, self.id().rsplit(".", 1)[-1] + ".png"))
        except Exception:
            pass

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
        """Starts the program through WebKitWebDriver (automation allowed) and returns the driver."""
        options = Options()
        options.binary_location = binary or BINARY
        # WebKitWebDriver matches browserName against the application's name.
        options.set_capability("browserName", "Vesk")
        saved = dict(os.environ)
        os.environ.clear()
        os.environ.update(self.env)
        os.environ["VESK_WEBVIEW_AUTOMATION"] = "1"
        try:
            self.driver = webdriver.WebKitGTK(executable_path=WEBDRIVER, options=options,
                                              service_log_path=os.path.join(self.home, "webdriver.log"))
        finally:
            os.environ.clear()
            os.environ.update(saved)
        return self.driver

    def run_async(self, body):
        """Runs an async script whose body calls done(value)."""
        return self.driver.execute_async_script("const done = arguments[arguments.length - 1];\n" + body)

    def wait_for_page_loaded(self):
        wait_for(lambda: self.driver.execute_script("return document.readyState") == "complete", 20,
                 what="the page's load event")

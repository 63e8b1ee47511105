"""The program started under automation with the driver of its web views, one class per backend."""

import os
import signal
import subprocess
import threading
import warnings

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.remote.remote_connection import RemoteConnection
from selenium.webdriver.webkitgtk.options import Options

import cdp
from processes import descendants, processes_alive
from waits import port_open, wait_for

WEBDRIVER = "/usr/bin/WebKitWebDriver"

# Debian's selenium 4.8 warns about its own WebKitGTK wrapper.
warnings.filterwarnings("ignore", category=DeprecationWarning)
# No WebDriver command may hang a test (a screenshot of a hidden window, for one).
RemoteConnection.set_timeout(45)


class ProgramSession:
    """The program started under automation with the driver of its web views, for one backend.
    driver answers the WebDriver calls the tests make (execute_script, window handles, keys)."""

    def __init__(self, binary, env, log, program_name):
        self.binary = binary
        self.program_name = program_name  # the program's own processes, wrapped or not, are named so
        self.env = env
        self.log = log
        self.process = None  # what the session started: the program, or the driver that starts it
        self.driver = None

    def start(self):
        raise NotImplementedError

    def program_pids(self):
        """The program's own processes (not the web engine's helpers)."""
        return [pid for pid, command in descendants(self.process.pid).items() if command == self.program_name]

    def end(self):
        """Quits the program and waits until it and whatever it started have ended: a program still on
        its way out would take the next start's command line as a second launch."""
        started = [self.process.pid, *descendants(self.process.pid)]
        if self.driver:
            # WebKitWebDriver 2.54 waits on a view the program replaced (a settings page let go)
            # until each of its calls times out: the program is ended below all the same.
            quitting = threading.Thread(target=self.quit_driver, daemon=True)
            quitting.start()
            quitting.join(10)
        if self.process.poll() is None:
            self.process.kill()
        try:
            wait_for(lambda: not processes_alive(started), 5, what="the program to end")
        except AssertionError:
            for pid in processes_alive(started):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            wait_for(lambda: not processes_alive(started), 10, what="the program to be killed")

    def quit_driver(self):
        try:
            self.driver.quit()
        except Exception:
            pass


class WebKitSession(ProgramSession):
    """The GTK build: WebKitWebDriver starts the program with the test's environment and drives it."""

    def start(self):
        # The driver listens on a port it is given; a busy machine may give it away first, and the
        # caller starts again.
        port = cdp.free_port()
        self.process = subprocess.Popen([WEBDRIVER, f"--port={port}"], env=self.env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        wait_for(lambda: port_open(port) or self.process.poll() is not None, 20, what="WebKitWebDriver")
        if self.process.poll() is not None:
            raise WebDriverException(f"WebKitWebDriver ended ({self.process.returncode})")
        options = Options()
        options.binary_location = self.binary
        # WebKitWebDriver matches browserName against the application's name.
        options.set_capability("browserName", "Vesk")
        self.driver = webdriver.Remote(f"http://127.0.0.1:{port}", options=options)
        return self.driver


class QtSession(ProgramSession):
    """The Qt build: started here, driven through its engine's remote-debugging port (cdp.py)."""

    def start(self):
        port = cdp.free_port()
        env = dict(self.env, VESK_DEVTOOLS_PORT=str(port))
        self.process = subprocess.Popen([self.binary], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.driver = cdp.CdpDriver(port, self.process)
        return self.driver

    def program_pids(self):
        return [self.process.pid, *super().program_pids()]


SESSIONS = {"gtk": WebKitSession, "qt": QtSession}

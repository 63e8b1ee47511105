"""The settings file seen from the desktop: failed saves reach the page, which then shows what is on
disk; a termination signal still writes the last window state."""

import os
import signal
import subprocess

from harness import AppCase, BINARY, windows_named, xdotool
from processes import processes_of
from waits import wait_for

NOT_SAVED = "Configuration non enregistrable."
PLATFORM_TITLE = "Plateforme"


class FailedSaves(AppCase):
    time_limit = 120

    def make_settings_folder_read_only(self):
        """A read-only mount: root (as in CI) cannot write there either. The tests run in a private
        mount namespace (tests/server/with-test-ca), so nothing outside sees it."""
        folder = os.path.dirname(self.settings_path)
        subprocess.run(["mount", "--bind", folder, folder], check=True)
        self.addCleanup(subprocess.run, ["umount", folder], check=False)
        subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True)

    def page(self, script):
        return self.driver.execute_script(script)

    def said_after(self, count):
        """The page's message once it has said something more than count messages."""
        return self.page(f"return Page.state.messageCount > {count} ? Page.state.message : null")

    def expect_said(self, action, text, what):
        count = self.page("return Page.state.messageCount")
        self.page(action)
        wait_for(lambda: self.said_after(count) == text, 15, what=what)
        shown = self.page("return document.getElementById('message').textContent + "
                          "document.getElementById('drawer-message').textContent")
        self.assertEqual(shown, text)

    def shown_servers(self):
        return self.page("return [...document.querySelectorAll('#server-list [data-url]')]"
                         ".map((row) => row.dataset.url)")

    def test_each_failed_save_is_said_and_the_page_shows_the_file(self):
        first, second = "https://127.0.0.1:9/", "https://127.0.0.1:10/"  # nothing answers there
        self.write_settings([first, second], auto_open=False)
        self.start_session()
        self.wait_for_page_loaded()
        wait_for(lambda: self.page("return document.body.dataset.view") == "home", 20, what="the home view")
        self.make_settings_folder_read_only()
        on_disk = self.read_settings()

        # The automatic opening switch: the message, and the switch back to what the file says.
        self.expect_said("document.getElementById('auto-open').click()", NOT_SAVED, "the failed save of the switch")
        wait_for(lambda: self.page("return document.getElementById('auto-open').checked") is False, 5,
                 what="the switch back to the saved value")

        # Choosing and removing a server in the drawer.
        self.page("document.getElementById('servers-button').click()")
        wait_for(lambda: self.shown_servers() == [first, second], 10, what="the drawer's list")
        self.expect_said(f"document.querySelector('[data-url=\"{second}\"] [data-action=use]').click()",
                         NOT_SAVED, "the failed save of the choice")
        remove = f"document.querySelector('[data-url=\"{first}\"] [data-action=remove]').click()"
        self.page(remove)
        wait_for(lambda: self.page(f"return document.querySelector('[data-url=\"{first}\"] [data-armed]')"),
                 5, what="the remove button armed")
        self.expect_said(remove, NOT_SAVED, "the failed save of the removal")

        # Nothing changed on disk, and the page's state is the file's, also when asked afresh.
        self.assertEqual(self.read_settings(), on_disk)
        self.assertEqual(self.shown_servers(), [first, second])
        state = self.invoke("desktop_state")["ok"]
        self.assertEqual((state["active"], state["auto_open"], [s["url"] for s in state["servers"]]),
                         (first, False, [first, second]))


class TerminationSignal(AppCase):
    # The coalesced write would come only after the test: the signal must write it.
    delays = {"settings_write": 600000}

    def test_sigterm_writes_the_last_window_state(self):
        server = self.serve()
        server.configure(title=PLATFORM_TITLE)
        self.start_on(server)
        self.assertEqual(self.invoke("open_platform", {"target": "home"}), {"ok": None})
        window = wait_for(lambda: windows_named(f"{PLATFORM_TITLE} — Vesk"), 20, what="the platform window")[0]
        xdotool("windowactivate", "--sync", window)
        for _ in range(2):
            xdotool("key", "--clearmodifiers", "ctrl+equal", check=True)
        wait_for(lambda: len([r for r in server.records() if r.get("type") == "alert"]) >= 2, 15,
                 what="the two zoom steps")
        self.assertEqual(self.read_settings()["window"]["zoom"], 1.0)  # not yet written

        pids = processes_of(BINARY, self.env["HOME"])
        self.assertEqual(len(pids), 1, pids)
        os.kill(pids[0], signal.SIGTERM)
        wait_for(lambda: not processes_of(BINARY, self.env["HOME"]), 20, what="the program to end")
        self.assertEqual(self.read_settings()["window"]["zoom"], 1.2)

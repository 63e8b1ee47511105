"""End-to-end tests of the menu's shortcuts, zoom and the ombe-vesk:// / ombe-team:// links."""

import os
import subprocess
import unittest
import urllib.parse

from desktops import DESKTOP, window_system
from harness import BINARY, AppCase, active_window_name, press_keys, windows_named
from processes import processes_of
from waits import wait_for

PLATFORM_TITLE = "Plateforme"
PLATFORM_WINDOW = f"{PLATFORM_TITLE} — Vesk"


class Shortcuts(AppCase):
    def test_page_shortcut_navigates_the_platform_window(self):
        self.open_platform_in_front(PLATFORM_TITLE)
        press_keys("ctrl+shift+m")
        wait_for(lambda: self.driver.current_url == self.server.url(path="/vesk/?tab=meetings"), 15,
                 what="the meetings page")
        self.assertEqual(len(self.driver.window_handles), 2)

    def test_zoom_steps_are_announced_and_remembered(self):
        self.open_platform_in_front(PLATFORM_TITLE)
        for _ in range(3):
            press_keys("ctrl+equal")
        messages = lambda: [r["message"] for r in self.server.records() if r.get("type") == "alert"]
        wait_for(lambda: len(messages()) >= 3, 15, what="three zoom announcements")
        # Each announcement reaches the server by its own request: their order may change on the way.
        self.assertEqual(sorted(messages()), ["Zoom : 110 %", "Zoom : 120 %", "Zoom : 130 %"])
        self.assertEqual({r["kind"] for r in self.server.records() if r.get("type") == "alert"}, {"info"})
        wait_for(lambda: self.read_settings()["window"]["zoom"] == 1.3, 15, what="the zoom saved")

        press_keys("ctrl+0")
        wait_for(lambda: len(messages()) == 4, 15, what="the reset announcement")
        self.assertEqual(messages()[-1], "Zoom : 100 %")
        wait_for(lambda: self.read_settings()["window"]["zoom"] == 1.0, 15, what="the reset zoom saved")

    def test_zoom_reaches_popups_but_never_the_settings_window(self):
        window = self.open_platform_in_front(PLATFORM_TITLE)
        platform = self.driver.current_window_handle
        self.driver.find_element("id", "blank-link").click()
        popup = self.switch_to_page(lambda address: address.endswith("/vesk/?tab=meetings"), what="the popup")
        popup_width = self.driver.execute_script("return window.innerWidth")
        settings = self.switch_to_settings()
        settings_width = self.driver.execute_script("return window.innerWidth")

        DESKTOP.activate(window)
        for _ in range(3):
            press_keys("ctrl+equal")
        wait_for(lambda: self.read_settings()["window"]["zoom"] == 1.3, 15, what="the zoom saved")
        # A zoomed page has fewer CSS pixels across the same window.
        self.driver.switch_to.window(popup)
        wait_for(lambda: abs(popup_width / self.driver.execute_script("return window.innerWidth") - 1.3) < 0.05, 10,
                 what="the popup zoomed to 1.3")
        self.driver.switch_to.window(settings)
        self.assertEqual(self.driver.execute_script("return window.innerWidth"), settings_width)

        # Ctrl+, brings the settings window with its servers drawer.
        DESKTOP.activate(window)
        press_keys("ctrl+comma")
        wait_for(lambda: self.driver.execute_script(
            "return !document.getElementById('server-settings').hidden"), 15, what="the servers drawer")
        self.driver.switch_to.window(platform)


class DeepLinks(AppCase):
    """Without automation, so the program is the single instance links are handed to."""

    def setUp(self):
        super().setUp()
        self.server = self.serve()
        self.server.configure(title=PLATFORM_TITLE)
        self.write_settings([self.server.url()])

    def requested(self, path):
        wait_for(lambda: path in self.server.requests(), 20, what=f"{path} to be requested")

    def test_links_handed_to_the_running_program_open_their_page(self):
        self.launch()
        self.wait_for_settings_window()
        second = subprocess.run([BINARY, "ombe-vesk://open?path=%2Fmeet%2Fcode%2FABC"], env=self.env,
                                capture_output=True, timeout=20)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.requested("/vesk/code/ABC?ombe_app=team")
        platform = wait_for(lambda: windows_named(PLATFORM_WINDOW), 15, what="the platform window")
        self.assertEqual(len(platform), 1)

        # With the window open, a link navigates it (no app mark: not its first address).
        subprocess.run([BINARY, "ombe-team://open?path=%2Fteam%2F%3Ftab%3Dchats"], env=self.env,
                       capture_output=True, timeout=20)
        self.requested("/vesk/?tab=chats")
        # The title goes while the new page loads: wait for the same window to have it again.
        wait_for(lambda: windows_named(PLATFORM_WINDOW) == platform, 10, what="the platform window titled again")
        # Links are handled in order: once a further link's page is asked for, a second window the
        # first link opened would have asked for its own first, and been titled with it.
        subprocess.run([BINARY, "ombe-vesk://open?path=%2Fvesk%2Ffin"], env=self.env, capture_output=True,
                       timeout=20)
        self.requested("/vesk/fin")
        wait_for(lambda: windows_named(PLATFORM_WINDOW) == platform, 10, what="the platform window titled again")
        self.assertEqual(wait_for(lambda: windows_named(PLATFORM_WINDOW), 10, what="the platform window"), platform)

    @unittest.skipUnless(window_system("later_launch_raises"), "the toolkit drops the launcher's startup id here")
    def test_a_link_from_the_application_in_front_brings_the_window_with_the_keyboard(self):
        """A link followed in another application while it has the focus (a browser's): the window
        with the link's page comes to the front and takes the keys, whether it is new or not."""
        self.launch()
        self.wait_for_settings_window()
        for number, page in enumerate(("/vesk/?tab=chats", "/vesk/?tab=activity")):
            self.focus_another_application(launching=[BINARY, "ombe-vesk://open?path=" + urllib.parse.quote(page, "")])
            press_keys("Return")
            self.requested(page + ("&ombe_app=team" if number == 0 else ""))
            wait_for(lambda: active_window_name() == PLATFORM_WINDOW, 15,
                     what=lambda: f"the platform window in front (in front: {active_window_name()!r})")
            press_keys("ctrl+shift+m")
            wait_for(lambda: self.server.requests().count("/vesk/?tab=meetings") == number + 1, 15,
                     what="the meetings page asked for by the shortcut")
        # Untitled while its page loads.
        self.assertEqual(len(wait_for(lambda: windows_named(PLATFORM_WINDOW), 10, what="the platform window")), 1)

    def test_started_with_a_link(self):
        self.launch("ombe-vesk://open?path=%2Fmeet%2Fcode%2FABC")
        self.requested("/vesk/code/ABC?ombe_app=team")
        wait_for(lambda: windows_named(PLATFORM_WINDOW), 15, what="the platform window")

    def test_started_with_an_unusable_link_shows_only_the_settings(self):
        self.launch("ombe-vesk://open?path=%2Fdashboard%2F")
        self.wait_for_settings_window()
        # The settings window comes of the link's handling; its page then checks the server.
        self.requested("/mobile/setup/")
        self.assertEqual(windows_named(PLATFORM_WINDOW), [])
        self.assertFalse([path for path in self.server.requests() if path.startswith("/dashboard")])


class Registration(AppCase):
    """What a start leaves for xdg-open, GIO and the menu."""

    APP_ENTRY = "org.ombe.vesk.desktop.desktop"
    HANDLER = "org.ombe.vesk.desktop-links.desktop"
    BOTH = "MimeType=x-scheme-handler/ombe-vesk;x-scheme-handler/ombe-team;\n"

    def setUp(self):
        super().setUp()
        self.server = self.serve()
        self.write_settings([self.server.url()])
        self.applications = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(self.applications, exist_ok=True)
        # Programs that xdg-open starts are no child of the test.
        self.addCleanup(lambda: [os.kill(pid, 9) for pid in processes_of(BINARY, home=self.env["HOME"])])

    def handlers(self):
        return [subprocess.run(["xdg-mime", "query", "default", f"x-scheme-handler/{scheme}"], env=self.env,
                               capture_output=True, text=True, timeout=10).stdout.strip()
                for scheme in ("ombe-vesk", "ombe-team")]

    def requested(self, path):
        wait_for(lambda: path in self.server.requests(), 20, what=f"{path} to be requested")

    def xdg_open(self, link):
        done = subprocess.run(["xdg-open", link], env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_without_an_installed_entry_a_hidden_handler_of_its_own_takes_the_links(self):
        # What an earlier version left: a hidden copy of the application's own entry, which hid it
        # from the menu.
        shadow = os.path.join(self.applications, self.APP_ENTRY)
        with open(shadow, "w") as file:
            file.write(f"[Desktop Entry]\nType=Application\nName=Vesk\nExec=\"{BINARY}\" %u\nNoDisplay=true\n"
                       + self.BOTH)
        first = self.launch()
        self.wait_for_settings_window()
        wait_for(lambda: self.handlers() == [self.HANDLER] * 2, 10, what="the handler of both schemes")
        self.assertFalse(os.path.exists(shadow))
        with open(os.path.join(self.applications, self.HANDLER)) as file:
            entry = file.read()
        # Unquoted, as xdg-open runs it.
        self.assertIn(f"\nExec={os.path.realpath(BINARY)} %u\n", entry)
        self.assertIn("\nNoDisplay=true\n", entry)

        self.xdg_open("ombe-vesk://open?path=%2Fvesk%2F")
        self.requested("/vesk/?ombe_app=team")
        first.terminate()
        first.wait(15)
        # Not running: xdg-open starts the program with the link, and waits for it to end.
        opener = subprocess.Popen(["xdg-open", "ombe-team://open?path=%2Fteam%2Fcode%2FXYZ"], env=self.env)

        def stop():
            for pid in processes_of(BINARY, home=self.env["HOME"]):
                os.kill(pid, 9)
            opener.wait(20)
        self.addCleanup(stop)
        self.requested("/vesk/code/XYZ?ombe_app=team")

    def test_an_installed_entry_that_handles_both_schemes_is_only_made_the_default(self):
        system = os.path.join(self.home, "system-share")
        os.makedirs(os.path.join(system, "applications"))
        with open(os.path.join(system, "applications", self.APP_ENTRY), "w") as file:
            file.write(f"[Desktop Entry]\nType=Application\nName=Vesk\nExec={BINARY} %u\n" + self.BOTH)
        self.env["XDG_DATA_DIRS"] = system + ":" + self.env.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share")
        # A handler left by a copy that is gone.
        handler = os.path.join(self.applications, self.HANDLER)
        with open(handler, "w") as file:
            file.write("[Desktop Entry]\nType=Application\nName=Vesk\nExec=/gone/vesk %u\nNoDisplay=true\n" + self.BOTH)
        self.launch()
        self.wait_for_settings_window()
        wait_for(lambda: self.handlers() == [self.APP_ENTRY] * 2, 10, what="the installed entry as the handler")
        wait_for(lambda: not os.path.exists(handler), 10, what="the stale handler removed")
        self.assertFalse(os.path.exists(os.path.join(self.applications, self.APP_ENTRY)))
        self.xdg_open("ombe-vesk://open?path=%2Fvesk%2F")
        self.requested("/vesk/?ombe_app=team")


if __name__ == "__main__":
    unittest.main(verbosity=2)

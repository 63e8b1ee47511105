"""End-to-end tests of the desktop shortcuts (issue 19, item 5), by real key presses and a real wheel
event (the session's input: desktops.py): Ctrl+Q, Ctrl+W, and zoom with Ctrl+"+", Ctrl+=, keypad +/−, Ctrl+0,
keypad 0 and Ctrl+wheel, observed as the platform page's "Zoom : N %" announcements and the
settings file's zoom."""

from desktops import DESKTOP
from harness import AppCase, active_window_name, press_keys, windows_named
from waits import wait_for

PLATFORM_TITLE = "Plateforme"
PLATFORM_WINDOW = f"{PLATFORM_TITLE} — Vesk"


class Shortcuts(AppCase):
    def announcements(self):
        return [r["message"] for r in self.server.records() if r.get("type") == "alert"]

    def expect_zoom(self, count, percent):
        wait_for(lambda: len(self.announcements()) >= count, 15, what=f"announcement {count} ({percent} %)")
        wait_for(lambda: round(self.read_settings()["window"]["zoom"] * 100) == percent, 10,
                 what=lambda: f"the zoom saved as {percent} % (saved: {self.read_settings()['window']['zoom']})")
        self.assertIn(f"Zoom : {percent} %", self.announcements())

    def test_every_zoom_key(self):
        self.open_platform_in_front(PLATFORM_TITLE)
        steps = [("ctrl+plus", 110), ("ctrl+KP_Add", 120), ("ctrl+equal", 130), ("ctrl+KP_Subtract", 120),
                 ("ctrl+minus", 110), ("ctrl+0", 100), ("ctrl+KP_Add", 110)]
        for count, (keys, percent) in enumerate(steps, start=1):
            press_keys(keys)
            self.expect_zoom(count, percent)
        # Keypad 0, with Num Lock on as when typing digits there.
        press_keys("Num_Lock")
        press_keys("ctrl+KP_0")
        self.expect_zoom(len(steps) + 1, 100)
        press_keys("Num_Lock")

    def test_ctrl_wheel_zooms(self):
        window = self.open_platform_in_front(PLATFORM_TITLE)
        # A real wheel notch away from the user with Ctrl held.
        DESKTOP.scroll(window, 400, 300, -1, modifier="ctrl")
        self.expect_zoom(1, 110)
        DESKTOP.scroll(window, 400, 300, 2, modifier="ctrl")
        self.expect_zoom(3, 90)
        # Without Ctrl the wheel scrolls: no zoom.
        DESKTOP.scroll(window, 400, 300, -1)
        self.assertEqual(round(self.read_settings()["window"]["zoom"] * 100), 90)

    def test_ctrl_w_closes_the_window(self):
        self.open_platform_in_front(PLATFORM_TITLE)
        press_keys("ctrl+w")
        wait_for(lambda: not windows_named(PLATFORM_WINDOW), 15, what="the platform window closed")
        # The settings window comes back, as when the window's close button is pressed.
        self.switch_to_settings()
        wait_for(lambda: windows_named("Vesk"), 15, what="the settings window")

    def test_ctrl_q_quits(self):
        self.server = self.serve()
        self.write_settings([self.server.url()])
        process = self.launch()
        window = self.wait_for_settings_window()
        DESKTOP.activate(window)
        wait_for(lambda: active_window_name() == "Vesk", 10, what="the settings window in front")
        press_keys("ctrl+q")
        wait_for(lambda: process.poll() is not None, 15, what="the program ended by Ctrl+Q")
        self.assertEqual(process.returncode, 0)


class Quitting(AppCase):
    time_limit = 240

    def test_quitting_with_work_in_flight_ends_cleanly(self):
        """Ended while workers are busy (the CA bundle still being read just after the window shows,
        the page's connection check waiting for or reading the server's answer): the process exits
        with 0 each time, by SIGTERM as soon as the window shows or by Ctrl+Q during the check."""
        self.server = self.serve()
        rounds = [("sigterm", 0), ("ctrl+q", 0), ("ctrl+q", 100), ("ctrl+q", 2000)] * 4
        for number, (how, delay_ms) in enumerate(rounds):
            self.server.configure(delay_ms=delay_ms)
            asked = len(self.server.requests())
            self.write_settings([self.server.url()])
            process = self.launch()
            window = self.wait_for_settings_window()
            if how == "sigterm":
                process.terminate()
            else:
                wait_for(lambda: len(self.server.requests()) > asked, 15, what="the connection check asked")
                DESKTOP.activate(window)
                wait_for(lambda: active_window_name() == "Vesk", 10, what="the settings window in front")
                press_keys("ctrl+q")
            wait_for(lambda: process.poll() is not None, 15, what=f"the program ended (round {number})")
            self.assertEqual(process.returncode, 0, f"round {number}: {how}, answer delayed {delay_ms} ms")


class About(AppCase):
    def test_about_dialog_from_the_build_folder(self):
        """Description, version, licence and the program's own logo (the source tree's icon file when
        the icon is not installed, as here)."""
        import os
        import subprocess
        self.launch()
        self.wait_for_settings_window()
        # The application's actions are on the session bus, as GtkApplication exports them.
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.ombe.vesk.desktop", "--object-path",
                        "/org/ombe/vesk/desktop", "--method", "org.gtk.Actions.Activate", "about", "[]", "{}"],
                       env=self.env, check=True, capture_output=True, timeout=10)
        dialog = wait_for(lambda: windows_named("(À propos de|About) Vesk"), 15, what="the About dialog")[0]
        os.makedirs(self.artifacts, exist_ok=True)
        picture = os.path.join(self.artifacts, "about.png")
        import time
        time.sleep(1.5)  # the picture only, once the dialog has painted (the checks above wait for states)
        DESKTOP.picture(dialog, picture)

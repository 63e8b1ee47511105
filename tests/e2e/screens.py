"""Screenshots of the settings window in its main states, light and dark, at its two reference sizes.

Not part of the test run (needs ImageMagick's `import`): `tests/server/with-test-ca build/test-ca tests/e2e/run screens`
writes docs/screens/STATE-THEME-WxH.png.
"""

import os
import subprocess

from harness import BINARY, AppCase, windows_named, xdotool
from waits import wait_for

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "screens")
SIZES = [(980, 680), (420, 560)]


class Screens(AppCase):
    time_limit = 600

    def shoot(self, state, theme, prepare=None, binary=None):
        env_theme = "Adwaita:dark" if theme == "dark" else "Adwaita"
        self.env["GTK_THEME"] = env_theme
        driver = self.start_session(binary)
        self.wait_for_page_loaded()
        wait_for(lambda: driver.execute_script("return document.body.dataset.view") != "loading", 20,
                 what="the first view")
        if prepare:
            prepare(driver)
        os.makedirs(DOCS, exist_ok=True)
        window = windows_named("Vesk")[0]
        for width, height in SIZES:
            # Through X rather than WebDriver, whose resizing leaves the view unable to paint.
            xdotool("windowsize", window, str(width), str(height))
            driver.execute_async_script("setTimeout(arguments[arguments.length - 1], 1200)")
            # The X window itself: WebDriver's screenshots stall once the window was resized.
            subprocess.run(["import", "-window", window, os.path.join(DOCS, f"{state}-{theme}-{width}x{height}.png")],
                           check=True, timeout=30)
        self.end_session()

    def test_one_screen(self):
        self.write_settings([])
        self.shoot("first-personal", "light")

    def test_screens(self):
        server = self.serve(sites=1)
        server.configure(0, discovery="good")
        closed = f"https://127.0.0.1:{server.ports['closed']}/"
        no_public = os.path.join(os.path.dirname(BINARY), "vesk-without-public-server")

        def drawer(driver):
            driver.execute_script("window.showServerSettings()")
            driver.execute_script("return new Promise((done) => setTimeout(done, 500))")

        def countdown(driver):
            wait_for(lambda: driver.execute_script(
                "const c = document.getElementById('countdown'); return c && c.textContent.includes('s')"), 20,
                what="the count-down")

        for theme in ("light", "dark"):
            self.write_settings([])
            self.shoot("first-personal", theme)
            self.shoot("first-institution", theme, binary=no_public)
            self.write_settings([server.url(0)], auto_open=False)
            self.shoot("home-ok", theme, lambda d: wait_for(
                lambda: d.execute_script("return document.getElementById('status').dataset.state") == "ok", 20,
                what="the ok status"))
            self.shoot("drawer", theme, drawer)
            self.write_settings([closed], auto_open=False)
            self.shoot("home-down", theme, countdown)

    def test_screens_without_an_emoji_font(self):
        """First run and the drawer with every emoji font refused: each control still shows its icon."""
        fonts = os.path.join(self.home, "fonts.conf")
        with open(fonts, "w") as conf:
            conf.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n'
                       '  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>\n'
                       '  <selectfont><rejectfont><glob>*Emoji*</glob></rejectfont></selectfont>\n</fontconfig>\n')
        self.env["FONTCONFIG_FILE"] = fonts
        listed = subprocess.run(["fc-list"], env=self.env, capture_output=True, text=True).stdout
        self.assertNotIn("Emoji", listed)
        server = self.serve(sites=2)
        server.configure(0, discovery="good")
        self.write_settings([])
        self.shoot("no-emoji-font-first-personal", "light")

        def drawer(driver):
            driver.execute_script("window.showServerSettings()")
            driver.execute_script("return new Promise((done) => setTimeout(done, 500))")

        self.write_settings([server.url(0), server.url(1)], auto_open=False)
        self.shoot("no-emoji-font-drawer", "light", drawer)

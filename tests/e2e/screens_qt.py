"""Screenshots of what the Qt WebEngine build shows of its own in a module window: the context menu
on a text field and on a link, and the file dialog of a page's file field, all in French.

Not part of the test run (needs ImageMagick's `import`):
    VESK_BACKEND=qt VESK_BINARY=build-qt/vesk tests/server/with-test-ca build-qt/test-ca tests/e2e/run screens_qt
writes docs/screens/qt-context-menu-field.png, qt-context-menu-link.png and qt-file-dialog.png.
"""

import os
import subprocess
import unittest

from harness import BACKEND, AppCase, windows_named, xdotool
from waits import wait_for

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "screens")
TITLE = "Plateforme"


@unittest.skipUnless(BACKEND == "qt", "the menu and the dialog of the Qt WebEngine build")
class QtScreens(AppCase):
    time_limit = 180

    def setUp(self):
        super().setUp()
        os.makedirs(DOCS, exist_ok=True)
        # The file dialog opens in the Downloads folder.
        downloads = os.path.join(self.home, "Téléchargements")
        os.makedirs(downloads)
        for name in ("compte-rendu.pdf", "ordre-du-jour.odt"):
            open(os.path.join(downloads, name), "w").close()
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as dirs:
            dirs.write('XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n')
        self.server = self.serve()
        self.server.configure(title=TITLE)
        self.write_settings([self.server.url()], window={"width": 1000.0, "height": 700.0})
        self.start_session()
        self.wait_for_page_loaded()
        self.assertEqual(self.invoke("open_platform", {"target": "home"}), {"ok": None})
        self.switch_to_page(lambda address: address.startswith(self.server.url()), what="the platform window")
        self.wait_for_page_loaded()
        self.window = wait_for(lambda: windows_named(f"{TITLE} — Vesk"), 10, what="the platform window")[0]
        xdotool("windowactivate", "--sync", self.window)
        self.driver.execute_script("""
            const field = document.createElement("input");
            field.id = "shot-field"; field.value = "Bonjour à tous";
            const file = document.createElement("input");
            file.id = "shot-file"; file.type = "file";
            document.querySelector("main").prepend(field, document.createElement("br"), file);""")

    def click(self, element_id, button):
        """Clicks the element's middle as a user would: the view fills the window below its menu bar."""
        height = int(xdotool("getwindowgeometry", self.window).split("Geometry: ")[1].split("x")[1].split()[0])
        x, y, inner = self.driver.execute_script("""
            const r = document.getElementById(arguments[0]).getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2, window.innerHeight];""", element_id)
        xdotool("mousemove", "--window", self.window, "--sync", str(int(x)), str(int(height - inner + y)))
        xdotool("click", button)

    def shoot_screen(self, name):
        """The screen where the window's upper part is, with the menu over it (a window of its own)."""
        info = subprocess.run(["xwininfo", "-id", self.window], capture_output=True, text=True, check=True).stdout
        left, top = (int(line.split(":")[1]) for line in info.splitlines()
                     if "Absolute upper-left" in line)
        subprocess.run(["import", "-window", "root", "-crop", f"720x420+{left}+{max(top - 20, 0)}", "+repage",
                        os.path.join(DOCS, name)], check=True, timeout=30)

    def test_context_menus(self):
        for element_id, name in (("shot-field", "qt-context-menu-field.png"), ("module-link", "qt-context-menu-link.png")):
            if element_id == "shot-field":
                self.driver.execute_script("const f = document.getElementById('shot-field'); f.focus(); f.select();")
            self.click(element_id, "3")
            self.driver.execute_async_script("setTimeout(arguments[arguments.length - 1], 1000)")
            self.shoot_screen(name)
            xdotool("key", "Escape")

    def test_file_dialog(self):
        self.click("shot-file", "1")
        dialog = wait_for(lambda: windows_named("Choisir un fichier"), 20, what="the file dialog")[0]
        self.driver.execute_async_script("setTimeout(arguments[arguments.length - 1], 1000)")
        subprocess.run(["import", "-window", dialog, os.path.join(DOCS, "qt-file-dialog.png")], check=True, timeout=30)
        xdotool("key", "--window", dialog, "Escape")

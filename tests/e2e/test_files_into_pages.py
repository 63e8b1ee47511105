"""Files dragged from another application and images pasted from the clipboard reach the page."""

import os
import subprocess

from harness import AppCase, press_keys, windows_named, xdotool
from waits import first_line, wait_for

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "file_source.py")
# What the page received, as its own drop and paste handlers see it.
PAGE = """
document.body.innerHTML = '<div id="zone" style="position: fixed; inset: 0; background: #eef"></div>';
window.received = [];
const zone = document.getElementById('zone');
zone.addEventListener('dragover', (event) => event.preventDefault());
zone.addEventListener('drop', (event) => {
  event.preventDefault();
  window.received.push(['drop', ...Array.from(event.dataTransfer.files, (file) => file.name + ':' + file.size)]);
});
document.addEventListener('paste', (event) => {
  window.received.push(['paste', ...Array.from(event.clipboardData.files, (file) => file.type + ':' + (file.size > 0))]);
});
"""

# An editable area, and how many paste events the page saw.
EDITABLE = """
document.body.innerHTML = '<div id="edit" contenteditable style="min-height: 200px"></div>';
window.pastes = 0;
document.addEventListener('paste', () => { window.pastes += 1; });
"""


class FilesIntoPages(AppCase):
    time_limit = 120

    def source(self, *extra):
        path = os.path.join(self.home, "compte-rendu.txt")
        with open(path, "w") as file:
            file.write("douze octets")
        source = subprocess.Popen(["/usr/bin/python3", SOURCE, path, *extra], env=self.env, stdout=subprocess.PIPE,
                                  text=True)
        self.addCleanup(source.wait, 5)
        self.addCleanup(source.terminate)
        self.assertEqual(first_line(source.stdout, 30, "the other application").strip(), "ready")
        return wait_for(lambda: windows_named("Source de fichiers"), 10, what="the other application")[0]

    def received(self):
        return self.driver.execute_script("return window.received")

    def test_a_file_dragged_from_another_application_reaches_the_page(self):
        page = self.open_platform_in_front("Fichiers")
        self.driver.execute_script(PAGE)
        source = self.source()
        xdotool("windowmove", "--sync", source, "0", "0")
        xdotool("windowmove", "--sync", page, "300", "0")
        xdotool("windowraise", source)
        # A user's drag: press, move in steps, release over the page.
        xdotool("mousemove", "--window", source, "100", "100", "mousedown", "1")
        for x in range(110, 700, 40):
            xdotool("mousemove", "--sync", str(x), "150")
        xdotool("mousemove", "--sync", "700", "300", "mouseup", "1")
        wait_for(lambda: self.received(), 20, what="the drop")
        self.assertEqual(self.received(), [["drop", "compte-rendu.txt:12"]])

    def page_with_a_picture_on_the_clipboard(self, script):
        """The platform page in front, set up by script, and another application's picture on the clipboard."""
        self.open_platform_in_front("Fichiers")
        self.driver.execute_script(script)
        self.source("--image")
        page = wait_for(lambda: windows_named("Fichiers — Vesk"), 10, what="the page")[0]
        xdotool("windowactivate", "--sync", page)

    def test_an_image_pasted_from_the_clipboard_reaches_the_page(self):
        self.page_with_a_picture_on_the_clipboard(PAGE)
        press_keys("ctrl+v")
        wait_for(lambda: self.received(), 20, what="the paste")
        self.assertEqual(self.received(), [["paste", "image/png:true"]])

    def test_an_image_pasted_into_an_editable_area_shows_there(self):
        self.page_with_a_picture_on_the_clipboard(EDITABLE)
        self.driver.execute_script("document.getElementById('edit').focus()")
        press_keys("ctrl+v")
        width = "const image = document.querySelector('#edit img'); return image && image.complete && image.naturalWidth"
        self.assertEqual(wait_for(lambda: self.driver.execute_script(width), 20, what="the picture"), 4)
        self.assertEqual(self.driver.execute_script("return window.pastes"), 1)

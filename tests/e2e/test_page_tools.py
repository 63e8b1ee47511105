"""Find in page and print, from their shortcuts, in a module window."""

import os
import subprocess

from desktops import DESKTOP
from engines import engine
from harness import AppCase, active_window_name, press_keys, windows_named
from waits import wait_for

# Three matches a screen apart, and a field the user was typing in.
PAGE = """
document.body.innerHTML = '<textarea id="draft"></textarea>' +
  [1, 2, 3].map((n) => '<div style="height: 2500px"></div><p id="match-' + n + '">La girafe ' + n + '</p>').join('');
window.keysSeen = [];
addEventListener('keydown', (event) => {
  window.keysSeen.push(event.key);
  // A busy page: its answer to the shortcut's Control comes after the shortcut has moved the focus.
  if (event.key === 'Control') for (const end = Date.now() + 1000; Date.now() < end;);
});
document.getElementById('draft').focus();
"""
# Which match is on screen.
MATCH_SHOWN = """
const shown = [1, 2, 3].filter((n) => {
  const box = document.getElementById('match-' + n).getBoundingClientRect();
  return box.top >= 0 && box.bottom <= innerHeight;
});
return shown.length === 1 ? shown[0] : 0;
"""


def picture(window, path, x, y, width, height):
    """An area of the window as the screen shows it, in a file."""
    DESKTOP.picture(window, path)
    subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path], check=True, timeout=30)
    return path


def red_pixels(path):
    """How many pixels of a picture are plainly red (a misspelling's underline)."""
    counted = subprocess.run(["convert", path, "-fx", "r > 0.6 && g < 0.4 && b < 0.4", "-format", "%[fx:mean*w*h]",
                              "info:"], capture_output=True, timeout=30)
    words = counted.stdout.split()
    return float(words[-1]) if words else 0


def pixels_changed(first, second):
    """How many pixels differ between two pictures of one size."""
    done = subprocess.run(["compare", "-metric", "AE", first, second, "null:"], capture_output=True, text=True,
                          timeout=30)
    try:
        return float(done.stderr.split()[0])
    except (IndexError, ValueError):
        return 0


class PageTools(AppCase):
    time_limit = 120

    def open_page_in_front(self):
        self.use_accessibility()
        self.open_platform_in_front("Outils")
        self.driver.execute_script(PAGE)

    def test_a_misspelled_french_word_gets_french_suggestions(self):
        # A desktop that names no language of its own: French alone.
        self.env["LC_MESSAGES"] = "C.UTF-8"
        window = self.open_platform_in_front("Outils")
        self.driver.execute_script(
            "document.body.innerHTML = '<textarea id=\"draft\" spellcheck=\"true\" "
            "style=\"font: 32px sans-serif; width: 400px; height: 60px\"></textarea>';"
            "document.getElementById('draft').focus();")
        DESKTOP.type_text("bonjuor ")
        draft = lambda: self.driver.execute_script("return document.getElementById('draft').value")
        wait_for(lambda: draft() == "bonjuor ", 20, what="the word typed")
        # The page's top-left corner in the window: below the menu bar.
        top = DESKTOP.size(window)[1] - self.driver.execute_script("return innerHeight")
        # Checking is asynchronous: the engine underlines the word in red once it has found it wrong.
        word = os.path.join(self.home, "word.png")
        wait_for(lambda: red_pixels(picture(window, word, 0, top, 200, 70)) > 10, 30,
                 what="the word underlined as misspelled")

        # The menu opens below and right of the click, over the page (its own window on X11, a
        # popup of the window on Wayland): seen as that area changing.
        below = (40, top + 30, 200, 150)
        before = picture(window, os.path.join(self.home, "before.png"), *below)
        DESKTOP.click(window, [(40, top + 24)], button=3)
        wait_for(lambda: pixels_changed(before, picture(window, os.path.join(self.home, "menu.png"), *below)) > 500,
                 20, what="the context menu")
        # The first items are the dictionary's suggestions.
        press_keys("Down")
        press_keys("Return")
        wait_for(lambda: draft() == "bonjour ", 20, what=lambda: f"the word corrected (now « {draft()} »)")

    def test_the_find_bar_counts_and_cycles_then_escape_gives_the_keyboard_back(self):
        self.open_page_in_front()
        # The bar takes its height from the page's: the page's height back is the bar gone.
        height = self.driver.execute_script("return innerHeight")
        press_keys("ctrl+f")
        DESKTOP.type_text("girafe")
        for expected_match, count in zip([1, 2, 3, 1], engine("find_counts")):
            wait_for(lambda: self.driver.execute_script(MATCH_SHOWN) == expected_match, 20,
                     what=lambda: f"match {expected_match} on screen (shown: {self.driver.execute_script(MATCH_SHOWN)})")
            wait_for(lambda: count in self.accessible_texts(), 20,
                     what=lambda: f"« {count} » in the find bar (read: {self.accessible_texts()})")
            press_keys("Return")

        # Escape closes the bar and gives the page the keyboard back; the next key once the bar is gone.
        press_keys("Escape")
        wait_for(lambda: self.driver.execute_script("return innerHeight") == height, 20, what="the find bar gone")
        press_keys("x")
        seen = "return [window.keysSeen, document.activeElement && document.activeElement.id, document.hasFocus()]"
        wait_for(lambda: "x" in self.driver.execute_script("return window.keysSeen"), 20,
                 what=lambda: f"the page's keyboard (keys, focused element, focus: {self.driver.execute_script(seen)};"
                              f" read: {self.accessible_texts()})")
        self.assertNotIn("girafe", self.accessible_texts())
        self.assertTrue(self.driver.execute_script("return document.hasFocus()"))
        self.assertNotIn("Escape", self.driver.execute_script("return window.keysSeen"))

    def test_the_print_shortcut_opens_the_print_dialog(self):
        self.open_page_in_front()
        press_keys("ctrl+p")
        dialog = wait_for(lambda: windows_named("Imprimer"), 20, what="the print dialog")[0]
        DESKTOP.activate(dialog)
        press_keys("Escape")
        wait_for(lambda: not windows_named("Imprimer"), 20, what="the print dialog closed")

    def test_a_file_field_opens_the_file_dialog_with_the_keyboard(self):
        # Without a driver: WebKit's automation answers file fields itself, without a dialog.
        server = self.serve()
        server.configure(title="Outils")
        self.write_settings([server.url()], auto_open=True)
        self.launch()
        window = wait_for(lambda: windows_named("Outils — Vesk"), 30, what="the module window")[0]
        DESKTOP.activate(window)
        wait_for(lambda: active_window_name() == "Outils — Vesk", 10, what="the module window in front")
        before = set(DESKTOP.visible_names())
        width, height = DESKTOP.size(window)
        DESKTOP.click(window, [(width - 20, height - 8)])  # the page's file field, at its corner
        # A new window with the keyboard; each engine names its dialog its own way (in French).
        dialog = wait_for(lambda: active_window_name() not in before | {""} and active_window_name(), 20,
                          what=lambda: f"the file dialog with the keyboard (in front: {active_window_name()!r})")
        press_keys("Escape")
        wait_for(lambda: dialog not in DESKTOP.visible_names(), 20, what="the file dialog closed")
        wait_for(lambda: active_window_name() == "Outils — Vesk", 20, what="the module window in front again")

"""Prints, as a JSON list, the names and texts of the labels, fields and menu items that programs show,
as a screen reader reads them from the accessibility bus.

    accessible_texts.py PID...
    accessible_texts.py --press NAME PID...   presses the first button shown with that name instead

A process of its own each time: the reader's cache would miss a popup menu that appears unannounced.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

ROLES = ("label", "text", "entry", "static", "menu item")


def walk(node, texts, depth=0, press=None):
    if node is None or depth > 40:
        return
    try:
        # What is on screen only: a menu bar's closed menus are in the tree too.
        if not node.get_state_set().contains(Atspi.StateType.SHOWING):
            return
        role = node.get_role_name()
        # "push button" before AT-SPI 2.50, "button" since.
        if press is not None and role in ("push button", "button") and node.get_name() == press and not press_done:
            node.get_action_iface().do_action(0)
            press_done.append(True)
        if role in ROLES:
            texts.append(node.get_name() or "")
            text = node.get_text_iface()
            if text:
                texts.append(Atspi.Text.get_text(text, 0, -1))
        for index in range(node.get_child_count()):
            walk(node.get_child_at_index(index), texts, depth + 1, press)
    except gi.repository.GLib.Error:  # a widget gone while read
        pass


press_done = []


def main():
    arguments = sys.argv[1:]
    press = None
    if arguments[:1] == ["--press"]:
        press, arguments = arguments[1], arguments[2:]
    pids = {int(pid) for pid in arguments}
    texts = []
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        try:
            if application is None or application.get_process_id() not in pids:
                continue
            for window in range(application.get_child_count()):
                walk(application.get_child_at_index(window), texts, press=press)
        except gi.repository.GLib.Error:
            pass
    if press is not None and not press_done:
        sys.exit(f"no button « {press} » shown")
    print(json.dumps([text for text in texts if text], ensure_ascii=False))


if __name__ == "__main__":
    main()

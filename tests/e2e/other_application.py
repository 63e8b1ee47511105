"""Another application of the desktop, native on the session's display: a window titled "Autre
application". Given a command, it starts it when the user presses Return in its window, as a
browser starts a link's handler: through the desktop's launch context, which hands the new
process the session's startup notification (X11) or an activation token taken with that key
press (Wayland), so that the program may take the focus.
  python3 other_application.py [PROGRAM ARGUMENT... LINK]
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def launch(command):
    # Each argument quoted: the link is data, never shell syntax.
    *program, link = command
    info = Gio.AppInfo.create_from_commandline(" ".join(GLib.shell_quote(part) for part in program) + " %u",
                                               "Lien", Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION)
    info.launch_uris([link], Gdk.Display.get_default().get_app_launch_context())


def main():
    command = sys.argv[1:]
    window = Gtk.Window(title="Autre application")
    window.set_default_size(500, 300)
    window.add(Gtk.Label(label="Une autre fenêtre"))

    def on_key(_, event):
        if command and event.keyval == Gdk.KEY_Return:
            launch(command)
        return False
    window.connect("key-press-event", on_key)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()

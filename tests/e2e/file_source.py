"""Another application: a window that offers a file by drag and drop (text/uri-list), and with
--image a red picture on the clipboard, as a file manager and a screenshot tool do.

    file_source.py PATH [--image]
"""
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk

path = sys.argv[1]
window = Gtk.Window(title="Source de fichiers")
window.set_default_size(200, 200)
box = Gtk.EventBox()
label = Gtk.Label(label="fichier")
box.add(label)
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()
def on_get(widget, context, data, info, time):
    data.set_uris([GLib.filename_to_uri(path, None)])
box.connect("drag-data-get", on_get)
if len(sys.argv) > 2:
    pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 4, 4)
    pixbuf.fill(0xff0000ff)
    Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_image(pixbuf)
window.connect("destroy", Gtk.main_quit)
window.show_all()
print("ready", flush=True)
Gtk.main()

#!/usr/bin/python3
# Another program's window that takes dropped files, as a file manager does:
#   drop_target.py X Y WIDTH HEIGHT OUT
# Shows a window there, writes "ready" to OUT once it is on the screen, then, when files are
# dropped on it, adds their URIs to OUT, a line each, and ends.
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

x, y, width, height = (int(v) for v in sys.argv[1:5])
out = sys.argv[5]


def write(text):
    with open(out, "a", encoding="utf-8") as f:
        f.write(text + "\n")


def received(widget, context, px, py, data, info, time):
    uris = data.get_uris() or []
    for uri in uris:
        write(uri)
    Gtk.drag_finish(context, bool(uris), False, time)
    GLib.timeout_add(200, Gtk.main_quit)


window = Gtk.Window(title="Drop target")
window.move(x, y)
window.set_default_size(width, height)
window.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
window.drag_dest_add_uri_targets()
window.connect("drag-data-received", received)
window.connect("map-event", lambda *a: write("ready") or False)
window.connect("destroy", Gtk.main_quit)
window.show_all()
GLib.timeout_add(120000, Gtk.main_quit)
Gtk.main()

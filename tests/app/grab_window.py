#!/usr/bin/python3
# Writes a PNG of a window of the display: grab_window.py WINDOW-ID FILE
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402

display = Gdk.Display.get_default()
window = GdkX11.X11Window.foreign_new_for_display(display, int(sys.argv[1]))
width, height = window.get_width(), window.get_height()
picture = Gdk.pixbuf_get_from_window(window, 0, 0, width, height)
if picture is None:
    sys.exit(1)
picture.savev(sys.argv[2], "png", [], [])

"""Saves a part of the X screen as PNG:  xshot.py OUT.png X Y WIDTH HEIGHT

Runs with Debian's own python3 (python3-gi, gir1.2-gtk-3.0). The tests take their pictures
from the screen rather than through WebDriver: what the user sees is what the display
shows, and WebKit's automation screenshot can stall while the page draws without
compositing, which is how the program runs.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

out, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
root = Gdk.get_default_root_window()
x, y = max(0, x), max(0, y)
w, h = min(w, root.get_width() - x), min(h, root.get_height() - y)
pixbuf = Gdk.pixbuf_get_from_window(root, x, y, w, h)
if pixbuf is None:
    sys.exit("no picture of the screen")
pixbuf.savev(out, "png", [], [])

#!/usr/bin/python3
"""A GTK 3 entry that takes the keyboard focus and reports what it holds."""
import gi

gi.require_version('Gtk', '3.0')
gi.require_version('GdkX11', '3.0')
from gi.repository import GdkX11, Gtk  # noqa: E402,F401  GdkX11 gives windows get_xid()

from receiver import Receiver  # noqa: E402

receiver = Receiver(__doc__)
window = Gtk.Window(title='gtk_entry')
entry = Gtk.Entry()
window.add(entry)
# Returning False lets the entry handle the key after the stall.
entry.connect('key-press-event', lambda widget, event: receiver.key_pressed() or False)
entry.connect('changed', lambda widget: receiver.report(widget.get_text()))


def window_id(widget):
    """The X window id, or 0 on Wayland, where windows have none."""
    gdk_window = widget.get_window()
    return gdk_window.get_xid() if isinstance(gdk_window, GdkX11.X11Window) else 0


window.connect('focus-in-event', lambda widget, event: receiver.ready(window_id(widget)) or False)
window.show_all()
entry.grab_focus()
# Without a window manager present() maps the window and sets the X focus on it itself.
window.present()
Gtk.main()

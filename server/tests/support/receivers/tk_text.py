#!/usr/bin/python3
"""A Tk Text widget that takes the keyboard focus and reports what it holds."""
import tkinter

from receiver import Receiver

POLL_MS = 30

receiver = Receiver(__doc__)
root = tkinter.Tk()
text = tkinter.Text(root, width=40, height=5)
text.pack()
# The widget's own tag runs before the Text class bindings, and returning None lets them insert
# the key as usual.
text.bind('<KeyPress>', lambda event: receiver.key_pressed())
# Without a window manager nobody gives the focus: take it, and report a window of ours so the test
# can see the X focus went there.
text.bind('<FocusIn>', lambda event: receiver.ready(int(root.wm_frame(), 16)))


def poll():
    receiver.report(text.get('1.0', 'end-1c'))  # without the newline Tk keeps at the end
    root.after(POLL_MS, poll)


root.update()
text.focus_force()
poll()
root.mainloop()

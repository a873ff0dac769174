#!/usr/bin/python3
"""Runs inside a terminal emulator: reads the terminal in raw mode (in canonical mode the line
discipline drops what goes past 4095 characters of a line) and reports what it got as text.

READY is written once the terminal has the keyboard focus: when the terminal says so through focus
reporting (CSI ? 1004 h: it sends CSI I on focus), or when a key arrived (the focus may have come
before the reporting was asked for); it holds 0.
"""
import codecs
import os
import sys
import termios
import tty

from receiver import Receiver, write_atomically

FOCUS_ON, FOCUS_IN, FOCUS_OFF = b'\x1b[?1004h', b'\x1b[I', b'\x1b[?1004l'

receiver = Receiver(__doc__)
saved = termios.tcgetattr(0)
tty.setraw(0)
try:
    os.write(1, FOCUS_ON)
    pending = os.read(0, 4096)
    os.write(1, FOCUS_OFF)
    while pending.startswith(FOCUS_IN[:len(pending)]) and len(pending) < len(FOCUS_IN):
        pending += os.read(0, 4096)  # the rest of a focus report
    pending = pending.replace(FOCUS_IN, b'')
    write_atomically(receiver.args.ready, '0')
    decoder = codecs.getincrementaldecoder('utf-8')(errors='replace')
    text = decoder.decode(pending)
    receiver.report(text)
    while chunk := os.read(0, 65536):
        text += decoder.decode(chunk)
        receiver.report(text)
finally:
    termios.tcsetattr(0, termios.TCSADRAIN, saved)
    sys.exit(0)

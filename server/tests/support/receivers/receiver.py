"""What the test receivers share: their command line, how they report the text they hold, and the
key press that keeps them busy for a moment.

Each receiver takes CONTENT and READY file paths. CONTENT always holds the whole current text,
replaced atomically so a reader never sees half of it. READY is written once the window has asked
for the keyboard focus; it holds the id of one of the receiver's X windows, and the test waits until
the X focus is in that window's top-level.
"""
import argparse
import os
import time


def write_atomically(path, text):
    with open(path + '.tmp', 'w', encoding='utf-8') as out:
        out.write(text)
    os.replace(path + '.tmp', path)


class Receiver:
    def __init__(self, description):
        parser = argparse.ArgumentParser(description=description)
        parser.add_argument('content', help='file that holds the current text')
        parser.add_argument('ready', help='file written with the window id once it asked for the focus')
        parser.add_argument('--stall-ms', type=int, default=0,
                            help='how long the stalling key press keeps the app busy')
        parser.add_argument('--stall-at', type=int, default=1, help='which key press stalls, counted from 1')
        self.args = parser.parse_args()
        self.presses = 0
        self.reported = None
        self.report('')

    def report(self, text):
        if text != self.reported:
            write_atomically(self.args.content, text)
            self.reported = text

    def ready(self, window_id):
        write_atomically(self.args.ready, str(window_id))

    def key_pressed(self):
        # An application busy in its key handler: the X server keeps queueing the keys meanwhile.
        self.presses += 1
        if self.presses == self.args.stall_at and self.args.stall_ms > 0:
            time.sleep(self.args.stall_ms / 1000)

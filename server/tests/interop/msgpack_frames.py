#!/usr/bin/env python3
"""Frames built and read by python3-msgpack, an independent MessagePack codec, for the interop test.

  msgpack_frames.py make        prints "<label> <frame hex>" for frames a phone would send
  msgpack_frames.py read HEX..  prints one JSON line per frame: [header, params, canonical]
"""
import json
import struct
import sys

import msgpack


def frame(header, params=None, **pack_options):
    head = msgpack.packb(header)
    body = b"" if params is None else msgpack.packb(params, **pack_options)
    return struct.pack(">II", 4 + len(head) + len(body), len(head)) + head + body


def make():
    frames = {
        "move": frame([3, 1, 1, 42], [150, -250]),
        "click": frame([3, 2, 1, 43], [2, 3]),
        "keyboard": frame([3, 4, 1, 44], [0x1F600, 2, 15]),
        "text": frame([3, 5, 1, 45], "h\u00e9llo, w\u00f6rld: a text longer than 31 bytes"),
        "long_text": frame([3, 5, 1, 46], "x" * 300),
        "discover": frame([0, 7, 1, 0], 0x4B424D43),
        "authorize": frame([0, 10, 1, 1], [1, 3]),
        "option_double": frame([3, 12, 1, 47], [1.75]),
        "option_single": frame([3, 12, 1, 48], [0.5], use_single_float=True),
        "heartbeat": frame([70000, 11, 1, 2**31 - 1]),
    }
    for label, data in frames.items():
        print(label, data.hex())


def read(frames):
    for text in frames:
        data = bytes.fromhex(text)
        length, head_size = struct.unpack(">II", data[:8])
        assert length + 4 == len(data), "package length"
        head = data[8 : 8 + head_size]
        body = data[8 + head_size :]
        header = msgpack.unpackb(head)
        params = msgpack.unpackb(body) if body else None
        # Shortest forms and float32 floats: what this codec writes for the same values.
        canonical = msgpack.packb(header) == head and (
            not body or msgpack.packb(params, use_single_float=True) == body
        )
        print(json.dumps([header, params, canonical]))


if __name__ == "__main__":
    make() if sys.argv[1] == "make" else read(sys.argv[2:])

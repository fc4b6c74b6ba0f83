#!/usr/bin/env python3
"""Writes samples/hero.bmp: a 16x16, 16-colour sprite of a small knight,
stored bottom row first with the classic 40-byte header, as most editors do."""
import pathlib
import struct

SPRITE = [
    "................",
    ".....111111.....",
    "....12222221....",
    "....12333321....",
    "....13433431....",
    "....13333331....",
    ".....133331.....",
    "...1155555511...",
    "..155666666551..",
    "..15.566665.51..",
    "..17.566665.71..",
    "....15666651....",
    ".....188881.....",
    ".....18..81.....",
    "....199..991....",
    "................",
]

# blue, green, red per entry; "." is entry 0, digits are the entries they name.
COLORS = [
    (0x80, 0x40, 0x20),  # 0 backdrop
    (0x10, 0x10, 0x10),  # 1 outline
    (0xC0, 0xC0, 0xC0),  # 2 helmet
    (0x90, 0x90, 0x90),  # 3 helmet shade
    (0x20, 0x60, 0xF0),  # 4 eyes
    (0x30, 0x30, 0xB0),  # 5 tunic edge
    (0x40, 0x40, 0xE0),  # 6 tunic
    (0x80, 0xC0, 0xF0),  # 7 hands
    (0x20, 0x40, 0x60),  # 8 legs
    (0x10, 0x20, 0x40),  # 9 boots
] + [(0, 0, 0)] * 6


def bmp_4bit(rows, colors):
    width, height = len(rows[0]), len(rows)
    stride = (width // 2 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        values = [0 if ch == "." else int(ch) for ch in row]
        line = bytes((values[x] << 4) | values[x + 1] for x in range(0, width, 2))
        pixels += line + bytes(stride - len(line))
    table = b"".join(bytes((b, g, r, 0)) for b, g, r in colors)
    offset = 14 + 40 + len(table)
    file_header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixels),
                              2835, 2835, 16, 0)
    return file_header + info_header + table + pixels


if __name__ == "__main__":
    target = pathlib.Path(__file__).resolve().parent.parent / "samples" / "hero.bmp"
    target.write_bytes(bmp_4bit(SPRITE, COLORS))
    print(f"wrote {target}")

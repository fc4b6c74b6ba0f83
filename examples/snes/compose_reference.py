#!/usr/bin/env python3
"""compose_reference.py BACKGROUND.png SPRITES.preview.png SPRITES.pal X,Y FRAME ORIGIN OUT.png

The screen the example ROM should show while its metasprite holds frame 0:
the background as tessor's preview draws it, with frame 0 of the sprites'
preview (the top-left FRAME cell, W x H) laid over it so that the frame's
ORIGIN (its point X0,Y0) lies at screen point X,Y. Both previews are drawn by
tessor from the bytes the ROM holds. Where the sprites' preview shows word 0
of their palette, no sprite draws and the background shows through; that
holds because no colour of a sprite row repeats word 0: tessor writes a row's
colours in ascending order of their word, so a colour equal to word 0 could
only be the row's first (checked here; the unused slots after the colours
are 0x0000 and never shown).
Standard library only, as check_in_emulator.py.
"""
import pathlib
import struct
import sys
import zlib

from check_in_emulator import decode_png


def rgb_of_word(word):
    widen = lambda c: (c << 3) | (c >> 2)
    return bytes((widen(word & 31), widen((word >> 5) & 31), widen((word >> 10) & 31)))


def write_png(path, width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def pair(text, separator):
    first, second = text.split(separator)
    return int(first), int(second)


def main():
    if len(sys.argv) != 8:
        print(__doc__.splitlines()[0], file=sys.stderr)
        return 1
    background, sprites, palette_path = (pathlib.Path(p) for p in sys.argv[1:4])
    place, frame, origin = pair(sys.argv[4], ","), pair(sys.argv[5], "x"), pair(sys.argv[6], ",")
    width, height, rows = decode_png(background.read_bytes())
    _, _, sprite_rows = decode_png(sprites.read_bytes())
    words = struct.unpack(f"<{len(palette_path.read_bytes()) // 2}H", palette_path.read_bytes())
    if any(words[row + 1] == words[row] for row in range(0, len(words), 16)):
        print("a sprite colour is word 0 of the palette: the preview can't tell it from no sprite",
              file=sys.stderr)
        return 1
    nothing = rgb_of_word(words[0])
    screen = [bytearray(row) for row in rows]
    left, top = place[0] - origin[0], place[1] - origin[1]
    for y in range(frame[1]):
        for x in range(frame[0]):
            pixel = sprite_rows[y][3 * x:3 * x + 3]
            sx, sy = left + x, top + y
            if pixel != nothing and 0 <= sx < width and 0 <= sy < height:
                screen[sy][3 * sx:3 * sx + 3] = pixel
    write_png(pathlib.Path(sys.argv[7]), width, height, screen)
    return 0


if __name__ == "__main__":
    sys.exit(main())

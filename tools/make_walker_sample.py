#!/usr/bin/env python3
"""Writes samples/walker.png: a sheet of four 32x32 frames of a small walking
character (truecolour with alpha, see-through around it), drawn frame by frame:
an outlined head and body, shaded cloth, arms and legs that swing; the fourth
frame is the second mirrored, as artists draw a walk cycle. tessor draws each
frame with the fewest sprites it finds:

    python3 tools/make_walker_sample.py [samples/walker.png]
    tessor samples/walker.png -b --metasprites 32x32 --origin 16,31 --preview
"""
import pathlib
import sys

from png_file import write_png

FRAME, FRAMES = 32, 4
CLEAR = (0, 0, 0, 0)
OUTLINE = (24, 16, 32, 255)
SKIN = [(248, 208, 168, 255), (216, 160, 120, 255)]
HAIR = (120, 64, 24, 255)
TUNIC = [(64, 160, 72, 255), (40, 112, 48, 255), (120, 208, 112, 255)]
BOOTS = (96, 56, 40, 255)
BELT = (232, 200, 64, 255)


def blank():
    return [[CLEAR] * FRAME for _ in range(FRAME)]


def fill(frame, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(FRAME, y1 + 1)):
        for x in range(max(0, x0), min(FRAME, x1 + 1)):
            frame[y][x] = colour


def outlined(frame, x0, y0, x1, y1, colour):
    fill(frame, x0, y0, x1, y1, OUTLINE)
    fill(frame, x0 + 1, y0 + 1, x1 - 1, y1 - 1, colour)


def limb(frame, x, y0, y1, lean, colour):
    """A two-pixel-wide arm or leg from (x, y0) down to y1, leaning `lean` pixels."""
    for y in range(y0, y1 + 1):
        dx = x + (lean * (y - y0)) // max(1, y1 - y0)
        fill(frame, dx - 1, y, dx + 2, y, OUTLINE)
        fill(frame, dx, y, dx + 1, y, colour)


def walker(swing):
    frame = blank()
    # Legs first, so the body overlaps their tops.
    limb(frame, 13, 21, 28, -swing, TUNIC[1])
    limb(frame, 18, 21, 28, swing, TUNIC[1])
    fill(frame, 12 - swing, 29, 15 - swing, 30, BOOTS)
    fill(frame, 17 + swing, 29, 20 + swing, 30, BOOTS)
    outlined(frame, 10, 12, 22, 22, TUNIC[0])
    fill(frame, 11, 13, 12, 21, TUNIC[2])  # light from the left
    fill(frame, 20, 13, 21, 21, TUNIC[1])
    fill(frame, 11, 19, 21, 19, BELT)
    limb(frame, 8, 13, 20, swing, SKIN[1])
    limb(frame, 23, 13, 20, -swing, SKIN[1])
    outlined(frame, 11, 1, 21, 12, SKIN[0])
    fill(frame, 12, 2, 20, 4, HAIR)
    fill(frame, 12, 5, 12, 8, HAIR)
    fill(frame, 18, 7, 18, 8, OUTLINE)  # the eye, looking right
    fill(frame, 20, 9, 20, 10, SKIN[1])
    return frame


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "samples/walker.png")
    frames = [walker(0), walker(3), walker(0), [row[::-1] for row in walker(3)]]
    write_png(out, FRAME * FRAMES, FRAME, lambda x, y: frames[x // FRAME][y][x % FRAME])


if __name__ == "__main__":
    main()

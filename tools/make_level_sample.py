#!/usr/bin/env python3
"""Writes samples/level.png: a 128x32 truecolour strip of level art (sky,
hills, grass, water, a floating block with a see-through gap), 27 colours in
all, drawn tile by tile so that every 8x8 tile keeps to at most 15 colours.
Its palette rows have to be built: tessor packs its tiles' colours into the
fewest rows of 15.

    python3 tools/make_level_sample.py [samples/level.png]
"""
import pathlib
import sys

from png_file import write_png

WIDTH, HEIGHT = 128, 32


def ramp(start, end, steps):
    return [tuple(round(a + (b - a) * i / (steps - 1)) for a, b in zip(start, end)) for i in range(steps)]


SKY = ramp((40, 96, 200), (168, 208, 248), 5)
HILL = ramp((24, 72, 40), (96, 168, 88), 5)
GRASS = ramp((40, 120, 24), (160, 224, 64), 4)
SOIL = ramp((72, 40, 16), (168, 112, 56), 4)
WATER = ramp((16, 40, 120), (96, 160, 232), 5)
BLOCK = ramp((96, 96, 104), (232, 232, 240), 4)


def pixel(x, y):
    """RGBA of the level at (x, y): bands of terrain with some texture."""
    hill = 14 + (3 if (x // 16) % 2 else 0) - abs((x % 32) - 16) // 6
    if 40 <= x < 56 and 4 <= y < 12:           # a floating block with a hole in it
        if 46 <= x < 50 and 6 <= y < 10:
            return (0, 0, 0, 0)
        return BLOCK[(x + y) % 4] + (255,)
    if y < hill:
        return SKY[min(4, y // 3 + (x * 7 + y) % 2)] + (255,)
    if y < 20:
        return HILL[(x + 3 * y) % 5] + (255,)
    if x >= 96:                                # a pond on the right
        return WATER[(x // 2 + y * 3) % 5] + (255,)
    if y < 23:
        return GRASS[(x * 5 + y) % 4] + (255,)
    return SOIL[(x + y * 7) % 4] + (255,)


def main():
    path = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent / "samples" / "level.png")
    write_png(path, WIDTH, HEIGHT, pixel)


if __name__ == "__main__":
    main()

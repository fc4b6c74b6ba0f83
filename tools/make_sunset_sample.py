#!/usr/bin/env python3
"""Writes samples/sunset.png: a 256x224 painted sunset over the sea (a sky
gradient, a sun, hills and rippled water), thousands of colours: more than
8 rows of 15 hold, so tessor converts it with --reduce.

    python3 tools/make_sunset_sample.py [samples/sunset.png]
"""
import math
import pathlib
import sys

from png_file import write_png

WIDTH, HEIGHT = 256, 224
HORIZON = 130


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def pixel(x, y):
    sun = math.hypot(x - 170, y - 96)
    if y < HORIZON:
        sky = mix((36, 32, 96), (250, 150, 80), y / HORIZON)
        if sun < 26:
            return mix((255, 236, 160), sky, max(0.0, sun - 20) / 6)
        hill = HORIZON - 18 - 14 * math.sin(x / 23) - 6 * math.sin(x / 7 + 1)
        if y > hill:
            return mix((40, 24, 56), (72, 40, 64), (y - hill) / 30)
        return mix(sky, (255, 200, 140), max(0.0, 1 - sun / 120) * 0.5)
    depth = (y - HORIZON) / (HEIGHT - HORIZON)
    water = mix((200, 110, 90), (20, 30, 70), depth)
    ripple = math.sin(x / (3 + 6 * depth) + y * 0.9) * 0.5 + 0.5
    glow = max(0.0, 1 - abs(x - 170) / (20 + 60 * depth)) * (1 - depth)
    return mix(mix(water, (255, 220, 150), glow * ripple), (10, 14, 40), 0.15 * ripple)


def main():
    path = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent / "samples" / "sunset.png")
    write_png(path, WIDTH, HEIGHT, pixel)


if __name__ == "__main__":
    main()

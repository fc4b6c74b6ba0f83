#!/usr/bin/env python3
"""make_anim.py: draws the pictures of the animated example (anim/shore0.png
to anim/shore3.png, 256x224, the four frames of BG1, and anim/sky.png, 8x224,
the backdrop's gradient) with Pillow. They are committed; the build does not
need this.

The shore is see-through above (the sky's gradient shows there, one colour
a line), a sandy bank and a band of water whose waves move two pixels a frame
over a loop of four frames: the only cells that change. The waves repeat
every 32 pixels, so the water's cells share a few tiles of the block.
"""
import pathlib

from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent / "anim"
FRAMES = 4
WATER = [(16, 56, 144), (32, 88, 192), (72, 136, 232), (200, 232, 248)]
SAND = [(200, 168, 96), (176, 144, 80), (152, 120, 64)]


def wave_colour(x, y, frame):
    # Crests that lean and travel to the right; the lowest rows stay darker.
    phase = (x - 2 * frame * 4 + (y % 8) * 2) % 32
    level = 0 if phase < 14 else 1 if phase < 24 else 2 if phase < 30 else 3
    return WATER[max(0, level - (1 if y >= 208 else 0))]


def shore(frame):
    image = Image.new("RGBA", (256, 224), (0, 0, 0, 0))
    pixels = image.load()
    for y in range(128, 176):
        for x in range(256):
            if y >= 136 + (x // 16) % 3 * 4:
                pixels[x, y] = SAND[(x // 4 + y // 4) % 3] + (255,)
    for y in range(176, 224):
        for x in range(256):
            pixels[x, y] = wave_colour(x, y, frame) + (255,)
    return image


def sky():
    image = Image.new("RGB", (8, 224))
    for y in range(224):
        # Deep blue at the top to a pale haze at the horizon, in steps of 8 lines.
        t = min(y, 175) // 8 / 21
        colour = (round(24 + 200 * t), round(40 + 170 * t), round(120 + 120 * t))
        for x in range(8):
            image.putpixel((x, y), colour)
    return image


def main():
    HERE.mkdir(exist_ok=True)
    for frame in range(FRAMES):
        shore(frame).save(HERE / f"shore{frame}.png")
    sky().save(HERE / "sky.png")


if __name__ == "__main__":
    main()

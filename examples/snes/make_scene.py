#!/usr/bin/env python3
"""make_scene.py: draws the pictures of the example's scene (scene/level.png,
512x224, and scene/status.png, 256x32) with Pillow. They are committed; the
build does not need this.

level.png is two screens of landscape for BG1, wider than the console's
screen so a game would scroll it: sky left see-through (colour 0 shows the
backdrop), hills, a brick ground and trees in ramps of 15 colours or fewer a
tile. Its top 32 rows are see-through too: BG3 lies behind BG1 in mode 1, and
the status bar shows there. status.png is the bar for BG3: a frame, hearts
and a score meter in three colours and colour 0.
"""
import math
import pathlib

from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent
SEE_THROUGH = (0, 0, 0, 0)


def ramp(start, end, steps):
    return [tuple(round(start[c] + (end[c] - start[c]) * i / (steps - 1)) for c in range(3))
            for i in range(steps)]


def level():
    width, height = 512, 224
    image = Image.new("RGBA", (width, height), SEE_THROUGH)
    pixels = image.load()
    far_hills = ramp((40, 90, 60), (90, 160, 100), 6)
    near_hills = ramp((20, 70, 30), (60, 130, 50), 6)
    bricks = ramp((90, 40, 20), (200, 110, 60), 5)
    trunk = ramp((60, 40, 20), (110, 70, 40), 3)
    leaves = ramp((20, 100, 20), (120, 200, 80), 5)
    for x in range(width):
        far = 120 + int(18 * math.sin(x / 37.0) + 9 * math.sin(x / 13.0))
        near = 150 + int(14 * math.sin(x / 23.0 + 1.3))
        for y in range(32, height):
            if y >= 192:  # the ground: bricks of 16x8 in staggered rows
                row = (y - 192) // 8
                mortar = (y % 8 == 7) or ((x + 8 * (row % 2)) % 16 == 15)
                pixels[x, y] = (bricks[0] if mortar else bricks[1 + (x // 16 + row) % 4]) + (255,)
            elif y >= near:
                pixels[x, y] = near_hills[min(5, (y - near) // 6)] + (255,)
            elif y >= far:
                pixels[x, y] = far_hills[min(5, (y - far) // 5)] + (255,)
    for tree_x in range(24, width, 96):  # trees standing on the ground
        for y in range(152, 192):
            for x in range(tree_x - 3, tree_x + 3):
                pixels[x, y] = trunk[(x - tree_x + 3) // 2] + (255,)
        for y in range(120, 160):
            for x in range(max(0, tree_x - 20), min(width, tree_x + 20)):
                d = math.hypot(x - tree_x, (y - 140) * 1.2)
                if d < 20:
                    pixels[x, y] = leaves[min(4, int(d) // 4)] + (255,)
    return image


def status():
    width, height = 256, 32
    image = Image.new("RGBA", (width, height), SEE_THROUGH)
    pixels = image.load()
    frame, heart, meter = (248, 248, 248), (232, 24, 40), (248, 200, 0)
    for x in range(4, width - 4):
        for y in (4, 5, height - 6, height - 5):
            pixels[x, y] = frame + (255,)
    for y in range(4, height - 4):
        for x in (4, 5, width - 6, width - 5):
            pixels[x, y] = frame + (255,)
    for n in range(5):  # hearts of 12x11 pixels
        left, top = 16 + 20 * n, 10
        for y in range(11):
            for x in range(12):
                u, v = (x - 5.5) / 6, (y - 4) / 6
                if (u * u + v * v - 0.3) ** 3 - u * u * v ** 3 * 1.2 < 0 and y < 11:
                    pixels[left + x, top + y] = heart + (255,)
    for x in range(136, 240):  # the meter, filled three quarters
        for y in range(12, 20):
            edge = y in (12, 19) or x in (136, 239)
            if edge:
                pixels[x, y] = frame + (255,)
            elif x < 214:
                pixels[x, y] = meter + (255,)
    return image


def main():
    (HERE / "scene").mkdir(exist_ok=True)
    level().save(HERE / "scene" / "level.png")
    status().save(HERE / "scene" / "status.png")


if __name__ == "__main__":
    main()

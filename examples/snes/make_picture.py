#!/usr/bin/env python3
"""Writes picture.bmp beside this script: one SNES screen (256x224, 8-bit BMP)
for the example program, drawn from shapes so that it exercises the tilemap.

Colour index i is palette row i >> 4, slot i & 15; index 0 is the backdrop
(the sky), and the other slot-0 indices (16, 32) are never drawn, so the BMP
shows what the console shows. Every 8x8 tile keeps its non-backdrop pixels
in one palette row:
  row 0  hills, grass and the brick wall (one band of bricks uses row 2: the
         same tiles in other colours)
  row 1  clouds (one of them drawn mirrored) and arrows (mirrors of each other)
  row 2  the sun and the frame, both symmetric, so their tiles are flips of
         one another
"""
import math
import pathlib
import struct

WIDTH, HEIGHT = 256, 224

# (red, green, blue) for indices 16 * row + slot; unlisted entries are black.
PALETTE = {
    0: (0x58, 0x98, 0xE8),  # sky, the backdrop
    # row 0: hills, grass, bricks
    1: (0x70, 0x30, 0x20),  # brick shade
    2: (0xA8, 0x48, 0x30),  # brick
    3: (0xD0, 0x70, 0x50),  # brick light
    4: (0x50, 0x48, 0x40),  # mortar
    5: (0x20, 0x58, 0x28),  # hill far
    6: (0x30, 0x78, 0x30),  # hill near
    7: (0x48, 0xA0, 0x38),  # grass
    8: (0x88, 0xD0, 0x48),  # grass light
    9: (0x18, 0x40, 0x18),  # grass dark
    # row 1: clouds and arrows
    17: (0xF8, 0xF8, 0xF8),
    18: (0xE0, 0xE8, 0xF0),
    19: (0xC0, 0xC8, 0xD8),
    20: (0x98, 0xA0, 0xB8),
    21: (0x20, 0x28, 0x78),  # arrow outline
    22: (0xF0, 0x60, 0x20),  # arrow fill
    # row 2: sun gradient (1 at the rim to 11 at the centre) and frame (12-15)
    **{32 + 11 - k: (0xF8, 0xF8 - 12 * k, 0xC0 - 17 * k) for k in range(11)},
    44: (0x48, 0x30, 0x08),
    45: (0x98, 0x70, 0x10),
    46: (0xD8, 0xB0, 0x28),
    47: (0xF8, 0xE8, 0x90),
}

canvas = [[0] * WIDTH for _ in range(HEIGHT)]


def plot(x, y, index):
    if 0 <= x < WIDTH and 0 <= y < HEIGHT:
        canvas[y][x] = index


def draw_frame():
    """A bevelled frame one tile wide, mirror-symmetric about both axes."""
    bands = [44, 45, 46, 47, 46, 45, 44, 0]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            dx, dy = min(x, WIDTH - 1 - x), min(y, HEIGHT - 1 - y)
            if dx >= 8 and dy >= 8:
                continue
            if dx < 8 and dy < 8:
                # Corner: cut off at the outside, a stud at the inside.
                if dx + dy < 3:
                    index = 0
                elif 3 <= dx <= 4 and 3 <= dy <= 4:
                    index = 47
                else:
                    index = bands[min(dx, dy)]
            else:
                d, along = (dy, x) if dy < 8 else (dx, y)
                index = bands[d]
                if d in (3, 4) and along % 8 in (3, 4):
                    index = 44  # a bead every tile
            plot(x, y, index)


def draw_sun(cx, cy, radius):
    """A radial gradient centred on a tile corner: its quadrants are flips."""
    for y in range(cy - radius, cy + radius):
        for x in range(cx - radius, cx + radius):
            r = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if r < radius:
                plot(x, y, 32 + 11 - min(10, int(r * 11 / radius)))


CLOUD_LUMPS = [(12, 16, 10), (24, 11, 11), (36, 15, 9), (42, 19, 5), (6, 19, 5)]


def draw_cloud(left, top, mirrored):
    """A lumpy 48x24 cloud, lit from above; mirrored, its tiles are H-flips."""
    for y in range(24):
        for x in range(48):
            inside = [(x + 0.5 - lx, y + 0.5 - ly, r) for lx, ly, r in CLOUD_LUMPS]
            lit = [1 - (ddx * ddx + ddy * ddy) / (r * r) for ddx, ddy, r in inside]
            if max(lit) <= 0 or y >= 23:
                continue
            shade = 17 + min(3, y // 6)
            px = left + (47 - x if mirrored else x)
            plot(px, top + y, shade)


ARROW_LEFT = [
    "........",
    "...a....",
    "..aba...",
    ".abbaaa.",
    ".abbbbba",
    "..abaaa.",
    "...a....",
    "........",
]


def draw_arrow(col, row, direction):
    """One tile; right is the H-flip of left, down the V-flip of up."""
    for y in range(8):
        for x in range(8):
            if direction == "left":
                c = ARROW_LEFT[y][x]
            elif direction == "right":
                c = ARROW_LEFT[y][7 - x]
            elif direction == "up":
                c = ARROW_LEFT[x][y]
            else:
                c = ARROW_LEFT[7 - x][y]
            if c != ".":
                plot(col * 8 + x, row * 8 + y, 21 if c == "a" else 22)


def draw_hills(top, bottom):
    for x in range(8, WIDTH - 8):
        far = top + 10 + 8 * math.sin(x / 23.0) + 4 * math.sin(x / 7.0 + 1)
        near = top + 20 + 6 * math.sin(x / 17.0 + 2)
        for y in range(int(far), bottom):
            plot(x, y, 6 if y >= near else 5)


def draw_grass(row):
    """Blades that lean right, then left: two tiles that are mirror images."""
    blade = [
        "....8...",
        "....78..",
        ".8..7.8.",
        ".7..77..",
        ".78.7.7.",
        "..7.97.7",
        "..97997.",
        "99999999",
    ]
    for y in range(8):
        for x in range(8, WIDTH - 8):
            tile, u = divmod(x, 8)
            c = blade[y][u if tile % 2 == 0 else 7 - u]
            if c != ".":
                plot(x, row * 8 + y, int(c))


def draw_bricks(first_row, last_row, golden_row):
    """16x8 bricks, every other course shifted by half a brick."""
    for y in range(first_row * 8, (last_row + 1) * 8):
        row_base = 32 if y // 8 == golden_row else 0
        for x in range(8, WIDTH - 8):
            u = (x + (8 if (y // 8) % 2 else 0)) % 16
            v = y % 8
            if v == 7 or u == 15:
                slot = 4
            elif v == 0 or u == 0:
                slot = 3
            elif v == 6 or u == 14:
                slot = 1
            else:
                slot = 2
            plot(x, y, row_base + slot)


def check_tiles():
    """Each tile's visible pixels must come from one palette row."""
    for ty in range(HEIGHT // 8):
        for tx in range(WIDTH // 8):
            rows = {
                canvas[ty * 8 + y][tx * 8 + x] >> 4
                for y in range(8)
                for x in range(8)
                if canvas[ty * 8 + y][tx * 8 + x] & 15
            }
            assert len(rows) <= 1, f"tile {tx},{ty} mixes palette rows {rows}"


def bmp_bytes():
    """8-bit, 256-entry colour table, bottom row first, 40-byte header."""
    table = b"".join(
        bytes((b, g, r, 0)) for r, g, b in (PALETTE.get(i, (0, 0, 0)) for i in range(256))
    )
    pixels = b"".join(bytes(canvas[y]) for y in reversed(range(HEIGHT)))
    offset = 14 + 40 + len(table)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(pixels), 2835, 2835, 256, 0)
    return file_header + info + table + pixels


def main():
    draw_hills(128, 160)
    draw_sun(208, 48, 28)
    draw_cloud(24, 24, mirrored=False)
    draw_cloud(96, 64, mirrored=False)
    draw_cloud(40, 96, mirrored=True)
    for col, direction in enumerate(["left", "right", "up", "down", "left", "right"]):
        draw_arrow(18 + col, 14, direction)
    draw_grass(20)
    draw_bricks(21, 26, golden_row=23)
    draw_frame()
    check_tiles()
    out = pathlib.Path(__file__).resolve().parent / "picture.bmp"
    out.write_bytes(bmp_bytes())


if __name__ == "__main__":
    main()

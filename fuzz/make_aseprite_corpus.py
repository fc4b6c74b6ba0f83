#!/usr/bin/env python3
"""Writes seeds of Aseprite files for the fuzz targets: every colour depth,
groups and hidden layers, layer and cel opacity, raw, compressed and linked
cels, old and new palettes, several frames and tags; and zlib streams of the
1024 bytes (64 rows of 16) fuzz_aseprite inflates plainly and with zlib. With
--options, the Aseprite seeds are put behind the three option bytes
fuzz_convert reads first, and the streams are left out.

    python3 fuzz/make_aseprite_corpus.py DIRECTORY [--options]
"""
import pathlib
import sys
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import aseprite_writer as ase  # noqa: E402


def cels(depth, width, height):
    size = depth // 8
    pixels = bytes((i * 37) % 256 for i in range(width * height * size))
    return [
        ase.cel(0, 0, 0, width, height, pixels),
        ase.cel(2, -3, 2, 5, 6, pixels[:5 * 6 * size], opacity=120 if depth != 8 else 255),
        ase.cel(3, 4, -1, 3, 3, pixels[:9 * size], compressed=False),
    ]


def seed(depth, width=16, height=8):
    first = [ase.palette([(i * 9 % 256, i * 5 % 256, i * 3 % 256, 255) for i in range(16)]),
             ase.old_palette([(0, [(1, 2, 3)] * 4)]),
             ase.layer("back", ase.VISIBLE | ase.BACKGROUND), ase.layer("g", kind=ase.GROUP),
             ase.layer("in", level=1, opacity=200 if depth != 8 else 255),
             ase.layer("hidden", 0), ase.tags([("walk", 0, 1), ("jump", 2, 2)])]
    frames = [ase.frame(first + cels(depth, width, height)),
              ase.frame([ase.linked_cel(0, 0), ase.cel(2, 1, 1, 2, 2, bytes(4 * depth // 8))], 0),
              ase.frame([ase.linked_cel(0, 1)], 250)]
    return ase.sprite(width, height, depth, frames, transparent_index=3)


def main():
    directory = pathlib.Path(sys.argv[1])
    directory.mkdir(parents=True, exist_ok=True)
    prefix = b"\x00\x00\x00" if "--options" in sys.argv[2:] else b""
    for depth in (8, 16, 32):
        (directory / f"aseprite-{depth}.aseprite").write_bytes(prefix + seed(depth))
    (directory / "aseprite-6bit.aseprite").write_bytes(
        prefix + ase.sprite(8, 8, 8, [ase.frame([ase.old_palette([(0, [(63, 0, 9)] * 8)], True),
                                                 ase.layer("a"), ase.cel(0, 0, 0, 8, 8, bytes(64))])]))
    if prefix:
        return
    rows = bytes((i * 7 // 13) % 256 if (i // 97) % 3 else i % 4 for i in range(1024))
    for level in (0, 1, 6, 9):
        (directory / f"inflate-level-{level}.zlib").write_bytes(zlib.compress(rows, level))


if __name__ == "__main__":
    main()

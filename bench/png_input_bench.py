#!/usr/bin/env python3
"""Times `tessor PICTURE.png -b` on palette PNGs against libpng's decode of the
same files (png_read_row into one reused row buffer, the rows thrown away).

    cmake --preset bench && cmake --build --preset bench
    python3 bench/png_input_bench.py [--build build/bench] [--data /dev/shm/tessor-png-bench]
                                     [--rounds 11] [--baseline path/to/older/tessor] [--only WORD]

The pictures are 8-bit palette PNGs of three sizes (a screen, 1024x1024 and
8192x8192) and two contents: art (random placements of 256 distinct 8x8 tiles
drawn with runs of a few colours, as game graphics are) and noise (every
pixel random: the compressor finds nothing), and run_bench.py's big8.png. Each is deflated at zlib levels
1, 6 and 9, rows filtered as none as encoders do for palettes; the art is also
stored with every filter type in turn, so that unfiltering is timed too. Made
once, cached in --data. For each file the commands run in alternation, round
after round, and each line gives the median wall time and its ratio to
libpng's. "tessor decode" is tessor's own decoding alone (chunks checked, image
data inflated and unfiltered): the floor under `-b`.
"""
import argparse
import os
import pathlib
import random
import struct
import sys
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import run_bench  # noqa: E402  (its timing and grouping)

SIZES = [("screen", 256, 224), ("1k", 1024, 1024), ("8k", 8192, 8192)]


def art_rows(width, height, seed):
    rng = random.Random(seed)
    tiles = []
    for _ in range(256):
        colours = [rng.randrange(256) for _ in range(rng.choice((2, 4, 8, 15)))]
        tile = []
        for _ in range(8):
            row = bytearray()
            while len(row) < 8:
                row += bytes([rng.choice(colours)]) * rng.randrange(1, 5)
            tile.append(bytes(row[:8]))
        tiles.append(tile)
    columns = width // 8
    for band in range(height // 8):
        cells = [tiles[rng.randrange(256)] for _ in range(columns)]
        for r in range(8):
            yield b"".join(cell[r] for cell in cells)


def noise_rows(width, height, seed):
    rng = random.Random(seed)
    for _ in range(height):
        yield rng.randbytes(width)


def paeth(left, above, above_left):
    estimate = left + above - above_left
    to_left, to_above = abs(estimate - left), abs(estimate - above)
    to_above_left = abs(estimate - above_left)
    if to_left <= to_above and to_left <= to_above_left:
        return left
    return above if to_above <= to_above_left else above_left


def filtered(kind, row, above):
    """Row `row` (one byte a pixel) filtered as `kind`, given the row above."""
    if kind == 0:
        return row
    out = bytearray(len(row))
    for i, value in enumerate(row):
        left = row[i - 1] if i else 0
        above_left = above[i - 1] if i else 0
        prediction = (0, left, above[i], (left + above[i]) // 2, paeth(left, above[i], above_left))[kind]
        out[i] = (value - prediction) & 0xFF
    return bytes(out)


def write_palette_png(path, width, height, rows, level, every_filter):
    if path.exists():
        return
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    squeeze = zlib.compressobj(level)
    idat = []
    above = bytes(width)
    for y, row in enumerate(rows):
        kind = (y % 4) + 1 if every_filter else 0
        idat.append(squeeze.compress(bytes([kind]) + filtered(kind, row, above)))
        above = row
    idat.append(squeeze.flush())
    data = b"".join(idat)
    palette = bytes(random.Random(width).randrange(256) for _ in range(3 * 256))
    tmp = path.with_name(path.name + ".tmp")
    with open(tmp, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)))
        out.write(chunk(b"PLTE", palette))
        for at in range(0, len(data), 1 << 20):
            out.write(chunk(b"IDAT", data[at:at + (1 << 20)]))
        out.write(chunk(b"IEND", b""))
    tmp.rename(path)


def pictures(data):
    """(file name, description) of every picture, each written once."""
    out = []
    for name, width, height in SIZES:
        variants = [("art", level, False) for level in (1, 6, 9)]
        variants += [("noise", level, False) for level in (1, 6, 9)]
        # Filtering a big picture in Python takes minutes: the 8k one is filtered at one level.
        variants.append(("art", 6, True))
        for content, level, every_filter in variants:
            file = f"{name}-{content}-z{level}{'-filtered' if every_filter else ''}.png"
            source = art_rows if content == "art" else noise_rows
            write_palette_png(data / file, width, height, source(width, height, 7), level,
                              every_filter)
            out.append((file, f"{width}x{height} {content}, zlib level {level}" +
                        (", every filter" if every_filter else "")))
    # run_bench.py's big8.png: rows of a few hundred repeating 8-pixel pieces.
    run_bench.write_png(data / "8k-pieces-z6.png", 8192, 8192, 4)
    out.append(("8k-pieces-z6.png", "8192x8192 repeating pieces (run_bench.py's big8.png), zlib level 6"))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--data", default="/dev/shm/tessor-png-bench" if os.path.isdir("/dev/shm")
                        else "build/png-bench-data")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--baseline", help="another tessor build to run side by side")
    parser.add_argument("--only", help="run only the files whose description holds this word")
    args = parser.parse_args()
    run_bench.ONLY = args.only
    run_bench.BASELINE = str(pathlib.Path(args.baseline).resolve()) if args.baseline else None
    build = pathlib.Path(args.build).resolve()
    tessor = str(build / "tessor")
    libpng = str(build / "bench" / "png_decode")
    own = str(build / "bench" / "png_decode_tessor")
    data = pathlib.Path(args.data)
    data.mkdir(parents=True, exist_ok=True)
    for file, description in pictures(data):
        size = (data / file).stat().st_size
        # Small files take a millisecond or two: more rounds steady their medians.
        rounds = args.rounds * (5 if file.startswith("screen") else 1)
        run_bench.group(f"{file}: {description}, {size / 1024:.0f} KiB",
                        [("libpng decode, rows discarded", [libpng, file]),
                         ("own decode: inflate + unfilter", [own, file]),
                         (f"tessor {file} -b", [tessor, file, "-b"])], data, rounds)


if __name__ == "__main__":
    main()

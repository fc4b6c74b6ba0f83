#!/usr/bin/env python3
"""--decode, end to end: pictures drawn here are converted, their files decoded
back to a palette PNG, and that PNG converted again with the same options must
give the same files byte for byte (the tiles but for the blank tiles that fill
a short last row); the PNG itself is held to a plain decoding of the files;
where converting back can't give the same files, the run says so; every
refusal says why and writes nothing.

    python3 tests/e2e/test_decode.py --tessor build/release/tessor
"""
import os
import pathlib
import random
import struct
import subprocess
import tempfile
import unittest

from PIL import Image

from e2e_support import CONFIG, decode_tiles, main, words_of


def run_full(args, cwd):
    """The status, standard output and standard error of one run."""
    env = dict(os.environ, WINEDEBUG="-all", LANG="C.UTF-8") if CONFIG.windows else None
    done = subprocess.run(CONFIG.runner + [CONFIG.tessor] + list(args), cwd=cwd,
                          capture_output=True, timeout=120, env=env)
    fix = (lambda b: b.replace(b"\r\n", b"\n")) if CONFIG.windows else (lambda b: b)
    return done.returncode, fix(done.stdout).decode(), fix(done.stderr).decode()


def widen(channel):
    return (channel << 3) | (channel >> 2)


def palette_png(path, width, height, pixels, seed):
    """An 8-bit palette PNG of the given indices and 256 random colours."""
    rng = random.Random(seed)
    image = Image.new("P", (width, height))
    image.putpalette([rng.randrange(256) for _ in range(768)])
    image.putdata(pixels)
    image.save(path)


def random_picture(width, height, values, seed):
    rng = random.Random(seed)
    return [rng.randrange(values) for _ in range(width * height)]


def mirrored(tile, flip):
    """A tile's 64 values mirrored: bit 0 horizontally, bit 1 vertically."""
    return [tile[8 * (7 - r if flip & 2 else r) + (7 - c if flip & 1 else c)]
            for r in range(8) for c in range(8)]


def tiled_picture(columns, rows, colours, row_count, seed, pool=6, flips=True):
    """Cells drawn from a few random tiles, mirrored and in several palette
    rows: pixel = row * colours + value, value 0 (transparent) in any row."""
    rng = random.Random(seed)
    tiles = [[rng.choice([0] + list(range(1, colours))) for _ in range(64)] for _ in range(pool)]
    pixels = [0] * (64 * columns * rows)
    for cy in range(rows):
        for cx in range(columns):
            tile = mirrored(rng.choice(tiles), rng.randrange(4) if flips else 0)
            row = rng.randrange(row_count)
            for i, value in enumerate(tile):
                x, y = 8 * cx + i % 8, 8 * cy + i // 8
                pixels[y * 8 * columns + x] = row * colours + value if value else 0
    return pixels


def plain_decoding(chr_bytes, map_bytes, planes, linear, columns, rows, entry_bytes=2,
                   tile_base=0, palette_base=0):
    """The map's picture by the rules, for maps of rows (at most 32 cells wide, or Mode 7)."""
    tiles = decode_tiles(chr_bytes, planes, linear)
    colours = 256 if linear else 1 << planes
    stride = 128 if linear else columns
    pixels = [0] * (64 * columns * rows)
    for cy in range(rows):
        for cx in range(columns):
            at = (cy * stride + cx) * entry_bytes
            entry = map_bytes[at] if entry_bytes == 1 else struct.unpack_from("<H", map_bytes, at)[0]
            tile = mirrored(tiles[(entry & 0x3FF) - tile_base], (entry >> 14) & 3)
            row = 0 if colours == 256 else ((entry >> 10) & 7) - palette_base
            for i, value in enumerate(tile):
                pixels[(8 * cy + i // 8) * 8 * columns + 8 * cx + i % 8] = row * colours + value
    return pixels


class DecodeTest(unittest.TestCase):
    def setUp(self):
        self.dir = None
        self.fresh()

    def fresh(self):
        """An empty folder to run in, for the test or for one of its cases."""
        if self.dir:
            self.dir.cleanup()
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = pathlib.Path(self.dir.name)

    def tearDown(self):
        self.dir.cleanup()

    def run_ok(self, args):
        status, out, err = run_full(args, self.cwd)
        self.assertEqual((status, out), (0, ""), f"{args}: {out}{err}")
        return err

    def converted(self, folder, options):
        self.run_ok([f"{folder}/a.png", "-b"] + options)
        return {ext: (self.cwd / folder / f"a.{ext}").read_bytes()
                for ext in ("chr", "pal", "map") if (self.cwd / folder / f"a.{ext}").exists()}

    def round_trip(self, pixels, width, height, convert, decode):
        """Converts, decodes and converts back; the files of both conversions."""
        (self.cwd / "first").mkdir()
        (self.cwd / "back").mkdir()
        palette_png(self.cwd / "first" / "a.png", width, height, pixels, seed=width + height)
        first = self.converted("first", convert)
        map_given = ["--map", "first/a.map"] if "map" in first else []
        warnings = self.run_ok(["--decode", "first/a.chr", "--palette", "first/a.pal"] +
                               map_given + decode + ["--out-dir", "back"])
        self.assertEqual(warnings, "")
        back = self.converted("back", convert)
        return first, back

    def test_tiles_of_every_format_come_back(self):
        # Short last rows (15, 17 tiles), and sprite sheets whose last band is part empty.
        cases = [
            ("16 colours", 40, 24, [], 32, 16),
            ("4 colours", 72, 16, ["-4"], 16, 4),
            ("256 colours", 24, 16, ["-256"], 64, 256),
            ("Mode 7", 136, 8, ["--mode7"], 64, 256),
            ("16x16 sprites", 48, 32, ["--sprites", "16"], 32, 16),
            ("32x32 sprites", 96, 32, ["--sprites", "32"], 32, 16),
            ("64x64 sprites", 64, 128, ["--sprites", "64"], 32, 16),
        ]
        for name, width, height, options, tile_bytes, colours in cases:
            with self.subTest(name):
                self.fresh()
                pixels = random_picture(width, height, colours, seed=width)
                first, back = self.round_trip(pixels, width, height, options, options)
                self.assertEqual(back["pal"], first["pal"])
                self.assertEqual(back["chr"][:len(first["chr"])], first["chr"])
                extra = back["chr"][len(first["chr"]):]
                self.assertEqual(extra, bytes(len(extra)))
                # Blank tiles fill the last row of 16 only (a sprite sheet's are whole bands).
                self.assertLess(len(extra), 16 * tile_bytes)

    def test_maps_come_back_with_their_flips_rows_and_bases(self):
        cases = [
            ("16 colours, 32 cells", 32, 3, 16, 3, ["--map"], []),
            ("16 colours, 20 cells", 20, 2, 16, 8, ["--map"], ["--map-width", "20"]),
            ("screens", 64, 34, 16, 2, ["--map"], ["--map-width", "64"]),
            ("screens, a part one wide", 40, 3, 16, 2, ["--map"], ["--map-width", "40"]),
            ("4 colours", 8, 2, 4, 4, ["-4", "--map"], ["--map-width", "8"]),
            ("256 colours", 32, 2, 256, 1, ["-256", "--map"], []),
            ("Mode 7", 8, 4, 256, 1, ["--mode7", "--map"], []),
            ("Mode 7, 8 cells", 8, 4, 256, 1, ["--mode7", "--map"], ["--map-width", "8"]),
            ("bases and priority", 32, 2, 16, 2,
             ["--map", "--tile-base", "5", "--palette-base", "2", "--priority"], []),
            ("no flips", 32, 2, 16, 2, ["--map", "--no-flip"], []),
            ("no dedup", 32, 2, 16, 2, ["--map", "--no-dedup"], []),
        ]
        for name, columns, rows, colours, row_count, convert, decode in cases:
            with self.subTest(name):
                self.fresh()
                linear = "--mode7" in convert
                pixels = tiled_picture(columns, rows, colours, row_count, seed=columns * rows,
                                       flips=not linear)
                first, back = self.round_trip(pixels, 8 * columns, 8 * rows, convert,
                                              convert + decode)
                self.assertEqual(back, first)

    def test_the_picture_is_the_maps_by_the_rules_with_the_palettes_colours(self):
        # columns, colours, planes, conversion options, palette rows used
        cases = [(4, 16, 4, ["--map"], 3), (2, 4, 2, ["-4", "--map"], 4),
                 (8, 256, 8, ["--mode7", "--map"], 1)]
        for columns, colours, planes, convert, row_count in cases:
            with self.subTest(convert):
                self.fresh()
                linear = "--mode7" in convert
                pixels = tiled_picture(columns, 3, colours, row_count, seed=colours,
                                       flips=not linear)
                palette_png(self.cwd / "a.png", 8 * columns, 24, pixels, seed=1)
                first = self.converted(".", convert)
                self.run_ok(["--decode", "a.chr", "--palette", "a.pal", "--map",
                             "--map-width", str(columns), "--stem", "decoded"] + convert[:-1])
                picture = Image.open(self.cwd / "decoded.png")
                self.assertEqual((picture.mode, picture.size), ("P", (8 * columns, 24)))
                self.assertEqual(list(picture.getdata()), plain_decoding(
                    first["chr"], first["map"], planes, linear, columns, 3,
                    entry_bytes=1 if linear else 2))
                # The table: the palette's words widened as the console shows them.
                table = picture.getpalette()
                words = words_of(first["pal"])
                self.assertGreaterEqual(len(table) // 3, len(words))
                self.assertEqual(table[:3 * len(words)],
                                 [widen(w >> shift & 31) for w in words for shift in (0, 5, 10)])

    def write(self, name, data):
        (self.cwd / name).write_bytes(bytes(data))

    def test_where_converting_back_differs_the_run_says_so(self):
        rng = random.Random(3)
        tile = bytes(rng.randrange(1, 256) for _ in range(32))  # no two mirror images alike
        pal = struct.pack("<16H", *range(16))
        # tiles, map entries, decode options, the warnings
        back = "WARN: Converted back, a.png gives "
        cases = [
            ("a repeated tile", tile * 2, [0, 1], [],
             back + "other tiles: 1 in place of 2, from tile 1 on\n" +
             back + "map entry 1 as 0x0000 in place of 0x0001\n"),
            ("an unused tile", tile * 2, [0, 0], [],
             back + "other tiles: 1 in place of 2, from tile 1 on\n"),
            ("a tile first shown mirrored", tile, [0x4000, 0], [],
             back + "other tiles: 1 in place of 1, from tile 0 on\n" +
             back + "map entry 0 as 0x0000 in place of 0x4000\n"),
            ("tiles out of order", tile + bytes(reversed(tile[:16])) + tile[16:], [1, 0], [],
             back + "other tiles: 2 in place of 2, from tile 0 on\n" +
             back + "map entry 0 as 0x0000 in place of 0x0001\n"),
            ("a priority the picture can't hold", tile, [0x2000, 0x2000], [],
             back + "map entry 0 as 0x0000 in place of 0x2000\n"),
            ("a blank tile in another row", bytes(32), [0x0400, 0], ["pal2"],
             back + "map entry 0 as 0x0000 in place of 0x0400\n" +
             back + "another palette: 16 colours in place of 32, from colour 16 on\n"),
            ("more palette rows than the map uses", tile, [0, 0], ["pal2"],
             back + "another palette: 16 colours in place of 32, from colour 16 on\n"),
        ]
        for name, tiles, entries, extra, warning in cases:
            with self.subTest(name):
                self.write("a.chr", tiles)
                self.write("a.map", struct.pack(f"<{len(entries)}H", *entries))
                self.write("a.pal", pal * 2 if extra else pal)
                err = self.run_ok(["--decode", "a.chr", "--palette", "a.pal", "--map",
                                   "--map-width", "2"])
                self.assertEqual(err, warning)
                self.assertTrue((self.cwd / "a.png").exists())
                (self.cwd / "a.png").unlink()
        with self.subTest("a Mode 7 entry past the picture's width"):
            self.write("a.chr", bytes(range(64)))
            self.write("a.pal", pal)
            self.write("a.map", bytes([0, 0] + [0] * 125 + [1]))
            err = self.run_ok(["--decode", "a.chr", "--palette", "a.pal", "--mode7", "--map",
                               "--map-width", "2"])
            self.assertTrue(err.startswith(
                "WARN: Map entry 127 lies past the picture's width and is not 0; "
                "converted back, it is 0\n"), err)
        with self.subTest("a colour word with its unused top bit set"):
            self.write("a.pal", struct.pack("<16H", 0x8000, *range(1, 16)))
            err = self.run_ok(["--decode", "a.chr", "--palette", "a.pal"])
            self.assertEqual(err, back + "another palette: 16 colours in place of 16, "
                             "from colour 0 on\n")
        with self.subTest("a palette of more colours than the tiles, without a map"):
            self.write("a.pal", pal * 2)
            err = self.run_ok(["--decode", "a.chr", "--palette", "a.pal"])
            self.assertEqual(err, back + "another palette: 16 colours in place of 32, "
                             "from colour 16 on\n")

    def test_every_refusal_says_why_and_writes_nothing(self):
        tile = bytes(range(32))
        files = {"a.chr": tile * 2, "a.pal": bytes(32), "a.map": struct.pack("<2H", 0, 1),
                 "odd.chr": tile + b"\0", "empty.chr": b"", "odd.pal": bytes(3),
                 "big.pal": bytes(514), "empty.pal": b"", "odd.map": bytes(3),
                 "far.map": struct.pack("<2H", 0, 2), "row.map": struct.pack("<2H", 0, 0x400),
                 "a.png": b"not read", "b.png": struct.pack("<2H", 0, 1)}
        decode = ["--decode", "a.chr", "--palette", "a.pal"]
        cases = [
            (["--decode", "odd.chr", "--palette", "a.pal"],
             "ERR: Tile file 'odd.chr' should hold whole tiles of 32 bytes, at least one\n"),
            (["--decode", "empty.chr", "--palette", "a.pal", "-4"],
             "ERR: Tile file 'empty.chr' should hold whole tiles of 16 bytes, at least one\n"),
            (["--decode", "a.chr", "--palette", "odd.pal"],
             "ERR: Palette file 'odd.pal' should hold 1 to 256 colours of 2 bytes each\n"),
            (["--decode", "a.chr", "--palette", "big.pal"],
             "ERR: Palette file 'big.pal' should hold 1 to 256 colours of 2 bytes each\n"),
            (["--decode", "a.chr", "--palette", "empty.pal"],
             "ERR: Palette file 'empty.pal' should hold 1 to 256 colours of 2 bytes each\n"),
            (decode + ["--map", "odd.map", "--map-width", "2"],
             "ERR: Map file 'odd.map' should hold whole rows of 4 bytes, at least one "
             "(see --map-width)\n"),
            (decode + ["--map", "a.map"],
             "ERR: Map file 'a.map' should hold whole rows of 64 bytes, at least one "
             "(see --map-width)\n"),
            (decode + ["--map=far.map", "--map-width", "2"],
             "ERR: Map entry 1 names tile 2; 'a.chr' holds tiles 0 to 1\n"),
            (decode + ["--map", "a.map", "--map-width", "2", "--tile-base", "1"],
             "ERR: Map entry 0 names tile 0; 'a.chr' holds tiles 1 to 2\n"),
            (decode + ["--map", "row.map", "--map-width", "2"],
             "ERR: Map entry 1 names palette row 1; 'a.pal' holds rows 0 to 0\n"),
            (decode + ["--map", "a.map", "--map-width", "2", "--palette-base", "1"],
             "ERR: Map entry 0 names palette row 0; 'a.pal' holds rows 1 to 1\n"),
            (["--decode", "none.chr", "--palette", "a.pal"], "ERR: Can't open file 'none.chr'\n"),
            (["--decode", "a.chr", "--palette", "none.pal"], "ERR: Can't open file 'none.pal'\n"),
            (decode + ["--map", "none.map"], "ERR: Can't open file 'none.map'\n"),
            (["--decode", "a.chr"], "ERR: Option '--decode' needs '--palette'\n"),
            (["--decode"], "ERR: Invalid value for option '--decode'\n"),
            (decode + ["-b"], "ERR: Options '--decode' and '-b' can't be combined\n"),
            (decode + ["--name", "x"], "ERR: Options '--decode' and '--name' can't be combined\n"),
            (decode + ["-s1"], "ERR: Options '--decode' and '-s' can't be combined\n"),
            (decode + ["--map-width", "2"], "ERR: Option '--map-width' needs '--map'\n"),
            (decode + ["--mode7", "--map", "--map-width", "129"],
             "ERR: Invalid value for option '--map-width'\n"),
            (decode + ["--sprites", "16", "--map"],
             "ERR: Options '--sprites' and '--map' can't be combined\n"),
            (["a.png", "--palette", "a.pal"], "ERR: Option '--palette' needs '--decode'\n"),
            (["a.png", "--decode", "a.chr"],
             "ERR: Options '--decode' and 'a.png' can't be combined\n"),
            # The palette and the map are inputs too, never replaced by the picture.
            (["--decode", "a.chr", "--palette", "a.png"],
             "ERR: Output would overwrite input file 'a.png'\n"),
            (decode + ["--stem", "b", "--map", "b.png", "--map-width", "2"],
             "ERR: Output would overwrite input file 'b.png'\n"),
        ]
        for args, message in cases:
            with self.subTest(args):
                for name, data in files.items():
                    self.write(name, data)
                before = sorted(os.listdir(self.cwd))
                status, out, _ = run_full(args, self.cwd)
                self.assertEqual((status, out), (1, message))
                self.assertEqual(sorted(os.listdir(self.cwd)), before)
                self.assertEqual((self.cwd / "a.png").read_bytes(), b"not read")


if __name__ == "__main__":
    main()

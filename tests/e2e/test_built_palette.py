#!/usr/bin/env python3
"""Pictures of colours and built palettes, end to end: every pixel of every
output, decoded as the console decodes it, is the input's colour word or
colour 0 where the picture is transparent (or the backdrop's colour), the rows
are as few as a small search by hand finds, and every refusal says why.

    python3 tests/e2e/test_built_palette.py --tessor build/release/tessor
"""
import pathlib
import random
import shutil
import tempfile
import unittest

from PIL import Image

from e2e_support import decode_tiles, main, run, word, words_of


FORMATS = {  # option: (planes, colours a row, Mode 7)
    None: (4, 16, False), "-4": (2, 4, False), "-256": (8, 256, False), "--mode7": (8, 256, True),
}


def shown_words(directory, stem, options, width, height):
    """What the console shows for each pixel, read back from the -b files:
    None for colour 0 (transparent), else the colour word."""
    fmt = next((o for o in options if o in FORMATS), None)
    planes, row_words, linear = FORMATS[fmt]
    tiles = decode_tiles((directory / f"{stem}.chr").read_bytes(), planes, linear)
    palette = words_of((directory / f"{stem}.pal").read_bytes())
    columns, rows_down = width // 8, height // 8
    base = 0
    if "--palette-base" in options:
        base = int(options[options.index("--palette-base") + 1])
    placed = {}  # cell -> (tile, row, h, v)
    if "--map" in options:
        raw = (directory / f"{stem}.map").read_bytes()
        for ty in range(rows_down):
            for tx in range(columns):
                if linear:
                    placed[(tx, ty)] = (raw[ty * 128 + tx], 0, False, False)
                    continue
                if columns > 32:
                    at = ((ty // 32) * ((columns + 31) // 32) + tx // 32) * 1024 + (ty % 32) * 32 + tx % 32
                else:
                    at = ty * columns + tx
                entry = raw[2 * at] | raw[2 * at + 1] << 8
                placed[(tx, ty)] = (entry & 1023, ((entry >> 10) & 7) - base,
                                    bool(entry & 0x4000), bool(entry & 0x8000))
    elif "--sprites" in options:
        n = int(options[options.index("--sprites") + 1])
        side, per_band = n // 8, 128 // n
        cell_rows = list((directory / f"{stem}.rows").read_bytes())
        for ty in range(rows_down):
            for tx in range(columns):
                cell = (ty // side) * (columns // side) + tx // side
                band, in_band = divmod(cell, per_band)
                tile = band * 16 * side + (ty % side) * 16 + in_band * side + tx % side
                placed[(tx, ty)] = (tile, cell_rows[cell], False, False)
    else:
        rows = list((directory / f"{stem}.rows").read_bytes()) if row_words < 256 else None
        for ty in range(rows_down):
            for tx in range(columns):
                cell = ty * columns + tx
                placed[(tx, ty)] = (cell, rows[cell] if rows else 0, False, False)
    shown = []
    for y in range(height):
        for x in range(width):
            tile, row, h, v = placed[(x // 8, y // 8)]
            px, py = x % 8, y % 8
            if h:
                px = 7 - px
            if v:
                py = 7 - py
            value = tiles[tile][py * 8 + px]
            shown.append(None if value == 0 else palette[row * row_words + value])
    return shown, palette, row_words


def expected_words(image, transparent=None, backdrop=None):
    rgba = image.convert("RGBA")
    out = []
    for r, g, b, a in rgba.getdata():
        if a < 128 or (transparent and (r, g, b) == transparent):
            out.append(None)
            continue
        w = word(r, g, b)
        out.append(None if backdrop is not None and w == word(*backdrop) else w)
    return out


def ramp_picture(width, height, seed, colours_a_tile=15, ramps=3, ramp_length=12, alpha=False):
    """Level art: each tile draws from one or two of a few colour ramps that
    areas share, at most `colours_a_tile` colours."""
    rng = random.Random(seed)
    ramp_colours = [[((i * 20 + 40 * k) % 256, (i * 13 + 90 * k) % 256, (255 - i * 17 - 30 * k) % 256)
                     for i in range(ramp_length)] for k in range(ramps)]
    image = Image.new("RGBA" if alpha else "RGB", (width, height))
    pixels = image.load()
    for ty in range(height // 8):
        for tx in range(width // 8):
            pool = list(ramp_colours[rng.randrange(ramps)])
            rng.shuffle(pool)
            pool = pool[:colours_a_tile]
            for y in range(8):
                for x in range(8):
                    c = pool[rng.randrange(len(pool))]
                    if alpha:
                        a = rng.choice([255, 255, 255, 200, 100, 0])
                        pixels[8 * tx + x, 8 * ty + y] = c + (a,)
                    else:
                        pixels[8 * tx + x, 8 * ty + y] = c
    return image


class BuiltPaletteTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-built-"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def convert(self, image, options, name="art.png"):
        image.save(self.dir / name)
        status = run([name, "-b"] + options, self.dir)
        self.assertEqual(status, (0, b""), options)
        return self.dir, name[:-4]

    def check_colours(self, image, options, transparent=None, backdrop=None, name="art.png"):
        directory, stem = self.convert(image, options, name)
        shown, palette, row_words = shown_words(directory, stem, options, *image.size)
        expected = expected_words(image, transparent, backdrop)
        wrong = [i for i, (a, b) in enumerate(zip(shown, expected)) if a != b]
        self.assertEqual(wrong[:5], [], f"{options}: {len(wrong)} pixels differ")
        # Word 0 of every row is what colour 0 shows.
        first = word(*backdrop) if backdrop else 0
        for row in range(len(palette) // row_words):
            self.assertEqual(palette[row * row_words], first)
        return palette, row_words

    def test_every_pixel_shows_its_own_colour(self):
        cases = [
            (ramp_picture(64, 48, 1), []),
            (ramp_picture(64, 48, 1), ["--map"]),
            (ramp_picture(512, 32, 2), ["--map", "--palette-base", "2"]),
            (ramp_picture(64, 48, 3, alpha=True), ["--map"]),
            (ramp_picture(32, 32, 4, colours_a_tile=3, ramp_length=3), ["-4"]),
            (ramp_picture(32, 32, 4, colours_a_tile=3, ramp_length=3), ["-4", "--map", "--no-flip"]),
            (ramp_picture(64, 48, 5, ramps=4, ramp_length=60), ["-256"]),
            (ramp_picture(64, 48, 5, ramps=4, ramp_length=60), ["--mode7", "--map"]),
            (ramp_picture(64, 32, 6, ramps=1), ["--sprites", "16"]),
            (ramp_picture(128, 64, 7, ramps=1, ramp_length=15), ["--sprites", "32"]),
            (ramp_picture(48, 16, 8).convert("L").convert("RGB"), ["--map"]),
        ]
        for image, options in cases:
            with self.subTest(options=options, size=image.size, mode=image.mode):
                self.check_colours(image, options)

    def test_transparent_and_backdrop_colours_are_colour_0(self):
        image = ramp_picture(32, 16, 9)
        pixels = image.load()
        for x in range(32):
            pixels[x, 0] = (255, 0, 255)   # the transparent colour
            pixels[x, 15] = (16, 32, 48)   # the backdrop's word
            pixels[x, 14] = (20, 36, 52)   # the same word, another 8-bit colour
        self.check_colours(image, ["--transparent", "ff00FF", "--backdrop", "102030", "--map"],
                           transparent=(255, 0, 255), backdrop=(16, 32, 48))
        # An indexed picture read as its colours: index 0 is transparent, as
        # the console shows it, and so are its tRNS entries of alpha below 128.
        indexed = Image.new("P", (16, 8))
        indexed.putpalette([0, 0, 0, 200, 10, 10, 10, 200, 10, 10, 10, 200] + [0] * 756)
        indexed.putdata([(x + y) % 4 for y in range(8) for x in range(16)])
        indexed.info["transparency"] = bytes([255, 0, 255, 255])
        indexed.save(self.dir / "indexed.png", transparency=bytes([255, 0, 255, 255]))
        self.assertEqual(run(["indexed.png", "-b", "--build-palette"], self.dir), (0, b""))
        shown, _, _ = shown_words(self.dir, "indexed", ["--build-palette"], 16, 8)
        expected = []
        for y in range(8):
            for x in range(16):
                c = [(0, 0, 0), (200, 10, 10), (10, 200, 10), (10, 10, 200)][(x + y) % 4]
                expected.append(None if (x + y) % 4 in (0, 1) else word(*c))
        self.assertEqual(shown, expected)

    def test_rows_are_the_fewest_and_tiles_take_the_first_row_that_holds_them(self):
        # Four tiles: {a,b,c}, {d,e}, {a,b}, {c,d}: with 4-colour tiles (3 a row)
        # the fewest rows are 2 ({a,b,c} and {d,e} take a row each; {c,d}
        # fits neither, so 3 are needed); a first-fit order gets 3 as well;
        # {a,b,c},{a,b},{d,e} need 2.
        a, b, c, d, e = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255)
        sets = [[a, b, c], [d, e], [a, b], [a, c]]
        image = Image.new("RGB", (32, 8))
        pixels = image.load()
        for t, colours in enumerate(sets):
            for i in range(64):
                pixels[8 * t + i % 8, i // 8] = colours[i % len(colours)]
        palette, row_words = self.check_colours(image, ["-4"])
        self.assertEqual(len(palette) // row_words, 2)
        self.assertEqual(list((self.dir / "art.rows").read_bytes()), [0, 1, 0, 0])
        # The same tiles in another order give the same rows, in the order of first use.
        image2 = Image.new("RGB", (32, 8))
        image2.paste(image.crop((8, 0, 16, 8)), (0, 0))
        image2.paste(image.crop((0, 0, 8, 8)), (8, 0))
        image2.paste(image.crop((16, 0, 32, 8)), (16, 0))
        palette2, _ = self.check_colours(image2, ["-4"], name="art2.png")
        self.assertEqual(palette2[:4], palette[4:8])
        self.assertEqual(palette2[4:8], palette[:4])

    def test_the_same_bytes_on_every_run(self):
        image = ramp_picture(256, 224, 11, ramps=5)
        image.save(self.dir / "screen.png")
        outputs = []
        for _ in range(2):
            self.assertEqual(run(["screen.png", "-b", "--map"], self.dir), (0, b""))
            outputs.append([(self.dir / f"screen{s}").read_bytes() for s in (".chr", ".pal", ".map")])
        self.assertEqual(outputs[0], outputs[1])

    def test_a_palette_shared_with_palette_from(self):
        first = ramp_picture(64, 32, 12)
        self.check_colours(first, [], name="first.png")
        # A second picture drawn from the same tiles, another arrangement.
        second = Image.new("RGB", (32, 32))
        second.paste(first.crop((32, 0, 64, 32)), (0, 0))
        options = ["--palette-from", "first.pal"]
        self.check_colours(second, options, name="second.png")
        self.assertEqual((self.dir / "second.pal").read_bytes(), (self.dir / "first.pal").read_bytes())
        # A colour no row holds, named at its first tile.
        pixels = second.load()
        pixels[17, 9] = (1, 2, 250)
        second.save(self.dir / "second.png")
        self.assertEqual(run(["second.png", "-b"] + options, self.dir),
                         (1, b"ERR: Tile at column 2, row 1 has colours that no row of the palette holds\n"))
        for content in (b"", b"\x00" * 31, b"\x00" * 32 * 9):
            (self.dir / "bad.pal").write_bytes(content)
            self.assertEqual(run(["second.png", "-b", "--palette-from", "bad.pal"], self.dir),
                             (1, b"ERR: Can't read palette file 'bad.pal'\n"), content[:4])
        self.assertEqual(run(["second.png", "-b", "--palette-from", "missing.pal"], self.dir),
                         (1, b"ERR: Can't read palette file 'missing.pal'\n"))

    def test_refusals_say_why(self):
        # Tile 0 of one colour, tile 1 of sixteen.
        sixteen = Image.new("RGB", (16, 8))
        pixels = sixteen.load()
        for i in range(64):
            pixels[i % 8, i // 8] = (0, 0, 0)
            pixels[8 + i % 8, i // 8] = ((i % 16) * 16, 255 - (i % 16) * 8, 0)
        sixteen.save(self.dir / "sixteen.png")
        # Tiles of 12 and 8 colours that share none: two rows.
        two_rows = Image.new("RGB", (16, 8))
        pixels = two_rows.load()
        for i in range(64):
            pixels[i % 8, i // 8] = ((i % 12) * 16, 40, 40)
            pixels[8 + i % 8, i // 8] = (40, (i % 8) * 24, 200)
        two_rows.save(self.dir / "two.png")
        many = Image.new("RGB", (128, 16))
        many.putdata([((i % 16) * 8, (i // 16 % 16) * 8, 77) for i in range(128 * 16)])
        many.save(self.dir / "many.png")
        indexed = Image.new("P", (8, 8))
        indexed.putpalette([0, 0, 0] * 256)
        indexed.save(self.dir / "indexed.png")
        cases = [
            (["sixteen.png"], b"ERR: Tile at column 1, row 0 has 16 colours; a palette row holds 15\n"),
            (["sixteen.png", "-4"], b"ERR: Tile at column 1, row 0 has 16 colours; a palette row holds 3\n"),
            (["two.png", "--max-rows", "1"], b"ERR: The picture's colours need 2 palette rows; 1 are available\n"),
            (["two.png", "--map", "--palette-base", "7"],
             b"ERR: The picture's colours need 2 palette rows; 1 are available\n"),
            (["many.png", "-256"], b"ERR: The picture has 256 colours; a 256-colour palette holds 255\n"),
            (["two.png", "-s3"], b"ERR: A built palette can't be shifted; use --palette-base\n"),
            (["two.png", "-s256"], b""),
            (["indexed.png", "--backdrop", "000000"],
             b"ERR: Option '--backdrop' needs '--build-palette' for an indexed picture\n"),
            (["indexed.png", "--max-rows", "2"],
             b"ERR: Option '--max-rows' needs '--build-palette' for an indexed picture\n"),
            (["two.png", "--max-rows", "2", "-256"], b"ERR: Options '--max-rows' and '-256' can't be combined\n"),
            (["two.png", "--max-rows", "0"], b"ERR: Invalid value for option '--max-rows'\n"),
            (["two.png", "--transparent", "12345"], b"ERR: Invalid value for option '--transparent'\n"),
            (["two.png", "--backdrop", "12345g"], b"ERR: Invalid value for option '--backdrop'\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = sorted(p.name for p in self.dir.iterdir())
                self.assertEqual(run(args + ["-b"], self.dir), (1 if message else 0, message))
                if message:
                    self.assertEqual(sorted(p.name for p in self.dir.iterdir()), before)
        sprite = Image.new("RGB", (16, 16))
        sprite.putdata([(i * 15 % 256, i, 3) for i in range(256)])
        sprite.save(self.dir / "sprite.png")
        self.assertEqual(run(["sprite.png", "-b", "--sprites", "16"], self.dir),
                         (1, b"ERR: Sprite at column 0, row 0 has 256 colours; a palette row holds 15\n"))


def smooth_picture(width, height, alpha=False):
    """A picture of soft gradients: far more colours than 8 rows of 15 hold."""
    import math
    image = Image.new("RGBA" if alpha else "RGB", (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            c = (int(128 + 127 * math.sin(x / 13)), (y * 255) // max(1, height - 1),
                 int(128 + 127 * math.cos((x + y) / 17)))
            pixels[x, y] = c + ((0 if (x // 8 + y // 8) % 5 == 0 and x % 8 < 3 else 255),) if alpha else c
    return image


class ReduceTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-reduce-"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def outputs(self, name, options):
        status = run([name, "-b"] + options, self.dir)
        self.assertEqual(status, (0, b""), options)
        stem = name[:-4]
        return {p.name: p.read_bytes() for p in self.dir.iterdir() if p.name.startswith(stem + ".")
                and p.suffix != ".png"}

    def test_the_docs_show_the_samples_as_written(self):
        """The built-palette and --reduce examples of the README and the
        manual: their --stats lines are what tessor writes for the samples."""
        root = pathlib.Path(__file__).resolve().parents[2]
        docs = [(root / name).read_text() for name in ("README.md", "doc/manual.md")]
        for sample, options in (("level.png", ["--map"]), ("sunset.png", ["--map", "--reduce"])):
            with self.subTest(sample=sample):
                shutil.copy(root / "samples" / sample, self.dir / sample)
                code, out = run([sample, "-b", "--stats"] + options, self.dir)
                self.assertEqual(code, 0)
                for doc in docs:
                    self.assertIn("# " + out.decode(), doc)

    def test_a_picture_that_fits_gives_the_same_bytes(self):
        ramp_picture(64, 48, 21).save(self.dir / "fits.png")
        for options in (["--map"], [], ["--sprites", "16"]):
            if "--sprites" in options:
                ramp_picture(64, 48, 21, ramps=1).save(self.dir / "fits.png")
            plain = self.outputs("fits.png", options)
            self.assertEqual(self.outputs("fits.png", options + ["--reduce"]), plain)
            self.assertEqual(self.outputs("fits.png", options + ["--reduce", "--dither"]), plain)

    def test_too_many_colours_fit_with_colour_0_kept_exact(self):
        image = smooth_picture(64, 32, alpha=True)
        image.save(self.dir / "soft.png")
        self.assertEqual(run(["soft.png", "-b"], self.dir)[0], 1)
        for options in (["--map"], [], ["-4", "--map"], ["-256"], ["--mode7", "--map"],
                        ["--map", "--dither"], ["--max-rows", "3"], ["--backdrop", "000000"]):
            with self.subTest(options=options):
                first = self.outputs("soft.png", options + ["--reduce"])
                self.assertEqual(self.outputs("soft.png", options + ["--reduce"]), first)
                shown, palette, row_words = shown_words(self.dir, "soft", options, *image.size)
                expected = expected_words(image, backdrop=(0, 0, 0) if "--backdrop" in options else None)
                zero_wrong = [i for i, (a, b) in enumerate(zip(shown, expected))
                              if (a is None) != (b is None)]
                self.assertEqual(zero_wrong[:5], [])
                if "--max-rows" in options:
                    self.assertLessEqual(len(palette) // row_words, 3)
                # The shown colours are near the picture's: each channel within a
                # coarse bound on average (the reduction aims far better).
                error = [abs((a >> s & 31) - (b >> s & 31)) for a, b in zip(shown, expected)
                         if a is not None for s in (0, 5, 10)]
                self.assertLess(sum(error) / len(error), 4.0)

    def test_new_art_takes_the_colours_of_a_given_palette(self):
        # Row 0 a ramp of reds, row 1 of blues; the art has reddish tiles on
        # the left and bluish ones on the right, of colours neither row holds.
        rows = [[(40 + 14 * i, 8 + 4 * i, 16) for i in range(15)],
                [(16, 24 + 5 * i, 48 + 13 * i) for i in range(15)]]
        given = [0] + [word(*c) for c in rows[0]] + [0] + [word(*c) for c in rows[1]]
        (self.dir / "level.pal").write_bytes(b"".join(w.to_bytes(2, "little") for w in given))
        image = Image.new("RGBA", (64, 32))
        pixels = image.load()
        for y in range(32):
            for x in range(64):
                level = 30 + 3 * x % 32 + 6 * y
                colour = (level, level // 3 + 9, 20) if x < 32 else (20, level // 2 + 17, level)
                pixels[x, y] = colour + (0 if (x + 3 * y) % 11 == 0 else 255,)
        image.save(self.dir / "new.png")
        self.assertEqual(run(["new.png", "-b", "--palette-from", "level.pal"], self.dir)[0], 1)
        sets = [set(given[1:16]), set(given[17:32])]
        expected = expected_words(image)
        for options in ([], ["--map"], ["--dither"], ["--map", "--dither"], ["--sprites", "16"]):
            with self.subTest(options=options):
                written = self.outputs("new.png", options + ["--reduce", "--palette-from",
                                                             "level.pal"])
                self.assertEqual(written["new.pal"], (self.dir / "level.pal").read_bytes())
                shown, _, _ = shown_words(self.dir, "new", options, 64, 32)
                for i, (a, b) in enumerate(zip(shown, expected)):
                    self.assertEqual(a is None, b is None, i)
                    if a is not None:
                        self.assertIn(a, sets[0 if i % 64 < 32 else 1], i)
                error = [abs((a >> s & 31) - (b >> s & 31)) for a, b in zip(shown, expected)
                         if a is not None for s in (0, 5, 10)]
                self.assertLess(sum(error) / len(error), 2.5)
        # A 256-colour palette: one row, the picture's colours its nearest words.
        (self.dir / "one.pal").write_bytes(b"".join(w.to_bytes(2, "little")
                                                    for w in given + [0] * 224))
        written = self.outputs("new.png", ["-256", "--reduce", "--palette-from", "one.pal"])
        self.assertEqual(written["new.pal"], (self.dir / "one.pal").read_bytes())
        shown, _, _ = shown_words(self.dir, "new", ["-256"], 64, 32)
        self.assertTrue(all((a is None) == (b is None) for a, b in zip(shown, expected)))
        self.assertTrue({a for a in shown if a is not None} <= sets[0] | sets[1])

    def test_art_that_a_given_palette_holds_keeps_its_bytes_when_reduced(self):
        ramp_picture(64, 48, 23).save(self.dir / "fits.png")
        self.assertEqual(run(["fits.png", "-b", "--map"], self.dir), (0, b""))
        (self.dir / "level.pal").write_bytes((self.dir / "fits.pal").read_bytes())
        for options, reduced in ((["--map"], ["--reduce"]), ([], ["--reduce"]),
                                 (["--map"], ["--reduce", "--dither"])):
            with self.subTest(options=options + reduced):
                given = options + ["--palette-from", "level.pal"]
                self.assertEqual(self.outputs("fits.png", given + reduced),
                                 self.outputs("fits.png", given))

    def test_refusals(self):
        smooth_picture(16, 16).save(self.dir / "soft.png")
        self.assertEqual(run(["soft.png", "--dither"], self.dir),
                         (1, b"ERR: Option '--dither' needs '--reduce'\n"))
        self.assertEqual(run(["soft.png", "--reduce", "--palette-from", "p.pal"], self.dir),
                         (1, b"ERR: Can't read palette file 'p.pal'\n"))


if __name__ == "__main__":
    main()

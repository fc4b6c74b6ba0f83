#!/usr/bin/env python3
"""Metasprite sheets, end to end: every frame, drawn back from the written
NAME.chr, NAME.pal and NAME.msp by the PPU's rules (a plain reference here),
equals the frame of the input pixel for pixel, opaque pixels and transparency;
the text outputs hold the same bytes; the preview shows the same frames; every
refusal says why and writes nothing.

    python3 tests/e2e/test_metasprites.py --tessor build/release/tessor
"""
import os
import pathlib
import random
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

from PIL import Image, ImageDraw

from e2e_support import decode_tiles, indexed_as_colours, main, run, word, words_of


def read_msp(data):
    """The frames of NAME.msp as lists of entries (dx, dy, tile, attributes, large)."""
    count = struct.unpack_from("<H", data, 0)[0]
    frames = []
    for f in range(count):
        at = struct.unpack_from("<H", data, 2 + 2 * f)[0]
        entries = []
        for e in range(data[at]):
            dx, dy, low, attributes, size = struct.unpack_from("<bbBBB", data, at + 1 + 5 * e)
            entries.append((dx, dy, low | (attributes & 1) << 8, attributes, size))
        frames.append(entries)
    # The frames follow one another right after the offsets, to the end of the file.
    ends = [struct.unpack_from("<H", data, 2 + 2 * f)[0] for f in range(count)] + [len(data)]
    assert ends[0] == 2 + 2 * count
    for f in range(count):
        assert ends[f + 1] - ends[f] == 1 + 5 * len(frames[f])
    return frames


def draw_frame(entries, tiles, palette, sizes, origin, width, height):
    """The frame as the PPU draws it: the tile at column x, row y of a sprite
    numbered t is ((t + x) within its sheet row, (t / 16 + y) within its
    256-tile half); flips mirror the whole sprite; value 0 is not drawn; the
    first entry is in front. None where no sprite draws."""
    shown = [None] * (width * height)
    for dx, dy, tile, attributes, large in reversed(entries):
        side = sizes[1] if large else sizes[0]
        h, v = bool(attributes & 0x40), bool(attributes & 0x80)
        row = (attributes >> 1) & 7
        for y in range(side):
            for x in range(side):
                sx = side - 1 - x if h else x
                sy = side - 1 - y if v else y
                fetched = (tile & 0x100) | (((tile >> 4) + sy // 8) & 15) << 4 | ((tile + sx // 8) & 15)
                value = tiles[fetched][(sy % 8) * 8 + sx % 8] if fetched < len(tiles) else 0
                px, py = origin[0] + dx + x, origin[1] + dy + y
                if value and 0 <= px < width and 0 <= py < height:
                    shown[py * width + px] = palette[row * 16 + value]
    return shown


def frame_words(image, fx, fy, width, height, transparent=None, backdrop=None):
    rgba = image.convert("RGBA")
    out = []
    for y in range(fy * height, fy * height + height):
        for x in range(fx * width, fx * width + width):
            r, g, b, a = rgba.getpixel((x, y))
            w = word(r, g, b)
            if a < 128 or (transparent and (r, g, b) == transparent) or \
                    (backdrop is not None and w == word(*backdrop)):
                out.append(None)
            else:
                out.append(w)
    return out


def character_sheet(frame_w, frame_h, across, down, seed, mirror_every=3):
    """A character drawn as artists draw one: an outlined body and head, shaded
    with ramps, arms and legs that move from frame to frame; some frames the
    mirror image of an earlier one."""
    rng = random.Random(seed)
    sheet = Image.new("RGBA", (frame_w * across, frame_h * down), (0, 0, 0, 0))
    skin = [(250, 200, 160, 255), (220, 160, 120, 255), (180, 120, 90, 255)]
    cloth = [(rng.randrange(40, 255), rng.randrange(40, 255), rng.randrange(40, 255), 255)
             for _ in range(4)]
    outline = (16, 16, 24, 255)
    frames = []
    for f in range(across * down):
        if f % mirror_every == mirror_every - 1 and frames:
            image = frames[-1].transpose(Image.FLIP_LEFT_RIGHT)
        else:
            image = Image.new("RGBA", (frame_w, frame_h), (0, 0, 0, 0))
            d = ImageDraw.Draw(image)
            cx = frame_w // 2 + rng.randrange(-2, 3)
            head = max(3, frame_w // 6)
            d.ellipse((cx - head, 1, cx + head, 1 + 2 * head), fill=skin[0], outline=outline)
            d.point((cx - head // 2, head), fill=skin[2])
            top = 2 + 2 * head
            body_w = max(2, frame_w // 5)
            bottom = frame_h - max(3, frame_h // 4)
            d.rectangle((cx - body_w, top, cx + body_w, bottom), fill=cloth[0], outline=outline)
            d.line((cx - body_w + 1, top + 1, cx - body_w + 1, bottom - 1), fill=cloth[1])
            swing = rng.randrange(-frame_w // 4, frame_w // 4 + 1)
            d.line((cx - body_w, top + 2, cx - body_w - 3 + swing // 2, bottom - 2), fill=skin[1], width=2)
            d.line((cx + body_w, top + 2, cx + body_w + 3 - swing // 2, bottom - 2), fill=skin[1], width=2)
            d.line((cx - 2, bottom, cx - 2 + swing, frame_h - 1), fill=cloth[2], width=2)
            d.line((cx + 2, bottom, cx + 2 - swing, frame_h - 1), fill=cloth[3], width=2)
        frames.append(image)
        sheet.paste(image, ((f % across) * frame_w, (f // across) * frame_h))
    return sheet


class MetaspriteTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-msp-"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_the_docs_show_the_walker_as_written(self):
        """The walker of the README and the manual: the --stats line both show
        and the manual's frame table are what tessor writes for
        samples/walker.png."""
        root = pathlib.Path(__file__).resolve().parents[2]
        shutil.copy(root / "samples" / "walker.png", self.dir / "walker.png")
        code, out = run(["walker.png", "-b", "--metasprites", "32x32", "--origin", "16,31", "--stats"],
                        self.dir)
        self.assertEqual(code, 0)
        readme = (root / "README.md").read_text()
        manual = (root / "doc" / "manual.md").read_text()
        self.assertIn("# " + out.decode(), readme)
        self.assertIn("# " + out.decode(), manual)
        rows = ["| frame | entry | dx | dy | tile | attributes | size |", "| --- | --- | --- | --- | --- | --- | --- |"]
        used = set()
        for f, entries in enumerate(read_msp((self.dir / "walker.msp").read_bytes())):
            for e, (dx, dy, tile, attributes, large) in enumerate(entries):
                rows.append(f"| {f} | {e} | {dx} | {dy} | {tile} | 0x{attributes:02x} | "
                            f"{'large' if large else 'small'} |")
                side = 2 if large else 1
                used |= {tile + 16 * y + x for y in range(side) for x in range(side)}
        self.assertIn("\n".join(rows) + "\n", manual)
        self.assertIn(f"the four frames take {len(used)} tile numbers", manual)

    def convert(self, image, options, name="sheet.png"):
        image.save(self.dir / name)
        code, out = run([name, "-b"] + options, self.dir)
        self.assertEqual((code, out), (0, b""), options)
        stem = name[:-4]
        tiles = decode_tiles((self.dir / f"{stem}.chr").read_bytes())
        palette = list(struct.unpack("<%dH" % (len((self.dir / f"{stem}.pal").read_bytes()) // 2),
                                     (self.dir / f"{stem}.pal").read_bytes()))
        frames = read_msp((self.dir / f"{stem}.msp").read_bytes())
        return tiles, palette, frames

    def assert_frames_drawn(self, image, options, frame, sizes=(8, 16), origin=(0, 0),
                            transparent=None, backdrop=None):
        tiles, palette, frames = self.convert(image, options)
        width, height = frame
        across, down = image.size[0] // width, image.size[1] // height
        self.assertEqual(len(frames), across * down)
        self.assertEqual(len(palette) % 16, 0)
        self.assertLessEqual(len(palette), 128)
        self.assertFalse(os.path.exists(self.dir / "sheet.rows"))
        for f, entries in enumerate(frames):
            expected = frame_words(image, f % across, f // across, width, height, transparent, backdrop)
            shown = draw_frame(entries, tiles, palette, sizes, origin, width, height)
            self.assertEqual(shown, expected, f"frame {f} of {options}")
            for dx, dy, tile, attributes, large in entries:
                self.assertIn(large, (0, 1))
                self.assertTrue(-128 <= dx <= 127 and -128 <= dy <= 127)
                side = sizes[large] // 8
                # A sprite's tiles never wrap a sheet row nor leave their half.
                self.assertLessEqual(tile % 16 + side, 16)
                self.assertLessEqual(tile // 16 % 16 + side, 16)
        return tiles, palette, frames

    def test_every_frame_is_drawn_back_from_the_written_files(self):
        cases = [  # frame, columns and rows of frames, options, sizes, origin
            ((32, 32), 4, 2, [], (8, 16), (0, 0)),
            ((32, 32), 3, 1, ["--origin", "16,31"], (8, 16), (16, 31)),
            ((16, 24), 5, 2, ["--sprite-sizes", "8/32", "--origin=-4,-9"], (8, 32), (-4, -9)),
            ((48, 64), 2, 2, ["--sprite-sizes", "16/32", "--origin", "24,63"], (16, 32), (24, 63)),
            ((64, 64), 2, 1, ["--sprite-sizes", "32/64"], (32, 64), (0, 0)),
            ((40, 40), 2, 2, ["--sprite-sizes", "16/32", "--origin", "100,20"], (16, 32), (100, 20)),
            ((8, 8), 4, 1, ["--sprite-sizes", "8/64"], (8, 64), (0, 0)),
        ]
        for seed, (frame, across, down, options, sizes, origin) in enumerate(cases):
            with self.subTest(frame=frame, options=options):
                if origin == (100, 20):
                    # Far from the origin: only frames that stay within reach of it.
                    sheet = Image.new("RGBA", (frame[0] * across, frame[1] * down), (0, 0, 0, 0))
                    d = ImageDraw.Draw(sheet)
                    for f in range(across * down):
                        x0, y0 = (f % across) * frame[0] + 30, (f // across) * frame[1] + 5
                        d.rectangle((x0, y0, x0 + 9, y0 + 20), fill=(200, 30 * f, 60, 255),
                                    outline=(10, 10, 10, 255))
                else:
                    sheet = character_sheet(frame[0], frame[1], across, down, seed)
                self.assert_frames_drawn(sheet, ["--metasprites", "%dx%d" % frame] + options,
                                         frame, sizes, origin)

    def test_colour_zero_priority_and_an_indexed_picture(self):
        sheet = character_sheet(32, 32, 3, 1, 11)
        # A backdrop-coloured patch and a --transparent-coloured one are not drawn.
        d = ImageDraw.Draw(sheet)
        d.rectangle((12, 12, 15, 15), fill=(0, 128, 248, 255))
        d.rectangle((44, 12, 47, 15), fill=(1, 2, 3, 255))
        options = ["--metasprites", "32x32", "--backdrop", "0080F8", "--transparent", "010203",
                   "--sprite-priority", "1"]
        _, palette, frames = self.assert_frames_drawn(sheet, options, (32, 32), transparent=(1, 2, 3),
                                                      backdrop=(0, 128, 248))
        self.assertTrue(all(palette[r * 16] == word(0, 128, 248) for r in range(len(palette) // 16)))
        attributes = [e[3] for entries in frames for e in entries]
        self.assertTrue(attributes and all((a >> 4) & 3 == 1 for a in attributes))
        _, _, frames = self.convert(sheet, ["--metasprites", "32x32"], "default.png")
        self.assertTrue(all((e[3] >> 4) & 3 == 2 for entries in frames for e in entries))
        # A palette PNG is read as its colours, index 0 transparent: the same
        # frames come out as from those colours.
        indexed = character_sheet(32, 32, 2, 1, 5).convert("RGB").quantize(12)
        self.assert_frames_drawn(indexed_as_colours(indexed), ["--metasprites", "32x32"], (32, 32))
        self.assertEqual(self.convert(indexed, ["--metasprites", "32x32"], "indexed.png"),
                         self.convert(indexed_as_colours(indexed), ["--metasprites", "32x32"],
                                      "rgba.png"))

    def test_index_0_of_an_indexed_sheet_is_transparent(self):
        # An editor keys the sheet with magenta at index 0: it is never drawn,
        # and the sheet takes the sprites and tiles of the same art drawn on
        # transparency. tRNS adds to index 0; --transparent adds to both.
        art = character_sheet(32, 32, 3, 2, 21)
        keyed = Image.new("RGB", art.size, (255, 0, 255))
        keyed.paste(art, mask=art)
        colours = sorted({c for c in keyed.getdata() if c != (255, 0, 255)})
        palette = [(255, 0, 255)] + colours + [(40, 200, 40)]
        indexed = Image.new("P", art.size)
        indexed.putpalette([v for c in palette for v in c] + [0] * (768 - 3 * len(palette)))
        indexed.putdata([palette.index(c) for c in keyed.getdata()])
        cases = [  # tRNS alphas, --transparent, what shows as transparent besides index 0
            (None, [], []),
            (bytes([255] * (len(palette) - 1) + [0]), [], [(40, 200, 40)]),
            (None, ["--transparent", "28C828"], [(40, 200, 40)]),
        ]
        for alphas, options, clear in cases:
            with self.subTest(alphas=alphas is not None, options=options):
                sheet = indexed.copy()
                d = ImageDraw.Draw(sheet)
                d.rectangle((40, 4, 43, 7), fill=len(palette) - 1)  # the extra colour
                if alphas is not None:
                    sheet.info["transparency"] = alphas
                expected = sheet.convert("RGB").convert("RGBA")
                expected.putdata([(0, 0, 0, 0) if c[:3] in clear + [(255, 0, 255)] else c
                                  for c in expected.getdata()])
                sheet.save(self.dir / "keyed.png", **({"transparency": alphas} if alphas else {}))
                code, out = run(["keyed.png", "-b", "--stats", "--metasprites", "32x32"] + options,
                                self.dir)
                self.assertEqual(code, 0, out)
                expected.save(self.dir / "clear.png")
                self.assertEqual(out.replace(b"keyed", b"clear"),
                                 run(["clear.png", "-b", "--stats", "--metasprites", "32x32"],
                                     self.dir)[1])
                self.assertEqual((self.dir / "keyed.chr").read_bytes(),
                                 (self.dir / "clear.chr").read_bytes())
                self.assertEqual((self.dir / "keyed.msp").read_bytes(),
                                 (self.dir / "clear.msp").read_bytes())
                self.assertNotIn(word(255, 0, 255), words_of((self.dir / "keyed.pal").read_bytes()))
                self.assert_frames_drawn(expected, ["--metasprites", "32x32"], (32, 32))

    def test_mirrored_frames_share_tiles_and_an_empty_frame_has_no_entries(self):
        frame = character_sheet(32, 32, 1, 1, 3)
        sheet = Image.new("RGBA", (96, 32), (0, 0, 0, 0))
        sheet.paste(frame, (0, 0))
        sheet.paste(frame.transpose(Image.FLIP_LEFT_RIGHT), (32, 0))
        tiles, _, frames = self.assert_frames_drawn(sheet, ["--metasprites", "32x32"], (32, 32))
        self.assertEqual(frames[2], [])
        used = lambda entries: {(e[2], e[4]) for e in entries}
        self.assertEqual(used(frames[0]), used(frames[1]))
        self.assertTrue(all(e[3] & 0x40 for e in frames[1]) or frames[0] == frames[1])

    def test_text_outputs_hold_the_bytes_of_the_binary_files(self):
        sheet = character_sheet(24, 32, 3, 1, 8)
        sheet.save(self.dir / "hero.png")
        options = ["--metasprites", "24x32", "--origin", "12,31"]
        self.assertEqual(run(["hero.png", "-b", "--stats"] + options, self.dir)[0], 0)
        msp = (self.dir / "hero.msp").read_bytes()
        frames = read_msp(msp)
        code, out = run(["hero.png", "--stats"] + options, self.dir)
        tiles = len((self.dir / "hero.chr").read_bytes()) // 32
        rows = len((self.dir / "hero.pal").read_bytes()) // 32
        sprites = sum(len(f) for f in frames)
        self.assertEqual((code, out), (0, b"hero: %d tiles, %d palette rows, %d sprites in 3 frames\n"
                                       % (tiles, rows, sprites)))
        header = (self.dir / "hero.h").read_text()
        for f in range(3):
            found = re.search(r"const unsigned char hero_frame%d\[(\d+)\]=\{\n(.*?)\n\};" % f, header, re.S)
            items = bytes(int(v, 16) for v in re.findall(r"0x([0-9a-f]{2})", found.group(2)))
            at = struct.unpack_from("<H", msp, 2 + 2 * f)[0]
            self.assertEqual(items, msp[at:at + 1 + 5 * len(frames[f])])
            self.assertEqual(int(found.group(1)), len(items))
        self.assertIn("const unsigned char* const hero_frames[3]={\n\thero_frame0,\n\thero_frame1,\n"
                      "\thero_frame2\n};\n", header)
        self.assertNotIn("hero_rows", header)
        self.assertEqual(run(["hero.png", "--asm", "ca65"] + options, self.dir)[0], 0)
        include = (self.dir / "hero.inc").read_text()
        block = include[include.index("hero_msp:"):include.index("hero_frames_size")]
        listed = bytes(int(v, 16) for line in block.splitlines() if line.startswith("\t.byte")
                       for v in re.findall(r"\$([0-9A-F]{2})", line))
        self.assertEqual(listed, msp)
        self.assertIn("hero_frames:\n\t.word hero_frame0,hero_frame1,hero_frame2\n", include)
        if shutil.which("cc"):
            self.assertEqual(run(["hero.png", "--c-source"] + options, self.dir)[0], 0)
            (self.dir / "main.c").write_text('#include "hero.h"\nint main(void) '
                                             '{ return hero_frames[1][0] == hero_frame1[0] ? 0 : 1; }\n')
            built = subprocess.run(["cc", "-std=c99", "-Wall", "-Wextra", "-Werror", "main.c", "hero.c",
                                    "-o", "main"], cwd=self.dir, capture_output=True)
            self.assertEqual(built.returncode, 0, built.stderr)

    @unittest.skipUnless(shutil.which("ca65") and shutil.which("ld65"), "needs cc65 (ca65, ld65)")
    def test_ca65_assembles_the_include_into_the_binary_files(self):
        character_sheet(32, 32, 4, 1, 13).save(self.dir / "hero.png")
        options = ["--metasprites", "32x32", "--origin", "16,31"]
        self.assertEqual(run(["hero.png", "-b"] + options, self.dir), (0, b""))
        pal, chr_bytes, msp = ((self.dir / f"hero.{suffix}").read_bytes() for suffix in ("pal", "chr", "msp"))
        self.assertEqual(run(["hero.png", "--asm", "ca65"] + options, self.dir), (0, b""))
        count = struct.unpack_from("<H", msp)[0]
        offsets = struct.unpack_from(f"<{count}H", msp, 2)
        # Linked at address 0: each frame's label lies where its bytes do.
        start = len(pal) + len(chr_bytes)
        expected = pal + chr_bytes + msp + b"".join(struct.pack("<H", start + o) for o in offsets)
        asserts = [f"hero_msp_size = {len(msp)}", f"hero_frames_size = {2 * count}"] + \
                  [f"hero_frame{f}_size = {1 + 5 * msp[offsets[f]]}" for f in range(count)]
        (self.dir / "wrapper.s").write_text('.include "hero.inc"\n' + "".join(
            f'.assert {a}, error, "{a}"\n' for a in asserts))
        (self.dir / "link.cfg").write_text("MEMORY { ALL: start = 0, size = $1000000, file = %O; }\n"
                                           "SEGMENTS { CODE: load = ALL, type = ro; }\n")
        for command in (["ca65", "-o", "wrapper.o", "wrapper.s"],
                        ["ld65", "-C", "link.cfg", "-o", "wrapper.bin", "wrapper.o"]):
            done = subprocess.run(command, cwd=self.dir, capture_output=True)
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual((self.dir / "wrapper.bin").read_bytes(), expected)

    def test_the_preview_draws_the_frames_from_the_written_files(self):
        sheet = character_sheet(32, 48, 3, 2, 21)
        options = ["--metasprites", "32x48", "--sprite-sizes", "16/32", "--origin", "16,47",
                   "--backdrop", "203040", "--preview"]
        self.convert(sheet, options)
        preview = Image.open(self.dir / "sheet.preview.png").convert("RGB")
        self.assertEqual(preview.size, sheet.size)
        widen = lambda c: (c << 3) | (c >> 2)
        rgb = lambda w: (widen(w & 31), widen((w >> 5) & 31), widen((w >> 10) & 31))
        for fy in range(2):
            for fx in range(3):
                expected = [rgb(word(0x20, 0x30, 0x40) if w is None else w)
                            for w in frame_words(sheet, fx, fy, 32, 48, backdrop=(0x20, 0x30, 0x40))]
                shown = list(preview.crop((fx * 32, fy * 48, fx * 32 + 32, fy * 48 + 48)).getdata())
                self.assertEqual(shown, expected, (fx, fy))

    def test_refusals_say_why_and_write_nothing(self):
        character_sheet(32, 32, 2, 1, 1).save(self.dir / "two.png")
        noisy = Image.new("RGB", (48, 24))
        # Frame 1: 576 colours; its middle pixel lies in no 8x8 square of 15 colours.
        noisy.putdata([(x * 9, y * 9, 100) if x < 24 else ((x - 24) * 10, y * 10, (x * y) % 256)
                       for y in range(24) for x in range(48)])
        noisy.paste((9, 9, 9), (0, 0, 24, 24))
        noisy.save(self.dir / "noisy.png")
        # Nine frames of 15 colours each, all different: nine rows.
        rows = Image.new("RGB", (72, 8), (0, 0, 0))
        rows.putdata([((x % 8 + 8 * y) % 15 * 16, x // 8 * 24, 7) for y in range(8) for x in range(72)])
        rows.save(self.dir / "rows.png")
        # Noise of 15 colours: every 8x8 square of every frame a tile of its own.
        rng = random.Random(4)
        tiles = Image.new("RGB", (128, 384))
        tiles.putdata([(rng.randrange(15) * 16, 0, 0) for _ in range(128 * 384)])
        tiles.save(self.dir / "tiles.png")
        dot = Image.new("RGBA", (128, 8), (0, 0, 0, 0))
        dot.putpixel((127, 3), (255, 255, 255, 255))
        dot.save(self.dir / "dot.png")
        # Every 8x8 cell has four colours of its own in a 2x2 pattern: any
        # 16x16 square within the frame holds 16 or more, so small sprites it
        # takes (large ones only at the edges), far more than 128.
        crowded = Image.new("RGB", (128, 128))
        crowded.putdata([((w & 31) << 3, (w >> 5 & 31) << 3, (w >> 10 & 31) << 3)
                         for y in range(128) for x in range(128)
                         for w in [((y // 8) * 16 + x // 8) * 4 + (y % 2) * 2 + x % 2]])
        crowded.save(self.dir / "crowded.png")
        # 32768 frames of one sprite each: the tables pass 16-bit offsets.
        dots = Image.new("RGBA", (2048, 1024), (0, 0, 0, 0))
        dots.putdata([(255, 0, 0, 255) if x % 8 == 3 and y % 8 == 3 else (0, 0, 0, 0)
                      for y in range(1024) for x in range(2048)])
        dots.save(self.dir / "dots.png")
        invalid = lambda name: b"ERR: Invalid value for option '%s'\n" % name.encode()
        needs = lambda name: b"ERR: Option '%s' needs '--metasprites'\n" % name.encode()
        combined = lambda name: b"ERR: Options '--metasprites' and '%s' can't be combined\n" % name.encode()
        cases = [
            (["two.png", "--metasprites", "32"], invalid("--metasprites")),
            (["two.png", "--metasprites", "12x16"], invalid("--metasprites")),
            (["two.png", "--metasprites", "136x8"], invalid("--metasprites")),
            (["two.png", "--metasprites", "0x8"], invalid("--metasprites")),
            (["two.png", "--metasprites", "8X8"], invalid("--metasprites")),
            (["two.png", "--metasprites", "+8x8"], invalid("--metasprites")),
            (["two.png", "--metasprites"], invalid("--metasprites")),
            (["two.png", "--metasprites", "32x32", "--sprite-sizes", "16/16"], invalid("--sprite-sizes")),
            (["two.png", "--metasprites", "32x32", "--sprite-sizes", "64/32"], invalid("--sprite-sizes")),
            (["two.png", "--metasprites", "32x32", "--origin", "1"], invalid("--origin")),
            (["two.png", "--metasprites", "32x32", "--origin", "1,-"], invalid("--origin")),
            (["two.png", "--metasprites", "32x32", "--origin", "1,+2"], invalid("--origin")),
            (["two.png", "--metasprites", "32x32", "--origin", "--1,2"], invalid("--origin")),
            (["two.png", "--metasprites", "32x32", "--sprite-priority", "4"], invalid("--sprite-priority")),
            (["two.png", "--metasprites", "32x32", "--sprite-priority", "-1"], invalid("--sprite-priority")),
            (["two.png", "--sprite-sizes", "8/16"], needs("--sprite-sizes")),
            (["two.png", "--origin", "1,1"], needs("--origin")),
            (["two.png", "--sprite-priority", "1", "-4"], needs("--sprite-priority")),
            (["two.png", "--metasprites", "32x32", "-4"], combined("-4")),
            (["two.png", "-256", "--metasprites", "32x32"], combined("-256")),
            (["two.png", "--metasprites", "32x32", "--mode7"], combined("--mode7")),
            (["two.png", "--metasprites", "32x32", "--map"], combined("--map")),
            (["two.png", "--metasprites", "32x32", "--sprites", "16"], combined("--sprites")),
            (["two.png", "--metasprites", "32x32", "--palette-from", "x.pal"], combined("--palette-from")),
            (["two.png", "--metasprites", "24x32"],
             b"ERR: Width and height should be multiples of the frame size 24x32 px\n"),
            (["two.png", "--metasprites", "32x32", "-s1"],
             b"ERR: A built palette can't be shifted; use --palette-base\n"),
            (["noisy.png", "--metasprites", "24x24"],
             b"ERR: Frame 1 can't be drawn with palette rows of 15 colours\n"),
            (["rows.png", "--metasprites", "8x8"],
             b"ERR: The picture's colours need 9 palette rows; 8 are available\n"),
            (["rows.png", "--metasprites", "8x8", "--max-rows", "3"],
             b"ERR: The picture's colours need 9 palette rows; 3 are available\n"),
            (["tiles.png", "--metasprites", "128x128"],
             re.compile(rb"^ERR: The sprites need (\d+) tiles; the console has 512\n$")),
            (["crowded.png", "--metasprites", "128x128"],
             re.compile(rb"^ERR: Frame 0 needs (\d+) sprites; the console shows 128\n$")),
            (["dots.png", "--metasprites", "8x8"],
             b"ERR: The frame tables take 262146 bytes; their 16-bit offsets reach 65535\n"),
            (["dot.png", "--metasprites", "128x8", "--origin=-130,0"],
             b"ERR: Frame 0 reaches past 127 pixels from its origin\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                before = sorted(p.name for p in self.dir.iterdir())
                code, out = run(args + ["-b", "--preview"], self.dir)
                self.assertEqual(code, 1)
                if isinstance(message, re.Pattern):
                    # The count is the cover's; it is past the console's limit.
                    found = message.match(out)
                    self.assertTrue(found, out)
                    self.assertGreater(int(found.group(1)), 128 if b"Frame" in out else 512)
                else:
                    self.assertEqual(out, message)
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()), before)
        # At the edge of reach: a sprite whose corner is 127 pixels from the origin is fine.
        self.assertEqual(run(["dot.png", "-b", "--metasprites", "128x8"], self.dir), (0, b""))
        (dx, dy, _, _, large), = read_msp((self.dir / "dot.msp").read_bytes())[0]
        self.assertTrue(127 - (16 if large else 8) < dx <= 127 and -16 < dy <= 3, (dx, dy))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Animated scenes end to end: layers whose cells change from frame to frame
and a backdrop gradient. The block, the transfers and the HDMA table are
decoded here; every frame's screen is rebuilt from NAME.vram with the
transfers applied in order, as a loader sends them, and held to the frames
drawn; the block is held to a plain count of the distinct changing cells.

    python3 tests/e2e/test_scene_animation.py --tessor build/release/tessor
"""
import random
import re
import shutil
import struct
import subprocess
import unittest

from PIL import Image

from e2e_support import main, run, word, words_of
import test_scenes
from test_scenes import SceneCase, bits_per_pixel, expected_words, ramp_art, registers, shown_words

REG_BG1SC, REG_BG12NBA, REG_BG34NBA = 0x07, 0x0B, 0x0C

PALETTE = [(0, 0, 0), (40, 80, 200), (60, 120, 240), (200, 230, 255), (20, 40, 120),
           (128, 96, 48), (96, 64, 32), (250, 250, 250)]


def read_dma(data):
    """Each frame's transfers as (source, length, destination), checking the
    record's frame: its offset, the sprite count byte 0."""
    count = struct.unpack_from("<H", data, 0)[0]
    offsets = struct.unpack_from(f"<{count}H", data, 2)
    frames = []
    at = 2 + 2 * count
    for offset in offsets:
        assert offset == at, (offset, at)
        transfers = []
        for _ in range(data[at]):
            base = at + 1 + 7 * len(transfers)
            source = data[base] | data[base + 1] << 8 | data[base + 2] << 16
            length, destination = struct.unpack_from("<HH", data, base + 3)
            transfers.append((source, length, destination))
        at += 1 + 7 * len(transfers)
        assert data[at] == 0, "no sprites"
        at += 1
        frames.append(transfers)
    assert at == len(data)
    return frames


def read_hdma(data):
    """Each line's word, checking the table's shape."""
    lines = []
    runs = []
    at = 0
    while data[at] != 0:
        count = data[at]
        assert 1 <= count <= 127
        assert data[at + 1] == 0 and data[at + 2] == 0
        value = data[at + 3] | data[at + 4] << 8
        runs.append((count, value))
        lines += [value] * count
        at += 5
    assert at == len(data) - 1
    for (count, value), (_, following) in zip(runs, runs[1:]):
        assert value != following or count == 127, "equal neighbouring runs are merged"
    return lines


def mirrored(cell, h, v):
    return tuple(cell[(7 - r if v else r) * 8 + (7 - c if h else c)] for r in range(8) for c in range(8))


def cell_words(image, cx, cy):
    words = expected_words(image.crop((8 * cx, 8 * cy, 8 * cx + 8, 8 * cy + 8)))
    return tuple(words)


def plain_block_count(frames):
    """Distinct sequences of the changing cells, a sequence and its mirror
    images (the same flip in every frame) counted once."""
    columns, rows = frames[0].width // 8, frames[0].height // 8
    seen = set()
    count = 0
    for cy in range(rows):
        for cx in range(columns):
            sequence = [cell_words(f, cx, cy) for f in frames]
            if all(s == sequence[0] for s in sequence):
                continue
            images = {tuple(mirrored(s, h, v) for s in sequence) for h in (0, 1) for v in (0, 1)}
            if not images & seen:
                count += 1
            seen |= images
    return count


def water_frames(count, width=128, height=64, seed=1, sparkle=True):
    """Frames of a picture whose top half is still ground and whose bottom
    half is water: waves that move, cells that repeat, cells mirrored, and a
    cell whose colour appears in one frame only."""
    rng = random.Random(seed)
    ground = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    for y in range(height // 2):
        for x in range(width):
            if rng.random() < 0.6:
                ground.putpixel((x, y), PALETTE[5 + rng.randrange(2)] + (255,))
    frames = []
    for f in range(count):
        image = ground.copy()
        for y in range(height // 2, height):
            for x in range(width):
                phase = (x + 2 * y + 3 * f) % 12
                image.putpixel((x, y), PALETTE[1 + phase // 4] + (255,))
        # A mirrored wave: the same tiles with a horizontal flip.
        for y in range(height // 2, height // 2 + 8):
            for x in range(8):
                image.putpixel((width - 1 - x, y), image.getpixel((x, y)))
        # A sparkle only in the last frame: its colour is in the cell's row.
        if sparkle and f == count - 1:
            image.putpixel((3, height - 3), PALETTE[7] + (255,))
        frames.append(image)
    return frames


class AnimationTest(SceneCase):
    def convert(self, name, *options):
        status, out = run(["--scene", f"{name}.toml", *options], self.dir)
        self.assertEqual(status, 0, out.decode())
        return out

    def layer_places(self, name, layer):
        regs = registers((self.dir / f"{name}.regs").read_bytes())
        sc = regs[REG_BG1SC + layer - 1]
        nba = regs[REG_BG12NBA if layer <= 2 else REG_BG34NBA]
        tiles_at = ((nba >> (4 * ((layer - 1) % 2))) & 15) * 8192
        return tiles_at, (sc >> 2) * 2048, sc & 3

    def anim_at(self, name, layer, tiles_at):
        """The block's byte address, from the header's word address."""
        self.convert(name)
        header = (self.dir / f"{name}.h").read_text()
        found = re.search(rf"#define {name}_BG{layer}_ANIM_VRAM 0x([0-9a-f]{{4}})\n", header)
        self.assertIsNotNone(found, header[:400])
        at = 2 * int(found.group(1), 16)
        chr_bytes = (self.dir / f"{name}_bg{layer}.chr").read_bytes()
        self.assertEqual(at, tiles_at + len(chr_bytes), "the block follows the tile set")
        return at, header

    def check_frames(self, name, mode, layers, steps):
        """Every frame's screen of every layer, rebuilt from NAME.vram and the
        transfers sent in order, equals the frame drawn; `layers` maps each
        layer to its frames."""
        vram = bytearray((self.dir / f"{name}.vram").read_bytes())
        cgram = words_of((self.dir / f"{name}.cgram").read_bytes())
        animated = {}
        for layer, frames in layers.items():
            tiles_at, map_at, map_size = self.layer_places(name, layer)
            anim_at, _ = self.anim_at(name, layer, tiles_at)
            block = (self.dir / f"{name}_bg{layer}_anim.chr").read_bytes()
            records = read_dma((self.dir / f"{name}_bg{layer}_anim.dma").read_bytes())
            self.assertEqual(len(records), len(frames))
            tile_size = 8 * bits_per_pixel(mode, layer)
            block_bytes = len(block) // len(frames)
            self.assertEqual(block_bytes // tile_size, plain_block_count(frames),
                             "as few block tiles as the frames allow")
            for f, transfers in enumerate(records):
                for source, length, destination in transfers:
                    self.assertEqual((source % tile_size, length % tile_size), (0, 0))
                    self.assertGreater(length, 0)
                    self.assertLessEqual(source + length, len(block))
                    self.assertLessEqual(destination + length, block_bytes)
                    before = (f - 1) % len(frames) * block_bytes
                    now = f * block_bytes
                    for t in range(destination, destination + length, tile_size):
                        self.assertNotEqual(block[now + t:now + t + tile_size],
                                            block[before + t:before + t + tile_size],
                                            f"frame {f} sends only tiles that changed")
            animated[layer] = (tiles_at, map_at, map_size, anim_at, block, records, frames)
        for step in range(steps):
            for layer, (tiles_at, map_at, map_size, anim_at, block, records, frames) in animated.items():
                frame = frames[step % len(frames)]
                if step > 0:
                    for source, length, destination in records[step % len(frames)]:
                        vram[anim_at + destination:anim_at + destination + length] = block[source:source + length]
                with self.subTest(step=step, layer=layer):
                    shown = shown_words(vram[tiles_at:], vram[map_at:map_at + 8192], cgram, mode, layer,
                                        map_size, frame.width, frame.height)
                    self.assert_same_pixels(shown, expected_words(frame), frame.width)
        return vram

    def test_every_frame_shows_its_picture_from_the_transfers(self):
        water = water_frames(4)
        torch = water_frames(3, width=64, height=32, seed=5)
        for n, image in enumerate(water):
            self.save(f"water{n}.png", image)
        for n, image in enumerate(torch):
            self.save(f"torch{n}.png", image.convert("RGBA"))
        self.write("a.toml", """
[bg1]
pictures = ["water0.png"]
frames = ["water0.png", "water1.png", "water2.png", "water3.png"]

[bg2]
pictures = ["torch0.png"]
frames = ["torch0.png", "torch1.png", "torch2.png"]
""")
        self.convert("a", "-b", "--preview")
        # Two loops of the longer animation: frame 0's record wraps the loop.
        self.check_frames("a", 1, {1: water, 2: torch}, 8)
        plan = (self.dir / "a.plan.txt").read_text()
        self.assertIn("bg1 animated tiles", plan)
        self.assertIn("bg2 animated tiles", plan)
        # A preview for every frame of the longer animation, the other layer at f modulo 3.
        for f in range(4):
            name = "a.preview.png" if f == 0 else f"a_frame{f}.preview.png"
            preview = Image.open(self.dir / name).convert("RGB")
            shown = [word(*pixel) for pixel in preview.crop((0, 0, 128, 64)).getdata()]
            # bg1 in front of bg2, and the black backdrop behind both.
            front = expected_words(water[f])
            back = expected_words(torch[f % 3])
            for i, value in enumerate(front):
                x, y = i % 128, i // 128
                if value is None and x < 64 and y < 32:
                    value = back[y * 64 + x]
                front[i] = 0 if value is None else value
            self.assert_same_pixels(shown, front, 128)
        self.assertFalse((self.dir / "a_frame4.preview.png").exists())

    def test_four_colour_layers_of_mode_0(self):
        # Three water colours and colour 0: the 4-colour tiles of 16 bytes.
        frames = water_frames(3, sparkle=False)
        for n, image in enumerate(frames):
            self.save(f"f{n}.png", image)
        self.write("z.toml", 'mode = 0\n[bg2]\npriority = true\npictures = ["f0.png"]\n'
                             'frames = ["f0.png", "f1.png", "f2.png"]\n')
        self.convert("z", "-b")
        self.check_frames("z", 0, {2: frames}, 4)

    def test_header_holds_the_binary_tables(self):
        for n, image in enumerate(water_frames(2)):
            self.save(f"w{n}.png", image)
        self.save("sky.png", Image.new("RGB", (8, 224), (10, 20, 30)))
        self.write("h.toml", 'gradient = "sky.png"\n[bg1]\npictures = ["w0.png"]\n'
                             'frames = ["w0.png", "w1.png"]\n')
        self.convert("h", "-b")
        _, header = self.anim_at("h", 1, self.layer_places("h", 1)[0])
        for array, file in (("h_bg1_anim_tiles", "h_bg1_anim.chr"), ("h_bg1_anim_dma", "h_bg1_anim.dma"),
                            ("h_hdma", "h.hdma")):
            found = re.search(rf"const unsigned char {array}\[(\d+)\]=\{{\n([^}}]*)\}};", header)
            self.assertIsNotNone(found, array)
            items = bytes(int(v, 16) for v in re.findall(r"0x([0-9a-f]+)", found.group(2)))
            self.assertEqual(items, (self.dir / file).read_bytes(), array)
            self.assertIn(f"const unsigned int {array}_size={len(items)};", header)
        (self.dir / "use.c").write_text(
            '#include "h.h"\nint main(void) { return h_bg1_anim_dma[0] == 2 && h_hdma[0] == 127 '
            '&& h_BG1_ANIM_VRAM > h_BG1_TILES_VRAM ? 0 : 1; }\n')
        self.assert_compiles_and_passes("use.c")

    def test_gradient_gives_each_line_its_colour(self):
        sky = Image.new("RGB", (1 * 8, 224))
        for y in range(224):
            # 150 equal lines (a run split at 127), then a ramp with pairs of
            # lines whose 8-bit colours differ but words agree (merged).
            colour = (0, 0, 64) if y < 150 else (y, 255 - y, (y * 3) % 256)
            if y >= 150 and y % 2 == 1:
                colour = (colour[0] | 1, colour[1], colour[2])
            for x in range(8):
                sky.putpixel((x, y), colour if x == 0 else (255, 0, 0))
        self.save("sky.png", sky)
        ground = Image.new("RGBA", (256, 224), (0, 0, 0, 0))
        for y in range(200, 224):
            for x in range(256):
                ground.putpixel((x, y), (96, 64, 32, 255) if (x // 4) % 2 else (0, 0, 0, 0))
        self.save("g.png", ground)
        self.write("g.toml", 'backdrop = "ff00ff"\ngradient = "sky.png"\n[bg1]\npictures = ["g.png"]\n')
        self.convert("g", "-b", "--preview")
        lines = read_hdma((self.dir / "g.hdma").read_bytes())
        expected = [word(*sky.getpixel((0, y))) for y in range(224)]
        self.assertEqual(lines, expected)
        preview = Image.open(self.dir / "g.preview.png").convert("RGB")
        drawn = expected_words(ground)
        shown = [word(*p) for p in preview.getdata()]
        self.assert_same_pixels(shown, [expected[i // 256] if w is None else w
                                        for i, w in enumerate(drawn)], 256)

    def test_gradients_of_any_width_give_their_first_column(self):
        """A gradient is read for one colour a line, whatever its width: the
        readers' rows whose width is not a multiple of 8, in every storage."""
        ramp = [(y, 255 - y, (7 * y) % 256) for y in range(224)]
        four = [(0, 0, 0), (250, 10, 10), (10, 250, 10), (10, 10, 250)]

        def colours(width):
            image = Image.new("RGB", (width, 224))
            image.putdata([ramp[y] if x == 0 else (255, 255, 0) for y in range(224) for x in range(width)])
            return image

        def indexed(width, palette):
            image = Image.new("P", (width, 224))
            image.putpalette([v for colour in palette for v in colour])
            image.putdata([(y // 8 + x) % len(palette) for y in range(224) for x in range(width)])
            return image

        cases = [("one.png", colours(1), {}), ("three.png", colours(3), {}),
                 ("three2.png", indexed(3, four), {"bits": 2}), ("five4.png", indexed(5, four * 4), {"bits": 4}),
                 ("one.bmp", colours(1), {}), ("three.bmp", colours(3), {}),
                 ("three8.bmp", indexed(3, four * 64), {}),
                 ("three1.bmp", indexed(3, [(0, 0, 0), (255, 255, 255)]).convert("1"), {})]
        self.save("g.png", Image.new("RGBA", (8, 8), (0, 0, 0, 0)))
        for file, image, options in cases:
            with self.subTest(gradient=file):
                image.save(self.dir / file, **options)
                self.write("g.toml", f'gradient = "{file}"\n[bg1]\npictures = ["g.png"]\n')
                self.convert("g", "-b")
                shown = image.convert("RGB")
                self.assertEqual(read_hdma((self.dir / "g.hdma").read_bytes()),
                                 [word(*shown.getpixel((0, y))) for y in range(224)])

    def test_refusals_at_their_line_write_nothing(self):
        frames = water_frames(2)
        for n, image in enumerate(frames):
            self.save(f"w{n}.png", image)
        self.save("small.png", Image.new("RGBA", (64, 64)))
        self.save("wide.png", Image.new("RGBA", (136, 64)))
        self.save("tall.png", Image.new("RGBA", (128, 72)))
        self.save("sky.png", Image.new("RGB", (8, 216)))
        self.save("sky225.png", Image.new("RGB", (3, 225)))
        self.save("sky223.bmp", Image.new("RGB", (1, 223)))
        noise_rng = random.Random(3)

        def noise():
            image = Image.new("RGB", (256, 248))
            image.putdata([PALETTE[1 + noise_rng.randrange(7)] for _ in range(256 * 248)])
            return image
        self.save("n0.png", Image.new("RGB", (256, 248), PALETTE[1]))
        self.save("n1.png", noise())
        self.save("m.png", noise())
        cases = [
            ('[bg1]\npictures = ["w0.png"]\nframes = ["w0.png", "small.png"]\n', 3,
             'frame 1 ("small.png") is not of the size of the layer\'s picture ("w0.png"): '
             "every frame should be"),
            ('[bg1]\npictures = ["w0.png"]\nframes = ["w0.png", "w1.png", "wide.png"]\n', 3,
             'frame 2 ("wide.png") is not of the size of the layer\'s picture ("w0.png"): '
             "every frame should be"),
            ('[bg1]\npictures = ["w0.png"]\nframes = ["w0.png", "tall.png"]\n', 3,
             'frame 1 ("tall.png") is not of the size of the layer\'s picture ("w0.png"): '
             "every frame should be"),
            ('[bg1]\npictures = ["w0.png"]\n\nframes = ["w1.png", "w0.png"]\n', 4,
             'frame 0 ("w1.png") does not show what the layer\'s picture ("w0.png") shows: '
             "frame 0 is the picture the layer starts with"),
            ('\ngradient = "sky.png"\n[bg1]\npictures = ["w0.png"]\n', 2,
             'the gradient ("sky.png") is 216 lines tall; it should have one for each of the '
             "screen's 224"),
            ('gradient = "sky225.png"\n[bg1]\npictures = ["w0.png"]\n', 1,
             'the gradient ("sky225.png") is 225 lines tall; it should have one for each of the '
             "screen's 224"),
            ('gradient = "sky223.bmp"\n[bg1]\npictures = ["w0.png"]\n', 1,
             'the gradient ("sky223.bmp") is 223 lines tall; it should have one for each of the '
             "screen's 224"),
            # The block lies behind the layer's tiles, in the region tiles_at places.
            ('[bg1]\ntiles_at = 0xc000\npictures = ["n0.png"]\nframes = ["n0.png", "n1.png"]\n', 2,
             "bg1's tiles at 0xc000 would run past the end of video memory (31776 bytes)"),
        ]
        for text, line, what in cases:
            with self.subTest(what=what):
                self.write("bad.toml", text)
                before = self.listing()
                status, out = run(["--scene", "bad.toml", "-b", "--preview"], self.dir)
                self.assertEqual((status, out.decode()), (1, f"ERR: bad.toml:{line}: {what}\n"))
                self.assertEqual(self.listing(), before)
        # Every cell changing: the block takes as much memory as the other
        # layer's tile set, and no 2 KiB is left for a map.
        self.write("full.toml", '[bg1]\npictures = ["n0.png"]\nframes = ["n0.png", "n1.png"]\n'
                                '[bg2]\npictures = ["m.png"]\n')
        before = self.listing()
        self.assertEqual(run(["--scene", "full.toml", "-b"], self.dir),
                         (1, b"ERR: The scene does not fit in video memory: there is no free place for bg1's map "
                             b"(2048 bytes at a 2 KiB boundary); the scene needs 63552 bytes of layer tiles, "
                             b"4096 of maps and 0 of sprite tiles, of 65536\n"))
        self.assertEqual(self.listing(), before)
        # Without the frames, bg1 is one tile and its blank, and the scene fits.
        self.write("full.toml", '[bg1]\npictures = ["n0.png"]\n[bg2]\npictures = ["m.png"]\n')
        self.assertEqual(run(["--scene", "full.toml", "-b"], self.dir)[0], 0)


LINK_CONFIG = ("MEMORY { ALL: start = 0, size = $1000000, file = %O; }\n"
               "SEGMENTS { CODE: load = ALL, type = ro; }\n")


def header_arrays(header):
    """Each array of a C header in order: its name, its item type, its items
    (numbers, or the names a pointer array lists)."""
    arrays = []
    for kind, pointer, name, count, body in re.findall(
            r"const unsigned (char|short|int)(\* const)? (\w+)\[(\d+)\]=\{\n(.*?)\n\};", header, re.S):
        items = [v.strip() for v in body.split(",")]
        if not pointer:
            items = [int(v, 16) for v in items]
        assert len(items) == int(count), name
        arrays.append((name, "pointer" if pointer else kind, items))
    return arrays


class SceneIncludeTest(SceneCase):
    """The scene's include for ca65 assembled and linked: every label holds
    its header array's bytes, every size and address constant is the header's."""

    def scene(self):
        test_scenes.SceneSpriteTest.sheets(self)
        for n, image in enumerate(water_frames(2)):
            self.save(f"w{n}.png", image)
        self.save("bar.png", ramp_art(64, 16, 2, [[(1, 2, 3), (250, 0, 0), (0, 250, 0)]], 3))
        sky = Image.new("RGB", (8, 224))
        sky.putdata([(y, 255 - y, 40) for y in range(224) for _ in range(8)])
        self.save("sky.png", sky)
        self.write("lvl.toml", 'name = "lvl"\ngradient = "sky.png"\n[bg1]\npictures = ["w0.png"]\n'
                               'frames = ["w0.png", "w1.png"]\n[bg3]\npictures = ["bar.png"]\n'
                               + test_scenes.SceneSpriteTest.SCENE[test_scenes.SceneSpriteTest.SCENE.index("[sprites]"):])

    def assemble(self, header):
        """Links lvl.inc at address 0 with an .assert for every #define of the
        header and every array's size; each array's bytes from the linked file."""
        asserts = [f"{name} = ${value}" for name, value in
                   re.findall(r"#define (\w+) 0x([0-9a-f]{4})\n", header)]
        self.assertIn("lvl_BG1_ANIM_VRAM", "".join(asserts))
        arrays = header_arrays(header)
        for name, kind, items in arrays:
            asserts.append(f"{name}_size = {len(items) * (1 if kind == 'char' else 2)}")
        (self.dir / "wrapper.s").write_text('.include "lvl.inc"\n' + "".join(
            f'.assert {a}, error, "{a}"\n' for a in asserts))
        (self.dir / "link.cfg").write_text(LINK_CONFIG)
        for command in (["ca65", "-g", "-o", "wrapper.o", "wrapper.s"],
                        ["ld65", "-C", "link.cfg", "-Ln", "labels.txt", "-o", "wrapper.bin", "wrapper.o"]):
            done = subprocess.run(command, cwd=self.dir, capture_output=True)
            self.assertEqual(done.returncode, 0, done.stderr.decode())
        labels = {name: int(at, 16) for at, name in
                  re.findall(r"al ([0-9A-F]+) \.(\w+)\n", (self.dir / "labels.txt").read_text())}
        linked = (self.dir / "wrapper.bin").read_bytes()
        for name, kind, items in arrays:
            with self.subTest(array=name):
                if kind == "pointer":
                    expected = b"".join(struct.pack("<H", labels[item]) for item in items)
                else:
                    expected = bytes(items) if kind == "char" else struct.pack(f"<{len(items)}H", *items)
                self.assertEqual(linked[labels[name]:labels[name] + len(expected)], expected)
        # Besides the header's arrays, only each sheet's whole frame table.
        self.assertEqual(set(labels) - {name for name, _, _ in arrays}, {"lvl_hero_msp", "lvl_foe_1_msp"})
        return labels

    @unittest.skipUnless(shutil.which("ca65") and shutil.which("ld65"), "needs cc65 (ca65, ld65)")
    def test_include_assembles_into_the_header_arrays_and_the_binary_files(self):
        self.scene()
        self.assertEqual(run(["--scene", "lvl.toml"], self.dir), (0, b""))
        header = (self.dir / "lvl.h").read_text()
        (self.dir / "lvl.h").unlink()
        sources = self.listing()
        self.assertEqual(run(["--scene", "lvl.toml", "--asm", "ca65"], self.dir), (0, b""))
        self.assertEqual([p for p, _ in set(self.listing()) - set(sources)], ["lvl.inc"],
                         "the include in the header's place, the plan as it was")
        include = (self.dir / "lvl.inc").read_text()
        self.assertNotIn(".incbin", include)
        labels = self.assemble(header)
        # With -b, the binary files beside the include hold the same bytes.
        self.assertEqual(run(["--scene", "lvl.toml", "-b", "--asm", "ca65"], self.dir), (0, b""))
        include = (self.dir / "lvl.inc").read_text()
        self.assertNotIn(".byte", include)
        for file in ("lvl_bg1_anim.chr", "lvl_bg1_anim.dma", "lvl.hdma", "lvl_obj.chr", "lvl.cgram"):
            self.assertIn(f'\t.incbin "{file}"\n', include)
        self.assertIn('\t.incbin "lvl_hero.msp", 0, ', include)
        self.assertEqual(self.assemble(header), labels)


if __name__ == "__main__":
    main(cc="cc", cxx="c++")

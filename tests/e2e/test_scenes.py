#!/usr/bin/env python3
"""Scenes end to end: scene files and pictures drawn here, every picture of
every layer decoded from the written tiles, maps and colour memory as the
console decodes them, the video memory plan checked against the registers,
and every refusal with its line or its picture, nothing written.

    python3 tests/e2e/test_scenes.py --tessor build/release/tessor
"""
import pathlib
import random
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

from PIL import Image

from e2e_support import CONFIG, decode_tiles, indexed_as_colours, main, run, word, words_of


from test_metasprites import character_sheet, draw_frame, frame_words, read_msp

REG_BGMODE, REG_BG1SC, REG_BG12NBA, REG_BG34NBA, REG_OBSEL, REG_TM = 0x05, 0x07, 0x0B, 0x0C, 0x01, 0x2C


def registers(data):
    regs = {}
    for i in range(0, len(data) - 1, 2):
        regs[data[i]] = data[i + 1]
    return regs


def bits_per_pixel(mode, layer):
    if mode == 0:
        return 2
    return 2 if layer == 3 else 4


def cgram_index(mode, layer, row, value):
    if mode == 0:
        return 32 * (layer - 1) + 4 * row + value
    return (4 if layer == 3 else 16) * row + value


def expected_words(image, transparent=None):
    """Each pixel's colour word, None where it is colour 0: the backdrop only
    shows through there, it makes no pixel colour 0."""
    out = []
    for r, g, b, a in image.convert("RGBA").getdata():
        out.append(None if a < 128 or (r, g, b) == transparent else word(r, g, b))
    return out


def shown_words(tiles_bytes, map_bytes, cgram, mode, layer, map_size, width, height):
    """Each pixel as the console shows it from these bytes: None for colour 0."""
    planes = bits_per_pixel(mode, layer)
    tile_size = 8 * planes
    across = 2 if map_size & 1 else 1
    out = []
    cache = {}
    for y in range(height):
        for x in range(width):
            tx, ty = x // 8, y // 8
            at = ((ty // 32) * across + tx // 32) * 1024 + (ty % 32) * 32 + tx % 32
            entry = map_bytes[2 * at] | map_bytes[2 * at + 1] << 8
            tile = entry & 1023
            if tile not in cache:
                cache[tile] = decode_tiles(tiles_bytes[tile * tile_size:(tile + 1) * tile_size], planes)[0]
            px, py = x % 8, y % 8
            if entry & 0x4000:
                px = 7 - px
            if entry & 0x8000:
                py = 7 - py
            value = cache[tile][py * 8 + px]
            out.append(None if value == 0 else cgram[cgram_index(mode, layer, (entry >> 10) & 7, value)])
    return out


def ramp_art(width, height, seed, ramps, colours_a_tile, transparent_rows=0, opaque=True, variety=48):
    """Level art: `variety` tiles, each drawing from one of a few colour
    ramps, placed at random and mirrored at random; the top
    `transparent_rows` pixel rows are see-through."""
    rng = random.Random(seed)
    kinds = []
    for _ in range(variety):
        pool = list(rng.choice(ramps))
        rng.shuffle(pool)
        pool = pool[:colours_a_tile]
        kinds.append([(0, 0, 0, 0) if not opaque and rng.random() < 0.2
                      else pool[rng.randrange(len(pool))] + (255,) for _ in range(64)])
    image = Image.new("RGBA", (width, height))
    pixels = image.load()
    for ty in range(height // 8):
        for tx in range(width // 8):
            tile, h, v = rng.choice(kinds), rng.random() < 0.3, rng.random() < 0.3
            for y in range(8):
                for x in range(8):
                    py = ty * 8 + y
                    colour = tile[(7 - y if v else y) * 8 + (7 - x if h else x)]
                    pixels[tx * 8 + x, py] = (0, 0, 0, 0) if py < transparent_rows else colour
    return image


def ramps_of(count, length, seed):
    rng = random.Random(seed)
    ramps = []
    for _ in range(count):
        base = [rng.randrange(0, 100) for _ in range(3)]
        step = [rng.randrange(4, 16) for _ in range(3)]
        ramps.append([tuple(min(255, base[c] + i * step[c]) & 0xF8 for c in range(3))
                      for i in range(length)])
    return ramps


def full_row_tile(colours):
    """An 8x8 tile that shows exactly these (at most 15) colours."""
    return [colours[i % len(colours)] for i in range(64)]


def tiles_picture(tiles, columns):
    rows = (len(tiles) + columns - 1) // columns
    image = Image.new("RGB", (8 * columns, 8 * rows))
    pixels = image.load()
    for n, tile in enumerate(tiles):
        tx, ty = n % columns, n // columns
        for i, colour in enumerate(tile):
            pixels[8 * tx + i % 8, 8 * ty + i // 8] = colour
    for n in range(len(tiles), columns * rows):  # fill with copies of the first tile
        for i, colour in enumerate(tiles[0]):
            pixels[8 * (n % columns) + i % 8, 8 * (n // columns) + i // 8] = colour
    return image


class SceneCase(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-scene-"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, text):
        path = self.dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    def save(self, name, image):
        path = self.dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        image.save(path)

    def assert_compiles_and_passes(self, source):
        """`source` (in the test's folder) builds as C99 and as C++ with every
        warning an error, and the program it makes exits 0."""
        for compiler, extra in ((CONFIG.cc, ["-std=c99", "-x", "c"]), (CONFIG.cxx, ["-x", "c++"])):
            with self.subTest(compiler=compiler):
                done = subprocess.run([compiler] + extra + ["-Wall", "-Wextra", "-Werror", "-pedantic",
                                      source, "-o", "use"], cwd=self.dir, capture_output=True)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                self.assertEqual(subprocess.run([str(self.dir / "use")]).returncode, 0)

    def listing(self):
        return sorted((str(p.relative_to(self.dir)), p.read_bytes() if p.is_file() else b"")
                      for p in self.dir.rglob("*"))

    def assert_same_pixels(self, shown, expected, width):
        """Names the first pixel that differs (a diff of whole pictures takes too long)."""
        self.assertEqual(len(shown), len(expected))
        wrong = [i for i, (a, b) in enumerate(zip(shown, expected)) if a != b]
        if wrong:
            i = wrong[0]
            self.fail(f"{len(wrong)} pixels differ, the first at ({i % width}, {i // width}): "
                      f"shown {shown[i]}, expected {expected[i]}")

    def check_scene(self, name, mode, layers, backdrop=None, sprites=None):
        """Every picture of every layer decoded from the written files equals
        its input; the plan has no overlap and every alignment, and the
        registers decode to it; video memory holds what it should. `sprites`
        is the sprite tiles' (address, bytes) when the scene has sprites."""
        regs = registers((self.dir / f"{name}.regs").read_bytes())
        self.assertEqual(regs[REG_BGMODE] & 7, mode)
        cgram = words_of((self.dir / f"{name}.cgram").read_bytes())
        self.assertEqual(len(cgram), 256)
        self.assertEqual(cgram[0], word(*backdrop) if backdrop else 0)
        vram = (self.dir / f"{name}.vram").read_bytes()
        self.assertEqual(len(vram), 65536)
        regions = []
        tm = 0
        for layer, pictures in layers.items():
            tm |= 1 << (layer - 1)
            sc = regs[REG_BG1SC + layer - 1]
            map_at, map_size = (sc >> 2) * 2048, sc & 3
            nba = regs[REG_BG12NBA if layer <= 2 else REG_BG34NBA]
            tiles_at = ((nba >> (4 * ((layer - 1) % 2))) & 15) * 8192
            tiles = (self.dir / f"{name}_bg{layer}.chr").read_bytes()
            tile_size = 8 * bits_per_pixel(mode, layer)
            self.assertEqual(len(tiles) % tile_size, 0)
            self.assertEqual(tiles[:tile_size], bytes(tile_size), "tile 0 is blank")
            widest = max(p.width for _, p in pictures)
            tallest = max(p.height for _, p in pictures)
            self.assertEqual(map_size, (1 if widest > 256 else 0) | (2 if tallest > 256 else 0))
            map_bytes = 2 * 1024 * (1 + (map_size & 1)) * (1 + (map_size >> 1))
            regions += [(tiles_at, tiles_at + len(tiles)), (map_at, map_at + map_bytes)]
            self.assertEqual(vram[tiles_at:tiles_at + len(tiles)], tiles)
            for n, (stem, picture) in enumerate(pictures):
                with self.subTest(layer=layer, picture=stem):
                    entries = (self.dir / f"{name}_bg{layer}_{stem}.map").read_bytes()
                    self.assertLessEqual(len(entries), map_bytes)
                    if n == 0:
                        self.assertEqual(vram[map_at:map_at + len(entries)], entries)
                    shown = shown_words(tiles, entries, cgram, mode, layer, map_size,
                                        picture.width, picture.height)
                    self.assert_same_pixels(shown, expected_words(picture), picture.width)
        if sprites:
            tm |= 0x10
            regions.append((sprites[0], sprites[0] + sprites[1]))
        else:
            self.assertEqual(regs[REG_OBSEL], 0)
        self.assertEqual(regs[REG_TM], tm)
        regions.sort()
        for (_, end), (begin, _) in zip(regions, regions[1:]):
            self.assertLessEqual(end, begin, "regions overlap")
        self.assertLessEqual(regions[-1][1], 65536)
        # The plan names every region at the address the registers give.
        plan = (self.dir / f"{name}.plan.txt").read_text()
        for begin, _ in regions:
            self.assertIn(f"0x{begin:04x}-", plan)
        return cgram


class SceneTest(SceneCase):
    def test_mode_1_scene_decodes_to_its_pictures(self):
        backdrop = (16, 32, 48)
        ramps = ramps_of(5, 14, 1)
        pictures = {
            1: [("level", ramp_art(512, 224, 2, ramps[:3], 6, transparent_rows=24)),
                ("cave-2", ramp_art(256, 160, 3, ramps[1:4], 5, opaque=False))],
            2: [("far", ramp_art(256, 224, 4, ramps[2:], 4, opaque=False))],
            3: [("bar", ramp_art(256, 32, 5, [[(255, 255, 255), (200, 0, 0), (0, 0, 200)]], 3,
                                  opaque=False)),
                ("bar_b", ramp_art(128, 16, 6, [[(0, 255, 0), (200, 0, 0), (8, 8, 8)]], 3))],
        }
        files = {1: ["art/level.png", "art/cave-2.png"], 2: ["far.png"], 3: ["art/bar.png", "bar_b.png"]}
        for layer, items in pictures.items():
            for (stem, image), path in zip(items, files[layer]):
                self.save(path, image.convert("RGB").convert("P", palette=Image.ADAPTIVE)
                          if path == "far.png" else image)
        # An indexed picture is read as its colours, index 0 transparent.
        pictures[2] = [("far", indexed_as_colours(Image.open(self.dir / "far.png")))]
        pictures[1][1] = ("cave_2", pictures[1][1][1])
        self.write("scenes/../level1.toml", """# a level
name = "level1"
mode = 1
backdrop = "102030"
[bg1]
pictures = ["art/level.png", "art/cave-2.png"]
[bg2]
pictures = ["far.png"]
[bg3]
pictures = ["art/bar.png", "bar_b.png"]
priority = true
""")
        status, out = run(["--scene", "level1.toml", "-b", "--preview", "--stats"], self.dir)
        self.assertEqual((status, out[:8]), (0, b"level1: "), out)
        self.check_scene("level1", 1, pictures, backdrop)
        bar_map = (self.dir / "level1_bg3_bar.map").read_bytes()
        self.assertTrue(all(bar_map[i + 1] & 0x20 for i in range(0, len(bar_map), 2)
                            if bar_map[i] | bar_map[i + 1]), "bg3 entries have priority")
        # bg3 of priority tiles is in front of bg1 and bg2 (BGMODE bit 3).
        self.assertEqual(registers((self.dir / "level1.regs").read_bytes())[REG_BGMODE], 0x09)
        # The preview is the screen: the bar over bg1 over bg2, colour 0 down to the backdrop.
        preview = Image.open(self.dir / "level1.preview.png")
        self.assertEqual((preview.size, preview.mode), ((256, 224), "RGB"))
        layers_front_to_back = [expected_words(pictures[n][0][1].crop((0, 0, 256, 224)))
                                if pictures[n][0][1].height >= 224 else
                                expected_words(pictures[n][0][1]) for n in (1, 2)]
        bar = expected_words(pictures[3][0][1])
        c8 = lambda c: (c << 3) | (c >> 2)
        for y in range(0, 224, 3):
            for x in range(0, 256, 5):
                i = y * 256 + x
                shown = ([bar[i]] if y < 32 else []) + [layer[i] for layer in layers_front_to_back]
                found = next((w for w in shown if w is not None), None)
                w = word(*backdrop) if found is None else found
                self.assertEqual(preview.getpixel((x, y)),
                                 (c8(w & 31), c8((w >> 5) & 31), c8(w >> 10)), (x, y))

    def test_mode_0_scene_and_given_addresses(self):
        ramps = ramps_of(4, 3, 7)
        pictures = {n: [(f"p{n}", ramp_art(64 if n == 4 else 256, 272 if n == 4 else 64, 10 + n, [ramps[n - 1]], 3,
                                          opaque=n % 2 == 0))] for n in (1, 2, 3, 4)}
        for n, items in pictures.items():
            self.save(f"p{n}.png", items[0][1])
        self.write("four.toml", "mode = 0\n" + "".join(
            f"[bg{n}]\npictures = [\"p{n}.png\"]\n" for n in (1, 2, 3, 4)) +
            "")
        # Given addresses are honoured.
        text = (self.dir / "four.toml").read_text().replace(
            '[bg2]\npictures = ["p2.png"]\n', '[bg2]\npictures = ["p2.png"]\ntiles_at = 0xa000\nmap_at = 0x3800\n')
        self.write("four.toml", text)
        self.assertEqual(run(["--scene", "four.toml", "-b"], self.dir), (0, b""))
        self.check_scene("four", 0, pictures)
        regs = registers((self.dir / "four.regs").read_bytes())
        self.assertEqual((regs[REG_BG12NBA] >> 4) * 8192, 0xa000)
        self.assertEqual((regs[REG_BG1SC + 1] >> 2) * 2048, 0x3800)

    def test_layers_that_share_colour_memory_are_packed_together(self):
        # Two full rows' worth of colours that both layers use, and three of
        # each layer's own: 5 rows each alone, 8 together, which fit only
        # when packed jointly.
        rng = random.Random(5)
        palette = rng.sample([(r * 8, g * 8, b * 8) for r in range(32) for g in range(32)
                              for b in range(4)], 8 * 15)
        rows = [palette[15 * i:15 * i + 15] for i in range(8)]
        first = [full_row_tile(rows[i]) for i in (0, 1, 2, 3, 4)]
        second = [full_row_tile(rows[i]) for i in (0, 1, 5, 6, 7)]
        one, two = tiles_picture(first, 5), tiles_picture(second, 5)
        self.save("one.png", one)
        self.save("two.png", two)
        for stem in ("one", "two"):
            self.assertEqual(run([f"{stem}.png", "-b", "--map", "--stats"], self.dir),
                             (0, f"{stem}: 5 tiles, 5 palette rows, 5 map entries\n".encode()))
        self.write("shared.toml", '[bg1]\npictures = ["one.png"]\n[bg2]\npictures = ["two.png"]\n')
        self.assertEqual(run(["--scene", "shared.toml", "-b", "--stats"], self.dir),
                         (0, b"shared: 2 layers, 2 pictures, 12 tiles, 8 palette rows, "
                             b"64 map entries, 4480 bytes of video memory used\n"))
        cgram = self.check_scene("shared", 1, {1: [("one", one)], 2: [("two", two)]})
        self.assertEqual(sorted(w for w in cgram[:128] if w), sorted(word(*c) for c in palette))
        # With bg3 taking a row of colour memory, 7 are left: not enough.
        self.save("bar.png", Image.new("RGB", (8, 8), (255, 0, 0)))
        self.write("crowded.toml", '[bg1]\npictures = ["one.png"]\n[bg2]\npictures = ["two.png"]\n'
                                   '[bg3]\npictures = ["bar.png"]\n')
        self.assertEqual(run(["--scene", "crowded.toml", "-b"], self.dir),
                         (1, b"ERR: crowded.toml:1: the pictures of bg1 and bg2 need 8 palette rows "
                             b"of 16 colours; 7 are left beside bg3's rows\n"))

    def test_header_holds_the_same_data_and_compiles(self):
        self.save("a.png", ramp_art(256, 64, 1, ramps_of(2, 6, 2), 5, opaque=False))
        self.save("b.png", ramp_art(64, 16, 2, [[(1, 2, 3), (250, 0, 0), (0, 250, 0)]], 3))
        self.write("hud.toml", 'name = "hud"\n[bg1]\npictures = ["a.png"]\n[bg3]\npictures = ["b.png"]\n')
        self.assertEqual(run(["--scene", "hud.toml", "-b"], self.dir)[0], 0)
        binary = {p.name: p.read_bytes() for p in self.dir.iterdir() if p.name.startswith("hud")}
        for p in self.dir.iterdir():
            if p.name.startswith("hud") and p.suffix != ".toml":
                p.unlink()
        self.assertEqual(run(["--scene", "hud.toml"], self.dir), (0, b""))
        self.assertEqual(sorted(p.name for p in self.dir.iterdir() if p.name.startswith("hud")),
                         ["hud.h", "hud.plan.txt", "hud.toml"])
        header = (self.dir / "hud.h").read_text()
        self.assertEqual((self.dir / "hud.plan.txt").read_bytes(), binary["hud.plan.txt"])

        def array(name):
            found = re.search(r"const unsigned (char|short|int) " + name + r"\[(\d+)\]=\{\n(.*?)\n\};",
                              header, re.S)
            self.assertIsNotNone(found, name)
            items = [int(v, 16) for v in found.group(3).replace("\n", "").replace("\t", "").split(",")]
            self.assertEqual(len(items), int(found.group(2)))
            return found.group(1), items

        self.assertEqual(array("hud_bg1_tiles"), ("char", list(binary["hud_bg1.chr"])))
        self.assertEqual(array("hud_bg3_tiles"), ("char", list(binary["hud_bg3.chr"])))
        self.assertEqual(array("hud_bg1_a_map"), ("short", words_of(binary["hud_bg1_a.map"])))
        self.assertEqual(array("hud_bg3_b_map"), ("short", words_of(binary["hud_bg3_b.map"])))
        self.assertEqual(array("hud_cgram"), ("int", words_of(binary["hud.cgram"])))
        self.assertEqual(array("hud_regs"), ("char", list(binary["hud.regs"])))
        regs = registers(binary["hud.regs"])
        self.assertIn(f"#define hud_BG1_TILES_VRAM 0x{(regs[REG_BG12NBA] & 15) * 4096:04x}\n", header)
        self.assertIn(f"#define hud_BG3_MAP_VRAM 0x{(regs[REG_BG1SC + 2] >> 2) * 1024:04x}\n", header)
        self.assertNotIn("vram[", header)
        (self.dir / "use.c").write_text('#include "hud.h"\nint main(void) { return hud_regs[0] == 5 ? 0 : 1; }\n')
        self.assert_compiles_and_passes("use.c")

    def test_out_dir_and_default_name(self):
        self.save("art/x.png", Image.new("RGB", (16, 8), (9, 9, 200)))
        self.write("scenes/my-scene.toml", '[bg1]\npictures = ["../art/x.png"]\n')
        (self.dir / "out").mkdir()
        self.assertEqual(run(["--scene", "scenes/my-scene.toml", "-b", "--out-dir", "out"], self.dir)[0], 0)
        self.assertEqual(sorted(p.name for p in (self.dir / "out").iterdir()),
                         ["my_scene.cgram", "my_scene.plan.txt", "my_scene.regs", "my_scene.vram",
                          "my_scene_bg1.chr", "my_scene_bg1_x.map"])
        entries = words_of((self.dir / "out/my_scene_bg1_x.map").read_bytes())
        self.assertEqual(len(entries), 32, "a narrow map is written in rows of 32")
        self.assertEqual(entries[2:], [0] * 30)
        self.assertEqual(run(["--scene=scenes/my-scene.toml", "-b"], self.dir)[0], 0)
        self.assertTrue((self.dir / "scenes/my_scene.vram").exists())

    def test_refusals_name_their_line_or_picture_and_write_nothing(self):
        self.save("ok.png", Image.new("RGB", (16, 16), (200, 100, 0)))
        self.save("art/odd.png", Image.new("RGB", (12, 8), (1, 2, 3)))
        busy = Image.new("RGB", (16, 8), (5, 5, 5))
        for i in range(17):
            busy.putpixel((8 + i % 8, i // 8), (i * 8, 0, 0))
        self.save("art/busy.png", busy)
        noise = random.Random(3)
        for n in (1, 2, 3, 4):
            big = Image.new("RGBA", (256, 248))
            big.putdata([[(0, 0, 0, 0), (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255)][noise.randrange(4)]
                         for _ in range(256 * 248)])
            self.save(f"big{n}.png", big)
        crowded = Image.new("RGBA", (256, 256))
        crowded.putdata([[(0, 0, 0, 0), (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255)][noise.randrange(4)]
                         for _ in range(256 * 256)])
        self.save("crowded.png", crowded)
        self.save("wide.png", Image.new("RGB", (520, 8), (1, 2, 3)))
        cases = [
            ("bad.toml", '[bg1]\npictures = ["ok.png"\n', None, rb"ERR: bad\.toml:2: .+\n"),
            ("key.toml", '[bg1]\npictures = ["ok.png"]\ncolour = 1\n', None, rb"ERR: key\.toml:3: .+\n"),
            ("layer.toml", 'mode = 1\n[bg4]\npictures = ["ok.png"]\n', None, rb"ERR: layer\.toml:2: .+\n"),
            ("align.toml", '[bg1]\npictures = ["ok.png"]\ntiles_at = 4096\n', None,
             rb"ERR: align\.toml:3: .+\n"),
            ("missing.toml", '[bg1]\npictures = ["ok.png", "art/none.png"]\n', None,
             b"ERR: art/none.png: Can't open file 'art/none.png'\n"),
            ("odd.toml", '[bg1]\npictures = ["art/odd.png"]\n', None,
             b"ERR: art/odd.png: Width and height should be 8px aligned\n"),
            ("busy.toml", '[bg2]\npictures = ["ok.png", "art/busy.png"]\n', None,
             b"ERR: art/busy.png: Tile at column 1, row 0 has 17 colours; a palette row holds 15\n"),
            ("full.toml", "mode = 0\n" + "".join(f'[bg{n}]\npictures = ["big{n}.png"]\n' for n in (1, 2, 3, 4)),
             None, rb"ERR: The scene does not fit in video memory: .+\n"),
            ("tiles.toml", 'mode = 0\n[bg1]\npictures = ["crowded.png"]\n', None,
             b"ERR: tiles.toml:2: the pictures of bg1 need 1025 tiles (the blank tile 0 among them); "
             b"a map entry numbers 1024\n"),
            ("wide.toml", '[bg1]\npictures = ["wide.png"]\n', None,
             b"ERR: The scene does not fit in video memory: bg1 has a picture of 520x8 pixels; "
             b"a map holds 512x512 at most\n"),
            ("ok.toml", '[bg1]\npictures = ["ok.png"]\n', ["-4"],
             b"ERR: Options '--scene' and '-4' can't be combined\n"),
            ("ok.toml", '[bg1]\npictures = ["ok.png"]\n', ["--map", "-b"],
             b"ERR: Options '--scene' and '--map' can't be combined\n"),
            ("ok.toml", '[bg1]\npictures = ["ok.png"]\n', ["--bogus"], b"ERR: Unknown option '--bogus'\n"),
        ]
        for scene, text, options, message in cases:
            with self.subTest(scene=scene, options=options):
                self.write(scene, text)
                before = self.listing()
                status, out = run(["--scene", scene] + (options or ["-b", "--preview"]), self.dir)
                self.assertEqual(status, 1)
                if b".+" in message:  # the scene stage's own words
                    self.assertRegex(out, message)
                else:
                    self.assertEqual(out, message)
                self.assertEqual(self.listing(), before, "nothing written")
        self.assertEqual(run(["--scene", "nowhere.toml"], self.dir), (1, b"ERR: Can't open file 'nowhere.toml'\n"))
        self.assertEqual(run(["ok.png", "--scene", "ok.toml"], self.dir),
                         (1, b"ERR: Options '--scene' and 'ok.png' can't be combined\n"))
        # A failed run leaves the outputs of the last good one as they were.
        self.write("level.toml", '[bg1]\npictures = ["ok.png"]\n')
        self.assertEqual(run(["--scene", "level.toml", "-b"], self.dir)[0], 0)
        before = self.listing()
        self.write("level.toml", '[bg1]\npictures = ["ok.png", "art/odd.png"]\n')
        self.assertEqual(run(["--scene", "level.toml", "-b"], self.dir)[0], 1)
        self.assertEqual([f for f in self.listing() if f[0] != "level.toml"],
                         [f for f in before if f[0] != "level.toml"])

class SceneSpriteTest(SceneCase):
    """Sprite sheets in a scene: one set of sprite tiles and rows for all of
    them, every frame drawn back from NAME.vram, NAME.cgram and the frame
    tables as the console draws it."""

    def sheets(self):
        """Two sheets that share tiles and rows: the first in three sets of
        clothes (16 colours: two rows), the second the first's frames mirrored,
        in another order and another layout."""
        hero = Image.new("RGBA", (192, 144), (0, 0, 0, 0))
        for n, seed in enumerate((5, 9, 13)):
            hero.paste(character_sheet(48, 48, 4, 1, seed), (0, 48 * n))
        frames = [hero.crop((48 * (f % 4), 48 * (f // 4), 48 * (f % 4) + 48, 48 * (f // 4) + 48))
                  for f in range(12)]
        foe = Image.new("RGBA", (96, 288), (0, 0, 0, 0))
        for n, frame in enumerate(reversed(frames)):
            foe.paste(frame.transpose(Image.FLIP_LEFT_RIGHT), (48 * (n % 2), 48 * (n // 2)))
        self.save("art/hero.png", hero)
        self.save("art/foe-1.png", foe)
        self.save("bg.png", ramp_art(256, 224, 4, ramps_of(2, 10, 6), 6))
        return {"hero": (hero, 4, (16, 31)), "foe_1": (foe, 2, (-3, 5))}

    SCENE = ('name = "lvl"\nbackdrop = "102030"\n[bg1]\npictures = ["bg.png"]\n'
             '[sprites]\nsizes = "16/32"\nsheets = [\n'
             '  { picture = "art/hero.png", frame = "48x48", origin = "16,31" },\n'
             '  { picture = "art/foe-1.png", frame = "48x48", origin = "-3,5" },\n]\n')

    def test_sheets_share_tiles_and_rows_and_every_frame_draws_back(self):
        sheets = self.sheets()
        self.write("lvl.toml", self.SCENE)
        status, stats = run(["--scene", "lvl.toml", "-b", "--stats"], self.dir)
        self.assertEqual(status, 0)
        regs = registers((self.dir / "lvl.regs").read_bytes())
        obsel = regs[REG_OBSEL]
        base = (obsel & 7) * 16384
        self.assertEqual((obsel >> 3) & 3, 0, "no name gap")
        self.assertEqual(obsel >> 5, 3, "16/32")
        obj = (self.dir / "lvl_obj.chr").read_bytes()
        self.assertTrue(0 < len(obj) <= 16384 and len(obj) % 32 == 0)
        backdrop = (0x10, 0x20, 0x30)
        self.check_scene("lvl", 1, {1: [("bg", Image.open(self.dir / "bg.png"))]}, backdrop,
                         sprites=(base, len(obj)))
        vram = (self.dir / "lvl.vram").read_bytes()
        self.assertEqual(vram[base:base + len(obj)], obj)
        cgram = words_of((self.dir / "lvl.cgram").read_bytes())
        tiles = decode_tiles(vram[base:base + 16384])  # the 512 tiles OBSEL's base gives
        for stem, (image, across, origin) in sheets.items():
            frames = read_msp((self.dir / f"lvl_{stem}.msp").read_bytes())
            self.assertEqual(len(frames), across * (image.height // 48))
            for f, entries in enumerate(frames):
                with self.subTest(sheet=stem, frame=f):
                    shown = draw_frame(entries, tiles, cgram[128:], (16, 32), origin, 48, 48)
                    expected = frame_words(image, f % across, f // across, 48, 48)
                    self.assert_same_pixels(shown, expected, 48)
        # Sharing: the mirrored sheet adds no tiles and no rows to the first alone.
        self.save("alone.png", sheets["hero"][0])
        self.assertEqual(run(["alone.png", "--metasprites", "48x48", "--sprite-sizes", "16/32",
                              "--backdrop", "102030", "-b"], self.dir)[0], 0)
        alone_tiles = len((self.dir / "alone.chr").read_bytes())
        alone_rows = len((self.dir / "alone.pal").read_bytes()) // 32
        self.assertLessEqual(len(obj), alone_tiles)
        plan = (self.dir / "lvl.plan.txt").read_text()
        used_rows = [int(m) for m in re.findall(r"0x0100-0x01ff  sprite rows +(\d+) bytes used", plan)]
        self.assertEqual(len(used_rows), 1, plan)
        self.assertEqual(alone_rows, 2)
        self.assertEqual(used_rows[0] // 32, alone_rows)
        self.assertTrue(all(w == 0 for w in cgram[128 + 16 * (used_rows[0] // 32):]), "unused rows are 0")
        vram_used = len((self.dir / "lvl_bg1.chr").read_bytes()) + 2048 + len(obj)
        self.assertRegex(stats, rb"^lvl: 1 layers, 1 pictures, \d+ tiles, \d+ palette rows, 896 map entries, " +
                         str(vram_used).encode() + rb" bytes of video memory used\n$")
        self.assertRegex(plan, rf"0x{base:04x}-0x{base + 2047 + (len(obj) - 1) // 2048 * 2048:04x}  sprite tiles "
                               rf"+{len(obj)} bytes used")

    def test_header_holds_the_same_bytes_and_compiles(self):
        self.sheets()
        self.write("lvl.toml", self.SCENE)
        self.assertEqual(run(["--scene", "lvl.toml", "-b"], self.dir)[0], 0)
        binary = {p.name: p.read_bytes() for p in self.dir.iterdir() if p.name.startswith("lvl")}
        for name in binary:
            if not name.endswith(".toml"):
                (self.dir / name).unlink()
        self.assertEqual(run(["--scene", "lvl.toml"], self.dir), (0, b""))
        self.assertEqual(sorted(p.name for p in self.dir.iterdir() if p.name.startswith("lvl")),
                         ["lvl.h", "lvl.plan.txt", "lvl.toml"])
        header = (self.dir / "lvl.h").read_text()

        def array(name):
            found = re.search(r"const unsigned char " + name + r"\[(\d+)\]=\{\n(.*?)\n\};", header, re.S)
            self.assertIsNotNone(found, name)
            items = [int(v, 16) for v in found.group(2).replace("\n", "").replace("\t", "").split(",")]
            self.assertEqual(len(items), int(found.group(1)))
            return bytes(items)

        self.assertEqual(array("lvl_obj_tiles"), binary["lvl_obj.chr"])
        for stem in ("hero", "foe_1"):
            msp = binary[f"lvl_{stem}.msp"]
            count = struct.unpack_from("<H", msp)[0]
            starts = [struct.unpack_from("<H", msp, 2 + 2 * f)[0] for f in range(count)] + [len(msp)]
            for f in range(count):
                self.assertEqual(array(f"lvl_{stem}_frame{f}"), msp[starts[f]:starts[f + 1]])
            listed = re.search(r"const unsigned char\* const lvl_" + stem + r"_frames\[(\d+)\]=\{\n(.*?)\n\};",
                               header, re.S)
            self.assertEqual(listed.group(2).replace("\t", "").split(",\n"),
                             [f"lvl_{stem}_frame{f}" for f in range(count)])
        base = (registers(binary["lvl.regs"])[REG_OBSEL] & 7) * 16384
        self.assertIn(f"#define lvl_OBJ_VRAM 0x{base // 2:04x}\n", header)
        (self.dir / "use.c").write_text(
            '#include "lvl.h"\nint main(void) {\n'
            '  return lvl_hero_frames[0][0] == lvl_hero_frame0[0] && lvl_foe_1_frames[7] == lvl_foe_1_frame7 &&\n'
            '         lvl_obj_tiles_size == sizeof lvl_obj_tiles && lvl_OBJ_VRAM > 0 ? 0 : 1;\n}\n')
        self.assert_compiles_and_passes("use.c")

    def test_refusals_name_the_sheet_and_write_nothing(self):
        self.save("ok.png", Image.new("RGB", (16, 16), (200, 100, 0)))
        self.save("art/hero.png", character_sheet(16, 16, 2, 1, 3))
        self.save("art/odd.png", Image.new("RGB", (40, 16), (1, 2, 3)))
        busy = Image.new("RGB", (8, 8))
        busy.putdata([(16 * (i % 16), 8 * (i // 16), 4 * i) for i in range(64)])
        self.save("art/busy.png", busy)
        # Each of these needs 4 rows of its own, 12 in all: 8 rows hold them apart, not together.
        for n in range(3):
            many = Image.new("RGB", (32, 8))
            many.putdata([(8 * (k % 30), 40 * n + 20 + 8 * (k // 30), 9)
                          for y in range(8) for x in range(32)
                          for k in [(x // 8) * 15 + (x % 8 + 8 * (y % 2)) % 15]])
            self.save(f"many{n}.png", many)

        def scene(*sheets, layers='[bg1]\npictures = ["ok.png"]\n', sizes="8/16"):
            return (layers + f'[sprites]\nsizes = "{sizes}"\nsheets = [\n' +
                    "".join(f'  {{ picture = "{p}", frame = "{f}", origin = "{o}" }},\n' for p, f, o in sheets) + "]\n")

        good = ("art/hero.png", "16x16", "0,0")
        blocked = ('mode = 1\n[bg1]\npictures = ["ok.png"]\ntiles_at = 0x0000\nmap_at = 0x4000\n'
                   '[bg2]\npictures = ["ok.png"]\ntiles_at = 0x8000\n[bg3]\npictures = ["ok.png"]\n'
                   'tiles_at = 0xc000\n')
        cases = [
            ("cells.toml", scene(good, ("art/odd.png", "16x16", "0,0")),
             b"ERR: art/odd.png: Width and height should be multiples of the frame size 16x16 px\n"),
            ("colours.toml", scene(good, ("art/busy.png", "8x8", "0,0")),
             b"ERR: art/busy.png: Frame 0 can't be drawn with palette rows of 15 colours\n"),
            ("reach.toml", scene(good, ("ok.png", "16x16", "140,0")),
             b"ERR: ok.png: Frame 0 reaches past 127 pixels from its origin\n"),
            ("missing.toml", scene(good, ("art/none.png", "16x16", "0,0")),
             b"ERR: art/none.png: Can't open file 'art/none.png'\n"),
            ("rows.toml", scene(*[(f"many{n}.png", "32x8", "0,0") for n in range(3)]),
             rb"ERR: rows\.toml:3: the sprites of all sheets need (\d+|more than 8) palette rows of 15 colours.*\n"),
            ("full.toml", scene(good, layers=blocked),
             rb"ERR: The scene does not fit in video memory: .*sprite tiles.*\n"),
        ]
        for name, text, message in cases:
            with self.subTest(scene=name):
                self.write(name, text)
                before = self.listing()
                status, out = run(["--scene", name, "-b", "--preview"], self.dir)
                self.assertEqual(status, 1)
                if message.startswith(b"ERR: ") and b".*" in message:
                    self.assertRegex(out, message)
                else:
                    self.assertEqual(out, message)
                self.assertEqual(self.listing(), before, "nothing written")
        # Each of the crowded sheets alone fits.
        self.write("one.toml", scene(("many0.png", "32x8", "0,0")))
        self.assertEqual(run(["--scene", "one.toml", "-b"], self.dir), (0, b""))


class SceneMendTest(SceneCase):
    """What scenes found in use got wrong: the backdrop took pixels of its
    colour away, there was no transparent colour, a status bar on bg3 stayed
    behind bg2, and a scene could write over its own pictures."""

    def outlined(self, size, inside):
        """A black outline around `inside`, a tile at a time."""
        image = Image.new("RGB", size, inside)
        for y in range(size[1]):
            for x in range(size[0]):
                if x % 8 in (0, 7) or y % 8 in (0, 7):
                    image.putpixel((x, y), (0, 0, 0))
        return image

    def test_backdrop_and_transparent_colours(self):
        level = self.outlined((256, 224), (0, 200, 0))
        for x in range(0, 256, 16):  # magenta holes that bg1 shows the backdrop through
            level.paste((248, 0, 248), (x + 2, 2, x + 6, 6))
        bar = self.outlined((256, 16), (200, 200, 200))
        hero = self.outlined((16, 16), (200, 0, 0))
        hero.paste((0, 0, 248), (4, 4, 12, 12))
        for name, image in (("level.png", level), ("far.png", level), ("bar.png", bar), ("hero.png", hero)):
            self.save(name, image)
        # The backdrop alone: every black pixel of the bar and the sheet is drawn black.
        self.write("plain.toml", 'backdrop = "000000"\n[bg3]\npictures = ["bar.png"]\n'
                                 '[sprites]\nsheets = [{ picture = "hero.png", frame = "16x16" }]\n')
        self.assertEqual(run(["--scene", "plain.toml", "-b"], self.dir), (0, b""))
        regs = registers((self.dir / "plain.regs").read_bytes())
        base = (regs[REG_OBSEL] & 7) * 16384
        cgram = self.check_scene("plain", 1, {3: [("bar", bar)]}, backdrop=(0, 0, 0),
                                 sprites=(base, len((self.dir / "plain_obj.chr").read_bytes())))
        vram = (self.dir / "plain.vram").read_bytes()
        frames = read_msp((self.dir / "plain_hero.msp").read_bytes())
        shown = draw_frame(frames[0], decode_tiles(vram[base:base + 16384]), cgram[128:], (8, 16), (0, 0), 16, 16)
        self.assert_same_pixels(shown, frame_words(hero, 0, 0, 16, 16), 16)
        self.write("s.toml", 'backdrop = "000000"\n[bg1]\npictures = ["level.png"]\ntransparent = "f800f8"\n'
                             '[bg2]\npictures = ["far.png"]\n[bg3]\npictures = ["bar.png"]\n'
                             '[sprites]\nsheets = [{ picture = "hero.png", frame = "16x16", '
                             'transparent = "0000f8" }]\n')
        self.assertEqual(run(["--scene", "s.toml", "-b", "--preview"], self.dir), (0, b""))
        # Black outlines stay black on every layer; only bg1's magenta is colour 0.
        seen = level.convert("RGBA")
        seen.putdata([(r, g, b, 0 if (r, g, b) == (248, 0, 248) else 255) for r, g, b, _ in seen.getdata()])
        obj = (self.dir / "s_obj.chr").read_bytes()
        regs = registers((self.dir / "s.regs").read_bytes())
        base = (regs[REG_OBSEL] & 7) * 16384
        cgram = self.check_scene("s", 1, {1: [("level", seen)], 2: [("far", level)], 3: [("bar", bar)]},
                                 backdrop=(0, 0, 0), sprites=(base, len(obj)))
        self.assertIn(word(248, 0, 248), cgram[:128], "bg2 shows magenta")
        # The sheet's frame: the outline drawn, its blue not.
        vram = (self.dir / "s.vram").read_bytes()
        frames = read_msp((self.dir / "s_hero.msp").read_bytes())
        shown = draw_frame(frames[0], decode_tiles(vram[base:base + 16384]), cgram[128:], (8, 16), (0, 0), 16, 16)
        self.assert_same_pixels(shown, frame_words(hero, 0, 0, 16, 16, transparent=(0, 0, 248)), 16)
        self.assertEqual(shown.count(0), list(hero.getdata()).count((0, 0, 0)), "every outline pixel is drawn")

    def test_status_bar_of_priority_tiles_is_in_front(self):
        self.save("far.png", Image.new("RGB", (256, 224), (0, 0, 200)))
        self.save("bar.png", Image.new("RGB", (256, 16), (250, 250, 0)))
        for priority, front in (("true", (255, 255, 0)), ("false", (0, 0, 206))):
            with self.subTest(priority=priority):
                self.write("s.toml", f'[bg2]\npictures = ["far.png"]\n[bg3]\npictures = ["bar.png"]\n'
                                     f'priority = {priority}\n')
                self.assertEqual(run(["--scene", "s.toml", "-b", "--preview"], self.dir), (0, b""))
                bgmode = registers((self.dir / "s.regs").read_bytes())[REG_BGMODE]
                self.assertEqual(bgmode, 9 if priority == "true" else 1)
                preview = Image.open(self.dir / "s.preview.png")
                self.assertEqual(preview.getpixel((10, 8)), front)
                self.assertEqual(preview.getpixel((10, 100)), (0, 0, 206), "bg2 below the bar")

    def test_a_scene_never_writes_over_its_pictures(self):
        self.save("level.png", Image.new("RGB", (16, 16), (200, 100, 0)))
        self.save("art/hero.png", Image.new("RGB", (16, 16), (0, 100, 200)))
        # A picture with the name of an output: s_bg1_level.map is level.png's map.
        Image.new("RGB", (8, 8), (9, 9, 9)).save(self.dir / "s_bg1_level.map", format="PNG")
        self.save("art/x_hero.png", Image.new("RGB", (8, 8), (1, 2, 3)))
        (self.dir / "art/x_hero.png").rename(self.dir / "art/x_hero.msp")
        cases = [
            ("s.toml", '[bg1]\npictures = ["level.png", "s_bg1_level.map"]\n', [],
             b"ERR: Output would overwrite input file 's_bg1_level.map'\n"),
            # --out-dir onto the pictures.
            ("x.toml", 'name = "x"\n[bg1]\npictures = ["level.png"]\n[sprites]\n'
                       'sheets = [{ picture = "art/hero.png", frame = "16x16" },\n'
                       '          { picture = "art/x_hero.msp", frame = "8x8" }]\n', ["--out-dir", "art"],
             b"ERR: Output would overwrite input file 'art/x_hero.msp'\n"),
        ]
        for scene, text, options, message in cases:
            with self.subTest(scene=scene):
                self.write(scene, text)
                before = self.listing()
                self.assertEqual(run(["--scene", scene, "-b"] + options, self.dir), (1, message))
                self.assertEqual(self.listing(), before, "nothing written")

    def test_twelve_pictures_with_binary_outputs(self):
        names = []
        for n in range(12):
            self.save(f"p{n}.png", Image.new("RGB", (16, 8), (8 * n, 0, 100)))
            names.append(f'"p{n}.png"')
        self.write("many.toml", f"[bg1]\npictures = [{', '.join(names)}]\n")
        self.assertEqual(run(["--scene", "many.toml", "-b", "--preview"], self.dir), (0, b""))
        self.assertEqual(sorted(p.name for p in self.dir.glob("many_bg1_*.map")),
                         sorted(f"many_bg1_p{n}.map" for n in range(12)))
        self.check_scene("many", 1, {1: [(f"p{n}", Image.open(self.dir / f"p{n}.png")) for n in range(12)]})

    def test_scene_files_that_once_crashed_the_reader(self):
        self.save("ok.png", Image.new("RGB", (8, 8), (200, 100, 0)))
        cases = [
            ("deep.toml", "a" + ".a" * 300000 + " = 1\n", b"ERR: deep.toml:1: keys and tables nest deeper than 64 levels\n"),
            ("char.toml", '[bg1]\npictures = ["ok.png"]\n\xc3\xa9 = 1\n'.encode("latin-1").decode("utf-8"),
             b"ERR: char.toml:3: the character U+00E9 lies outside quotes and comments, where a TOML file has only ASCII\n"),
            ("zero.toml", '[bg1]\npictures = ["ok.png\\u0000.bmp"]\n',
             b"ERR: zero.toml:2: `pictures` names a file with a NUL character (\\u0000) in it, which no file name can hold\n"),
            ("long.toml", f'# a scene\nname = "{"n" * 250}"\n[bg1]\npictures = ["ok.png"]\n',
             b"ERR: long.toml:2: the scene's name is 250 characters long: its outputs' names (NAME.preview.png "
             b"the longest) would be past the 255 bytes a file name holds\n"),
        ]
        for scene, text, message in cases:
            with self.subTest(scene=scene):
                self.write(scene, text)
                before = self.listing()
                self.assertEqual(run(["--scene", scene, "-b", "--preview"], self.dir), (1, message))
                self.assertEqual(self.listing(), before, "nothing written")


if __name__ == "__main__":
    main(cc="cc", cxx="c++")

#!/usr/bin/env python3
"""Aseprite files, end to end: a file the test writes converts to the same
bytes as a PNG of the picture Aseprite shows, which the test composes itself
(visible layers bottom to top, layer and cel opacity, Aseprite's integer
rounding); a broken file or one tessor cannot honour gets its one line and
status 1, and nothing is written.

    python3 tests/e2e/test_aseprite.py --tessor build/release/tessor
"""
import pathlib
import random
import shutil
import struct
import tempfile
import unittest
import zlib

from PIL import Image

import aseprite_writer as ase
from e2e_support import main, run


def mul_un8(a, b):
    """a * b / 255 rounded as Aseprite rounds it."""
    t = a * b + 0x80
    return ((t >> 8) + t) >> 8


def normal_blend(backdrop, source, opacity):
    """Aseprite's normal blend of one RGBA pixel over another."""
    br, bg, bb, ba = backdrop
    sr, sg, sb, sa = source
    if ba == 0:
        return (sr, sg, sb, mul_un8(sa, opacity))
    if sa == 0:
        return backdrop
    sa = mul_un8(sa, opacity)
    ra = sa + ba - mul_un8(ba, sa)

    def towards(b, s):
        step = abs(s - b) * sa // ra  # C's division: towards zero
        return b + step if s >= b else b - step

    return (towards(br, sr), towards(bg, sg), towards(bb, sb), ra)


class Layer:
    """A layer as the test draws it: its cel's position and pixels (RGBA or
    grey-alpha tuples, or indices), `shown` when it and its groups are visible."""

    def __init__(self, name, x, y, pixels, shown=True, opacity=255, cel_opacity=255,
                 background=False):
        self.name, self.x, self.y, self.pixels = name, x, y, pixels
        self.shown, self.opacity, self.cel_opacity = shown, opacity, cel_opacity
        self.background = background


def compose_colours(width, height, layers, grey=False):
    canvas = [[(0, 0, 0, 0)] * width for _ in range(height)]
    for layer in layers:
        if not layer.shown:
            continue
        opacity = mul_un8(layer.opacity, layer.cel_opacity)
        for row, line in enumerate(layer.pixels):
            for column, pixel in enumerate(line):
                x, y = layer.x + column, layer.y + row
                if 0 <= x < width and 0 <= y < height:
                    source = (pixel[0],) * 3 + (pixel[1],) if grey else pixel
                    canvas[y][x] = normal_blend(canvas[y][x], source, opacity)
    return canvas


def compose_indices(width, height, layers, transparent):
    canvas = [[transparent] * width for _ in range(height)]
    for layer in layers:
        # Indices are drawn whole or, at opacity 0, not at all.
        if not layer.shown or mul_un8(layer.opacity, layer.cel_opacity) == 0:
            continue
        for row, line in enumerate(layer.pixels):
            for column, index in enumerate(line):
                x, y = layer.x + column, layer.y + row
                if 0 <= x < width and 0 <= y < height and (layer.background or index != transparent):
                    canvas[y][x] = index
    return canvas


def flat(pixels):
    return [value for line in pixels for pixel in line
            for value in (pixel if isinstance(pixel, tuple) else (pixel,))]


def palette_png(path, indices, colours, alphas):
    """An 8-bit palette PNG with exactly these PLTE and tRNS entries."""
    def png_chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data))
    height, width = len(indices), len(indices[0])
    rows = b"".join(b"\0" + bytes(line) for line in indices)
    path.write_bytes(b"\x89PNG\r\n\x1a\n"
                     + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
                     + png_chunk(b"PLTE", b"".join(bytes(c) for c in colours))
                     + png_chunk(b"tRNS", bytes(alphas))
                     + png_chunk(b"IDAT", zlib.compress(rows))
                     + png_chunk(b"IEND", b""))


def random_cel(rng, width, height, pixel):
    return [[pixel(rng) for _ in range(width)] for _ in range(height)]


def rgba(rng):
    return (rng.randrange(256), rng.randrange(256), rng.randrange(256),
            rng.choice([0, 40, 127, 128, 200, 255, 255]))


def grey_alpha(rng):
    return (rng.randrange(256), rng.choice([0, 90, 128, 255, 255]))


class AsepriteTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-aseprite-"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def outputs(self, name, options):
        """The files a conversion writes, by name less the input's stem."""
        folder = self.dir / (name + "-out")
        folder.mkdir()
        status = run([name, "--out-dir", str(folder)] + options, self.dir)
        self.assertEqual(status, (0, b""), (name, options))
        written = {path.name.split(".", 1)[1]: path.read_bytes() for path in folder.iterdir()}
        self.assertTrue(written, (name, options))
        return written

    def assert_same_outputs(self, file_bytes, write_expected, option_sets):
        (self.dir / "hero.aseprite").write_bytes(file_bytes)
        write_expected(self.dir / "hero.png")
        for options in option_sets:
            shutil.rmtree(self.dir / "hero.aseprite-out", ignore_errors=True)
            shutil.rmtree(self.dir / "hero.png-out", ignore_errors=True)
            got = self.outputs("hero.aseprite", options)
            expected = self.outputs("hero.png", options)
            self.assertEqual(sorted(got), sorted(expected), options)
            for kind in expected:
                if kind == "h":  # its first line names the input
                    got[kind] = got[kind].replace(b"hero.aseprite", b"hero.png", 1)
                self.assertEqual(got[kind], expected[kind], (options, kind))

    def colour_layers(self, rng, pixel):
        """Layers over every case a colour file has: a background, a group with
        a half-opaque layer reaching past the canvas, a hidden layer, a
        visible layer in a hidden group, a raw cel, and a linked cel."""
        return [
            Layer("back", 0, 0, random_cel(rng, 16, 16, pixel)),
            Layer("mid", -3, 5, random_cel(rng, 12, 14, pixel), opacity=180, cel_opacity=200),
            Layer("ghost", 2, 2, random_cel(rng, 8, 8, pixel), shown=False),
            Layer("inner", 0, 0, random_cel(rng, 16, 16, pixel), shown=False),
            Layer("raw", 9, -2, random_cel(rng, 10, 6, pixel), cel_opacity=77),
            Layer("top", 4, 8, random_cel(rng, 9, 11, pixel), opacity=250),
        ]

    def colour_file(self, layers, depth, pack):
        back, mid, ghost, inner, raw, top = layers
        chunks = [
            ase.layer("back", ase.VISIBLE | ase.BACKGROUND),
            ase.layer("grp", ase.VISIBLE, ase.GROUP),
            ase.layer("mid", ase.VISIBLE, level=1, opacity=mid.opacity),
            ase.layer("ghost", 0),
            ase.layer("hid", 0, ase.GROUP),
            ase.layer("inner", ase.VISIBLE, level=1),
            ase.layer("raw"),
            ase.layer("top", opacity=top.opacity),
        ]
        def image(index, layer, compressed=True):
            return ase.cel(index, layer.x, layer.y, len(layer.pixels[0]), len(layer.pixels),
                           pack(layer.pixels), layer.cel_opacity, compressed)
        chunks += [image(0, back), image(2, mid), image(3, ghost), image(5, inner),
                   image(6, raw, compressed=False), ase.linked_cel(7, 2)]
        # The linked cel's pixels are frame 2's; frame 1 holds other pixels.
        other = Layer("top", 0, 0, [[(0, 0, 0, 255)[:len(top.pixels[0][0])]] * 4] * 4)
        frames = [ase.frame(chunks), ase.frame([image(7, other)]), ase.frame([image(7, top)])]
        return ase.sprite(16, 16, depth, frames)

    def test_rgba_files_show_what_aseprite_shows(self):
        rng = random.Random(7)
        layers = self.colour_layers(rng, rgba)
        file_bytes = self.colour_file(layers, 32, flat)

        def expected(path):
            picture = compose_colours(16, 16, layers)
            Image.frombytes("RGBA", (16, 16), bytes(flat(picture))).save(path)
        # Blends make more colours than a row of 15 holds: 256-colour tiles, or reduced.
        self.assert_same_outputs(file_bytes, expected,
                                 [["-b", "-256"], ["-256", "--map"], ["-b", "--reduce"]])

    def test_greyscale_files_show_what_aseprite_shows(self):
        rng = random.Random(8)
        layers = self.colour_layers(rng, grey_alpha)
        file_bytes = self.colour_file(layers, 16, flat)

        def expected(path):
            picture = compose_colours(16, 16, layers, grey=True)
            grey = [(r, a) for line in picture for (r, _, _, a) in line]
            Image.frombytes("LA", (16, 16), bytes(v for p in grey for v in p)).save(path)
        self.assert_same_outputs(file_bytes, expected, [["-b", "-256"], ["-b", "--reduce", "--map"]])

    def indexed_case(self, palette_chunks, colours, transparent=5):
        rng = random.Random(9)
        count = len(colours)
        def index(r):
            return r.choice([transparent, transparent, r.randrange(count), r.randrange(count)])
        layers = [
            Layer("back", 0, 0, random_cel(rng, 16, 8, index), background=True),
            Layer("ghost", 0, 0, random_cel(rng, 16, 8, index), shown=False),
            Layer("over", -4, 3, random_cel(rng, 13, 9, index)),
            Layer("faded", 0, 0, random_cel(rng, 16, 8, index), cel_opacity=0),
            Layer("link", 7, 1, random_cel(rng, 5, 5, index)),
        ]
        back, ghost, over, faded, link = layers
        def image(i, layer):
            return ase.cel(i, layer.x, layer.y, len(layer.pixels[0]), len(layer.pixels),
                           flat(layer.pixels), layer.cel_opacity)
        first = palette_chunks + [
            ase.layer("back", ase.VISIBLE | ase.BACKGROUND), ase.layer("ghost", 0),
            ase.layer("over"), ase.layer("faded"), ase.layer("link"),
            image(0, back), image(1, ghost), image(2, over), image(3, faded), ase.linked_cel(4, 1)]
        file_bytes = ase.sprite(16, 8, 8, [ase.frame(first), ase.frame([image(4, link)])],
                                transparent_index=transparent)
        indices = compose_indices(16, 8, layers, transparent)

        def expected(path):
            alphas = [a for (_, _, _, a) in colours]
            alphas[transparent] = 0
            palette_png(path, indices, [c[:3] for c in colours], alphas)
        self.assert_same_outputs(file_bytes, expected,
                                 [["-b"], ["-b", "-256"], ["-b", "--map"], ["-b", "--build-palette"]])

    def test_indexed_files_keep_their_indices_and_palette(self):
        rng = random.Random(10)
        colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256),
                    rng.choice([255, 255, 0])) for _ in range(12)]
        # The old palette that files keep for old readers is left for the new
        # one, before it or after it: entry 7, which no new chunk sets, stays black.
        stale = ase.old_palette([(0, [(200, 100, 50)] * 12)])
        colours[7] = (0, 0, 0, 255)
        self.indexed_case([stale, ase.palette(colours[:7], size=12), stale,
                           ase.palette(colours[8:], first=8)], colours)

    def test_old_palettes_are_read(self):
        rng = random.Random(11)
        six = [(rng.randrange(64), rng.randrange(64), rng.randrange(64)) for _ in range(10)]
        widened = [tuple((v << 2) | (v >> 4) for v in c) + (255,) for c in six]
        eight = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(4)]
        # Two packets, the second past two entries it leaves unset.
        self.indexed_case([ase.old_palette([(0, eight[:2]), (2, eight[2:])])],
                          [c + (255,) for c in eight[:2]] + [(0, 0, 0, 255)] * 2 +
                          [c + (255,) for c in eight[2:]] + [(0, 0, 0, 255)] * 2, transparent=5)
        self.indexed_case([ase.old_palette([(0, six)], six_bit=True)], widened)

    def test_outputs_are_named_without_the_extension(self):
        rng = random.Random(12)
        file_bytes = self.colour_file(self.colour_layers(rng, rgba), 32, flat)
        for name, stem in [("hero.aseprite", "hero"), ("walk.ase", "walk"), ("Big.ASEPRITE", "Big")]:
            (self.dir / name).write_bytes(file_bytes)
            self.assertEqual(run([name, "-b", "-256"], self.dir), (0, b""))
            self.assertTrue((self.dir / f"{stem}.chr").is_file(), name)
            self.assertTrue((self.dir / f"{stem}.pal").is_file(), name)


def rgba_cel(layer_index=0, width=8, height=8, **options):
    return ase.cel(layer_index, 0, 0, width, height, bytes(4 * width * height), **options)


def plain(chunks, width=8, height=8, depth=32, frames=None, **options):
    return ase.sprite(width, height, depth, frames or [ase.frame(chunks)], **options)


REFUSALS = [  # name, file, message after "ERR: hero.aseprite: "
    ("blend mode", plain([ase.layer("shade", blend=1), rgba_cel()]),
     "layer 'shade' uses the blend mode multiply; only normal layers can be converted"),
    ("blend mode in a group", plain([ase.layer("g", kind=ase.GROUP), ase.layer("glow", level=1, blend=16)]),
     "layer 'glow' uses the blend mode addition; only normal layers can be converted"),
    ("tilemap layer", plain([ase.layer("map", kind=ase.TILEMAP)]),
     "layer 'map' is a tilemap layer; only image layers can be converted"),
    ("colour depth", plain([ase.layer("a")], depth=24),
     "the colour depth 24 is unknown; Aseprite files have 8, 16 or 32 bits a pixel"),
    ("z-index", plain([ase.layer("a"), rgba_cel(z_index=2)]),
     "the cel of layer 'a' in frame 0 has the z-index 2; only cels in layer order can be converted"),
    ("indexed opacity", plain([ase.layer("a", opacity=100), ase.cel(0, 0, 0, 8, 8, bytes(64))], depth=8),
     "layer 'a' is drawn at opacity 100 in frame 0; an indexed picture can only take layers drawn whole"),
    ("zlib bomb", plain([ase.layer("a"), rgba_cel(stream=zlib.compress(bytes(4 * 64 * 64)))]),
     "the cel of layer 'a' in frame 0 inflates past its 8x8 pixels"),
    ("zlib short", plain([ase.layer("a"), rgba_cel(stream=zlib.compress(bytes(4 * 60)))]),
     "the cel of layer 'a' in frame 0 inflates to fewer than its 8x8 pixels"),
    ("zlib corrupt", plain([ase.layer("a"), rgba_cel(stream=b"\x78\x9c\xff\xff\xff\xff")]),
     "the cel of layer 'a' in frame 0 is compressed data that is corrupt"),
    ("zlib without its checksum", plain([ase.layer("a"), rgba_cel(stream=zlib.compress(bytes(256))[:-4])]),
     "the cel of layer 'a' in frame 0 is compressed data that is corrupt"),
    ("raw cel short", plain([ase.layer("a"), ase.cel(0, 0, 0, 8, 8, bytes(4 * 60), compressed=False)]),
     "the cel of layer 'a' in frame 0 holds fewer than its 8x8 pixels"),
    ("chunk past its frame", plain([ase.layer("a"), struct.pack("<IH", 4000, 0x2005)]),
     "frame 0 holds a chunk that is smaller than its header or runs past the frame"),
    ("chunk smaller than its header", plain([ase.layer("a"), struct.pack("<IH", 3, 0x2005)]),
     "frame 0 holds a chunk that is smaller than its header or runs past the frame"),
    ("truncated chunk", plain([ase.chunk(ase.LAYER, ase.layer("shade")[6:-3])]),
     "frame 0 holds a chunk of type 0x2004 that ends inside its own fields"),
    ("frame past the end", plain([ase.layer("a"), rgba_cel()])[:-20],
     "frame 0 runs past the end of the file"),
    ("missing link", plain([ase.layer("a"), ase.linked_cel(0, 3)]),
     "the cel of layer 'a' in frame 0 links to frame 3, which has no cel there"),
    ("link to a frame without the layer's cel",
     plain([], frames=[ase.frame([ase.layer("a"), ase.layer("b"), ase.linked_cel(0, 1)]),
                       ase.frame([rgba_cel(1)])]),
     "the cel of layer 'a' in frame 0 links to frame 1, which has no cel there"),
    ("cel for no layer", plain([ase.layer("a"), rgba_cel(4)]),
     "frame 0 holds a cel for layer 4, which is not there"),
    ("palette past its size", plain([ase.palette([(0, 0, 0, 255)] * 4, first=2, size=5)], depth=8),
     "a palette sets entry 5, past its 5 entries"),
    ("layer below no group", plain([ase.layer("a"), ase.layer("deep", level=1)]),
     "layer 'deep' sits below a group that is not there"),
    ("group blended on its own", plain([ase.layer("g", kind=ase.GROUP, opacity=128),
                                        ase.layer("a", level=1)], flags=3),
     "group 'g' is blended on its own (opacity 128, blend mode normal); "
     "only groups drawn as their layers can be converted"),
    ("two cels for a layer", plain([ase.layer("a"), rgba_cel(), rgba_cel()]),
     "frame 0 holds two cels for layer 'a'"),
    ("unknown cel type", plain([ase.layer("a"), ase.chunk(ase.CEL, struct.pack("<HhhBHh5x", 0, 0, 0, 255, 7, 0))]),
     "the cel of layer 'a' in frame 0 has the unknown cel type 7"),
    ("no frames", ase.sprite(8, 8, 32, []), "the file has no frames"),
    ("no frame mark", plain([ase.layer("a")])[:132] + b"\0\0" + plain([ase.layer("a")])[134:]
     + bytes(200), None),
    ("second frame without its mark",
     plain([], frames=[ase.frame([ase.layer("a")]), ase.frame([]).replace(b"\xfa\xf1", b"\0\0")]),
     "frame 1 does not start with the frame mark 0xF1FA"),
    ("second frame cut", plain([], frames=[ase.frame([ase.layer("a")]),
                                           ase.frame([rgba_cel()])[:-1]])[:-1],
     "frame 1 runs past the end of the file"),
]


class RefusalTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-aseprite-"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def check(self, file_bytes, line, options=("-b",)):
        (self.dir / "hero.aseprite").write_bytes(file_bytes)
        status = run(["hero.aseprite"] + list(options), self.dir)
        self.assertEqual(status, (1, line.encode()))
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["hero.aseprite"])

    def test_refusals_name_the_file_and_what(self):
        for name, file_bytes, words in REFUSALS:
            with self.subTest(name):
                if words is None:  # without the frame's mark it is no Aseprite file
                    self.check(file_bytes, "ERR: Not BMP file format\n")
                else:
                    self.check(file_bytes, f"ERR: hero.aseprite: {words}\n")

    def test_hidden_layers_are_never_refused(self):
        # What is not drawn cannot be wrong: a hidden multiply layer, a tilemap
        # in a hidden group, a z-index on a hidden layer; nor a cel wholly
        # outside the canvas.
        file_bytes = plain([ase.layer("shade", 0, blend=1), ase.layer("g", 0, ase.GROUP),
                            ase.layer("map", kind=ase.TILEMAP, level=1),
                            ase.layer("a", 0), rgba_cel(3, z_index=1), ase.layer("b"),
                            ase.cel(4, 300, -200, 8, 8, bytes([9] * 256))])
        (self.dir / "hero.aseprite").write_bytes(file_bytes)
        self.assertEqual(run(["hero.aseprite", "-b"], self.dir), (0, b""))

    def test_sizes_as_for_every_picture(self):
        self.check(plain([ase.layer("a")], width=12), "ERR: Width and height should be 8px aligned\n")
        # Width and height are checked before the frames' pixels.
        self.check(plain([ase.layer("a"), rgba_cel(stream=b"")], height=4),
                   "ERR: Width and height should be 8px aligned\n")

    def test_a_scene_reads_aseprite_pictures_and_names_the_one_it_cannot(self):
        good = plain([ase.layer("a"), ase.cel(0, 0, 0, 8, 8, bytes([200, 10, 10, 255] * 64))])
        (self.dir / "ok.aseprite").write_bytes(good)
        (self.dir / "hero.aseprite").write_bytes(REFUSALS[0][1])
        (self.dir / "good.toml").write_text('mode = 0\n[bg1]\npictures = ["ok.aseprite"]\n')
        (self.dir / "bad.toml").write_text('mode = 0\n[bg1]\npictures = ["hero.aseprite"]\n')
        self.assertEqual(run(["--scene", "good.toml", "-b"], self.dir), (0, b""))
        self.assertEqual(run(["--scene", "bad.toml", "-b"], self.dir),
                         (1, f"ERR: hero.aseprite: {REFUSALS[0][2]}\n".encode()))

    def test_a_cut_header_is_an_aseprite_error(self):
        whole = plain([ase.layer("a")])
        self.check(whole[:40], "ERR: hero.aseprite: the header is cut short\n")


if __name__ == "__main__":
    main()

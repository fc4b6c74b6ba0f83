#!/usr/bin/env python3
"""Scene layers that take a tile layer of a Tiled map: the scene decodes to
the same video and colour memory as the same art given as a picture (the
test composes that picture itself from the tileset, with the cells' flips
and the empty cells transparent), the map's files are listed by --depfile and
never written over, and the refusals name their line or the map.

    python3 tests/e2e/test_scene_maps.py --tessor build/release/tessor
"""
import pathlib
import random
import shutil
import tempfile
import unittest

from PIL import Image

from e2e_support import main, run

H_FLIP, V_FLIP, DIAGONAL = 0x80000000, 0x40000000, 0x20000000
COLOURS = [(248, 0, 0), (0, 248, 0), (0, 0, 248), (248, 248, 0), (0, 248, 248), (248, 0, 248)]


def tileset_picture(tiles, seed):
    """`tiles` 8x8 tiles in one row, three colours and transparency each."""
    rng = random.Random(seed)
    image = Image.new("RGBA", (8 * tiles, 8), (0, 0, 0, 0))
    for t in range(tiles):
        choice = [(0, 0, 0, 0)] + [COLOURS[rng.randrange(len(COLOURS))] + (255,) for _ in range(3)]
        for i in range(64):
            image.putpixel((8 * t + i % 8, i // 8), choice[rng.randrange(4)])
    return image


def composed(tileset, gids, width, height):
    """The layer as the console shows it, drawn here from the tileset."""
    out = Image.new("RGBA", (8 * width, 8 * height), (0, 0, 0, 0))
    for n, gid in enumerate(gids):
        tile = gid & 0x1FFFFFFF
        if tile == 0:
            continue
        piece = tileset.crop((8 * (tile - 1), 0, 8 * tile, 8))
        if gid & H_FLIP:
            piece = piece.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
        if gid & V_FLIP:
            piece = piece.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
        out.paste(piece, (8 * (n % width), 8 * (n // width)))
    return out


PRIORITY = '<properties><property name="priority" type="bool" value="true"/></properties>'


def tmx(width, height, layers, image="tiles.png", tiles=4, tile_size=8, priority=()):
    """`priority`: the names of the layers whose property asks for it."""
    data = "".join(f' <layer name="{name}" width="{width}" height="{height}">'
                   + (PRIORITY if name in priority else "") + '<data encoding="csv">'
                   + ",".join(str(g) for g in gids) + "</data></layer>\n" for name, gids in layers)
    return (f'<?xml version="1.0"?>\n<map version="1.8" orientation="orthogonal" width="{width}" '
            f'height="{height}" tilewidth="{tile_size}" tileheight="{tile_size}">\n'
            f' <tileset firstgid="1" name="t" tilewidth="{tile_size}" tileheight="{tile_size}" '
            f'tilecount="{tiles}" columns="{tiles}"><image source="{image}" width="{8 * tiles}" '
            f'height="8"/></tileset>\n' + data + "</map>\n")


class SceneMapTest(unittest.TestCase):
    WIDTH, HEIGHT = 6, 4

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-scene-map-"))
        rng = random.Random(7)
        self.gids = [rng.choice([0, 1, 2, 3, 4]) | rng.choice([0, H_FLIP, V_FLIP, H_FLIP | V_FLIP])
                     for _ in range(self.WIDTH * self.HEIGHT)]
        self.gids = [g if g & 0x1FFFFFFF else 0 for g in self.gids]
        self.back = [1 + n % 4 for n in range(self.WIDTH * self.HEIGHT)]
        self.tiles = tileset_picture(4, 11)
        (self.dir / "maps").mkdir()
        self.tiles.save(self.dir / "maps/tiles.png")
        (self.dir / "maps/level.tmx").write_text(
            tmx(self.WIDTH, self.HEIGHT, [("back", self.back), ("front", self.gids)],
                priority=("back",)))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def scene(self, name, text, *extra):
        (self.dir / f"{name}.toml").write_text(text)
        return run([f"--scene={name}.toml", "-b"] + list(extra), cwd=self.dir)

    def test_a_map_layer_is_the_same_screen_as_its_picture(self):
        composed(self.tiles, self.gids, self.WIDTH, self.HEIGHT).save(self.dir / "front.png")
        composed(self.tiles, self.back, self.WIDTH, self.HEIGHT).save(self.dir / "back.png")
        for name, bg1, bg2 in (
                # The back layer has no empty cell: its property gives every entry priority.
                ("pics", 'pictures = ["front.png"]', 'pictures = ["back.png"]\npriority = true'),
                ("maps", 'map = "maps/level.tmx"\nlayer = "front"',
                 'map = "maps/level.tmx"\nlayer = "back"\ntiles_at = 0x8000\nmap_at = 0xF000')):
            extra = "" if name == "maps" else "tiles_at = 0x8000\nmap_at = 0xF000\n"
            status, out = self.scene(name, f"[bg1]\n{bg1}\n[bg2]\n{bg2}\n{extra}", "--preview")
            self.assertEqual(status, 0, out)
        for ext in ("vram", "cgram", "regs", "preview.png"):
            with self.subTest(ext=ext):
                self.assertEqual((self.dir / f"maps.{ext}").read_bytes(),
                                 (self.dir / f"pics.{ext}").read_bytes())

    def test_depfile_lists_the_map_and_its_tileset_picture(self):
        status, out = self.scene("dep", '[bg1]\nmap = "maps/level.tmx"\nlayer = "front"\n',
                                 "--depfile", "dep.d")
        self.assertEqual(status, 0, out)
        rule = (self.dir / "dep.d").read_text()
        self.assertIn("maps/level.tmx", rule)
        self.assertIn("maps/tiles.png", rule)

    def test_refusals_name_the_line_or_the_map_and_write_nothing(self):
        (self.dir / "ok.png").write_bytes((self.dir / "maps/tiles.png").read_bytes())
        Image.new("RGB", (16, 16), (9, 9, 9)).save(self.dir / "maps/big.png")
        (self.dir / "maps/big.tmx").write_text(
            tmx(2, 2, [("front", [1, 1, 1, 1])], image="big.png", tiles=1, tile_size=16)
            .replace('width="8" height="8"/>', 'width="16" height="16"/>'))
        (self.dir / "maps/lost.tmx").write_text(tmx(2, 1, [("front", [1, 9])]))
        (self.dir / "maps/noart.tmx").write_text(tmx(2, 1, [("front", [1, 1])], image="none.png"))
        cases = [
            ("both", '[bg1]\npictures = ["ok.png"]\nmap = "maps/level.tmx"\nlayer = "front"\n',
             b"ERR: both.toml:3: [bg1] takes `pictures` or a Tiled `map`, not both\n"),
            ("nolayer", '[bg1]\nmap = "maps/level.tmx"\n',
             b"ERR: nolayer.toml:2: [bg1] takes a Tiled `map` with `layer`, the name of its tile "
             b"layer to show\n"),
            ("nomap", '[bg1]\nlayer = "front"\n',
             b"ERR: nomap.toml:2: `layer` names a layer of a Tiled map; [bg1] needs `map` too\n"),
            ("name", '[bg1]\nmap = "maps/level.tmx"\nlayer = "sky"\n',
             b'ERR: name.toml:3: the map "maps/level.tmx" has no tile layer named "sky"\n'),
            ("size", '[bg1]\nmap = "maps/big.tmx"\nlayer = "front"\n',
             b'ERR: size.toml:2: the map "maps/big.tmx" has tiles of 16x16 pixels; a scene\'s '
             b"layer takes 8x8 tiles\n"),
            ("gid", '[bg1]\nmap = "maps/lost.tmx"\nlayer = "front"\n', None),
            ("art", '[bg1]\nmap = "maps/noart.tmx"\nlayer = "front"\n', None),
        ]
        for name, text, expected in cases:
            with self.subTest(name=name):
                before = sorted({p.name for p in self.dir.rglob("*")} | {f"{name}.toml"})
                status, out = self.scene(name, text)
                self.assertEqual(status, 1)
                if expected is not None:
                    self.assertEqual(out, expected)
                else:
                    # The reader's own message, naming the map as the scene file writes it.
                    self.assertRegex(out, rb"^ERR: maps/\w+\.tmx: [^\n]+\n$")
                self.assertEqual(sorted(p.name for p in self.dir.rglob("*")), before)

    def test_a_scene_never_writes_over_its_tileset_picture(self):
        shutil.copy(self.dir / "maps/tiles.png", self.dir / "tiles.png")
        (self.dir / "level.tmx").write_text(
            tmx(self.WIDTH, self.HEIGHT, [("front", self.gids)], image="scene.preview.png"))
        (self.dir / "scene.preview.png").write_bytes((self.dir / "tiles.png").read_bytes())
        kept = (self.dir / "scene.preview.png").read_bytes()
        status, out = self.scene("scene", '[bg1]\nmap = "level.tmx"\nlayer = "front"\n', "--preview")
        self.assertEqual(status, 1)
        self.assertIn(b"scene.preview.png", out)
        self.assertEqual((self.dir / "scene.preview.png").read_bytes(), kept)


if __name__ == "__main__":
    main()

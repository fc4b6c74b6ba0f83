#!/usr/bin/env python3
"""Tiled maps end to end: maps in TMX and TMJ written here (csv, base64 raw,
zlib, gzip and zstd layers, and TMX's element a cell; tilesets embedded, in
.tsx and .tsj files; 8x8 and 16x16 tiles; margins and spacing; flips and
priority) with tileset pictures drawn here. Every layer's map is decoded from the written tiles,
palette and map and compared with the picture the test composes itself; the
preview is compared with that composition and, where Tiled's own renderer
(tmxrasterizer) is installed, with Tiled's rendering; refusals are a table.

    python3 tests/e2e/test_tiled.py --tessor build/release/tessor
"""
import base64
import gzip
import json
import os
import pathlib
import random
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from PIL import Image

from e2e_support import CONFIG, decode_tiles, main, run, word, words_of

H_FLIP, V_FLIP, DIAGONAL = 0x80000000, 0x40000000, 0x20000000
TMXRASTERIZER = shutil.which("tmxrasterizer")


# --- layer data -------------------------------------------------------------

def zstd_frame(data):
    """A zstd frame of raw blocks (the format allows them; libzstd reads them
    as any other), with the content size in its header."""
    out = struct.pack("<IB", 0xFD2FB528, 0xA0) + struct.pack("<I", len(data))
    blocks = [data[i:i + 65536] for i in range(0, len(data), 65536)] or [b""]
    for n, block in enumerate(blocks):
        last = 1 if n == len(blocks) - 1 else 0
        out += ((len(block) << 3) | last).to_bytes(3, "little") + block
    return out


def zstd_bomb(blocks):
    """A frame without a content size whose RLE blocks unpack to 128 KiB each."""
    out = struct.pack("<IBB", 0xFD2FB528, 0x00, 0x58)  # window descriptor: 8 MiB
    for n in range(blocks):
        last = 1 if n == blocks - 1 else 0
        out += ((131072 << 3) | (1 << 1) | last).to_bytes(3, "little") + b"\x01"
    return out


def packed(gids, compression):
    raw = struct.pack(f"<{len(gids)}I", *gids)
    if compression == "zlib":
        return zlib.compress(raw)
    if compression == "gzip":
        return gzip.compress(raw)
    if compression == "zstd":
        return zstd_frame(raw)
    return raw


def layer_text(gids, width, encoding, compression):
    if encoding == "csv":
        rows = [",".join(str(g) for g in gids[y * width:(y + 1) * width]) for y in range(len(gids) // width)]
        return "\n" + ",\n".join(rows) + "\n"
    return base64.b64encode(packed(gids, compression)).decode()


# --- tilesets ---------------------------------------------------------------

PALETTE = [(0, 0, 0)] + [((37 * i) % 256, (91 * i + 40) % 256, (53 * i + 90) % 256) for i in range(1, 32)]
COLOURS = [(248, 0, 0), (0, 248, 0), (0, 0, 248), (248, 248, 0), (0, 248, 248), (248, 0, 248),
           (128, 64, 32), (32, 128, 64), (200, 200, 200), (96, 96, 160), (160, 96, 96), (240, 160, 8)]


class Tileset:
    """A tileset's picture and description: `tiles` tiles of `size` pixels,
    `columns` a row, with Tiled's margin and spacing. Indexed tilesets use
    palette indices 1-15 (row 0) or 17-31 (row 1) a tile, index 0 transparent
    (tRNS); colour tilesets 3 of COLOURS a tile, some pixels transparent."""

    def __init__(self, name, size, tiles, columns, seed, indexed=False, margin=0, spacing=0,
                 priority=(), first_gid=1, external=None):
        self.name, self.size, self.tiles, self.columns = name, size, tiles, columns
        self.indexed, self.margin, self.spacing = indexed, margin, spacing
        self.priority, self.first_gid, self.external = set(priority), first_gid, external
        rows = (tiles + columns - 1) // columns
        # The picture reader takes whole 8x8 cells: the space past the last
        # tile rounds the picture up, as Tiled allows.
        self.width = (2 * margin + columns * size + (columns - 1) * spacing + 7) // 8 * 8
        self.height = (2 * margin + rows * size + (rows - 1) * spacing + 7) // 8 * 8
        rng = random.Random(seed)
        self.pixels = []  # per tile: size*size entries, an index or an (r, g, b, a)
        for t in range(tiles):
            if indexed:
                base = 16 * rng.randrange(2)
                choice = [0] + [base + rng.randrange(1, 16) for _ in range(3)]
            else:
                choice = [(0, 0, 0, 0)] + [COLOURS[rng.randrange(len(COLOURS))] + (255,) for _ in range(3)]
            self.pixels.append([choice[rng.randrange(4)] for _ in range(size * size)])

    def tile_origin(self, t):
        return (self.margin + (t % self.columns) * (self.size + self.spacing),
                self.margin + (t // self.columns) * (self.size + self.spacing))

    def picture(self):
        if self.indexed:
            image = Image.new("P", (self.width, self.height), 0)
            image.putpalette([c for rgb in PALETTE for c in rgb])
            image.info["transparency"] = 0  # tRNS: Tiled draws index 0 transparent
        else:
            image = Image.new("RGBA", (self.width, self.height), (0, 0, 0, 0))
        for t, pixels in enumerate(self.pixels):
            x0, y0 = self.tile_origin(t)
            for i, value in enumerate(pixels):
                image.putpixel((x0 + i % self.size, y0 + i // self.size), value)
        return image

    def shown(self, t, x, y, kept):
        """What Tiled draws at (x, y) of tile t: None where transparent, else
        (word, excused): excused for a kept index that is colour 0 in its row
        (`kept`: the map's tilesets keep their indices)."""
        value = self.pixels[t][y * self.size + x]
        if self.indexed:
            return None if value == 0 else (word(*PALETTE[value]), kept and value % 16 == 0)
        return None if value[3] == 0 else (word(*value[:3]), False)

    def fields(self):
        return dict(name=self.name, tilewidth=self.size, tileheight=self.size, tilecount=self.tiles,
                    columns=self.columns, margin=self.margin, spacing=self.spacing)

    def tsx(self):
        f = self.fields()
        tiles = "".join(f'  <tile id="{t}"><properties><property name="priority" type="bool" value="true"/>'
                        f'</properties></tile>\n' for t in sorted(self.priority))
        return (f'<tileset version="1.8" name="{f["name"]}" tilewidth="{self.size}" tileheight="{self.size}" '
                f'spacing="{self.spacing}" margin="{self.margin}" tilecount="{self.tiles}" '
                f'columns="{self.columns}">\n'
                f'  <image source="{self.name}.png" width="{self.width}" height="{self.height}"/>\n'
                f'{tiles}</tileset>\n')

    def tsj(self):
        f = dict(self.fields(), type="tileset", version="1.8", image=f"{self.name}.png",
                 imagewidth=self.width, imageheight=self.height)
        if self.priority:
            f["tiles"] = [{"id": t, "properties": [{"name": "priority", "type": "bool", "value": True}]}
                          for t in sorted(self.priority)]
        return json.dumps(f)


class Layer:
    def __init__(self, name, gids, encoding="csv", compression="", priority=False, visible=True):
        self.name, self.gids, self.encoding = name, gids, encoding
        self.compression, self.priority, self.visible = compression, priority, visible


class TiledMap:
    def __init__(self, width, height, size, tilesets, layers):
        self.width, self.height, self.size = width, height, size
        self.tilesets, self.layers = tilesets, layers

    def tmx(self):
        out = [f'<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.8" orientation="orthogonal" '
               f'renderorder="right-down" width="{self.width}" height="{self.height}" '
               f'tilewidth="{self.size}" tileheight="{self.size}" infinite="0" nextlayerid="9" nextobjectid="1">']
        for ts in self.tilesets:
            if ts.external:
                out.append(f' <tileset firstgid="{ts.first_gid}" source="{ts.name}.{ts.external}"/>')
            else:
                body = ts.tsx().replace("<tileset version=\"1.8\"", f'<tileset firstgid="{ts.first_gid}"', 1)
                out.append(body.rstrip("\n"))
        for n, layer in enumerate(self.layers):
            props = ('<properties><property name="priority" type="bool" value="true"/></properties>'
                     if layer.priority else "")
            visible = "" if layer.visible else ' visible="0"'
            comp = f' compression="{layer.compression}"' if layer.compression else ""
            if layer.encoding == "xml":  # Tiled's oldest form: an element a cell
                data = "<data>" + "".join(f'<tile gid="{g}"/>' if g else "<tile/>" for g in layer.gids) + "</data>"
            else:
                data = (f'<data encoding="{layer.encoding}"{comp}>'
                        f'{layer_text(layer.gids, self.width, layer.encoding, layer.compression)}</data>')
            out.append(f' <layer id="{n + 1}" name="{layer.name}" width="{self.width}" height="{self.height}"'
                       f'{visible}>{props}{data}</layer>')
        out.append("</map>\n")
        return "\n".join(out)

    def tmj(self):
        tilesets = []
        for ts in self.tilesets:
            if ts.external:
                tilesets.append({"firstgid": ts.first_gid, "source": f"{ts.name}.{ts.external}"})
            else:
                tilesets.append(dict(json.loads(ts.tsj()), firstgid=ts.first_gid))
        layers = []
        for n, layer in enumerate(self.layers):
            entry = {"type": "tilelayer", "id": n + 1, "name": layer.name, "width": self.width,
                     "height": self.height, "x": 0, "y": 0, "opacity": 1, "visible": layer.visible}
            if layer.encoding in ("csv", "xml"):
                entry["data"] = layer.gids
            else:
                entry.update(encoding="base64", data=layer_text(layer.gids, self.width, "base64",
                                                                  layer.compression))
                if layer.compression:
                    entry["compression"] = layer.compression
            if layer.priority:
                entry["properties"] = [{"name": "priority", "type": "bool", "value": True}]
            layers.append(entry)
        return json.dumps({"type": "map", "version": "1.8", "orientation": "orthogonal",
                           "renderorder": "right-down", "width": self.width, "height": self.height,
                           "tilewidth": self.size, "tileheight": self.size, "infinite": False,
                           "nextlayerid": 9, "nextobjectid": 1, "tilesets": tilesets, "layers": layers})

    def tileset_of(self, gid):
        found = None
        for ts in sorted(self.tilesets, key=lambda t: t.first_gid):
            if ts.first_gid <= gid:
                found = ts
        return found, gid - found.first_gid

    def layer_pixels(self, layer):
        """The layer as Tiled draws it: per pixel None or (word, excused)."""
        w, s = self.width * self.size, self.size
        kept = all(ts.indexed for ts in self.tilesets)
        out = [None] * (w * self.height * s)
        for cy in range(self.height):
            for cx in range(self.width):
                gid = layer.gids[cy * self.width + cx]
                if gid & 0x0FFFFFFF == 0:
                    continue
                ts, t = self.tileset_of(gid & 0x0FFFFFFF)
                for y in range(s):
                    for x in range(s):
                        sx = s - 1 - x if gid & H_FLIP else x
                        sy = s - 1 - y if gid & V_FLIP else y
                        out[(cy * s + y) * w + cx * s + x] = ts.shown(t, sx, sy, kept)
        return out

    def composed(self):
        """All shown layers, the first at the bottom."""
        out = [None] * (self.width * self.size * self.height * self.size)
        for layer in self.layers:
            if not layer.visible:
                continue
            for i, p in enumerate(self.layer_pixels(layer)):
                if p is not None:
                    out[i] = p
        return out

    def priority_cells(self, layer):
        """Per map cell whether its entries have priority."""
        out = []
        for gid in layer.gids:
            if gid & 0x0FFFFFFF == 0:
                out.append(False)
                continue
            ts, t = self.tileset_of(gid & 0x0FFFFFFF)
            out.append(layer.priority or t in ts.priority)
        return out


def identifier(name):
    out = "".join(c if c.isascii() and (c.isalnum() or c == "_") else "_" for c in name)
    return "_" + out if out[:1].isdigit() else out


def entry_position(x, y, columns):
    """Where a cell's entry lies in a layer's map: rows of 32, or 32x32 screens."""
    padded = max(columns, 32)
    if padded <= 32:
        return y * 32 + x
    across = (padded + 31) // 32
    return ((y // 32) * across + x // 32) * 1024 + (y % 32) * 32 + x % 32


def decode_layer(tiles, palette, entries, columns, rows):
    """Each pixel of a layer as the console shows it: None for colour 0."""
    out = [None] * (columns * 8 * rows * 8)
    for cy in range(rows):
        for cx in range(columns):
            e = entries[entry_position(cx, cy, columns)]
            tile = tiles[e & 0x3FF]
            row = (e >> 10) & 7
            for y in range(8):
                for x in range(8):
                    sx = 7 - x if e & 0x4000 else x
                    sy = 7 - y if e & 0x8000 else y
                    v = tile[sy * 8 + sx]
                    out[(cy * 8 + y) * columns * 8 + cx * 8 + x] = None if v == 0 else palette[16 * row + v]
    return out


def shown_word(rgb):
    return word(*rgb)


class TiledCase(unittest.TestCase):
    def assert_same_pixels(self, shown, expected, width, what):
        """Names the first pixel that differs (a diff of whole pictures takes minutes)."""
        self.assertEqual(len(shown), len(expected), what)
        for i, (s, e) in enumerate(zip(shown, expected)):
            if s != e:
                self.fail(f"{what}: pixel ({i % width}, {i // width}) shows {s}, should show {e}")

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-tiled-"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write_map(self, tiled_map, stem, kind):
        for ts in tiled_map.tilesets:
            ts.picture().save(self.dir / f"{ts.name}.png")
            if ts.external == "tsx":
                (self.dir / f"{ts.name}.tsx").write_text(ts.tsx())
            elif ts.external == "tsj":
                (self.dir / f"{ts.name}.tsj").write_text(ts.tsj())
        path = self.dir / f"{stem}.{kind}"
        path.write_text(tiled_map.tmx() if kind == "tmx" else tiled_map.tmj())
        return path

    def outputs(self):
        return sorted(p.name for p in self.dir.iterdir())

    def convert(self, tiled_map, stem, kind, extra=()):
        path = self.write_map(tiled_map, stem, kind)
        status, out = run([path.name, "-b", "--preview", *extra], self.dir)
        self.assertEqual(status, 0, out)
        tiles = decode_tiles((self.dir / f"{stem}.chr").read_bytes())
        palette = words_of((self.dir / f"{stem}.pal").read_bytes())
        maps = {layer.name: words_of((self.dir / f"{stem}_{identifier(layer.name)}.map").read_bytes())
                for layer in tiled_map.layers}
        return tiles, palette, maps

    def assert_decodes(self, tiled_map, stem, kind):
        """Every layer decodes to what the test draws; the preview shows the
        shown layers over each other; priority where the tiles or layers ask."""
        tiles, palette, maps = self.convert(tiled_map, stem, kind)
        columns = tiled_map.width * tiled_map.size // 8
        rows = tiled_map.height * tiled_map.size // 8
        for layer in tiled_map.layers:
            entries = maps[layer.name]
            self.assertEqual(len(entries) % 32, 0, layer.name)
            self.assertGreaterEqual(len(entries), max(columns, 32) * rows)
            shown = decode_layer(tiles, palette, entries, columns, rows)
            expected = [None if p is None or p[1] else p[0] for p in tiled_map.layer_pixels(layer)]
            self.assert_same_pixels(shown, expected, columns * 8, f"{kind} layer {layer.name}")
            side = tiled_map.size // 8
            wanted = tiled_map.priority_cells(layer)
            for cy in range(rows):
                for cx in range(columns):
                    e = entries[entry_position(cx, cy, columns)]
                    cell = (cy // side) * tiled_map.width + cx // side
                    self.assertEqual(bool(e & 0x2000), wanted[cell], f"{layer.name} ({cx}, {cy})")
            padded = [entries[i] for i in range(len(entries))
                      if i not in {entry_position(x, y, columns) for y in range(rows) for x in range(columns)}]
            self.assertTrue(all(e == 0 for e in padded))
        preview = Image.open(self.dir / f"{stem}.preview.png").convert("RGB")
        self.assertEqual(preview.size, (columns * 8, rows * 8))
        backdrop = palette[0]
        expected = [backdrop if p is None or p[1] else p[0] for p in tiled_map.composed()]
        self.assert_same_pixels([shown_word(p) for p in preview.getdata()], expected, columns * 8,
                                f"{kind} preview")
        return tiles, palette, maps


def sample_maps():
    """(name, map) pairs covering every encoding, both tile sizes, embedded
    and external tilesets, kept and built palettes, margins and spacing."""
    rng = random.Random(7)

    def gids(ts_list, width, height, empty=0.2, flips=True):
        out = []
        for _ in range(width * height):
            if rng.random() < empty:
                out.append(0)
                continue
            ts = rng.choice(ts_list)
            g = ts.first_gid + rng.randrange(ts.tiles)
            if flips:
                g |= rng.choice([0, H_FLIP, V_FLIP, H_FLIP | V_FLIP])
            out.append(g)
        return out

    a = Tileset("grass", 8, 12, 4, 1, priority=(2, 5))
    b = Tileset("stone", 8, 6, 3, 2, first_gid=13, external="tsx", margin=1, spacing=2)
    small = TiledMap(12, 9, 8, [a, b], [
        Layer("ground", gids([a, b], 12, 9, 0.1)),
        Layer("deco", gids([a, b], 12, 9, 0.7), encoding="base64"),
        Layer("top layer", gids([a], 12, 9, 0.8), encoding="base64", compression="zlib", priority=True),
    ])
    c = Tileset("kept", 16, 8, 4, 3, indexed=True, external="tsj")
    d = Tileset("kept2", 16, 4, 2, 4, indexed=True, first_gid=20)
    # 20 tiles of 16 pixels: 40 cells across, written in 32x32 screens.
    wide = TiledMap(20, 3, 16, [c, d], [
        Layer("back", gids([c, d], 20, 3, 0.1), encoding="base64", compression="gzip"),
        Layer("front", gids([c], 20, 3, 0.6), encoding="base64", compression="zstd"),
        Layer("hidden", gids([d], 20, 3, 0.5), visible=False),
    ])
    e = Tileset("colour16", 16, 6, 3, 5, external="tsx", priority=(1,))
    big = TiledMap(6, 5, 16, [e], [
        Layer("only", gids([e], 6, 5, 0.2), encoding="base64", compression="zstd"),
        Layer("over", gids([e], 6, 5, 0.6), encoding="xml", priority=True),
    ])
    # An indexed tileset beside a colour one: both are read as colours.
    f = Tileset("mixed_kept", 8, 6, 3, 6, indexed=True, external="tsx")
    g = Tileset("mixed_colour", 8, 6, 3, 7, first_gid=7)
    mixed = TiledMap(5, 4, 8, [f, g], [Layer("all", gids([f, g], 5, 4, 0.1), encoding="base64")])
    return [("small", small), ("wide", wide), ("big", big), ("mixed", mixed)]


class TiledMapTest(TiledCase):
    def test_every_layer_decodes_to_its_map_in_tmx_and_tmj(self):
        for name, tiled_map in sample_maps():
            for kind in ("tmx", "tmj"):
                with self.subTest(map=name, kind=kind):
                    self.assert_decodes(tiled_map, f"{name}_{kind}", kind)

    def test_tmx_and_tmj_of_one_map_give_the_same_bytes(self):
        for name, tiled_map in sample_maps():
            first = self.convert(tiled_map, "same", "tmx")
            second = self.convert(tiled_map, "same", "tmj")
            self.assertTrue(first == second, f"{name}: the TMX and TMJ outputs differ")

    def test_tiles_are_the_distinct_ones_and_a_flipped_gid_mirrors_the_first(self):
        ts = Tileset("set", 8, 3, 3, 11)
        # Tile 1 placed mirrored first, then as drawn: the tileset's own tile is
        # written and the entries carry the GID's mirroring.
        layer = Layer("l", [2 | H_FLIP, 2, 0, 3 | V_FLIP, 3 | H_FLIP | V_FLIP, 2 | V_FLIP])
        tiled_map = TiledMap(3, 2, 8, [ts], [layer])
        tiles, palette, maps = self.assert_decodes(tiled_map, "flips", "tmx")
        entries = maps["l"]
        self.assertEqual(len(tiles), 3)  # tile 1, the blank cell, tile 2
        self.assertEqual([entries[i] & 0xC3FF for i in (0, 1, 2, 32, 33, 34)],
                         [0x4000, 0x0000, 0x0001, 0x8002, 0xC002, 0x8000])
        self.assertEqual(len(entries), 64)

    def test_header_holds_an_array_a_layer(self):
        _, tiled_map = sample_maps()[0]
        self.write_map(tiled_map, "level", "tmx")
        status, out = run(["level.tmx", "-b"], self.dir)
        self.assertEqual(status, 0, out)
        binary = {p: (self.dir / p).read_bytes() for p in self.outputs() if p.startswith("level")}
        status, out = run(["level.tmx"], self.dir)
        self.assertEqual(status, 0, out)
        header = (self.dir / "level.h").read_text()
        for layer in tiled_map.layers:
            ident = identifier(layer.name)
            data = binary[f"level_{ident}.map"]
            self.assertIn(f"const unsigned int level_{ident}_map_size={len(data)};\n\n"
                          f"const unsigned short level_{ident}_map[{len(data) // 2}]={{\n", header)
        self.assertIn(f"const unsigned char level_gfx[{len(binary['level.chr'])}]", header)
        cc = shutil.which("cc") or shutil.which("gcc")
        if cc:
            (self.dir / "use.c").write_text('#include "level.h"\nint main(void){return (int)(level_ground_map[0] + level_top_layer_map_size);}\n')
            done = subprocess.run([cc, "-std=c99", "-Wall", "-Wextra", "-Werror", "-c", "use.c"],
                                  cwd=self.dir, capture_output=True)
            self.assertEqual(done.returncode, 0, done.stderr)

    @unittest.skipUnless(TMXRASTERIZER, "Tiled's tmxrasterizer is not installed")
    def test_preview_equals_tileds_own_rendering(self):
        for name, tiled_map in sample_maps():
            for kind in ("tmx", "tmj"):
                with self.subTest(map=name, kind=kind):
                    stem = f"{name}_{kind}"
                    self.convert(tiled_map, stem, kind)
                    rendered = self.dir / f"{stem}.tiled.png"
                    done = subprocess.run([TMXRASTERIZER, f"{stem}.{kind}", rendered.name], cwd=self.dir,
                                          capture_output=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
                    self.assertEqual(done.returncode, 0, done.stderr)
                    tiled = Image.open(rendered).convert("RGBA")
                    ours = Image.open(self.dir / f"{stem}.preview.png").convert("RGB")
                    self.assertEqual(tiled.size, ours.size)
                    # Where Tiled draws a pixel, the same colour word, but for
                    # kept indices 16, 32, ...: colour 0 on the console.
                    excused = [p is not None and p[1] for p in tiled_map.composed()]
                    drawn = 0
                    for i, (t, o) in enumerate(zip(tiled.getdata(), ours.getdata())):
                        if t[3] == 0 or excused[i]:
                            continue
                        drawn += 1
                        self.assertEqual(word(*t[:3]), word(*o), f"pixel {i % tiled.size[0]}, {i // tiled.size[0]}")
                    self.assertGreater(drawn, tiled.size[0] * tiled.size[1] // 2)


class TiledRefusalTest(TiledCase):
    def base_map(self, **changes):
        ts = Tileset("t", 8, 4, 2, 21)
        layers = [Layer("ground", [1, 2, 3, 4]), Layer("second", [0, 4, 0, 1])]
        tiled_map = TiledMap(2, 2, 8, [ts], layers)
        for key, value in changes.items():
            setattr(tiled_map, key, value)
        return tiled_map

    def assert_refused(self, text, name, message):
        path = self.dir / name
        path.write_bytes(text if isinstance(text, bytes) else text.encode())
        before = self.outputs()
        status, out = run([name, "-b", "--preview"], self.dir)
        self.assertEqual((status, out.decode()), (1, message))
        self.assertEqual(self.outputs(), before)

    def test_refusals_name_the_file_and_write_nothing(self):
        tiled_map = self.base_map()
        self.write_map(tiled_map, "ok", "tmx")
        tmx = (self.dir / "ok.tmx").read_text()
        tmj = json.loads(tiled_map.tmj())
        bomb_zlib = base64.b64encode(zlib.compress(b"\x01\x00\x00\x00" * 2_000_000)).decode()
        bomb_zstd = base64.b64encode(zstd_bomb(64)).decode()
        csv = layer_text([1, 2, 3, 4], 2, "csv", "")

        def with_layer(data_attributes, text):
            return tmx.replace(f'<data encoding="csv">{csv}</data>', f"<data {data_attributes}>{text}</data>", 1)

        def tmj_with(**layer):
            changed = json.loads(json.dumps(tmj))
            changed["layers"][0].update(layer)
            return json.dumps(changed)

        cases = [
            ("turned.tmx", tmx.replace(csv, layer_text([1, 2, 3 | DIAGONAL, 4 | DIAGONAL], 2, "csv", ""), 1),
             "ERR: turned.tmx: layer 'ground', cell (0, 1) is turned; the console can only mirror tiles\n"),
            ("turned2.tmj", tmj_with(data=[1, 2, 3, 4]).replace("[0, 4, 0, 1]", f"[0, {4 | DIAGONAL}, 0, 1]"),
             "ERR: turned2.tmj: layer 'second', cell (1, 0) is turned; the console can only mirror tiles\n"),
            ("past.tmx", tmx.replace(csv, layer_text([1, 2, 3, 5], 2, "csv", ""), 1),
             "ERR: past.tmx: layer 'ground', cell (1, 1) names tile 5, which no tileset holds\n"),
            ("noimage.tmx", tmx.replace('source="t.png"', 'source="missing.png"'),
             "ERR: noimage.tmx: can't read 'missing.png'\n"),
            ("notsx.tmj", json.dumps(dict(tmj, tilesets=[{"firstgid": 1, "source": "gone.tsj"}])),
             "ERR: notsx.tmj: can't read 'gone.tsj'\n"),
            ("broken.tmx", tmx[:200],
             "ERR: broken.tmx: not well-formed XML (Error parsing element attribute at byte 199)\n"),
            ("bomb.tmx", with_layer('encoding="base64" compression="zlib"', bomb_zlib),
             "ERR: bomb.tmx: layer 'ground': its data are not the 4 cells of the map\n"),
            ("bomb.tmj", tmj_with(encoding="base64", compression="zstd", data=bomb_zstd),
             "ERR: bomb.tmj: layer 'ground': its data are not the 4 cells of the map\n"),
            ("short.tmx", tmx.replace(csv, "1,2,3", 1),
             "ERR: short.tmx: layer 'ground': its data are not the 4 cells of the map\n"),
            ("b64.tmx", with_layer('encoding="base64"', "AQAAAA=!"),
             "ERR: b64.tmx: layer 'ground': its data are not the 4 cells of the map\n"),
            ("lz.tmx", with_layer('encoding="base64" compression="lz4"', "AAAA"),
             "ERR: lz.tmx: layer 'ground' is compressed with 'lz4'; zlib, gzip and zstd are read\n"),
            ("tile24.tmx", tmx.replace('tilewidth="8" tileheight="8" infinite', 'tilewidth="24" tileheight="24" infinite'),
             "ERR: tile24.tmx: the map's tiles are 24x24 pixels; they must be 8x8 or 16x16\n"),
            ("iso.tmx", tmx.replace('orientation="orthogonal"', 'orientation="isometric"'),
             "ERR: iso.tmx: only orthogonal maps are read\n"),
            ("endless.tmj", json.dumps(dict(tmj, infinite=True)),
             "ERR: endless.tmj: infinite maps are not read; give the map a fixed size\n"),
            ("huge.tmx", tmx.replace('width="2" height="2"', 'width="2048" height="1024"'),
             "ERR: huge.tmx: the map is too large to convert\n"),
            ("layersize.tmx", tmx.replace('<layer id="2" name="second" width="2"', '<layer id="2" name="second" width="3"'),
             "ERR: layersize.tmx: layer 'second' is 3x2 cells; the map is 2x2\n"),
            ("nomap.tmj", json.dumps({"type": "tileset"}), "ERR: nomap.tmj: not a Tiled map\n"),
            ("same.tmx", tmx.replace('name="second"', 'name="ground"'),
             "ERR: same.tmx: layer 'ground' and layer 'ground' give the outputs the same name\n"),
        ]
        for name, text, message in cases:
            with self.subTest(name=name):
                self.assert_refused(text, name, message)
        # A tileset picture the picture reader refuses names it.
        Image.new("RGBA", (12, 8)).save(self.dir / "odd.png")
        self.assert_refused(tmx.replace('source="t.png"', 'source="odd.png"'), "odd.tmx",
                            "ERR: odd.tmx: odd.png: Width and height should be 8px aligned\n")
        # Conversion options are the map's own.
        status, out = run(["ok.tmx", "--map"], self.dir)
        self.assertEqual((status, out), (1, b"ERR: Options '--map' and 'ok.tmx' can't be combined\n"))

    def test_every_cut_of_a_map_is_refused_in_one_line_or_read(self):
        ts = Tileset("cut", 8, 4, 2, 41, external="tsx")
        tiled_map = TiledMap(3, 2, 8, [ts], [
            Layer("z", [1, 2 | H_FLIP, 0, 3, 4, 1], encoding="base64", compression="zlib"),
            Layer("s", [0, 1, 0, 2, 0, 3], encoding="base64", compression="zstd")])
        for kind in ("tmx", "tmj"):
            whole = self.write_map(tiled_map, "whole", kind).read_bytes()
            for cut in range(0, len(whole), 3):
                with self.subTest(kind=kind, cut=cut):
                    (self.dir / f"cut.{kind}").write_bytes(whole[:cut])
                    status, out = run([f"cut.{kind}", "-b"], self.dir)
                    self.assertIn(status, (0, 1))
                    if status == 1:
                        self.assertTrue(out.startswith(b"ERR: cut.") and out.count(b"\n") == 1, out)

    def test_a_tile_of_too_many_colours_names_its_layer_and_cell(self):
        ts = Tileset("many", 8, 1, 1, 31)
        ts.pixels[0] = [COLOURS[i % 12] + (255,) for i in range(32)] + [
            (i * 8, 255 - i * 8, 100, 255) for i in range(32)]
        tiled_map = TiledMap(2, 1, 8, [ts], [Layer("a", [0, 0]), Layer("b", [0, 1])])
        self.write_map(tiled_map, "many", "tmx")
        status, out = run(["many.tmx", "-b"], self.dir)
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith(b"ERR: many.tmx: layer 'b': Tile at column 1, row 0 has "), out)


if __name__ == "__main__":
    main()

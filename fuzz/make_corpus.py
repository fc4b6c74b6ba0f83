#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: valid 4- and 8-bit bitmaps of a few sizes,
both row orders and the three header sizes, 1-bit and run-length compressed
bitmaps, bitmaps of colours (16, 24 and 32 bits, plain or with bit masks in
or behind the header), palette PNGs at every depth, and grey and truecolour PNGs of every
colour type and depth (interlaced or not, with tRNS or not), and the real files of samples/ and
tests/fixtures/real/, each behind the five option bytes the fuzz target reads first (formats,
maps, sprite sheets, built palettes: reduced, dithered, fewer rows, given, transparent and
backdrop colours), and scenes.

    python3 fuzz/make_corpus.py DIRECTORY
"""
import pathlib
import struct
import sys
import zlib


def bmp(width, height, bits, top_down, info_size, clr_used=0):
    full = 1 << bits
    entries = clr_used if 0 < clr_used < full else full
    stride = width if bits == 8 else width // 2
    table = b"".join(bytes((i * 7 % 256, i * 13 % 256, i * 29 % 256, 0)) for i in range(entries))
    pixels = bytes((x * 37 + y) % 256 for y in range(height) for x in range(stride))
    offset = 14 + info_size + len(table)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height, 1, bits,
                       0, len(pixels), 2835, 2835, clr_used, 0)
    info += bytes(info_size - len(info))
    return head + info + table + pixels


def rle_bmp(width, height, bits):
    """RLE8 or RLE4: a run, an absolute block and a delta on each row."""
    data = b""
    for y in range(height):
        if width > 0:
            data += bytes((min(width, 5), 0x21 if bits == 4 else y + 1))
        if width >= 8:
            data += bytes((0, 3)) + (bytes((0x12, 0x30)) if bits == 4 else bytes((4, 5, 6, 0)))
        data += bytes((0, 2, 0, 0)) + bytes((0, 0 if y + 1 < height else 1))
    entries = 1 << bits
    table = b"".join(bytes((i * 7 % 256, i * 13 % 256, 0, 0)) for i in range(entries))
    offset = 54 + len(table)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 1 if bits == 8 else 2,
                       len(data), 0, 0, 0, 0)
    return head + info + table + data


def one_bit_bmp(width, height):
    stride = (width // 8 + 3) // 4 * 4
    pixels = bytes((x * 0x5A + y) % 256 for y in range(height) for x in range(stride))
    head = b"BM" + struct.pack("<IHHI", 62 + len(pixels), 0, 0, 62)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 0, 0, 2, 0)
    return head + info + bytes((0, 0, 0, 0, 255, 255, 255, 0)) + pixels


def colour_bmp(width, height, bits, masks=None, info_size=40, top_down=False):
    """16, 24 or 32 bits a pixel; `masks` (red, green, blue, alpha) makes it a
    bit-field file, the masks inside a header of 56 bytes or more, else the
    three colour masks right behind it."""
    stride = (width * bits // 8 + 3) // 4 * 4
    pixels = bytes((x * 53 + y * 7) % 256 for y in range(height) for x in range(stride))
    behind = b""
    if masks is not None and info_size < 56:
        behind = struct.pack("<III", *masks[:3])
    offset = 14 + info_size + len(behind)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height, 1, bits,
                       0 if masks is None else 3, len(pixels), 0, 0, 0, 0)
    if masks is not None and info_size >= 56:
        info += struct.pack("<IIII", *masks)
    info += bytes(info_size - len(info))
    return head + info + behind + pixels


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
# Adam7: first column and row, then the steps between them.
PASSES = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def png(width, height, depth, entries, extra=b"", color_type=3, interlaced=False, trns=b""):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    bits = depth * CHANNELS[color_type]
    rows = b""
    for x0, y0, dx, dy in PASSES if interlaced else ((0, 0, 1, 1),):
        columns = max(0, (width - x0 + dx - 1) // dx)
        row_bytes = (columns * bits + 7) // 8
        if row_bytes == 0:
            continue
        rows += b"".join(bytes((y % 5,)) + bytes((x * 29 + y) % 256 for x in range(row_bytes))
                         for y in range(y0, height, dy))
    head = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0,
                                      1 if interlaced else 0))
    if color_type == 3:
        head += chunk(b"PLTE", bytes(i * 3 % 256 for i in range(3 * entries)))
    if trns:
        head += chunk(b"tRNS", trns)
    return (b"\x89PNG\r\n\x1a\n" + head + extra + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def write_seeds(out):
    """Writes every seed into the folder `out`; returns how many."""
    out.mkdir(parents=True, exist_ok=True)
    count = 0
    for bits in (4, 8):
        for width, height in ((8, 8), (16, 8), (8, 24), (0, 8), (32, 16)):
            for top_down in (False, True):
                for info_size in (40, 108, 124):
                    # Plain runs in every format, maps (flag 16) with flips, bases
                    # and priority, a sprite sheet.
                    for flags, shift, bases in ((0, 0, 0), (4, 17, 0), (3, 200, 0), (8, 5, 0),
                                                (12, 9, 0), (16, 0, 0), (20, 3, 9),
                                                (0xF1, 40, 250), (28, 7, 8), (0, 0, 1)):
                        clr_used = 5 if info_size == 108 else 0
                        data = bytes((flags, shift, bases, 0, 0)) + bmp(width, height, bits, top_down,
                                                           info_size, clr_used)
                        (out / f"seed-{count:03d}").write_bytes(data)
                        count += 1
    others = []
    for width, height in ((8, 8), (16, 16), (0, 8)):
        others += [rle_bmp(width, height, 8), rle_bmp(width, height, 4), one_bit_bmp(width, height)]
    for width, height in ((8, 8), (16, 8), (0, 8)):
        others += [colour_bmp(width, height, 24), colour_bmp(width, height, 32, top_down=True),
                   colour_bmp(width, height, 16),
                   colour_bmp(width, height, 16, (0xF800, 0x07E0, 0x001F, 0)),
                   colour_bmp(width, height, 16, (0x0F00, 0x00F0, 0x000F, 0xF000), 124),
                   colour_bmp(width, height, 32, (0xFF0000, 0xFF00, 0xFF, 0xFF000000), 124),
                   colour_bmp(width, height, 32, (0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000), 108),
                   colour_bmp(width, height, 24, (0xFF, 0xFF00, 0xFF0000, 0))]
    for depth in (1, 2, 4, 8):
        others += [png(8, 8, depth, min(1 << depth, 5)), png(16, 24, depth, 1 << depth)]
    for color_type, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (4, (8, 16)), (6, (8, 16))):
        for depth in depths:
            others += [png(8, 8, depth, 0, color_type=color_type),
                       png(16, 8, depth, 0, color_type=color_type, interlaced=True)]
            if color_type in (0, 2):
                key = bytes(2 * CHANNELS[color_type])
                others.append(png(8, 16, depth, 0, color_type=color_type, trns=key))
    others.append(png(8, 8, 4, 16, trns=bytes((0, 127, 128, 255))))
    others.append(png(16, 8, 8, 7, interlaced=True))
    text = struct.pack(">I", 3) + b"tEXt" + b"a\x00b" + struct.pack(">I", zlib.crc32(b"tEXta\x00b"))
    others.append(png(8, 8, 8, 3, extra=text))
    for data in others:
        for flags, shift in ((0, 0), (4, 17), (16, 2)):
            (out / f"seed-{count:03d}").write_bytes(bytes((flags, shift, 0, 0, 0)) + data)
            count += 1
    # Metasprite sheets (byte 2: bit 2, frame side bits 3-4, sizes bits 5-7;
    # byte 1 the origin): colour PNGs and palette PNGs of a few frames.
    sheets = [png(32, 16, 8, 0, color_type=6), png(64, 32, 8, 0, color_type=2),
              png(16, 16, 4, 16), png(32, 32, 8, 7, interlaced=True)]
    for data in sheets:
        for side, sizes, origin, build, pixels in ((0, 0, 0, 0, 0), (1, 3, 8, 2 << 2, 0),
                                                   (2, 5, 0xF0, 32 | 64, 0x90)):
            (out / f"seed-{count:03d}").write_bytes(bytes((0, origin, 4 | side << 3 | sizes << 5))
                                                    + bytes((build, pixels)) + data)
            count += 1
    # Built palettes (byte 3: reduce, dither, rows, given rows, transparent
    # and backdrop; byte 4 which pixels give those colours) on colour
    # pictures and on palette pictures read as colours, with a palette given
    # behind the file.
    many = [png(32, 16, 8, 0, color_type=2), png(16, 16, 8, 0, color_type=6),
            colour_bmp(16, 8, 24), png(16, 16, 8, 200), bmp(16, 16, 8, False, 40)]
    for data in many:
        for flags, build, pixels in ((0, 1, 0), (0, 3 | 2 << 2, 0x51), (16, 1 | 1 << 2, 0),
                                     (0, 4 << 2 | 32, 0x07), (8, 1 | 2 | 64, 0xA0),
                                     (0, 128 | 1 << 2, 0), (16, 128 | 7 << 2 | 32, 0x3C),
                                     (4, 128, 0), (8, 128 | 2 << 2, 0), (4, 3, 0),
                                     (8, 32 | 64, 0x12)):
            (out / f"seed-{count:03d}").write_bytes(bytes((flags, 0, 0, build, pixels)) + data
                                                    + given_palette(flags, build))
            count += 1
    # The real files as they are, with a map, reduced and as a sheet.
    source = pathlib.Path(__file__).resolve().parents[1]
    real = sorted(source.glob("samples/*.bmp")) + sorted(source.glob("samples/*.png")) + sorted(
        p for p in (source / "tests" / "fixtures" / "real").iterdir() if p.suffix in (".bmp", ".png"))
    for path in real:
        for prefix in ((0, 0, 0, 0, 0), (16, 0, 0, 0, 0), (16, 0, 0, 3 | 3 << 2, 0),
                       (0, 0, 4 | 1 << 3, 32, 0)):
            (out / f"real-{count:03d}-{path.name}").write_bytes(bytes(prefix) + path.read_bytes())
            count += 1
    # Scenes: "scene:", the scene file, a NUL, then each picture's width and
    # height in tiles (low two bits each) and a byte a pixel (low four bits).
    scenes = [
        '[bg1]\npictures = ["a.png"]\n',
        'backdrop = "000000"\n[bg1]\npictures = ["a.png", "b.png"]\ntransparent = "ee00ee"\n'
        '[bg3]\npictures = ["c.png"]\npriority = true\n',
        'mode = 0\n[bg1]\npictures = ["a.png"]\n[bg4]\npictures = ["b.png"]\nmap_at = 0x0800\n',
        '[bg2]\npictures = ["a.png"]\n[sprites]\nsizes = "8/32"\n'
        'sheets = [{ picture = "h.png", frame = "16x16", origin = "8,15", transparent = "000000" }]\n',
    ]
    for text in scenes:
        for width, height, pattern in ((0, 0, bytes(range(16))), (3, 1, bytes((1, 2, 15, 14))), (1, 1, b"")):
            picture = bytes((width, height)) + pattern * (64 * (width + 1) * (height + 1) // max(1, len(pattern)))
            (out / f"seed-{count:03d}").write_bytes(b"scene:" + text.encode() + b"\x00" + picture * 3)
            count += 1
    count = tiled_seeds(out, count)
    return count


def tiled_seeds(out, count):
    """Tiled maps: "tmx:" or "tmj:", the map, a NUL, then the tileset picture
    (a palette PNG of four 8x8 tiles in a row, or 16x16 ones), with csv,
    base64, zlib and gzip layers, flips and priority; layer "a" is the one a
    scene shows."""
    import base64
    import gzip
    import json
    gids = [1, 2 | 0x80000000, 0, 3 | 0x40000000, 4, 1 | 0xC0000000]
    for size in (8, 16):
        tiles = png(4 * size, size, 4, 16)
        raw = struct.pack(f"<{len(gids)}I", *gids)
        datas = {"csv": ("csv", None, ",".join(map(str, gids))),
                 "b64": ("base64", None, base64.b64encode(raw).decode()),
                 "zlib": ("base64", "zlib", base64.b64encode(zlib.compress(raw)).decode()),
                 "gzip": ("base64", "gzip", base64.b64encode(gzip.compress(raw)).decode())}
        for name, (encoding, compression, text) in datas.items():
            comp = f' compression="{compression}"' if compression else ""
            tmx = (f'<map orientation="orthogonal" width="3" height="2" tilewidth="{size}" tileheight="{size}">'
                   f'<tileset firstgid="1" tilewidth="{size}" tileheight="{size}" tilecount="4" columns="4">'
                   f'<image source="t.png"/><tile id="1"><properties><property name="priority" type="bool" '
                   f'value="true"/></properties></tile></tileset>'
                   f'<layer name="b" width="3" height="2"><data encoding="csv">1,1,1,1,1,1</data></layer>'
                   f'<layer name="a" width="3" height="2"><properties><property name="priority" '
                   f'type="bool" value="true"/></properties><data encoding="{encoding}"{comp}>{text}</data>'
                   f'</layer></map>')
            (out / f"tiled-{count:03d}").write_bytes(b"tmx:" + tmx.encode() + b"\x00" + tiles)
            count += 1
            layer = {"type": "tilelayer", "name": "a", "width": 3, "height": 2, "encoding": encoding,
                     "data": gids if encoding == "csv" else text}
            if compression:
                layer["compression"] = compression
            tmj = {"type": "map", "orientation": "orthogonal", "width": 3, "height": 2, "tilewidth": size,
                   "tileheight": size, "layers": [layer],
                   "tilesets": [{"firstgid": 1, "tilewidth": size, "tileheight": size, "tilecount": 4,
                                 "columns": 4, "image": "t.png"}]}
            (out / f"tiled-{count:03d}").write_bytes(b"tmj:" + json.dumps(tmj).encode() + b"\x00" + tiles)
            count += 1
    return count


def given_palette(flags, build):
    """The palette words behind the file when byte 3 asks for a given
    palette: rows of 16, 4 or 256 words, as the format in byte 0 has them."""
    if not build & 128:
        return b""
    words = {0: 16, 1: 256, 2: 4, 3: 256}[flags >> 2 & 3]
    rows = 1 if words == 256 else (build >> 2 & 7) + 1
    return bytes((i * 37 + 5) % 256 for i in range(2 * words * rows))


def main():
    out = pathlib.Path(sys.argv[1])
    print(f"{write_seeds(out)} seeds in {out}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""--compress end to end: every packed file, and every packed array of the
C header, the C source and the ca65 include, unpacks with the plain decoders
below (each written from the format's description, not from tessor's) to
exactly the bytes the same run writes without --compress.

    python3 tests/e2e/test_compress.py --tessor build/release/tessor
"""
import re
import struct

from PIL import Image

from e2e_support import main, run
from test_scene_animation import water_frames
from test_scenes import SceneCase


def gamma_length(data, at, first):
    """An lz4 length: `first`, and while it or an added byte is 255, the next byte added."""
    value = first
    if first == 15:
        while True:
            value += data[at]
            at += 1
            if data[at - 1] != 255:
                break
    return value, at


def unpack_lz4(data):
    out, at = bytearray(), 0
    while True:
        token = data[at]
        literals, at = gamma_length(data, at + 1, token >> 4)
        out += data[at:at + literals]
        at += literals
        if at == len(data):
            return bytes(out)
        distance = data[at] | data[at + 1] << 8
        length, at = gamma_length(data, at + 2, token & 15)
        assert 1 <= distance <= len(out)
        for _ in range(length + 4):
            out.append(out[-distance])


def unpack_lz77(data):
    assert data[0] == 0x10
    size = data[1] | data[2] << 8 | data[3] << 16
    out, at = bytearray(), 4
    while len(out) < size:
        flags = data[at]
        at += 1
        for bit in range(7, -1, -1):
            if len(out) == size:
                assert flags & ((1 << (bit + 1)) - 1) == 0
                break
            if flags >> bit & 1:
                length = (data[at] >> 4) + 3
                distance = ((data[at] & 15) << 8 | data[at + 1]) + 1
                at += 2
                # Never 1: video memory is written a word at a time.
                assert 2 <= distance <= len(out) and len(out) + length <= size
                for _ in range(length):
                    out.append(out[-distance])
            else:
                out.append(data[at])
                at += 1
    assert at == len(data)
    return bytes(out)


class Zx0Reader:
    def __init__(self, data):
        self.data, self.at, self.bits, self.mask, self.pending = data, 0, 0, 0, None

    def byte(self):
        self.at += 1
        return self.data[self.at - 1]

    def bit(self):
        if self.pending is not None:
            bit, self.pending = self.pending, None
            return bit
        if self.mask == 0:
            self.bits, self.mask = self.byte(), 0x80
        bit = 1 if self.bits & self.mask else 0
        self.mask >>= 1
        return bit

    def gamma(self, inverted=False):
        value = 1
        while self.bit() == 0:
            value = 2 * value + (self.bit() ^ (1 if inverted else 0))
        return value


def unpack_zx0(data):
    reader, out, offset, state = Zx0Reader(data), bytearray(), 1, "literals"
    while True:
        if state == "literals":
            for _ in range(reader.gamma()):
                out.append(reader.byte())
            state = "new" if reader.bit() else "repeat"
            continue
        if state == "repeat":
            count = reader.gamma()
        else:
            high = reader.gamma(inverted=True)
            if high == 256:
                assert reader.at == len(data)
                return bytes(out)
            low = reader.byte()
            offset = high * 128 - (low >> 1)
            reader.pending = low & 1
            count = reader.gamma() + 1
        assert 1 <= offset <= len(out)
        for _ in range(count):
            out.append(out[-offset])
        state = "new" if reader.bit() else "literals"


UNPACK = {"lz4": unpack_lz4, "lz77": unpack_lz77, "zx0": unpack_zx0}


def sheet(width=32, height=32):
    """An 8-bit top-down BMP of eight colours: tiles that repeat and tiles that do not."""
    rows = b"".join(bytes((x // 2 + y) % 8 if x < 16 and y < 16 else (x * 3 + y * y) % 8
                          for x in range(width)) for y in range(height))
    offset = 54 + 4 * 256
    data = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    data += struct.pack("<IiiHHIIiiII", 40, width, -height, 1, 8, 0, len(rows), 0, 0, 0, 0)
    data += b"".join(bytes(((i * 40) & 0xFF, (i * 24) & 0xFF, (200 - i * 20) & 0xFF, 0))
                     for i in range(256))
    return data + rows


def array_bytes(text, name):
    found = re.search(rf"const unsigned char {name}\[(\d+)\]=\{{\n([^}}]*)\}};", text)
    assert found, name
    items = bytes(int(v, 16) for v in re.findall(r"0x([0-9a-f]+)", found.group(2)))
    assert len(items) == int(found.group(1))
    return items


class CompressTest(SceneCase):
    def outputs(self, folder):
        return {p.name: p.read_bytes() for p in (self.dir / folder).iterdir()
                if not p.name.endswith((".bmp", ".png", ".toml", ".tmx")) or p.name.endswith(".preview.png")}

    def clear(self, folder):
        for name in self.outputs(folder):
            (self.dir / folder / name).unlink()

    def convert(self, folder, args, status=0):
        done, out = run(args, self.dir / folder)
        self.assertEqual(done, status, out)
        return out

    def check_packed_set(self, folder, args, fmt):
        """`args` run in `folder` once plain and once packed, in two folders."""
        plain = self.outputs(folder)
        self.clear(folder)
        self.convert(folder, args + ["--compress", fmt])
        packed = self.outputs(folder)
        unpacked_names = set()
        for name, data in packed.items():
            if name.endswith("." + fmt):
                self.assertEqual(UNPACK[fmt](data), plain[name[:-len(fmt) - 1]], name)
                unpacked_names.add(name[:-len(fmt) - 1])
            else:
                # The register pairs, the plan and the previews are written plain.
                self.assertEqual(data, plain[name], name)
                unpacked_names.add(name)
        self.assertEqual(unpacked_names, set(plain))
        return packed

    def test_binary_files_unpack_to_the_plain_runs(self):
        (self.dir / "pic").mkdir()
        (self.dir / "pic" / "hero.bmp").write_bytes(sheet())
        for n, image in enumerate(water_frames(2)):
            self.save(f"scene/w{n}.png", image)
        self.save("scene/sky.png", Image.new("RGB", (8, 224), (10, 20, 30)))
        (self.dir / "scene" / "hero.bmp").write_bytes(sheet())
        self.write("scene/s.toml", 'gradient = "sky.png"\n[bg1]\npictures = ["w0.png"]\n'
                                   'frames = ["w0.png", "w1.png"]\n[sprites]\nsheets = [\n'
                                   '  { picture = "hero.bmp", frame = "16x16", origin = "0,0" },\n]\n')
        cases = [("pic", ["hero.bmp", "-b", "--map", "--preview"], {"hero.chr", "hero.map"}),
                 ("pic", ["hero.bmp", "-b", "--metasprites", "16x16"], {"hero.msp"}),
                 ("scene", ["--scene", "s.toml", "-b", "--preview"],
                  {"s_bg1.chr", "s_bg1_anim.chr", "s_bg1_anim.dma", "s.hdma", "s.vram", "s.cgram",
                   "s_obj.chr", "s_hero.msp"})]
        for fmt in UNPACK:
            for folder, args, expected in cases:
                with self.subTest(fmt=fmt, args=args):
                    self.clear(folder)
                    self.convert(folder, args)
                    packed = self.check_packed_set(folder, args, fmt)
                    for name in expected:
                        self.assertIn(f"{name}.{fmt}", packed)
                    if folder == "scene":
                        self.assertIn("s.regs", packed)

    def test_text_arrays_hold_the_packed_bytes(self):
        (self.dir / "pic").mkdir()
        (self.dir / "pic" / "hero.bmp").write_bytes(sheet())
        for fmt in UNPACK:
            with self.subTest(fmt=fmt):
                self.convert("pic", ["hero.bmp", "-b", "--map", "--compress", fmt])
                self.convert("pic", ["hero.bmp", "-b", "--map"])
                files = {}
                for array, name in (("hero_pal", "hero.pal"), ("hero_gfx", "hero.chr"),
                                    ("hero_map", "hero.map")):
                    files[array] = ((self.dir / "pic" / f"{name}.{fmt}").read_bytes(),
                                    (self.dir / "pic" / name).read_bytes())
                self.convert("pic", ["hero.bmp", "--map", "--compress", fmt])
                header = (self.dir / "pic" / "hero.h").read_text()
                checks = []
                for array, (packed, plain) in files.items():
                    self.assertEqual(array_bytes(header, array), packed, array)
                    self.assertIn(f"const unsigned int {array}_unpacked={len(plain)};\n", header)
                    checks.append(f"sizeof {array} == {len(packed)} && {array}_unpacked == "
                                  f"{len(plain)} && {array}[{len(packed) - 1}] == {packed[-1]}")
                # The sizes keep the unpacked counts.
                self.assertIn(f"const unsigned int hero_size={len(files['hero_gfx'][1])};", header)
                self.assertIn(f"const unsigned int hero_map_size={len(files['hero_map'][1])};",
                              header)
                self.write("pic/use_h.c", '#include "hero.h"\nint main(void) { return '
                           + " && ".join(checks) + " ? 0 : 1; }\n")
                self.assert_compiles_and_passes("pic/use_h.c")

                self.convert("pic", ["hero.bmp", "--map", "--c-source", "--compress", fmt])
                declarations = (self.dir / "pic" / "hero.h").read_text()
                for array, (packed, _) in files.items():
                    self.assertIn(f"extern const unsigned char {array}[{len(packed)}];\n"
                                  f"extern const unsigned int {array}_unpacked;\n", declarations)
                self.write("pic/use_c.c", '#include "hero.c"\nint main(void) { return '
                           + " && ".join(checks) + " ? 0 : 1; }\n")
                self.assert_compiles_and_passes("pic/use_c.c")

                self.convert("pic", ["hero.bmp", "--map", "--asm", "ca65", "--compress", fmt])
                include = (self.dir / "pic" / "hero.inc").read_text()
                for array, (packed, plain) in files.items():
                    found = re.search(rf"^{array}:\n((?:\t\.byte .*\n)+){array}_unpacked = "
                                      rf"{len(plain)}\n", include, re.M)
                    self.assertIsNotNone(found, array)
                    items = bytes(int(v, 16) for v in re.findall(r"\$([0-9A-F]{2})", found.group(1)))
                    self.assertEqual(items, packed, array)

    def test_tiled_maps_pack_every_layer(self):
        image = Image.new("P", (16, 16), 0)
        image.putpalette([i * 16 % 256 for i in range(48)] + [0] * 720)
        image.putdata([(x // 2 + y // 4) % 4 + 4 * (x >= 8) for y in range(16) for x in range(16)])
        self.save("map/ts.png", image)
        layers = "".join(f' <layer id="{n + 1}" name="{name}" width="4" height="4"><data encoding="csv">'
                         + ",".join(str(gid(i)) for i in range(16)) + "</data></layer>\n"
                         for n, (name, gid) in enumerate((("ground", lambda i: 1 + i % 4),
                                                          ("top", lambda i: i * 3 % 5))))
        self.write("map/lv.tmx", '<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.8" '
                   'orientation="orthogonal" renderorder="right-down" width="4" height="4" '
                   'tilewidth="8" tileheight="8" infinite="0">\n <tileset firstgid="1" name="ts" '
                   'tilewidth="8" tileheight="8" tilecount="4" columns="2"><image source="ts.png" '
                   'width="16" height="16"/></tileset>\n' + layers + "</map>\n")
        for fmt, unpack in UNPACK.items():
            with self.subTest(fmt=fmt):
                self.clear("map")
                self.convert("map", ["lv.tmx", "-b"])
                packed = self.check_packed_set("map", ["lv.tmx", "-b"], fmt)
                self.assertIn(f"lv_top.map.{fmt}", packed)
                self.convert("map", ["lv.tmx", "--compress", fmt])
                header = (self.dir / "map" / "lv.h").read_text()
                for layer in ("ground", "top"):
                    plain = unpack(packed[f"lv_{layer}.map.{fmt}"])
                    self.assertEqual(unpack(array_bytes(header, f"lv_{layer}_map")), plain)
                    self.assertIn(f"const unsigned int lv_{layer}_map_unpacked={len(plain)};",
                                  header)

    def test_frame_tables_pack_whole_or_by_frame(self):
        """C packs each frame's array (the pointer table points at the packed
        arrays); ca65 packs NAME.msp whole, as the file would be."""
        (self.dir / "hero.bmp").write_bytes(sheet())
        self.convert(".", ["hero.bmp", "--metasprites", "16x16"])
        plain = (self.dir / "hero.h").read_text()
        self.convert(".", ["hero.bmp", "--metasprites", "16x16", "-b"])
        msp = (self.dir / "hero.msp").read_bytes()
        for fmt, unpack in UNPACK.items():
            with self.subTest(fmt=fmt):
                self.convert(".", ["hero.bmp", "--metasprites", "16x16", "--compress", fmt])
                header = (self.dir / "hero.h").read_text()
                for f in range(4):
                    frame = array_bytes(plain, f"hero_frame{f}")
                    self.assertEqual(unpack(array_bytes(header, f"hero_frame{f}")), frame)
                    self.assertIn(f"const unsigned int hero_frame{f}_unpacked={len(frame)};", header)
                self.assertIn("const unsigned char* const hero_frames[4]={\n\thero_frame0,", header)
                self.convert(".", ["hero.bmp", "--metasprites", "16x16", "--asm", "ca65",
                                   "--compress", fmt])
                include = (self.dir / "hero.inc").read_text()
                found = re.search(rf"^hero_msp_size = {len(msp)}\nhero_msp:\n((?:\t\.byte .*\n)+)"
                                  rf"hero_msp_unpacked = {len(msp)}\n", include, re.M)
                self.assertIsNotNone(found, include)
                items = bytes(int(v, 16) for v in re.findall(r"\$([0-9A-F]{2})", found.group(1)))
                self.assertEqual(unpack(items), msp)

    def test_refusals(self):
        (self.dir / "hero.bmp").write_bytes(sheet())
        for value in ("lz5", "zx7", "LZ77"):
            status, out = run(["hero.bmp", "-b", "--compress", value], self.dir)
            self.assertEqual((status, out), (1, b"ERR: Invalid value for option '--compress'\n"))
        # A scene's header holds its arrays plain: only its binary files are packed.
        self.write("s.toml", '[bg1]\npictures = ["hero.bmp"]\n')
        status, out = run(["--scene", "s.toml", "--compress", "lz4"], self.dir)
        self.assertEqual((status, out), (1, b"ERR: Option '--compress' needs '-b'\n"))
        # Its include would name the plain files.
        status, out = run(["--scene", "s.toml", "-b", "--asm", "ca65", "--compress", "lz4"], self.dir)
        self.assertEqual((status, out),
                         (1, b"ERR: Options '--compress' and '--asm' can't be combined\n"))
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["hero.bmp", "s.toml"])
        status, out = run(["--help"], self.dir)
        self.assertIn(b"  --compress FORMAT pack the tiles, palette, maps and frames in FORMAT: "
                      b"lz4, lz77 or zx0\n", out)

    def test_print_outputs_names_the_packed_files(self):
        (self.dir / "hero.bmp").write_bytes(sheet())
        status, out = run(["hero.bmp", "-b", "--map", "--asm", "ca65", "--compress", "lz77",
                           "--print-outputs"], self.dir)
        self.assertEqual((status, out.decode()),
                         (0, "hero.chr.lz77\nhero.pal.lz77\nhero.map.lz77\nhero.inc\n"))


if __name__ == "__main__":
    main(cc="cc", cxx="c++")

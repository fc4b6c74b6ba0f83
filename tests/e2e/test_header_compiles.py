#!/usr/bin/env python3
"""Compiles the headers tessor writes, as C99 and as C++, with warnings as
errors, and checks that the values a program sees in them are the bytes of a
binary (-b) run of the same picture and options.

    python3 tests/e2e/test_header_compiles.py --tessor build/release/tessor
"""
import argparse
import os
import pathlib
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CONFIG = argparse.Namespace(tessor=None, cc="cc", cxx="c++")

DRIVER = """\
#include <stdio.h>
#include "{header}"
int main(void) {{
    unsigned long i;
{body}    return 0;
}}
"""
PRINT_SIZE = '    printf("size %u\\n", {name}_size);\n'
PRINT_PAL = ('    for (i = 0; i < sizeof {name}_pal / sizeof {name}_pal[0]; ++i)'
             ' printf("pal %04x\\n", {name}_pal[i]);\n')
PRINT_GFX = ('    for (i = 0; i < sizeof {name}_gfx; ++i)'
             ' printf("gfx %02x\\n", {name}_gfx[i]);\n')

PRINT_MAP = ('    printf("map size %u\\n", {name}_map_size);\n'
             '    for (i = 0; i < sizeof {name}_map / sizeof {name}_map[0]; ++i)'
             ' printf("map %04x\\n", {name}_map[i]);\n')


def write_sheet_bmp(path, width, height):
    """An 8-bit picture of random pixels and colours, stored bottom-up."""
    rng = random.Random(width * height)
    table = bytes(rng.randrange(256) for _ in range(4 * 256))
    pixels = bytes(rng.randrange(256) for _ in range(width * height))
    offset = 54 + len(table)
    path.write_bytes(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
                     + struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels),
                                   0, 0, 0, 0) + table + pixels)


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, timeout=120)


class HeaderCompilesTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-cc-"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def expected_lines(self, input_name, options, tiles, palette, tilemap):
        done = run([CONFIG.tessor, input_name, "-b"] + options, self.dir)
        self.assertEqual(done.returncode, 0, done.stdout)
        base = input_name[:-4]
        lines = []
        if tiles:
            chr_bytes = (self.dir / f"{base}.chr").read_bytes()
            lines.append(f"size {len(chr_bytes)}")
        if palette:
            pal = (self.dir / f"{base}.pal").read_bytes()
            lines += [f"pal {pal[i] | pal[i + 1] << 8:04x}" for i in range(0, len(pal), 2)]
        if tiles:
            lines += [f"gfx {b:02x}" for b in chr_bytes]
        if tilemap:
            entries = (self.dir / f"{base}.map").read_bytes()
            lines.append(f"map size {len(entries)}")
            if "--mode7" in options:  # a byte a cell, the tile number
                lines += [f"map {entry:04x}" for entry in entries]
            else:
                lines += [f"map {entries[i] | entries[i + 1] << 8:04x}"
                          for i in range(0, len(entries), 2)]
        return lines

    def check(self, source, input_name, identifier, options):
        (self.dir / input_name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, self.dir / input_name)
        tiles, palette = "-dt" not in options, "-dp" not in options
        tilemap = "--map" in options
        done = run([CONFIG.tessor, input_name] + options, self.dir)
        self.assertEqual((done.returncode, done.stdout), (0, b""))
        # The driver sits beside the header, so the include needs no directory
        # (whose name may hold what an include line cannot).
        header = pathlib.Path(input_name[:-4] + ".h")
        beside = self.dir / header.parent
        body = ((PRINT_SIZE if tiles else "") + (PRINT_PAL if palette else "")
                + (PRINT_GFX if tiles else "") + (PRINT_MAP if tilemap else "")).format(name=identifier)
        (beside / "driver.c").write_text(DRIVER.format(header=header.name, body=body))
        expected = self.expected_lines(input_name, options, tiles, palette, tilemap)
        # -std=c99 also turns on trigraphs, which a path might try to use.
        for compiler in ([CONFIG.cc, "-std=c99", "-pedantic"],
                         [CONFIG.cxx, "-x", "c++", "-std=c++17"]):
            with self.subTest(compiler=compiler[0]):
                build = run(compiler + ["-Wall", "-Wextra", "-Werror", "-o", "driver", "driver.c"],
                            beside)
                self.assertEqual(build.returncode, 0, build.stderr.decode())
                printed = run([str(beside / "driver")], beside)
                self.assertEqual(printed.stdout.decode().splitlines(), expected)

    def test_headers_compile_and_hold_the_binary_outputs(self):
        sample = ROOT / "samples" / "hero.bmp"
        eight_bit = ROOT / "tests" / "fixtures" / "real" / "8bit-imagemagick-v5.bmp"
        # Twelve 16x16 sprites or three 32x32 ones: either way the last band is
        # filled up with zero tiles.
        sheet = self.dir / "source" / "sheet.bmp"
        sheet.parent.mkdir()
        write_sheet_bmp(sheet, 96, 32)
        wide = self.dir / "wide-source.bmp"  # 36x3 cells: two screens, the second mostly empty
        width, height = 288, 24
        pixels = bytes((x // 8 * 3 + y // 8) % 7 * ((x ^ y) & 1) for y in range(height) for x in range(width))
        offset = 54 + 1024
        wide.write_bytes(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
                         + struct.pack("<IiiHHIIiiII", 40, width, -height, 1, 8, 0, len(pixels), 0, 0, 0, 0)
                         + bytes(range(256)) * 4 + pixels)
        cases = [
            (sample, "hero.bmp", "hero", []),
            (sample, "hero.bmp", "hero", ["-256", "-s7"]),
            (sample, "hero.bmp", "hero", ["-dt"]),
            (sample, "hero.bmp", "hero", ["-dp"]),
            (eight_bit, "level.bmp", "level", ["-256"]),
            (eight_bit, "my-hero.bmp", "my_hero", []),
            (sample, "hero.bmp", "hero", ["-4", "-s5"]),
            (eight_bit, "level.bmp", "level", ["-4"]),
            (sample, "hero.bmp", "hero", ["--mode7", "-s200"]),
            (eight_bit, "level.bmp", "level", ["--mode7", "-dp"]),
            (sample, "hero.bmp", "hero", ["--sprites", "16"]),
            (sheet, "sheet.bmp", "sheet", ["--sprites=16", "-s1"]),
            (sheet, "sheet.bmp", "sheet", ["--sprites", "32", "-dp"]),
            (sample, "8x8 font.bmp", "_8x8_font", ["-s3"]),
            (sample, "a;b c.bmp", "a_b_c", []),
            # The comment quotes this path as "dir* /hero.bmp", so it stays a comment.
            (sample, "dir*/hero.bmp", "hero", []),
            # A backslash and a line feed would splice "*" and "/" into "*/";
            # so would the trigraph ??/ before a line feed.
            (sample, "x*\\\n/hero.bmp", "hero", []),
            (sample, "y*??/\n/hero.bmp", "hero", []),
            (sample, "hero.bmp", "hero", ["--map"]),
            (sample, "hero.bmp", "hero", ["--map", "-dt", "--priority", "--palette-base=7"]),
            (sample, "hero.bmp", "hero", ["--map", "-dp", "-dt", "--no-flip"]),
            (eight_bit, "level.bmp", "level", ["--map", "-256", "--tile-base", "1000"]),
            (wide, "wide.bmp", "wide", ["--map", "-s16"]),
            # Mode 7: rows of 128 byte entries, tile numbers from the base.
            (eight_bit, "level.bmp", "level", ["--mode7", "--map"]),
            (wide, "wide.bmp", "wide", ["--mode7", "--map", "--tile-base=9", "-dt", "-s3"]),
        ]
        for source, input_name, identifier, options in cases:
            with self.subTest(input=input_name, options=options):
                self.check(source, input_name, identifier, options)


OTHER = """\
#include "{header}"
/* A second file of the same program that uses the data: the header declares, NAME.c defines. */
unsigned long other_sum(void) {{
    unsigned long sum = 0, i = 0;
{body}    return sum + 0 * i;
}}
"""
SUM_GFX = "    for (i = 0; i < sizeof {name}_gfx; ++i) sum += {name}_gfx[i];\n"
SUM_PAL = "    for (i = 0; i < sizeof {name}_pal / sizeof {name}_pal[0]; ++i) sum += {name}_pal[i];\n"

LINK_CONFIG = """\
MEMORY { ALL: start = 0, size = $1000000, file = %O; }
SEGMENTS { CODE: load = ALL, type = ro; }
"""


class SplitAndAssemblyTest(HeaderCompilesTest):
    """--c-source and --asm ca65 hold the same data as the binary files."""

    CASES = [
        ("hero.bmp", []),
        ("hero.bmp", ["-dt"]),
        ("hero.bmp", ["-dp", "--map"]),
        ("level.bmp", ["-256", "--map", "--tile-base=3"]),
        ("level.bmp", ["--mode7", "--map"]),
        ("level.bmp", ["-4", "-dt", "-dp"]),
    ]

    def sources(self):
        shutil.copy(ROOT / "samples" / "hero.bmp", self.dir / "hero.bmp")
        shutil.copy(ROOT / "tests" / "fixtures" / "real" / "8bit-imagemagick-v5.bmp",
                    self.dir / "level.bmp")

    def test_c_source_links_from_two_files_and_defines_what_the_header_does(self):
        self.sources()
        for input_name, options in self.CASES:
            with self.subTest(input=input_name, options=options):
                name = input_name[:-4]
                tiles, palette = "-dt" not in options, "-dp" not in options
                tilemap = "--map" in options
                done = run([CONFIG.tessor, input_name] + options, self.dir)
                self.assertEqual(done.returncode, 0)
                single = (self.dir / f"{name}.h").read_text()
                done = run([CONFIG.tessor, input_name, "--c-source"] + options, self.dir)
                self.assertEqual((done.returncode, done.stdout), (0, b""))
                declarations = (self.dir / f"{name}.h").read_text()
                definitions = (self.dir / f"{name}.c").read_text()
                guard = name.upper() + "_H"
                self.assertIn(f"#ifndef {guard}\n#define {guard}\n", declarations)
                self.assertNotIn("={", declarations)
                # The definitions are the single header's, after the include line.
                comment, _, body = single.partition("\n\n")
                if not (tiles or palette or tilemap):
                    body += f"typedef int {name}_nothing_defined;\n"
                self.assertEqual(definitions, f'{comment}\n\n#include "{name}.h"\n\n{body}')
                body = ((PRINT_SIZE if tiles else "") + (PRINT_PAL if palette else "")
                        + (PRINT_GFX if tiles else "") + (PRINT_MAP if tilemap else "")).format(name=name)
                (self.dir / "driver.c").write_text(DRIVER.format(header=f"{name}.h", body=body + "    (void)i;\n")
                                                   .replace("int main(void)", "unsigned long other_sum(void);\nint main(void)")
                                                   .replace("    return 0;", '    printf("sum %lu\\n", other_sum());\n    return 0;'))
                sums = ((SUM_GFX if tiles else "") + (SUM_PAL if palette else "")).format(name=name)
                (self.dir / "other.c").write_text(OTHER.format(header=f"{name}.h", body=sums))
                expected = self.expected_lines(input_name, options, tiles, palette, tilemap)
                total = 0
                if tiles:
                    total += sum((self.dir / f"{name}.chr").read_bytes())
                if palette:
                    pal = (self.dir / f"{name}.pal").read_bytes()
                    total += sum(pal[i] | pal[i + 1] << 8 for i in range(0, len(pal), 2))
                expected.append(f"sum {total}")
                for compiler in ([CONFIG.cc, "-std=c99", "-pedantic"],
                                 [CONFIG.cxx, "-x", "c++", "-std=c++17"]):
                    with self.subTest(compiler=compiler[0]):
                        build = run(compiler + ["-Wall", "-Wextra", "-Werror", "-o", "driver",
                                                "driver.c", "other.c", f"{name}.c"], self.dir)
                        self.assertEqual(build.returncode, 0, build.stderr.decode())
                        printed = run([str(self.dir / "driver")], self.dir)
                        self.assertEqual(printed.stdout.decode().splitlines(), expected)

    @unittest.skipUnless(shutil.which("ca65") and shutil.which("ld65"), "needs cc65 (ca65, ld65)")
    def test_ca65_assembles_the_include_into_the_binary_files(self):
        self.sources()
        (self.dir / "link.cfg").write_text(LINK_CONFIG)
        for input_name, options in self.CASES:
            with self.subTest(input=input_name, options=options):
                name = input_name[:-4]
                tiles, palette = "-dt" not in options, "-dp" not in options
                done = run([CONFIG.tessor, input_name, "--asm", "ca65"] + options, self.dir)
                self.assertEqual((done.returncode, done.stdout), (0, b""))
                done = run([CONFIG.tessor, input_name, "-b"] + options, self.dir)
                self.assertEqual(done.returncode, 0)
                expected = b""
                asserts = []
                if palette:
                    pal = (self.dir / f"{name}.pal").read_bytes()
                    expected += pal
                    asserts.append(f"{name}_pal_size = {len(pal)}")
                if tiles:
                    chr_bytes = (self.dir / f"{name}.chr").read_bytes()
                    expected += chr_bytes
                    asserts.append(f"{name}_size = {len(chr_bytes)}")
                if "--map" in options:
                    entries = (self.dir / f"{name}.map").read_bytes()
                    expected += entries
                    asserts.append(f"{name}_map_size = {len(entries)}")
                    asserts.append(f"{name}_map_size = * - {name}_map")
                lines = [f'.include "{name}.inc"'] + [f'.assert {a}, error, "{a}"' for a in asserts]
                (self.dir / "wrapper.s").write_text("\n".join(lines) + "\n")
                assembled = run(["ca65", "-o", "wrapper.o", "wrapper.s"], self.dir)
                self.assertEqual(assembled.returncode, 0, assembled.stderr.decode())
                linked = run(["ld65", "-C", "link.cfg", "-o", "wrapper.bin", "wrapper.o"], self.dir)
                self.assertEqual(linked.returncode, 0, linked.stderr.decode())
                self.assertEqual((self.dir / "wrapper.bin").read_bytes(), expected)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessor", required=True)
    parser.add_argument("--cc", default=os.environ.get("CC", "cc"))
    parser.add_argument("--cxx", default=os.environ.get("CXX", "c++"))
    args, rest = parser.parse_known_args()
    CONFIG.tessor = os.path.abspath(args.tessor)
    CONFIG.cc, CONFIG.cxx = args.cc, args.cxx
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

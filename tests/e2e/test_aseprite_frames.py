#!/usr/bin/env python3
"""--metasprites frames, end to end: an Aseprite file's frames make the same
metasprites as a sheet PNG of the same frames side by side, byte for byte in
every output; the file's tags and durations reach the C header, the C source
and the ca65 include, which compile and assemble to the values the test
computes; a picture of another kind and a canvas no frame can be are refused.

    python3 tests/e2e/test_aseprite_frames.py --tessor build/release/tessor
"""
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

from PIL import Image

import aseprite_writer as ase
from e2e_support import CONFIG, main, run

WIDTH, HEIGHT = 24, 16
# Durations in ms and the 1/60 s each becomes: halves up, clamped to a byte.
DURATIONS = [100, 25, 8, 5000, 58]
TICKS = [6, 2, 0, 255, 3]
TAGS = [("walk cycle", 0, 2), ("2hit", 3, 4), ("idle", 1, 1)]
COLOURS = [(0, 0, 0, 0), (248, 0, 0, 255), (0, 248, 0, 255), (0, 0, 248, 255), (248, 248, 0, 255)]


def ident(name):
    """A tag's name made an identifier: other bytes "_", a leading digit gets "_"."""
    name = re.sub(r"[^A-Za-z0-9_]", "_", name)
    return "_" + name if name[:1].isdigit() else name


def frame_indices(f):
    """Frame f's pixels as palette indices 0-4 (0 transparent); each frame differs."""
    return [[(x * (f + 1) + y * 3 + f) % 5 if (x + y + f) % 7 else 0 for x in range(WIDTH)]
            for y in range(HEIGHT)]


def aseprite_file(indexed):
    frames = []
    for f, duration in enumerate(DURATIONS):
        pixels = frame_indices(f)
        if indexed:
            data = bytes(i for row in pixels for i in row)
        else:
            data = bytes(c for row in pixels for i in row for c in COLOURS[i])
        chunks = [ase.cel(0, 0, 0, WIDTH, HEIGHT, data)]
        if f == 0:
            chunks = [ase.layer("body"), ase.tags(TAGS)] + (
                [ase.palette(COLOURS)] if indexed else []) + chunks
        frames.append(ase.frame(chunks, duration=duration))
    return ase.sprite(WIDTH, HEIGHT, 8 if indexed else 32, frames, transparent_index=0,
                      colours=len(COLOURS) if indexed else 0)


def sheet_png(path, indexed):
    """The frames side by side, frame 0 on the left: the sheet's reading order."""
    rows = [sum((frame_indices(f)[y] for f in range(len(DURATIONS))), []) for y in range(HEIGHT)]
    size = (WIDTH * len(DURATIONS), HEIGHT)
    if indexed:
        image = Image.new("P", size)
        image.putpalette([c for colour in COLOURS for c in colour[:3]])
        image.putdata([i for row in rows for i in row])
        image.info["transparency"] = 0
        image.save(path, transparency=0)
    else:
        image = Image.new("RGBA", size)
        image.putdata([COLOURS[i] for row in rows for i in row])
        image.save(path)


# The text the tags and durations add to each kind of text output.
TIMING = {
    ".h": [r"\n(#define hero_\w+_(FIRST|LAST) \d+\n)+",
           r"\nconst unsigned char hero_durations\[5\]=\{\n(\t.*\n)+\};\n",
           r"extern const unsigned char hero_durations\[5\];\n"],
    ".c": [r"\nconst unsigned char hero_durations\[5\]=\{\n(\t.*\n)+\};\n"],
    ".inc": [r"(hero_\w+_(FIRST|LAST) = \d+\n)+",
             r"hero_durations_size = 5\nhero_durations:\n(\t\.byte .*\n)+"],
}


def without_timing(text, suffix):
    """The text less what the tags and durations add, and how many of those parts it held."""
    found = 0
    for pattern in TIMING[suffix]:
        text, count = re.subn(pattern, "", text)
        found += count
    return text, found


class AsepriteFramesTests(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp())
        for indexed in (False, True):
            folder = self.dir / ("indexed" if indexed else "rgba")
            folder.mkdir()
            (folder / "hero.aseprite").write_bytes(aseprite_file(indexed))
            sheet_png(folder / "hero.png", indexed)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def outputs(self, folder, input_name, frames_option, options):
        out = folder / ("out_" + input_name.replace(".", "_") + "_" + str(abs(hash(str(options)))))
        out.mkdir()
        status, printed = run([input_name, "--metasprites", frames_option, "--out-dir", out.name]
                              + options, folder)
        self.assertEqual(status, 0, printed)
        return {path.name: path.read_bytes() for path in out.iterdir()}

    def test_frames_make_the_sheet_pngs_metasprites(self):
        option_sets = [["-b", "--preview"], ["--preview"], ["--c-source"], ["--asm", "ca65"],
                       ["-b", "--asm", "ca65"], ["--sprite-sizes", "8/32", "--origin", "12,8"]]
        for kind in ("rgba", "indexed"):
            folder = self.dir / kind
            for options in option_sets:
                with self.subTest(kind=kind, options=options):
                    mine = self.outputs(folder, "hero.aseprite", "frames", options)
                    sheet = self.outputs(folder, "hero.png", f"{WIDTH}x{HEIGHT}", options)
                    self.assertEqual(sorted(mine), sorted(sheet))
                    self.assertIn("hero.chr" if "-b" in options else "hero", " ".join(mine))
                    for name, data in sheet.items():
                        suffix = pathlib.Path(name).suffix
                        if suffix not in TIMING:
                            self.assertEqual(mine[name], data, name)
                            continue
                        text = mine[name].decode().replace("hero.aseprite", "hero.png")
                        rest, found = without_timing(text, suffix)
                        self.assertEqual(rest, data.decode(), name)
                        self.assertEqual(without_timing(data.decode(), suffix)[1], 0, name)
                        # With -b neither tags nor durations are written.
                        self.assertEqual(found > 0, "-b" not in options, name)

    def test_tags_and_durations_compile_to_the_files_values(self):
        folder = self.dir / "rgba"
        expected = "".join(f"{name} {first} {last}\n" for name, first, last in TAGS)
        expected += " ".join(str(t) for t in TICKS) + "\n"
        prints = "".join(f'printf("{name} %d %d\\n", hero_{ident(name)}_FIRST, hero_{ident(name)}_LAST);'
                         for name, _, _ in TAGS)
        prints += ("for (unsigned i = 0; i < sizeof hero_durations; ++i)"
                   " printf(i ? \" %d\" : \"%d\", hero_durations[i]); printf(\"\\n\");")
        for options, sources in (([], []), (["--c-source"], ["hero.c"])):
            with self.subTest(options=options):
                status, printed = run(["hero.aseprite", "--metasprites", "frames"] + options,
                                      folder)
                self.assertEqual(status, 0, printed)
                (folder / "main.c").write_text(
                    f"#include <stdio.h>\n#include \"hero.h\"\nint main(void) {{ {prints} return 0; }}\n")
                build = subprocess.run([CONFIG.cc, "-std=c99", "-Wall", "-Werror", "-o", "main",
                                        "main.c"] + sources, cwd=folder, capture_output=True)
                self.assertEqual(build.returncode, 0, build.stderr)
                done = subprocess.run([str(folder / "main")], capture_output=True, text=True)
                self.assertEqual(done.stdout, expected)

    @unittest.skipUnless(shutil.which("ca65") and shutil.which("ld65"), "needs cc65 (ca65, ld65)")
    def test_the_ca65_include_assembles_to_the_same_values(self):
        folder = self.dir / "rgba"
        status, printed = run(["hero.aseprite", "--metasprites", "frames", "--asm", "ca65"], folder)
        self.assertEqual(status, 0, printed)
        checks = "".join(f".byte hero_{ident(name)}_FIRST, hero_{ident(name)}_LAST\n"
                         for name, _, _ in TAGS)
        # Every constant first, then the durations table as the include lays it out.
        (folder / "main.s").write_text(
            ".segment \"CODE\"\n" + checks + ".word hero_durations\n" +
            "jmp hero_durations_end\n.include \"hero.inc\"\nhero_durations_end:\n"
            ".assert hero_durations_size = " + str(len(TICKS)) + ", error\n")
        (folder / "link.cfg").write_text(
            "MEMORY { ROM: start = $8000, size = $8000, fill = no; }\n"
            "SEGMENTS { CODE: load = ROM; }\n")
        for command in (["ca65", "-o", "main.o", "main.s"],
                        ["ld65", "-C", "link.cfg", "-o", "main.bin", "main.o"]):
            done = subprocess.run(command, cwd=folder, capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        image = (folder / "main.bin").read_bytes()
        self.assertEqual(list(image[:2 * len(TAGS)]),
                         [v for _, first, last in TAGS for v in (first, last)])
        at = int.from_bytes(image[2 * len(TAGS):2 * len(TAGS) + 2], "little") - 0x8000
        self.assertEqual(list(image[at:at + len(TICKS)]), TICKS)

    def test_refusals(self):
        folder = self.dir / "rgba"
        Image.new("RGBA", (136, 16)).save(folder / "wide.png")
        (folder / "wide.aseprite").write_bytes(ase.sprite(
            136, 16, 32, [ase.frame([ase.layer("a")])]))
        (folder / "small.aseprite").write_bytes(ase.sprite(
            16, 8, 32, [ase.frame([ase.layer("a")])]))
        (folder / "clash.aseprite").write_bytes(ase.sprite(
            16, 16, 32, [ase.frame([ase.layer("a"), ase.tags([("a b", 0, 0), ("a_b", 0, 0)])])]))
        cases = [
            ("clash.aseprite", "frames",
             b"ERR: clash.aseprite: tags 'a b' and 'a_b' make the same name a_b\n"),
            ("hero.png", "frames", b"ERR: Option '--metasprites frames' needs an Aseprite file\n"),
            ("wide.aseprite", "frames", b"ERR: Invalid value for option '--metasprites'\n"),
            ("wide.png", "136x16", b"ERR: Invalid value for option '--metasprites'\n"),
        ]
        for name, value, message in cases:
            with self.subTest(name=name):
                out = folder / ("refused_" + name.replace(".", "_"))
                out.mkdir()
                status, printed = run([name, "--metasprites", value, "--out-dir", out.name],
                                      folder)
                self.assertEqual((status, printed), (1, message))
                self.assertEqual(list(out.iterdir()), [])
        # 16x8 is a frame size --metasprites takes.
        status, printed = run(["small.aseprite", "--metasprites", "frames", "-b"], folder)
        self.assertEqual(status, 0, printed)


if __name__ == "__main__":
    main(cc="cc")

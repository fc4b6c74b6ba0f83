#!/usr/bin/env python3
"""What build tools need of tessor: --print-outputs names exactly the files a
run writes and gives exactly its errors, --depfile writes a rule that ninja
reads back as the files the run wrote and read, --stem names the outputs,
and -b --asm ca65 writes an include that ca65 assembles from anywhere into
the binary files' bytes.

    python3 tests/e2e/test_build_integration.py --tessor build/release/tessor
"""
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

from e2e_support import CONFIG, main, run

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "samples" / "hero.bmp"
LEVEL = ROOT / "tests" / "fixtures" / "real" / "8bit-imagemagick-v5.bmp"
SCENE = 'name = "stage"\n[bg1]\npictures = ["sky.bmp", "ground.bmp"]\n[bg3]\npictures = ["bar.bmp"]\n'
SPRITE_SCENE = ('name = "lvl"\n[bg1]\npictures = ["sky.bmp"]\n[sprites]\nsizes = "8/16"\n'
                'sheets = [ { picture = "hero.bmp", frame = "16x16", origin = "0,0" } ]\n')
LINK_CONFIG = """MEMORY { ALL: start = $0000, size = $100000, file = %O, fill = no; }
SEGMENTS { CODE: load = ALL, type = ro; }
"""


def blank_bmp(width, height):
    """A 4-bit bitmap of zero pixels with a grey ramp for colours."""
    stride = width // 2
    offset = 54 + 64
    data = bytearray(b"BM" + struct.pack("<IHHI", offset + stride * height, 0, 0, offset))
    data += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, stride * height, 0, 0, 0, 0)
    data += b"".join(bytes((16 * i, 16 * i, 16 * i, 0)) for i in range(16))
    return bytes(data + bytes(stride * height))


def first_deps(listing):
    """The dependencies `ninja -t deps` lists for the first output it names."""
    blocks = listing.split("\n\n")
    return [line.strip() for line in blocks[0].splitlines()[1:]]


class BuildIntegrationTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-build-"))
        shutil.copy(SAMPLE, self.dir / "hero.bmp")
        shutil.copy(LEVEL, self.dir / "level.bmp")
        shutil.copy(SAMPLE, self.dir / "sky.bmp")
        shutil.copy(SAMPLE, self.dir / "ground.bmp")
        (self.dir / "bar.bmp").write_bytes(blank_bmp(16, 8))
        (self.dir / "stage.toml").write_text(SCENE)
        (self.dir / "lvl.toml").write_text(SPRITE_SCENE)
        (self.dir / "out").mkdir()

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def files(self):
        return {str(p.relative_to(self.dir)): p.read_bytes()
                for p in sorted(self.dir.rglob("*")) if p.is_file()}

    def test_printed_outputs_are_the_files_the_run_writes(self):
        cases = [
            ["hero.bmp"],
            ["hero.bmp", "-b"],
            ["hero.bmp", "-B", "-DT"],
            ["hero.bmp", "-b", "-dt", "-dp", "--map"],
            ["hero.bmp", "--preview", "--stats"],
            ["hero.bmp", "--c-source"],
            ["hero.bmp", "--asm", "ca65"],
            ["hero.bmp", "-b", "--asm", "ca65", "--map"],
            ["hero.bmp", "-b", "--build-palette"],
            ["hero.bmp", "-b", "--metasprites", "16x16", "--asm=ca65"],
            ["hero.bmp", "--stem", "two words", "--out-dir", "out", "-b"],
            ["hero.bmp", "--depfile", "out/hero.d", "--map"],
            ["level.bmp", "-256", "-b", "--preview", "--stem", "lv"],
            ["--scene", "stage.toml"],
            ["--scene", "stage.toml", "-b", "--preview", "--stats"],
            ["--scene=stage.toml", "-b", "--out-dir", "out", "--depfile", "stage.d"],
            ["--scene", "lvl.toml", "-b"],
            ["--scene", "lvl.toml"],
        ]
        for args in cases:
            with self.subTest(args=args):
                before = self.files()
                status, printed = run(args + ["--print-outputs"], self.dir)
                self.assertEqual(status, 0, printed)
                self.assertEqual(self.files(), before)
                status, _ = run(args, self.dir)
                self.assertEqual(status, 0)
                after = self.files()
                written = [name for name in after if after[name] != before.get(name)]
                paths = printed.decode().splitlines()
                self.assertEqual(sorted(paths), sorted(written))
                self.assertEqual(len(paths), len(set(paths)))
                for path in written:
                    (self.dir / path).unlink()

    def test_printed_outputs_fail_as_the_run_fails(self):
        (self.dir / "broken.bmp").write_bytes(b"BM" + bytes(60))
        (self.dir / "bad.toml").write_text('name = "x"\n[bg1]\npictures = ["missing.bmp"]\n')
        shutil.copy(SAMPLE, self.dir / "hero.chr")
        (self.dir / "taken.h").mkdir()
        cases = [
            ["missing.bmp"],
            ["broken.bmp", "-b"],
            ["hero.bmp", "--bogus"],
            ["hero.bmp", "--stem", "a/b"],
            ["hero.bmp", "--stem="],
            ["hero.bmp", "--stem", "a\\b"],
            ["hero.bmp", "--depfile="],
            ["hero.bmp", "-b", "--c-source"],
            ["hero.bmp", "--palette-base", "2"],            # needs --map
            ["hero.bmp", "--sprites", "32"],                # the conversion refuses it
            ["hero.bmp", "--out-dir", "nowhere"],           # no such folder
            ["hero.chr", "-b", "--stem", "hero"],           # an output would be the input
            ["hero.bmp", "--stem", "taken"],                # an output is a directory
            ["hero.bmp", "-b", "--asm", "ca65", "--stem", 'say "hi"'],
            ["hero.bmp", "--depfile", "out/d", "--stem", "two\nlines"],
            ["hero.bmp", "-b", "--depfile", "./hero.chr"],     # the rule can't be an output
            ["--scene", "bad.toml"],
            ["--scene", "stage.toml", "--map"],
            ["--scene", "stage.toml", "--stem", "x"],
        ]
        before = self.files()
        for args in cases:
            with self.subTest(args=args):
                failed = run(args, self.dir)
                self.assertEqual(failed[0], 1, failed)
                self.assertTrue(failed[1].startswith(b"ERR: "), failed)
                self.assertEqual(run(args + ["--print-outputs"], self.dir), failed)
                self.assertEqual(self.files(), before)

    def test_the_depfile_names_what_was_written_and_read_as_ninja_reads_it(self):
        odd = self.dir / "odd dir #1 $x"
        odd.mkdir()
        shutil.copy(SAMPLE, odd / "sky pic.bmp")
        shutil.copy(SAMPLE, odd / "back\\ slash.bmp")
        (odd / "my scene.toml").write_text(
            'name = "s"\n[bg1]\npictures = ["sky pic.bmp", "back\\\\ slash.bmp"]\n')
        status, printed = run(["hero.bmp", "-b", "--print-outputs", "--palette-from", "sky.pal",
                               "--depfile", "hero.d"], self.dir)
        self.assertEqual(status, 1)  # the palette is read before anything is named
        run(["sky.bmp", "-b", "--build-palette"], self.dir)
        cases = [
            (["hero.bmp", "-b", "--palette-from", "sky.pal", "--stem", "a b", "--depfile",
              "hero.d"], "hero.d", ["hero.bmp", "sky.pal"]),
            (["--scene", "odd dir #1 $x/my scene.toml", "-b", "--depfile", "odd dir #1 $x/s.d"],
             "odd dir #1 $x/s.d", ["odd dir #1 $x/my scene.toml", "odd dir #1 $x/sky pic.bmp",
                                   "odd dir #1 $x/back\\ slash.bmp"]),
        ]
        for args, depfile, read in cases:
            with self.subTest(args=args):
                status, printed = run(args + ["--print-outputs"], self.dir)
                self.assertEqual(status, 0, printed)
                outputs = printed.decode().splitlines()
                self.assertEqual(outputs[-1], depfile)  # the depfile is written too
                outputs = outputs[:-1]
                self.assertNotIn(depfile, outputs)
                # Ninja runs tessor and reads the rule back: every output is
                # the edge's, every file read is a dependency, names intact.
                escaped = [re.sub(r"([ :$])", r"$\1", name) for name in outputs]
                command = " ".join("'" + a + "'" for a in [CONFIG.tessor] + args).replace("$", "$$")
                (self.dir / "build.ninja").write_text(
                    f"rule tessor\n  command = {command}\n  depfile = {depfile.replace(' ', '$ ').replace('$x', '$$x')}\n"
                    f"  deps = gcc\nbuild {' '.join(escaped)}: tessor\n")
                done = subprocess.run(["ninja"], cwd=self.dir, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                deps = subprocess.run(["ninja", "-t", "deps"], cwd=self.dir, capture_output=True,
                                      text=True).stdout
                self.assertIn("(VALID)", deps)
                self.assertEqual(first_deps(deps), read)
                again = subprocess.run(["ninja", "-n", "-d", "explain"], cwd=self.dir,
                                       capture_output=True, text=True)
                self.assertIn("no work to do", again.stdout)
                (self.dir / ".ninja_deps").unlink()
                (self.dir / ".ninja_log").unlink()

    def test_the_stem_names_the_outputs_and_the_identifiers(self):
        shutil.copy(SAMPLE, self.dir / "copy.bmp")
        run(["copy.bmp", "--map"], self.dir)
        status, _ = run(["hero.bmp", "--map", "--stem", "copy", "--out-dir", "out"], self.dir)
        self.assertEqual(status, 0)
        # The same bytes as a picture of that name gives, but for the input named.
        header = (self.dir / "out" / "copy.h").read_text()
        self.assertEqual(header.split("\n", 1)[1],
                         (self.dir / "copy.h").read_text().split("\n", 1)[1])
        self.assertIn("'hero.bmp'", header.split("\n", 1)[0])
        # --name keeps the identifiers; two variants of one picture live side by side.
        run(["hero.bmp", "--stem", "hero-small", "--name", "small", "-dp"], self.dir)
        run(["hero.bmp", "--stem", "8 big", "-256"], self.dir)
        self.assertIn("small_gfx[", (self.dir / "hero-small.h").read_text())
        self.assertIn("_8_big_gfx[", (self.dir / "8 big.h").read_text())
        self.assertFalse((self.dir / "hero.h").exists())

    def test_help_describes_the_inputs_and_every_option(self):
        status, text = run(["--help"], self.dir)
        self.assertEqual(status, 0)
        text = text.decode()
        self.assertNotIn("INPUT is an indexed picture", text)
        for words in ("PNG", "--build-palette", "sheet of frames", "scene FILE (TOML)"):
            self.assertIn(words, text)
        source = (ROOT / "src" / "app" / "options.cpp").read_text()
        names = re.findall(r'OptionRow\{"(-[^"]*)", Syntax::(\w+), "([^"]*)"', source)
        self.assertGreater(len(names), 30)
        for name, syntax, value in names:
            left = name + (value if syntax == "legacy_digits" else
                           " " + value if syntax == "long_value" else "")
            self.assertRegex(text, rf"\n  {re.escape(left)} +\S", name)

    @unittest.skipUnless(shutil.which("ca65") and shutil.which("ld65"), "needs cc65 (ca65, ld65)")
    def test_the_binary_include_assembles_into_the_same_bytes_from_anywhere(self):
        (self.dir / "link.cfg").write_text(LINK_CONFIG)
        cases = [
            ["hero.bmp"],
            ["hero.bmp", "-dt", "--map"],
            ["hero.bmp", "--build-palette"],
            ["hero.bmp", "--metasprites", "8x16", "--sprite-sizes", "8/32"],
            ["level.bmp", "--mode7", "--map"],
            ["level.bmp", "-256", "--map", "--stem", "two words"],
        ]
        for args in cases:
            with self.subTest(args=args):
                stem = args[args.index("--stem") + 1] if "--stem" in args else args[0][:-4]
                shutil.rmtree(self.dir / "out")
                (self.dir / "out").mkdir()
                status, printed = run(args + ["--asm", "ca65", "--out-dir", "out"], self.dir)
                self.assertEqual(status, 0, printed)
                text_include = (self.dir / "out" / f"{stem}.inc").read_text()
                status, printed = run(args + ["-b", "--asm", "ca65", "--out-dir", "out"], self.dir)
                self.assertEqual(status, 0, printed)
                binary_include = (self.dir / "out" / f"{stem}.inc").read_text()
                self.assertIn(f'.incbin "{stem}.', binary_include)
                self.assertNotIn(".byte", binary_include)
                # The same labels and sizes, in the same order.
                def names(include):
                    return re.findall(r"^(\w+:|\w+ = \d+)$", include, re.M)
                self.assertEqual(names(binary_include), names(text_include))
                # Assembled from the folder above, both give the same bytes:
                # the binary one's .incbin finds the files beside the include.
                assembled = []
                for kind, include in (("text", text_include), ("binary", binary_include)):
                    (self.dir / "out" / f"{stem}.inc").write_text(include)
                    (self.dir / "main.s").write_text(f'.include "out/{stem}.inc"\n')
                    for command in (["ca65", "-o", "main.o", "main.s"],
                                    ["ld65", "-C", "link.cfg", "-o", f"{kind}.bin", "main.o"]):
                        done = subprocess.run(command, cwd=self.dir, capture_output=True, text=True)
                        self.assertEqual(done.returncode, 0, done.stderr)
                    assembled.append((self.dir / f"{kind}.bin").read_bytes())
                self.assertEqual(assembled[0], assembled[1])
                files = b"".join((self.dir / "out" / f"{stem}{suffix}").read_bytes()
                                 for suffix in (".pal", ".rows", ".chr", ".map")
                                 if (self.dir / "out" / f"{stem}{suffix}").exists())
                self.assertTrue(assembled[1].startswith(files))


if __name__ == "__main__":
    main()

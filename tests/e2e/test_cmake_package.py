#!/usr/bin/env python3
"""The installed CMake package, used as a game's build uses it.

    python3 tests/e2e/test_cmake_package.py --build-dir build/release
    python3 tests/e2e/test_cmake_package.py --prefix /where/it/was/installed

With --build-dir the build is installed into a temporary prefix first (and the
package is also tried straight from the build tree); with --prefix an existing
install is used. Either way the prefix is copied to another place before use,
so the package must find the program relative to itself. The consumer project
in tests/cmake_package is configured with Ninja (and with Makefiles) against
it, built and run: every output of every option and of a scene is known to the
build, so a second build runs nothing (the ca65 include and the C source
among them), a deleted output is made again, editing one picture converts that
picture alone, a scene's picture converts its scene again, and a C source
tessor writes is compiled into the program.
"""
import argparse
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "samples" / "hero.bmp"
CONSUMER = ROOT / "tests" / "cmake_package"

CONFIG = argparse.Namespace(build_dir=None, prefix=None)

SCENE = 'name = "stage"\n[bg1]\npictures = [{pictures}]\n'
PROGRAM_OUTPUT = "hero 128 128 0x0842\nfont {font}\nsplit 128 0x{first:02x}\nstage 18 0x7c00\n"
CONSUMER_OUTPUTS = ["font.h", "hero.h", "level.chr", "split.c", "split.h", "stage.h",
                    "stage.h.d", "stage.plan.txt"]
ASSET_OUTPUTS = ["art.chr", "art.pal", "fitted.chr", "fitted.pal", "fitted.rows", "hero.pal", "hero_asm.inc", "hero_bin.chr", "hero_bin.inc", "hero_bin.map",
                 "hero_bin.pal", "rows.chr", "rows.pal", "rows.rows", "sprite.chr", "sprite.msp",
                 "sprite.pal", "stage.cgram", "stage.plan.txt", "stage.regs", "stage.vram",
                 "stage_bg1.chr", "stage_bg1.chr.d", "stage_bg1_sky.map"]


def blank_bmp(width, height):
    """A 4-bit bitmap of zero pixels with a grey ramp for colours."""
    stride = width // 2
    offset = 54 + 64
    data = bytearray(b"BM" + struct.pack("<IHHI", offset + stride * height, 0, 0, offset))
    data += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, stride * height, 0, 0, 0, 0)
    data += b"".join(bytes((16 * i, 16 * i, 16 * i, 0)) for i in range(16))
    return bytes(data + bytes(stride * height))


def colour_bmp(width, height, rgb):
    """A 24-bit bitmap of one colour: a picture of colours, whose palette is built."""
    stride = (3 * width + 3) // 4 * 4
    data = bytearray(b"BM" + struct.pack("<IHHI", 54 + stride * height, 0, 0, 54))
    data += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 0, 0, 0, 0)
    row = bytes(rgb[::-1]) * width
    return bytes(data + (row + bytes(stride - len(row))) * height)


def run(command, cwd=None):
    done = subprocess.run([str(part) for part in command], cwd=cwd, capture_output=True,
                          text=True, timeout=300)
    if done.returncode != 0:
        raise AssertionError(f"{command} failed with {done.returncode}:\n{done.stdout}{done.stderr}")
    return done.stdout + done.stderr


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = pathlib.Path(tempfile.mkdtemp(prefix="tessor-package-"))
        if CONFIG.prefix:
            shutil.copytree(CONFIG.prefix, cls.temp / "prefix", symlinks=True)
        else:
            installed = cls.temp / "installed"
            run(["cmake", "--install", CONFIG.build_dir, "--prefix", installed])
            installed.rename(cls.temp / "prefix")
        cls.prefix = cls.temp / "prefix"
        cls.tessor = next(p for p in (cls.prefix / "bin").iterdir() if p.name.startswith("tessor"))
        cls.version = run([cls.tessor, "--version"]).split()[1]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp, ignore_errors=True)

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="consumer-", dir=self.temp))
        self.source = self.work / "source"
        shutil.copytree(CONSUMER, self.source)
        gfx = self.source / "gfx"
        (gfx / "stage").mkdir(parents=True)
        shutil.copy(SAMPLE, gfx / "hero.bmp")
        shutil.copy(SAMPLE, gfx / "level.bmp")
        (gfx / "font.bmp").write_bytes(blank_bmp(8, 8))
        (gfx / "art.bmp").write_bytes(blank_bmp(8, 8))
        made = self.work / "palette"
        made.mkdir()
        shutil.copy(SAMPLE, made / "hero.bmp")
        run([self.tessor, "hero.bmp", "-b", "--build-palette"], cwd=made)
        shutil.copy(made / "hero.pal", gfx / "hero.pal")
        shutil.copy(SAMPLE, gfx / "stage" / "sky.bmp")
        (gfx / "stage" / "stage.toml").write_text(SCENE.format(pictures='"sky.bmp"'))
        self.build = self.work / "build"
        self.out = self.build / "tessor" / "consumer"
        self.assets = self.build / "tessor" / "assets"

    def configure(self, prefix_path, generator="Ninja"):
        return run(["cmake", "-S", self.source, "-B", self.build, "-G", generator,
                    f"-DCMAKE_PREFIX_PATH={prefix_path}"])

    def build_output(self):
        return run(["cmake", "--build", self.build])

    def converted(self, output):
        """The conversions a build ran, by their comments, in order."""
        return sorted(line[line.index("Converting"):] for line in output.splitlines()
                      if "Converting" in line)

    def program_output(self):
        return run([self.build / "consumer"])

    def expected_program_output(self, font=32):
        split = (self.out / "split.c").read_text()
        first = int(split[split.index("split_gfx[128]={") + 17:].split(",")[0], 16)
        return PROGRAM_OUTPUT.format(font=font, first=first)

    def times(self):
        files = [p for p in sorted((self.build / "tessor").rglob("*")) if p.is_file()]
        files.append(self.build / "consumer")
        return {str(file.relative_to(self.build)): file.stat().st_mtime_ns for file in files}

    def kept_answers(self):
        """What configuring kept of tessor's answers to --print-outputs."""
        return {p.name: p.stat().st_mtime_ns
                for p in (self.build / "CMakeFiles" / "tessor-outputs").iterdir()}

    def changed_since(self, before):
        after = self.times()
        return sorted(name for name in after if before.get(name) != after[name])

    def touch_after(self, path, before):
        # Newer than every output (each conversion that reads it must run again)
        # even where the clock is coarse; never in the future, or the outputs
        # made again would look older than their input.
        later = max(path.stat().st_mtime_ns, max(before.values()) + 1)
        os.utime(path, ns=(later, later))

    def assert_nothing_to_do(self):
        before = self.times()
        dry = run(["cmake", "--build", self.build, "--", "-n", "-d", "explain"])
        self.assertIn("ninja: no work to do.", dry)
        self.assertNotIn("ninja explain:", dry)
        self.assertIn("ninja: no work to do.", self.build_output())
        self.assertEqual(self.times(), before)

    def test_the_installed_package_builds_and_rebuilds_only_what_changed(self):
        configured = self.configure(self.prefix)
        self.assertIn(f"tessor {self.version}: {self.prefix / 'bin' / self.tessor.name}\n",
                      configured)
        self.build_output()
        self.assertEqual(self.program_output(), self.expected_program_output())

        # The outputs are what the program writes when run by hand on the same
        # name, and nothing else is written anywhere.
        self.assertEqual(sorted(p.name for p in self.out.iterdir()), CONSUMER_OUTPUTS)
        self.assertEqual(sorted(p.name for p in self.assets.iterdir()), ASSET_OUTPUTS)
        self.assertEqual(sorted(p.name for p in (self.source / "gfx").rglob("*")),
                         ["art.bmp", "font.bmp", "hero.bmp", "hero.pal", "level.bmp", "sky.bmp",
                          "stage", "stage.toml"])
        by_hand = self.work / "by-hand"
        shutil.copytree(self.source / "gfx", by_hand / "gfx")
        run([self.tessor, "gfx/hero.bmp"], cwd=by_hand)
        run([self.tessor, "gfx/level.bmp", "-b", "-256", "-dp"], cwd=by_hand)
        run([self.tessor, "gfx/hero.bmp", "-b", "--metasprites", "16x16", "--stem", "sprite"],
            cwd=by_hand)
        for name in ("hero.h", "level.chr"):
            self.assertEqual((self.out / name).read_bytes(), (by_hand / "gfx" / name).read_bytes())
        self.assertEqual((self.assets / "sprite.msp").read_bytes(),
                         (by_hand / "gfx" / "sprite.msp").read_bytes())
        # The scene's depfile names the scene and its picture.
        rule = (self.out / "stage.h.d").read_text()
        self.assertTrue(rule.startswith(f"{self.out / 'stage.h'} {self.out / 'stage.plan.txt'}:"))
        self.assertEqual(rule.split(":", 1)[1].split(), ["\\", str(self.source / "gfx" / "stage" / "stage.toml"),
                                                          "\\", str(self.source / "gfx" / "stage" / "sky.bmp")])

        # A second build runs nothing: the ca65 include and the C source are
        # outputs the build knows.
        self.assert_nothing_to_do()

        before = self.times()
        kept = self.kept_answers()
        font = self.source / "gfx" / "font.bmp"
        font.write_bytes(blank_bmp(24, 8))
        self.touch_after(font, before)
        rebuilt = self.build_output()
        self.assertEqual(self.converted(rebuilt), ["Converting font.bmp with tessor"])
        self.assertEqual(self.changed_since(before), ["consumer", "tessor/consumer/font.h"])
        # Configuring again asked tessor about the changed picture alone.
        self.assertIn("Re-running CMake", rebuilt)
        now = self.kept_answers()
        self.assertEqual(len(now), len(kept) + 1)
        self.assertEqual({name: now[name] for name in kept}, kept)
        self.assertEqual(self.program_output(), self.expected_program_output(font=96))
        self.assert_nothing_to_do()

        # Deleted outputs are made again, by their own conversions only.
        before = self.times()
        for output in (self.assets / "sprite.msp", self.assets / "stage.vram", self.out / "split.c"):
            output.unlink()
        rebuilt = self.build_output()
        self.assertEqual(self.converted(rebuilt), ["Converting hero.bmp with tessor"] * 2
                         + ["Converting scene stage.toml with tessor"])
        self.assertEqual(self.changed_since(before), [
            "consumer", "tessor/assets/sprite.chr", "tessor/assets/sprite.msp",
            "tessor/assets/sprite.pal", "tessor/assets/stage.cgram", "tessor/assets/stage.plan.txt",
            "tessor/assets/stage.regs", "tessor/assets/stage.vram", "tessor/assets/stage_bg1.chr",
            "tessor/assets/stage_bg1.chr.d", "tessor/assets/stage_bg1_sky.map",
            "tessor/consumer/split.c", "tessor/consumer/split.h"])
        self.assert_nothing_to_do()

        # A scene's picture converts both scenes again, and nothing else.
        before = self.times()
        sky = self.source / "gfx" / "stage" / "sky.bmp"
        self.touch_after(sky, before)
        rebuilt = self.build_output()
        self.assertEqual(self.converted(rebuilt), ["Converting scene stage.toml with tessor"] * 2)
        self.assertTrue(all(name.startswith(("tessor/assets/stage", "tessor/consumer/stage"))
                            or name == "consumer" for name in self.changed_since(before)))
        self.assert_nothing_to_do()

        # A picture added to the scene is one more output, and one more input.
        (self.source / "gfx" / "stage" / "ground.bmp").write_bytes(blank_bmp(16, 8))
        (self.source / "gfx" / "stage" / "stage.toml").write_text(
            SCENE.format(pictures='"sky.bmp", "ground.bmp"'))
        self.build_output()
        self.assertTrue((self.assets / "stage_bg1_ground.map").is_file())
        self.assert_nothing_to_do()
        before = self.times()
        ground = self.source / "gfx" / "stage" / "ground.bmp"
        ground.write_bytes(blank_bmp(24, 8))
        self.touch_after(ground, before)
        self.assertEqual(self.converted(self.build_output()),
                         ["Converting scene stage.toml with tessor"] * 2)
        self.assert_nothing_to_do()

        # The palette file a conversion reads converts it again.
        before = self.times()
        palette = self.source / "gfx" / "hero.pal"
        self.touch_after(palette, before)
        self.assertEqual(self.converted(self.build_output()), ["Converting hero.bmp with tessor"])
        self.assertEqual(self.changed_since(before), ["tessor/assets/fitted.chr",
                                                      "tessor/assets/fitted.pal",
                                                      "tessor/assets/fitted.rows"])
        self.assert_nothing_to_do()

        # A picture that becomes one of colours gains its rows, and the build knows it.
        before = self.times()
        art = self.source / "gfx" / "art.bmp"
        art.write_bytes(colour_bmp(8, 8, (200, 40, 40)))
        self.touch_after(art, before)
        self.assertEqual(self.converted(self.build_output()), ["Converting art.bmp with tessor"])
        self.assertTrue((self.assets / "art.rows").is_file())
        self.assert_nothing_to_do()

    def test_makefiles_track_every_output_too(self):
        self.configure(self.prefix, "Unix Makefiles")
        self.assertEqual(len(self.converted(self.build_output())), 13)
        self.assertEqual(self.program_output(), self.expected_program_output())
        before = self.times()
        self.assertEqual(self.converted(self.build_output()), [])
        self.assertEqual(self.times(), before)

        (self.assets / "sprite.msp").unlink()
        self.assertEqual(self.converted(self.build_output()), ["Converting hero.bmp with tessor"])
        self.assertTrue((self.assets / "sprite.msp").is_file())

        before = self.times()
        self.touch_after(self.source / "gfx" / "stage" / "sky.bmp", before)
        self.assertEqual(self.converted(self.build_output()),
                         ["Converting scene stage.toml with tessor"] * 2)
        before = self.times()
        self.assertEqual(self.converted(self.build_output()), [])
        self.assertEqual(self.times(), before)

    @unittest.skipUnless(CONFIG.build_dir or "--build-dir" in sys.argv, "no build tree given")
    def test_the_build_tree_serves_as_a_prefix_too(self):
        configured = self.configure(pathlib.Path(CONFIG.build_dir).resolve())
        self.assertIn(f"tessor {self.version}: ", configured)
        self.build_output()
        self.assertEqual(self.program_output(), self.expected_program_output())
        self.assert_nothing_to_do()

    def test_misuse_fails_the_configure_step(self):
        misuse = [
            ("tessor_add_graphics(consumer gfx/hero.bmp OPTIONS --out-dir x)",
             "do not pass --out-dir"),
            ("tessor_add_graphics(consumer gfx/hero.bmp OPTIONS --depfile=x)",
             "do not pass --depfile"),
            ("tessor_add_graphics(consumer gfx/hero.bmp OPTIONS --print-outputs)",
             "do not pass --print-outputs"),
            ("tessor_add_graphics(consumer gfx/hero.bmp OPTIONS -b -dt -dp)", "writes nothing"),
            ("tessor_add_graphics(consumer gfx/hero.bmp gfx/sub/hero.bmp)", "would both write"),
            ("tessor_add_graphics(consumer gfx/font.bmp OPTIONS --stem hero)", "would both write"),
            ("tessor_add_graphics(consumer)", "no picture given"),
            ("tessor_add_graphics(nothing gfx/hero.bmp)", "'nothing' is not a target"),
            ("tessor_add_graphics(consumer gfx/hero.bmp SCENE gfx/stage/stage.toml)",
             "pictures or one SCENE, not both"),
            # tessor's own refusals, with its message.
            ("tessor_add_graphics(consumer gfx/hero.bmp OPTIONS --bogus)",
             "ERR: Unknown option '--bogus'"),
            ("tessor_add_graphics(consumer gfx/missing.bmp)", "ERR: Can't open file"),
            ("tessor_add_graphics(consumer SCENE gfx/stage/stage.toml OPTIONS --map)",
             "ERR: Options '--scene' and '--map' can't be combined"),
        ]
        (self.source / "gfx" / "sub").mkdir()
        shutil.copy(SAMPLE, self.source / "gfx" / "sub" / "hero.bmp")
        lists = self.source / "CMakeLists.txt"
        original = lists.read_text()
        for call, message in misuse:
            with self.subTest(call=call):
                lists.write_text(original + call + "\n")
                shutil.rmtree(self.build, ignore_errors=True)
                done = subprocess.run(["cmake", "-S", self.source, "-B", self.build, "-G", "Ninja",
                                       f"-DCMAKE_PREFIX_PATH={self.prefix}"],
                                      capture_output=True, text=True, timeout=300)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, " ".join(done.stderr.split()))


def main():
    parser = argparse.ArgumentParser()
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--build-dir", help="a build tree to install into a temporary prefix")
    where.add_argument("--prefix", help="a prefix tessor was installed into")
    args, rest = parser.parse_known_args()
    CONFIG.build_dir = args.build_dir
    CONFIG.prefix = args.prefix
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

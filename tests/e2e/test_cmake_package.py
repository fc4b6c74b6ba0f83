#!/usr/bin/env python3
"""The installed CMake package, used as a game's build uses it.

    python3 tests/e2e/test_cmake_package.py --build-dir build/release
    python3 tests/e2e/test_cmake_package.py --prefix /where/it/was/installed

With --build-dir the build is installed into a temporary prefix first (and the
package is also tried straight from the build tree); with --prefix an existing
install is used. Either way the prefix is copied to another place before use,
so the package must find the program relative to itself. The consumer project
in tests/cmake_package is configured with Ninja against it, built and run;
a second build must run nothing, and editing one picture must convert that
picture alone and relink the program.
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
PACKAGE_DIR = pathlib.Path("share") / "tessor" / "cmake"

CONFIG = argparse.Namespace(build_dir=None, prefix=None)


def blank_bmp(width, height):
    """A 4-bit bitmap of zero pixels with a grey ramp for colours."""
    stride = width // 2
    offset = 54 + 64
    data = bytearray(b"BM" + struct.pack("<IHHI", offset + stride * height, 0, 0, offset))
    data += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, stride * height, 0, 0, 0, 0)
    data += b"".join(bytes((16 * i, 16 * i, 16 * i, 0)) for i in range(16))
    return bytes(data + bytes(stride * height))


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
        (self.source / "gfx").mkdir()
        shutil.copy(SAMPLE, self.source / "gfx" / "hero.bmp")
        shutil.copy(SAMPLE, self.source / "gfx" / "level.bmp")
        (self.source / "gfx" / "font.bmp").write_bytes(blank_bmp(8, 8))
        self.build = self.work / "build"
        self.out = self.build / "tessor" / "consumer"

    def configure(self, prefix_path):
        return run(["cmake", "-S", self.source, "-B", self.build, "-G", "Ninja",
                    f"-DCMAKE_PREFIX_PATH={prefix_path}"])

    def build_output(self):
        return run(["cmake", "--build", self.build])

    def program_output(self):
        return run([self.build / "consumer"])

    def times(self):
        files = [self.out / name for name in ("hero.h", "font.h", "level.chr")]
        files += [self.build / "tessor" / "assets" / "hero.pal", self.build / "consumer"]
        return {file.name: file.stat().st_mtime_ns for file in files}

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
        self.assertEqual(self.program_output(), "hero 128 128 0x0842\nfont 32\n")

        # The outputs are what the program writes when run by hand on the same
        # name, and nothing else is written anywhere.
        self.assertEqual(sorted(p.name for p in self.out.iterdir()),
                         ["font.h", "hero.h", "level.chr"])
        self.assertEqual(sorted(p.name for p in (self.source / "gfx").iterdir()),
                         ["font.bmp", "hero.bmp", "level.bmp"])
        by_hand = self.work / "by-hand"
        shutil.copytree(self.source / "gfx", by_hand / "gfx")
        run([self.tessor, "gfx/hero.bmp"], cwd=by_hand)
        run([self.tessor, "gfx/level.bmp", "-b", "-256", "-dp"], cwd=by_hand)
        self.assertEqual((self.out / "hero.h").read_bytes(),
                         (by_hand / "gfx" / "hero.h").read_bytes())
        self.assertEqual((self.out / "level.chr").read_bytes(),
                         (by_hand / "gfx" / "level.chr").read_bytes())
        self.assertEqual(sorted(p.name for p in (self.build / "tessor" / "assets").iterdir()),
                         ["hero.pal"])

        self.assert_nothing_to_do()

        before = self.times()
        font = self.source / "gfx" / "font.bmp"
        font.write_bytes(blank_bmp(24, 8))
        # Newer than the header even where the clock is coarse; never in the future,
        # or the rebuilt header would look older than its picture.
        later = max(font.stat().st_mtime_ns, before["font.h"] + 1)
        os.utime(font, ns=(later, later))
        rebuilt = self.build_output()
        self.assertEqual([line for line in rebuilt.splitlines() if "Converting" in line],
                         [line for line in rebuilt.splitlines() if "Converting font.bmp" in line])
        self.assertIn("Converting font.bmp", rebuilt)
        after = self.times()
        self.assertEqual({name: after[name] != before[name] for name in before},
                         {"hero.h": False, "font.h": True, "level.chr": False, "hero.pal": False,
                          "consumer": True})
        self.assertEqual(self.program_output(), "hero 128 128 0x0842\nfont 96\n")

        self.assert_nothing_to_do()

    @unittest.skipUnless(CONFIG.build_dir or "--build-dir" in sys.argv, "no build tree given")
    def test_the_build_tree_serves_as_a_prefix_too(self):
        configured = self.configure(pathlib.Path(CONFIG.build_dir).resolve())
        self.assertIn(f"tessor {self.version}: ", configured)
        self.build_output()
        self.assertEqual(self.program_output(), "hero 128 128 0x0842\nfont 32\n")
        self.assert_nothing_to_do()

    def test_options_decide_the_outputs_as_the_program_does(self):
        cases = [
            ([], ["hero.h"]),
            (["-256", "-s16", "--name", "x"], ["hero.h"]),
            (["-dt", "-dp"], ["hero.h"]),
            (["-b"], ["hero.chr", "hero.pal"]),
            (["-B", "-DT"], ["hero.pal"]),
            (["-b", "-dp"], ["hero.chr"]),
            (["-b", "-bx", "-dtp"], ["hero.chr", "hero.pal"]),  # ignored, as by the program
            (["--map"], ["hero.h"]),
            (["-b", "--map"], ["hero.chr", "hero.pal", "hero.map"]),
            (["-b", "-dt", "-dp", "--map"], ["hero.map"]),
            (["--preview"], ["hero.h", "hero.preview.png"]),
            (["-b", "-dt", "-dp", "--preview"], ["hero.preview.png"]),
            (["-b", "-dt", "-dp"], []),
        ]
        package = self.prefix / PACKAGE_DIR
        help_text = run([self.tessor, "--help"])
        for options, outputs in cases:
            with self.subTest(options=options):
                script = self.work / "outputs.cmake"
                script.write_text(
                    f'include("{package.as_posix()}/tessorGraphics.cmake")\n'
                    '_tessor_graphics_outputs(outputs "gfx/hero.bmp" "out" '
                    + " ".join(f'"{option}"' for option in options) + ")\n"
                    'message("${outputs}")\n')
                predicted = run(["cmake", "-P", script]).strip()
                self.assertEqual(predicted, ";".join(f"out/{name}" for name in outputs))
                # Where the program knows every option, it writes exactly those files.
                if outputs and all(not option.startswith("--") or f"\n  {option} " in help_text
                                   for option in options):
                    scratch = self.work / "scratch"
                    shutil.rmtree(scratch, ignore_errors=True)
                    scratch.mkdir()
                    shutil.copy(SAMPLE, scratch / "hero.bmp")
                    run([self.tessor, "hero.bmp"] + options, cwd=scratch)
                    written = sorted(p.name for p in scratch.iterdir() if p.name != "hero.bmp")
                    self.assertEqual(written, sorted(outputs))

    def test_names_and_misuse(self):
        package = self.prefix / PACKAGE_DIR
        names = [("pics/hero.tiff", "hero..h"), ("ab", ".h"), ("a b/my-hero.bmp", "my-hero.h")]
        for picture, output in names:
            with self.subTest(picture=picture):
                script = self.work / "names.cmake"
                script.write_text(f'include("{package.as_posix()}/tessorGraphics.cmake")\n'
                                  f'_tessor_graphics_outputs(outputs "{picture}" "out")\n'
                                  'message("${outputs}")\n')
                self.assertEqual(run(["cmake", "-P", script]).strip(), f"out/{output}")
        misuse = [
            ("tessor_add_graphics(consumer gfx/hero.bmp OPTIONS --out-dir x)",
             "do not pass --out-dir"),
            ("tessor_add_graphics(consumer gfx/hero.bmp OPTIONS -b -dt -dp)", "writes nothing"),
            ("tessor_add_graphics(consumer gfx/hero.bmp gfx/sub/hero.bmp)", "would both write"),
            ("tessor_add_graphics(consumer)", "no picture given"),
            ("tessor_add_graphics(nothing gfx/hero.bmp)", "'nothing' is not a target"),
        ]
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

#!/usr/bin/env python3
"""End-to-end runs of the built tessor binary: usage text, exit statuses,
messages and output bytes on the committed fixtures.

    python3 tests/e2e/test_cli.py --tessor build/release/tessor
    python3 tests/e2e/test_cli.py --tessor tessor.exe --runner wine64 --windows \
        --reference build/release/tessor

With --windows the messages are compared with CR LF normalised to LF (the
console's text mode); output files must match byte for byte either way.
"""
import argparse
import os
import pathlib
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "samples" / "hero.bmp"
EXPECTED = ROOT / "tests" / "fixtures" / "expected"
REAL = ROOT / "tests" / "fixtures" / "real"

USAGE = (
    "TESSOR v0.1 ??.??.11\n\n"
    "This tools converts 16-color BMP into SNES tiles and palette\n"
    "and output binary files or single header for C compiler.\n\n"
    "Usage: tessor filename.bmp [param]\n"
    "Param: -b    output binary files (*.chr and *.pal), C header by default\n"
    "       -dt   disable tiles convertion\n"
    "       -dp   disable palette convertion\n"
    "       -256  convert to 256 colors mode instead of 16\n"
    "       -sNN  shift colors in palette\n\n"
).encode()

CONFIG = argparse.Namespace(tessor=None, runner=[], windows=False, reference=None)


def run(args, cwd, tessor=None):
    command = CONFIG.runner + [tessor or CONFIG.tessor] + list(args)
    # Wine reads the arguments in the locale's encoding; the names here are UTF-8.
    env = dict(os.environ, WINEDEBUG="-all", LANG="C.UTF-8") if CONFIG.windows else None
    done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=120, env=env)
    out = done.stdout
    if CONFIG.windows:
        out = out.replace(b"\r\n", b"\n")
    return done.returncode, out


def small_bmp(width=8, height=8, bits=4, **fields):
    """A valid bitmap of zero pixels, with header fields overridden by offset."""
    entries = 1 << bits
    stride = width if bits == 8 else width // 2
    offset = 54 + 4 * entries
    data = bytearray(b"BM" + struct.pack("<IHHI", offset + stride * height, 0, 0, offset))
    data += struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, stride * height, 0, 0, 0, 0)
    data += bytes(4 * entries + stride * height)
    for offset_of_field, (fmt, value) in fields.items():
        struct.pack_into(fmt, data, int(offset_of_field[1:]), value)
    return bytes(data)


def grey_png(width=8, height=8):
    """A valid 8-bit greyscale PNG of black pixels."""
    rows = bytes((width + 1) * height)
    return (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def damaged_png(damage):
    """A fixture PNG with its image data changed by `damage` (bytes -> bytes),
    the CRC made right again, so only the decoder can tell."""
    data = (REAL / "8bit-pillow.png").read_bytes()
    out, at = data[:8], 8
    while at < len(data):
        length, = struct.unpack_from(">I", data, at)
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        out += png_chunk(kind, damage(body) if kind == b"IDAT" else body)
        at += 12 + length
    return out


def picture_size(data):
    if data.startswith(b"\x89PNG"):
        return struct.unpack_from(">II", data, 16)
    width, height = struct.unpack_from("<ii", data, 18)
    return width, abs(height)


class CliTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-e2e-"))
        shutil.copy(SAMPLE, self.dir / "hero.bmp")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def files(self):
        return sorted(p.name for p in self.dir.iterdir())

    def test_usage_without_arguments(self):
        self.assertEqual(run([], self.dir), (0, USAGE))
        self.assertEqual(self.files(), ["hero.bmp"])

    def test_outputs_match_the_independent_encoder(self):
        cases = [
            ([], {"hero.h": "hero.h"}),
            (["-256"], {"hero.h": "hero-256.h"}),
            (["-S3"], {"hero.h": "hero-s3.h"}),
            (["-b"], {"hero.chr": "hero.chr", "hero.pal": "hero.pal"}),
            (["-b", "-256"], {"hero.chr": "hero-256.chr", "hero.pal": "hero-256.pal"}),
            (["-B", "-s1", "-s0", "-s259"], {"hero.chr": "hero-s3.chr", "hero.pal": "hero-s3.pal"}),
            (["-b", "-dt"], {"hero.pal": "hero.pal"}),
            (["-b", "-Dp"], {"hero.chr": "hero.chr"}),
            (["-b", "-dt", "-dp"], {}),
        ]
        for options, outputs in cases:
            with self.subTest(options=options):
                for name in ("hero.h", "hero.chr", "hero.pal"):
                    (self.dir / name).unlink(missing_ok=True)
                self.assertEqual(run(["hero.bmp"] + options, self.dir), (0, b""))
                self.assertEqual(self.files(), sorted(["hero.bmp"] + list(outputs)))
                for produced, expected in outputs.items():
                    self.assertEqual((self.dir / produced).read_bytes(),
                                     (EXPECTED / expected).read_bytes(), produced)

    def test_png_of_the_sample_gives_the_same_outputs(self):
        # The sample saved as a 4-bit palette PNG with its own indices.
        shutil.copy(REAL / "4bit-pillow-hero.png", self.dir / "hero.png")
        cases = [
            ([], {"hero.h": "hero.h"}),
            (["-256"], {"hero.h": "hero-256.h"}),
            (["-b", "-s3"], {"hero.chr": "hero-s3.chr", "hero.pal": "hero-s3.pal"}),
            (["-b", "-256"], {"hero.chr": "hero-256.chr", "hero.pal": "hero-256.pal"}),
        ]
        for options, outputs in cases:
            with self.subTest(options=options):
                for name in ("hero.h", "hero.chr", "hero.pal"):
                    (self.dir / name).unlink(missing_ok=True)
                self.assertEqual(run(["hero.png"] + options, self.dir), (0, b""))
                self.assertEqual(self.files(), sorted(["hero.bmp", "hero.png"] + list(outputs)))
                for produced, expected in outputs.items():
                    wanted = (EXPECTED / expected).read_bytes().replace(b"'hero.bmp'", b"'hero.png'")
                    self.assertEqual((self.dir / produced).read_bytes(), wanted, produced)

    def test_every_picture_format_converts(self):
        pictures = sorted(REAL.glob("*.png")) + sorted(REAL.glob("[1r]*.bmp"))
        self.assertGreater(len(pictures), 15)
        for picture in pictures:
            with self.subTest(picture=picture.name):
                shutil.copy(picture, self.dir / picture.name)
                self.assertEqual(run([picture.name, "-b"], self.dir), (0, b""))
                tiles = (self.dir / picture.with_suffix(".chr").name).read_bytes()
                width, height = picture_size(picture.read_bytes())
                self.assertEqual(len(tiles), width * height // 2)

    def test_header_with_everything_disabled_holds_the_comment_only(self):
        self.assertEqual(run(["hero.bmp", "-dt", "-dp"], self.dir), (0, b""))
        self.assertEqual((self.dir / "hero.h").read_bytes(),
                         b"/* generated by TESSOR from file 'hero.bmp' */\n\n")

    def test_every_error_message_and_status(self):
        files = {
            "lower.bmp": b"bm" + small_bmp()[2:],
            "short.bmp": small_bmp()[:40],
            "wide.bmp": small_bmp(width=12),
            "fields.bmp": small_bmp(_30=("<I", 3)),
            "rle.bmp": small_bmp(_30=("<I", 2)),
            "cut.png": (REAL / "8bit-pillow.png").read_bytes()[:-13],
            "grey.png": grey_png(),
            "adler.png": damaged_png(lambda z: z[:-1] + bytes((z[-1] ^ 1,))),
            "rows.png": damaged_png(lambda z: zlib.compress(zlib.decompress(z)[:-41])),
            "filter.png": damaged_png(lambda z: zlib.compress(b"\x07" + zlib.decompress(z)[1:])),
            "twelve.png": grey_png(width=12),
            "core.bmp": small_bmp(_14=("<I", 12)),
            "negative.bmp": small_bmp(_18=("<i", -8)),
            "cut.bmp": small_bmp()[:-1],
        }
        for name, data in files.items():
            (self.dir / name).write_bytes(data)
        (self.dir / "folder.bmp").mkdir()
        cases = [
            (["missing.bmp", "-zz", "-s"], b"ERR: Can't open file 'missing.bmp'\n"),
            (["-b", "hero.bmp"], b"ERR: Can't open file '-b'\n"),
            ([""], b"ERR: Can't open file ''\n"),
            (["folder.bmp"], b"ERR: Can't read file 'folder.bmp'\n"),
            (["lower.bmp"], b"ERR: Not BMP file format\n"),
            (["short.bmp"], b"ERR: BMP file is truncated or corrupt\n"),
            (["wide.bmp"], b"ERR: Width and height should be 8px aligned\n"),
            (["fields.bmp"], b"ERR: Only uncompressed 16 and 256 colors BMP supported\n"),
            (["rle.bmp"], b"ERR: BMP file is truncated or corrupt\n"),
            (["cut.png"], b"ERR: PNG file is truncated or corrupt\n"),
            (["adler.png"], b"ERR: PNG file is truncated or corrupt\n"),
            (["rows.png"], b"ERR: PNG file is truncated or corrupt\n"),
            (["filter.png", "-b"], b"ERR: PNG file is truncated or corrupt\n"),
            (["grey.png", "-b"], b"ERR: Only indexed-colour (palette) PNG supported\n"),
            (["twelve.png"], b"ERR: Width and height should be 8px aligned\n"),
            (["core.bmp"], b"ERR: Only uncompressed 16 and 256 colors BMP supported\n"),
            (["negative.bmp"], b"ERR: Image size is invalid or too large\n"),
            (["cut.bmp", "-b"], b"ERR: BMP file is truncated or corrupt\n"),
        ]
        before = self.files()
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(run(args, self.dir), (1, message))
        self.assertEqual(self.files(), before)

    def test_output_that_cannot_be_created_or_would_replace_the_input(self):
        (self.dir / "hero.h").mkdir()
        self.assertEqual(run(["hero.bmp"], self.dir), (1, b"ERR: Can't create output file\n"))
        picture = SAMPLE.read_bytes()
        (self.dir / "art.chr").write_bytes(picture)
        self.assertEqual(run(["art.chr", "-b"], self.dir),
                         (1, b"ERR: Output would overwrite input file 'art.chr'\n"))
        self.assertEqual((self.dir / "art.chr").read_bytes(), picture)
        self.assertNotIn("art.pal", self.files())

    def test_backslash_separated_paths(self):
        (self.dir / "pics").mkdir()
        shutil.copy(SAMPLE, self.dir / "pics" / "hero.bmp")
        separator = "\\" if CONFIG.windows else "/"
        self.assertEqual(run([f"pics{separator}hero.bmp", "-b"], self.dir), (0, b""))
        self.assertEqual((self.dir / "pics" / "hero.chr").read_bytes(),
                         (EXPECTED / "hero.chr").read_bytes())

    def test_non_ascii_file_names(self):
        name = "h\u00e9ros \u30d2\u30fc\u30ed\u30fc"
        shutil.copy(SAMPLE, self.dir / f"{name}.bmp")
        self.assertEqual(run([f"{name}.bmp", "-b"], self.dir), (0, b""))
        self.assertEqual((self.dir / f"{name}.chr").read_bytes(), (EXPECTED / "hero.chr").read_bytes())
        self.assertEqual(run([f"{name}.bmp"], self.dir), (0, b""))
        header = (self.dir / f"{name}.h").read_bytes()
        self.assertTrue(header.startswith(f"/* generated by TESSOR from file '{name}.bmp' */".encode()))
        # é is two bytes, each katakana three, and the blank one.
        identifier = "h__ros" + "_" * 13
        self.assertIn(f"const unsigned int {identifier}_size=128;".encode(), header)
        missing = f"{name}-missing.bmp"
        self.assertEqual(run([missing], self.dir),
                         (1, f"ERR: Can't open file '{missing}'\n".encode()))

    @unittest.skipUnless(CONFIG.windows or "--windows" in sys.argv, "Windows paths")
    def test_drive_letter_paths(self):
        # Wine maps the drive Z: onto the root of the Unix file system.
        windows_path = "Z:" + str(self.dir / "hero.bmp").replace("/", "\\")
        self.assertEqual(run([windows_path, "-b"], "/"), (0, b""))
        self.assertEqual((self.dir / "hero.chr").read_bytes(), (EXPECTED / "hero.chr").read_bytes())
        self.assertEqual(run([windows_path], "/"), (0, b""))
        header = (self.dir / "hero.h").read_bytes()
        self.assertTrue(header.startswith(
            f"/* generated by TESSOR from file '{windows_path}' */\n\n".encode()))

    @unittest.skipUnless(CONFIG.reference or "--reference" in sys.argv, "no reference build")
    def test_outputs_equal_the_reference_builds(self):
        pictures = [SAMPLE] + sorted(REAL.glob("*.bmp")) + sorted(REAL.glob("*.png"))
        option_sets = [[], ["-256"], ["-s5"], ["-b"], ["-b", "-256", "-s200"], ["-dp"]]
        for picture in pictures:
            for options in option_sets:
                with self.subTest(picture=picture.name, options=options):
                    outputs = {}
                    for build, tessor in (("this", CONFIG.tessor), ("reference", CONFIG.reference)):
                        work = self.dir / build
                        shutil.rmtree(work, ignore_errors=True)
                        work.mkdir()
                        shutil.copy(picture, work / f"pic{picture.suffix}")
                        runner = CONFIG.runner if build == "this" else []
                        command = runner + [tessor, f"pic{picture.suffix}"] + options
                        done = subprocess.run(command, cwd=work, capture_output=True, timeout=120,
                                              env=dict(os.environ, WINEDEBUG="-all"))
                        self.assertEqual(done.returncode, 0, done.stdout)
                        outputs[build] = {p.name: p.read_bytes() for p in work.iterdir()}
                    self.assertEqual(outputs["this"], outputs["reference"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessor", required=True)
    parser.add_argument("--runner", default="", help="command that runs the binary, e.g. wine64")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--reference", help="another build whose outputs must be identical")
    args, rest = parser.parse_known_args()
    CONFIG.tessor = os.path.abspath(args.tessor)
    CONFIG.runner = shlex.split(args.runner)
    CONFIG.windows = args.windows
    CONFIG.reference = os.path.abspath(args.reference) if args.reference else None
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

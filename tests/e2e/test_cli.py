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
import concurrent.futures
import os
import pathlib
import random
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

# Pillow reads the previews; Debian's python3-pil installs it for /usr/bin/python3.
from PIL import Image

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

CONFIG = argparse.Namespace(tessor=None, runner=[], windows=False, reference=None, isal=False)


def run_full(args, cwd, tessor=None):
    """The status, standard output and standard error of one run."""
    command = CONFIG.runner + [tessor or CONFIG.tessor] + list(args)
    # Wine reads the arguments in the locale's encoding; the names here are UTF-8.
    env = dict(os.environ, WINEDEBUG="-all", LANG="C.UTF-8") if CONFIG.windows else None
    done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=120, env=env)
    # tessor never fails without a message; a silent failure under Wine is
    # Wine's own (a program it could not start under load): run it again.
    for _ in range(2):
        if not (CONFIG.windows and done.returncode != 0 and not done.stdout):
            break
        done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=120, env=env)
    out, err = done.stdout, done.stderr
    if CONFIG.windows:
        out, err = out.replace(b"\r\n", b"\n"), err.replace(b"\r\n", b"\n")
    return done.returncode, out, err


def run(args, cwd, tessor=None):
    status, out, _ = run_full(args, cwd, tessor)
    return status, out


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


def write_bmp(path, width, height, bits, colors, pixels, top_down=False):
    """A BMP from a colour table of (r, g, b) and pixel indices in picture order."""
    stride = (width * bits // 8 + 3) // 4 * 4
    rows = []
    for y in range(height):
        row = pixels[y * width:(y + 1) * width]
        packed = bytes(row) if bits == 8 else bytes(
            (row[x] << 4) | row[x + 1] for x in range(0, width, 2))
        rows.append(packed.ljust(stride, b"\0"))
    if not top_down:
        rows.reverse()
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in colors).ljust(4 << bits, b"\0")
    offset = 54 + len(table)
    data = b"".join(rows)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, 0,
                       len(data), 0, 0, 0, 0)
    path.write_bytes(head + info + table + data)


def widen(channel):
    """A 5-bit channel as the console shows it."""
    return (channel << 3) | (channel >> 2)


def decode_chr(data, planes):
    """Pixel values of planar tiles: row r of plane 2p + b at byte 16p + 2r + b."""
    size = 8 * planes
    tiles = []
    for start in range(0, len(data), size):
        tile = data[start:start + size]
        tiles.append([sum(((tile[16 * (p // 2) + 2 * r + p % 2] >> (7 - c)) & 1) << p
                          for p in range(planes))
                      for r in range(8) for c in range(8)])
    return tiles


def decode_pal(data):
    """Colour words, low byte first, as the RGB the console shows."""
    words = struct.unpack(f"<{len(data) // 2}H", data)
    return [(widen(w & 31), widen((w >> 5) & 31), widen((w >> 10) & 31)) for w in words]


def expected_preview(chr_bytes, pal_bytes, planes, width, height):
    """The picture the written .chr and .pal describe, laid out in reading order.
    Pixel value 0 is slot 0 and every other value v is slot v (palette row 0)."""
    tiles = decode_chr(chr_bytes, planes)
    colors = decode_pal(pal_bytes)
    columns = width // 8
    return [colors[tiles[(y // 8) * columns + x // 8][(y % 8) * 8 + x % 8]]
            for y in range(height) for x in range(width)]


def preview_pixels(path):
    with Image.open(path) as image:
        image.load()
        return image.format, image.mode, image.size, list(image.getdata())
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


def indexed_bmp(width, height, bits, pixels, colors):
    """A bottom-up bitmap of the given pixel values (rows from the top) and colour table."""
    stride = ((width if bits == 8 else width // 2) + 3) // 4 * 4
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in colors).ljust(4 << bits, b"\0")
    offset = 54 + len(table)
    rows = []
    for y in reversed(range(height)):
        row = pixels[y * width:(y + 1) * width]
        if bits == 4:
            row = [row[i] << 4 | row[i + 1] for i in range(0, width, 2)]
        rows.append(bytes(row).ljust(stride, b"\0"))
    data = b"".join(rows)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 0, 0, 0, 0)
    return head + info + table + data


def plain_map(pixels, width, height, shift, values, planes=4):
    """Tiles of 2**planes colours and entries the obvious way: flips on pixel
    blocks, tiles searched in order, 32x32 screens cell by cell."""
    colors = 1 << planes
    def cell(tx, ty):
        return [[(pixels[(8 * ty + r) * width + 8 * tx + c] + shift) % values for c in range(8)]
                for r in range(8)]

    def planar(block):
        out = bytearray(8 * planes)
        for plane in range(planes):
            for r in range(8):
                byte = sum(((block[r][c] >> plane) & 1) << (7 - c) for c in range(8))
                out[16 * (plane // 2) + 2 * r + plane % 2] = byte
        return bytes(out)

    columns, rows = width // 8, height // 8
    tiles, by_cell = [], {}
    for ty in range(rows):
        for tx in range(columns):
            block = cell(tx, ty)
            used = {v >> planes for line in block for v in line if v % colors}
            row = used.pop() if used else 0
            images = [block, [line[::-1] for line in block], block[::-1],
                      [line[::-1] for line in block[::-1]]]
            found = None
            for flip, image in enumerate(images):
                if planar(image) in tiles:
                    found = (tiles.index(planar(image)), flip)
                    break
            if found is None:
                tiles.append(planar(block))
                found = (len(tiles) - 1, 0)
            by_cell[tx, ty] = found[0] | row << 10 | (found[1] & 1) << 14 | (found[1] >> 1) << 15
    entries = []
    if columns <= 32:
        entries = [by_cell[tx, ty] for ty in range(rows) for tx in range(columns)]
    else:
        for sy in range(0, rows, 32):
            for sx in range(0, columns, 32):
                entries += [by_cell.get((x, y), 0) for y in range(sy, sy + 32)
                            for x in range(sx, sx + 32)]
    return b"".join(tiles), struct.pack(f"<{len(entries)}H", *entries)


def background(width=512, height=224, seed=5):
    """An 8-bit picture of a few tiles, mirrored at random, in palette rows 0-2."""
    rng = random.Random(seed)
    sources = [[rng.choice([0, 0, 1, 2, 3, 9, 15]) for _ in range(64)] for _ in range(6)]
    pixels = [0] * (width * height)
    for ty in range(height // 8):
        for tx in range(width // 8):
            source, row = rng.choice(sources), rng.randrange(3)
            flip_h, flip_v = rng.randrange(2), rng.randrange(2)
            for r in range(8):
                for c in range(8):
                    v = source[8 * (7 - r if flip_v else r) + (7 - c if flip_h else c)]
                    pixels[(8 * ty + r) * width + 8 * tx + c] = v + 16 * row if v else 16 * rng.randrange(16)
    colors = [(i, 255 - i, i // 2) for i in range(256)]
    return pixels, colors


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
            (["-4"], {"hero.h": "hero-4.h"}),
            (["-b", "-256", "-4"], {"hero.chr": "hero-4.chr", "hero.pal": "hero-4.pal"}),
            (["-b", "-4", "-s6"], {"hero.chr": "hero-4-s6.chr", "hero.pal": "hero-4-s6.pal"}),
            (["--mode7", "-s3"], {"hero.h": "hero-mode7-s3.h"}),
            (["-b", "-s3", "--mode7"],
             {"hero.chr": "hero-mode7-s3.chr", "hero.pal": "hero-mode7-s3.pal"}),
            (["--sprites", "16"], {"hero.h": "hero-sprites16.h"}),
            (["-b", "--sprites=16"],
             {"hero.chr": "hero-sprites16.chr", "hero.pal": "hero-sprites16.pal"}),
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
        # The indexed ones, named by their depth: the run converts no other picture yet.
        pictures = sorted(REAL.glob("[0-9]*.png")) + sorted(REAL.glob("[1r]*.bmp"))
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
            # Read, but not yet converted: the run takes indexed pictures only.
            (["twelve.png"], b"ERR: Width and height should be 8px aligned\n"),
            (["core.bmp"], b"ERR: Only uncompressed 16 and 256 colors BMP supported\n"),
            (["negative.bmp"], b"ERR: Image size is invalid or too large\n"),
            (["cut.bmp", "-b"], b"ERR: BMP file is truncated or corrupt\n"),
            # Options are checked after the input is opened and before it is read.
            (["missing.bmp", "--mode7", "-4"], b"ERR: Can't open file 'missing.bmp'\n"),
            (["lower.bmp", "--mode7", "-4"],
             b"ERR: Options '--mode7' and '-4' can't be combined\n"),
            (["hero.bmp", "-256", "--mode7"],
             b"ERR: Options '--mode7' and '-256' can't be combined\n"),
            (["hero.bmp", "--sprites=16", "-4"],
             b"ERR: Options '--sprites' and '-4' can't be combined\n"),
            (["hero.bmp", "-256", "--sprites", "32"],
             b"ERR: Options '--sprites' and '-256' can't be combined\n"),
            (["hero.bmp", "--mode7", "--sprites", "64"],
             b"ERR: Options '--sprites' and '--mode7' can't be combined\n"),
            (["lower.bmp", "--sprites", "24"], b"ERR: Invalid value for option '--sprites'\n"),
            (["hero.bmp", "--sprites"], b"ERR: Invalid value for option '--sprites'\n"),
            (["hero.bmp", "--mode7=yes"], b"ERR: Invalid value for option '--mode7'\n"),
            # Whole sprites are checked once the picture has passed its own checks.
            (["wide.bmp", "--sprites=16"], b"ERR: Width and height should be 8px aligned\n"),
            (["hero.bmp", "--sprites=32", "-b"],
             b"ERR: Width and height should be multiples of 32 px\n"),
            (["hero.bmp", "--sprites", "64"],
             b"ERR: Width and height should be multiples of 64 px\n"),
        ]
        before = self.files()
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(run(args, self.dir), (1, message))
        self.assertEqual(self.files(), before)

    def test_help_and_version_come_first(self):
        version = re.search(r"project\(tessor VERSION (\d+\.\d+\.\d+)",
                            (ROOT / "CMakeLists.txt").read_text()).group(1)
        self.assertEqual(run(["--version"], self.dir), (0, f"tessor {version}\n".encode()))
        status, help_text = run(["--help"], self.dir)
        self.assertEqual(status, 0)
        self.assertEqual(run(["-h"], self.dir), (0, help_text))
        for option in (b"-b", b"-dt", b"-dp", b"-256", b"-sNN", b"--out-dir DIR", b"--name ID",
                       b"--preview", b"--help", b"--version"):
            self.assertIn(b"\n  " + option + b" ", help_text)
        # After the input path they ask for the same, once the input opened.
        self.assertEqual(run(["hero.bmp", "-b", "--help"], self.dir), (0, help_text))
        self.assertEqual(run(["missing.bmp", "--help"], self.dir),
                         (1, b"ERR: Can't open file 'missing.bmp'\n"))
        self.assertEqual(self.files(), ["hero.bmp"])

    def test_long_option_errors_write_nothing(self):
        (self.dir / "broken.bmp").write_bytes(b"not a picture")
        cases = [
            (["hero.bmp", "--mapp"], b"ERR: Unknown option '--mapp'\n"),
            (["hero.bmp", "-b", "--Name=x"], b"ERR: Unknown option '--Name=x'\n"),
            (["hero.bmp", "--name"], b"ERR: Invalid value for option '--name'\n"),
            (["hero.bmp", "--name", "8bit"], b"ERR: Invalid value for option '--name'\n"),
            (["hero.bmp", "--version=2"], b"ERR: Invalid value for option '--version'\n"),
            (["hero.bmp", "--out-dir="], b"ERR: Invalid value for option '--out-dir'\n"),
            (["hero.bmp", "--preview=1"], b"ERR: Invalid value for option '--preview'\n"),
            # The first error wins, and option errors come before the picture's.
            (["hero.bmp", "--x", "--name="], b"ERR: Unknown option '--x'\n"),
            (["broken.bmp", "--x"], b"ERR: Unknown option '--x'\n"),
            (["missing.bmp", "--x"], b"ERR: Can't open file 'missing.bmp'\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(run(args, self.dir), (1, message))
        self.assertEqual(self.files(), ["broken.bmp", "hero.bmp"])
        # Single-dash strangers stay ignored.
        self.assertEqual(run(["hero.bmp", "-x", "-map", "x"], self.dir), (0, b""))

    def test_output_that_cannot_be_created_or_would_replace_the_input(self):
        (self.dir / "hero.h").mkdir()
        self.assertEqual(run(["hero.bmp"], self.dir), (1, b"ERR: Can't create output file\n"))
        picture = SAMPLE.read_bytes()
        (self.dir / "art.chr").write_bytes(picture)
        self.assertEqual(run(["art.chr", "-b"], self.dir),
                         (1, b"ERR: Output would overwrite input file 'art.chr'\n"))
        self.assertEqual((self.dir / "art.chr").read_bytes(), picture)
        self.assertNotIn("art.pal", self.files())

    def outputs_in(self, directory):
        return {p.name: p.read_bytes() for p in directory.iterdir() if p.suffix != ".bmp"}

    def test_out_dir_and_name_change_only_the_place_and_the_identifiers(self):
        (self.dir / "pics").mkdir()
        shutil.copy(SAMPLE, self.dir / "pics" / "hero.bmp")
        (self.dir / "out").mkdir()
        separator = "\\" if CONFIG.windows else "/"
        option_sets = [[], ["-b"], ["-b", "-256", "-s3"], ["-B", "-dt"], ["-dp", "-S7"]]
        for options in option_sets:
            with self.subTest(options=options):
                self.assertEqual(run(["pics/hero.bmp"] + options, self.dir), (0, b""))
                plain = self.outputs_in(self.dir / "pics")
                for name in plain:
                    (self.dir / "pics" / name).unlink()
                for place in (["--out-dir", "out"], ["--out-dir=out" + separator],
                              ["--out-dir", str(self.dir / "out")]):
                    self.assertEqual(run(["pics/hero.bmp"] + place + options, self.dir), (0, b""))
                    self.assertEqual(self.outputs_in(self.dir / "out"), plain, place)
                    self.assertEqual(self.outputs_in(self.dir / "pics"), {}, place)
                    shutil.rmtree(self.dir / "out")
                    (self.dir / "out").mkdir()
                # The identifiers' stem changes, the file names do not.
                renamed = {name: data.replace(b"hero_", b"sprite_") for name, data in plain.items()}
                self.assertEqual(run(["pics/hero.bmp", "--name", "sprite"] + options, self.dir),
                                 (0, b""))
                self.assertEqual(self.outputs_in(self.dir / "pics"), renamed)
                for name in plain:
                    (self.dir / "pics" / name).unlink()
        header = b"".join(renamed.values())
        self.assertIn(b"const unsigned int sprite_size=128;", header)
        self.assertNotIn(b"hero_", header)

    def test_out_dir_and_name_errors(self):
        (self.dir / "file").write_bytes(b"")
        cases = [
            (["hero.bmp", "--out-dir", "missing"], b"ERR: Can't create output file\n"),
            (["hero.bmp", "-b", "--out-dir=missing/deeper"], b"ERR: Can't create output file\n"),
            (["hero.bmp", "--out-dir", "file"], b"ERR: Can't create output file\n"),
            (["hero.bmp", "--out-dir="], b"ERR: Invalid value for option '--out-dir'\n"),
            (["hero.bmp", "--out-dir", ""], b"ERR: Invalid value for option '--out-dir'\n"),
            (["hero.bmp", "-b", "--out-dir"], b"ERR: Invalid value for option '--out-dir'\n"),
            (["hero.bmp", "--name", "8x8"], b"ERR: Invalid value for option '--name'\n"),
            (["hero.bmp", "--name=my-hero"], b"ERR: Invalid value for option '--name'\n"),
            (["hero.bmp", "--name=h\u00e9ros"], b"ERR: Invalid value for option '--name'\n"),
            (["hero.bmp", "--name", ""], b"ERR: Invalid value for option '--name'\n"),
            (["hero.bmp", "--name"], b"ERR: Invalid value for option '--name'\n"),
            (["hero.bmp", "--name=1", "--out-dir", "missing"],
             b"ERR: Invalid value for option '--name'\n"),
            (["hero.bmp", "--Name=x"], b"ERR: Unknown option '--Name=x'\n"),
            (["missing.bmp", "--name=1"], b"ERR: Can't open file 'missing.bmp'\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(run(args, self.dir), (1, message))
                self.assertEqual(self.files(), ["file", "hero.bmp"])

    def test_out_dir_never_lets_an_output_replace_the_input(self):
        picture = SAMPLE.read_bytes()
        (self.dir / "art.chr").write_bytes(picture)
        for out_dir in (".", str(self.dir), "../" + self.dir.name):
            with self.subTest(out_dir=out_dir):
                self.assertEqual(run(["art.chr", "-b", "--out-dir", out_dir], self.dir),
                                 (1, b"ERR: Output would overwrite input file 'art.chr'\n"))
                self.assertEqual((self.dir / "art.chr").read_bytes(), picture)
                self.assertEqual(self.files(), ["art.chr", "hero.bmp"])
        # Another file of the same name is an old output like any other.
        (self.dir / "pics").mkdir()
        (self.dir / "pics" / "art.chr").write_bytes(picture)
        self.assertEqual(run(["art.chr", "-b", "--out-dir", "pics"], self.dir), (0, b""))
        self.assertEqual((self.dir / "pics" / "art.chr").read_bytes(),
                         (EXPECTED / "hero.chr").read_bytes())
        self.assertEqual((self.dir / "art.chr").read_bytes(), picture)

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

    def test_map_of_a_background_equals_the_plain_map(self):
        pixels, colors = background()
        (self.dir / "level.bmp").write_bytes(indexed_bmp(512, 224, 8, pixels, colors))
        tiles, entries = plain_map(pixels, 512, 224, 0, 256)
        self.assertEqual(run(["level.bmp", "-b", "--map"], self.dir), (0, b""))
        self.assertEqual((self.dir / "level.chr").read_bytes(), tiles)
        self.assertEqual((self.dir / "level.map").read_bytes(), entries)
        self.assertEqual(len(entries), 2 * 2048)  # two complete 32x32 screens
        # Three rows of 16 colours: entries 0-47.
        pal = (self.dir / "level.pal").read_bytes()
        self.assertEqual(len(pal), 96)
        r, g, b = colors[47]
        self.assertEqual(pal[94:], struct.pack("<H", (b >> 3) << 10 | (g >> 3) << 5 | r >> 3))

        # A shift moves the rows; a 4-bit picture has only row 0.
        shifted = [(p - 16) % 256 for p in pixels]
        (self.dir / "moved.bmp").write_bytes(indexed_bmp(512, 224, 8, shifted, colors))
        self.assertEqual(run(["moved.bmp", "-b", "--map", "-s16"], self.dir), (0, b""))
        self.assertEqual((self.dir / "moved.map").read_bytes(), entries)
        narrow = [p % 16 for y in range(224) for p in pixels[y * 512:y * 512 + 256]]
        (self.dir / "narrow.bmp").write_bytes(indexed_bmp(256, 224, 4, narrow, colors[:16]))
        self.assertEqual(run(["narrow.bmp", "-b", "--map", "-s3"], self.dir), (0, b""))
        tiles, entries = plain_map(narrow, 256, 224, 3, 16)
        self.assertEqual((self.dir / "narrow.chr").read_bytes(), tiles)
        self.assertEqual((self.dir / "narrow.map").read_bytes(), entries)
        self.assertEqual(len((self.dir / "narrow.pal").read_bytes()), 32)

    def test_map_of_four_colour_tiles_uses_rows_of_four(self):
        rng = random.Random(4)
        sources = [[rng.choice([0, 1, 2, 3, 3]) for _ in range(64)] for _ in range(5)]
        pixels = [0] * (128 * 64)
        for ty in range(8):
            for tx in range(16):
                source, row = rng.choice(sources), rng.randrange(6)
                flip_h, flip_v = rng.randrange(2), rng.randrange(2)
                for r in range(8):
                    for c in range(8):
                        v = source[8 * (7 - r if flip_v else r) + (7 - c if flip_h else c)]
                        # Colour 0 of any row is transparent, whatever the row bits say.
                        pixels[(8 * ty + r) * 128 + 8 * tx + c] = v + 4 * row if v else 4 * rng.randrange(64)
        colors = [(i, 255 - i, i // 2) for i in range(256)]
        (self.dir / "font.bmp").write_bytes(indexed_bmp(128, 64, 8, pixels, colors))
        self.assertEqual(run(["font.bmp", "-b", "-4", "--map", "--palette-base=1"], self.dir), (0, b""))
        tiles, entries = plain_map(pixels, 128, 64, 0, 256, planes=2)
        self.assertEqual((self.dir / "font.chr").read_bytes(), tiles)
        base_rows = [e + (1 << 10) for e in struct.unpack(f"<{len(entries) // 2}H", entries)]
        self.assertEqual((self.dir / "font.map").read_bytes(), struct.pack(f"<{len(base_rows)}H", *base_rows))
        rows_used = 1 + max((e >> 10) & 7 for e in struct.unpack(f"<{len(entries) // 2}H", entries))
        pal = (self.dir / "font.pal").read_bytes()
        self.assertEqual(len(pal), 2 * 4 * rows_used)  # rows of four colours: entries 0 to 4R - 1
        r, g, b = colors[4 * rows_used - 1]
        self.assertEqual(pal[-2:], struct.pack("<H", (b >> 3) << 10 | (g >> 3) << 5 | r >> 3))

    def test_map_options_and_files(self):
        # hero.bmp is symmetric: its right half is its left half mirrored.
        cases = [
            (["--map"], {"hero.map": "0000 0040 0100 0140"}),
            (["--map", "--no-flip"], {"hero.map": "0000 0100 0200 0300"}),
            (["--map", "--no-dedup", "--tile-base=7"], {"hero.map": "0700 0800 0900 0a00"}),
            (["--map", "--tile-base", "1022", "--palette-base", "7", "--priority"],
             {"hero.map": "fe3f fe7f ff3f ff7f"}),
        ]
        for options, outputs in cases:
            with self.subTest(options=options):
                self.assertEqual(run(["hero.bmp", "-b"] + options, self.dir), (0, b""))
                self.assertEqual((self.dir / "hero.map").read_bytes(),
                                 bytes.fromhex(outputs["hero.map"]))
        for options, files in ((["-dt"], ["hero.map", "hero.pal"]), (["-dp"], ["hero.chr", "hero.map"]),
                               (["-dt", "-dp"], ["hero.map"])):
            with self.subTest(options=options):
                for name in ("hero.chr", "hero.pal", "hero.map"):
                    (self.dir / name).unlink(missing_ok=True)
                self.assertEqual(run(["hero.bmp", "-b", "--map"] + options, self.dir), (0, b""))
                self.assertEqual(self.files(), sorted(["hero.bmp"] + files))
        self.assertEqual(run(["hero.bmp", "--map", "-dt", "-dp"], self.dir), (0, b""))
        self.assertEqual((self.dir / "hero.h").read_bytes(),
                         b"/* generated by TESSOR from file 'hero.bmp' */\n\n"
                         b"const unsigned int hero_map_size=8;\n\n"
                         b"const unsigned short hero_map[4]={\n\t0x0000,0x4000,0x0001,0x4001\n};\n")

    def test_map_errors_name_the_cell_and_write_nothing(self):
        def picture(name, columns, rows, cells, extra=()):
            width, height = 8 * columns, 8 * rows
            pixels = [cells[(y // 8) * columns + x // 8] for y in range(height) for x in range(width)]
            for x, y, v in extra:
                pixels[y * width + x] = v
            (self.dir / name).write_bytes(indexed_bmp(width, height, 8, pixels, []))
        picture("mixed.bmp", 3, 2, [0x11] * 6, [(20, 3, 0x21), (0, 15, 0x31)])
        picture("high.bmp", 2, 2, [0x11, 0x11, 0x51, 0x71])
        picture("many.bmp", 40, 30, [0] * 1200)
        many = bytearray((self.dir / "many.bmp").read_bytes())
        offset = struct.unpack_from("<I", many, 10)[0]
        for cell in range(1200):  # each cell a tile of its own, no two mirrored
            x, y = cell % 40 * 8, 29 * 8 - cell // 40 * 8  # rows stored bottom-up
            for bit in range(11):
                if cell >> bit & 1:
                    many[offset + (y + 7 - bit // 7) * 320 + x + bit % 7] = 1
            many[offset + y * 320 + x + 7] = 2
        (self.dir / "many.bmp").write_bytes(bytes(many))
        cases = [
            (["mixed.bmp", "--map"], b"ERR: Tile at column 2, row 0 uses more than one palette row\n"),
            (["high.bmp", "--map", "-b", "--palette-base=3"],
             b"ERR: Tile at column 0, row 1 needs palette row 8; a tilemap has rows 0 to 7\n"),
            (["many.bmp", "--map", "--tile-base", "10"],
             b"ERR: The tilemap needs 1200 tiles from tile 10; it can address tiles 0 to 1023\n"),
            (["many.bmp", "--map", "--no-dedup", "-dt", "-dp"],
             b"ERR: The tilemap needs 1200 tiles from tile 0; it can address tiles 0 to 1023\n"),
            (["hero.bmp", "--no-flip"], b"ERR: Option '--no-flip' needs '--map'\n"),
            (["hero.bmp", "-b", "--priority", "--tile-base", "3"], b"ERR: Option '--tile-base' needs '--map'\n"),
            (["hero.bmp", "--map", "--tile-base=1024"], b"ERR: Invalid value for option '--tile-base'\n"),
            (["hero.bmp", "--map", "--palette-base", "-1"], b"ERR: Invalid value for option '--palette-base'\n"),
            (["hero.bmp", "--map=yes"], b"ERR: Invalid value for option '--map'\n"),
            (["hero.bmp", "--map", "-256", "--palette-base=2"],
             b"ERR: Options '--palette-base' and '-256' can't be combined\n"),
            (["missing.bmp", "--no-flip"], b"ERR: Can't open file 'missing.bmp'\n"),
            # Mode 7: tile numbers are one byte, the plane is 1024x1024 pixels.
            (["many.bmp", "--mode7", "--map"],
             b"ERR: The tilemap needs 1200 tiles from tile 0; it can address tiles 0 to 255\n"),
            (["hero.bmp", "--mode7", "--map", "--tile-base=256"],
             b"ERR: Invalid value for option '--tile-base'\n"),
            (["wide8.bmp", "--mode7", "--map", "-b"],
             b"ERR: Mode 7 pictures are at most 1024x1024 pixels\n"),
            (["hero.bmp", "--mode7", "--map", "--priority"],
             b"ERR: Options '--mode7' and '--priority' can't be combined\n"),
            (["hero.bmp", "--sprites", "16", "--map"],
             b"ERR: Options '--sprites' and '--map' can't be combined\n"),
        ]
        (self.dir / "wide8.bmp").write_bytes(small_bmp(width=1032, height=8))
        before = self.files()
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(run(args, self.dir), (1, message))
        self.assertEqual(self.files(), before)
        # Without a map the same pictures convert as they always did.
        self.assertEqual(run(["many.bmp", "-b"], self.dir), (0, b""))
        self.assertEqual(len((self.dir / "many.chr").read_bytes()), 1200 * 32)
        # Mode 7 tiles alone may come from a picture of any size.
        self.assertEqual(run(["wide8.bmp", "--mode7", "-b", "-dp"], self.dir), (0, b""))
        self.assertEqual(len((self.dir / "wide8.chr").read_bytes()), 129 * 64)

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
        pictures = [SAMPLE] + sorted(REAL.glob("*.bmp")) + sorted(REAL.glob("[0-9]*.png"))
        option_sets = [[], ["-256"], ["-s5"], ["-b"], ["-b", "-256", "-s200"], ["-dp"],
                       ["-b", "--preview"], ["-256", "-s7", "--preview"],
                       ["-b", "--map", "-s3"], ["--map", "--no-flip", "--priority", "-256"],
                       ["-b", "--build-palette", "--map"]]
        # Pictures of colours: their palettes built the same way on both.
        colour_pictures = sorted(p for p in REAL.glob("*.png") if not p.name[0].isdigit())
        colour_pictures += sorted((REAL / "colour").glob("*.bmp"))
        colour_options = [["-b", "--map"], ["-b", "--preview"], ["-b", "-256", "--map"],
                          ["-b", "-4", "--backdrop", "000000"], ["--sprites", "16", "-b"]]
        cases = [(p, o) for p in pictures for o in option_sets]
        cases += [(p, o) for p in colour_pictures for o in colour_options]
        def outputs_of(number, picture, options, build, tessor):
            work = self.dir / f"{number}-{build}"
            work.mkdir()
            shutil.copy(picture, work / f"pic{picture.suffix}")
            runner = CONFIG.runner if build == "this" else []
            command = runner + [tessor, f"pic{picture.suffix}"] + options
            done = subprocess.run(command, cwd=work, capture_output=True, timeout=300,
                                  env=dict(os.environ, WINEDEBUG="-all"))
            # As in run_full: a silent failure under Wine is Wine's, run again.
            for _ in range(2):
                if not (runner and done.returncode != 0 and not done.stdout):
                    break
                for path in work.iterdir():
                    if path.name != f"pic{picture.suffix}":
                        path.unlink()
                done = subprocess.run(command, cwd=work, capture_output=True, timeout=300,
                                      env=dict(os.environ, WINEDEBUG="-all"))
            # Two PNG encoders give different bytes for the same pixels.
            result = (done.returncode, done.stdout.replace(b"\r\n", b"\n"),
                      {p.name: preview_pixels(p) if p.suffix == ".png" else p.read_bytes()
                       for p in work.iterdir()})
            shutil.rmtree(work, ignore_errors=True)
            return result

        # The runs are independent, each in a folder of its own: several at once.
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            futures = [[pool.submit(outputs_of, number, picture, options, build, tessor)
                        for build, tessor in (("this", CONFIG.tessor), ("reference", CONFIG.reference))]
                       for number, (picture, options) in enumerate(cases)]
            for (picture, options), (this, reference) in zip(cases, futures):
                with self.subTest(picture=picture.name, options=options):
                    this, reference = this.result(), reference.result()
                    # A 16-colour map of an 8-bit picture may rightly fail (tiles with
                    # colours from several palette rows), and so may a built palette
                    # (too many colours): then both builds must say so.
                    if "--map" not in options and picture in pictures:
                        self.assertEqual(this[0], 0, this[1])
                    self.assertEqual(this, reference)


class PreviewTest(unittest.TestCase):
    """--preview: NAME.preview.png shows what the written tiles and palette hold."""

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-preview-"))
        self.random = random.Random(14)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def random_picture(self, name, width, height, bits, used=None, top_down=False):
        colors = [tuple(self.random.randrange(256) for _ in range(3)) for _ in range(1 << bits)]
        used = used or (1 << bits)
        pixels = [self.random.randrange(used) for _ in range(width * height)]
        write_bmp(self.dir / name, width, height, bits, colors, pixels, top_down)
        return colors, pixels

    def convert(self, name, options):
        self.assertEqual(run([name, "--preview"] + options, self.dir), (0, b""))
        return preview_pixels(self.dir / (name[:-4] + ".preview.png"))

    def test_every_pixel_equals_an_independent_decoding_of_the_written_files(self):
        cases = [
            (4, [], 4), (4, ["-s3"], 4), (4, ["-256"], 8), (4, ["-256", "-s250"], 8),
            (8, [], 4), (8, ["-s77"], 4), (8, ["-256"], 8), (8, ["-256", "-s129"], 8),
        ]
        for bits, options, planes in cases:
            for top_down in (False, True):
                with self.subTest(bits=bits, options=options, top_down=top_down):
                    self.random_picture("pic.bmp", 24, 16, bits, top_down=top_down)
                    found = self.convert("pic.bmp", ["-b"] + options)
                    expected = expected_preview((self.dir / "pic.chr").read_bytes(),
                                                (self.dir / "pic.pal").read_bytes(), planes, 24, 16)
                    self.assertEqual(found, ("PNG", "RGB", (24, 16), expected))

    def test_pictures_the_console_shows_exactly_come_back_as_their_own_colours(self):
        # Every pixel's colour reduced to 5 bits a channel and widened back.
        cases = [
            (4, 16, ["-s0"]), (4, 16, ["-s9"]), (4, 16, ["-s255"]),
            (8, 256, ["-256"]), (8, 256, ["-256", "-s100"]),
            (4, 16, ["-256", "-s16"]), (4, 16, ["-256", "-s3"]), (4, 16, ["-256", "-s240"]),
            (8, 16, []), (8, 16, ["-s21"]),  # an 8-bit table holding a 16-colour picture
        ]
        sizes = [(8, 8), (40, 24), (16, 64)]
        for bits, used, options in cases:
            for (width, height), top_down in zip(sizes, (False, True, False)):
                with self.subTest(bits=bits, used=used, options=options, size=(width, height)):
                    colors, pixels = self.random_picture("art.bmp", width, height, bits, used,
                                                         top_down)
                    shown = [tuple(widen(c >> 3) for c in colors[p]) for p in pixels]
                    self.assertEqual(self.convert("art.bmp", options),
                                     ("PNG", "RGB", (width, height), shown))

    def test_written_whatever_the_other_outputs_are(self):
        self.random_picture("pic.bmp", 16, 8, 8)
        reference = self.convert("pic.bmp", ["-b"])
        cases = [
            ([], ["pic.h"]), (["-dt"], ["pic.h"]), (["-dt", "-dp"], ["pic.h"]),
            (["-b", "-dp"], ["pic.chr"]), (["-b", "-dt", "-dp"], []),
        ]
        for options, others in cases:
            with self.subTest(options=options):
                for output in self.dir.glob("pic.[!b]*"):
                    output.unlink()
                self.assertEqual(self.convert("pic.bmp", options), reference)
                self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                                 sorted(["pic.bmp", "pic.preview.png"] + others))

    def test_the_sample_and_its_named_places(self):
        shutil.copy(SAMPLE, self.dir / "hero.bmp")
        (self.dir / "out").mkdir()
        self.assertEqual(run(["hero.bmp", "-b", "--preview", "--out-dir", "out"], self.dir),
                         (0, b""))
        self.assertEqual(sorted(p.name for p in (self.dir / "out").iterdir()),
                         ["hero.chr", "hero.pal", "hero.preview.png"])
        expected = expected_preview((EXPECTED / "hero.chr").read_bytes(),
                                    (EXPECTED / "hero.pal").read_bytes(), 4, 16, 16)
        self.assertEqual(preview_pixels(self.dir / "out" / "hero.preview.png"),
                         ("PNG", "RGB", (16, 16), expected))
        # Without --preview nothing more is written.
        self.assertEqual(run(["hero.bmp", "-b"], self.dir), (0, b""))
        self.assertNotIn("hero.preview.png", [p.name for p in self.dir.iterdir()])

    def test_a_preview_that_cannot_be_written_leaves_every_output_as_it_was(self):
        shutil.copy(SAMPLE, self.dir / "hero.bmp")
        (self.dir / "hero.preview.png").mkdir()
        self.assertEqual(run(["hero.bmp", "-b", "--preview"], self.dir),
                         (1, b"ERR: Can't create output file\n"))
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                         ["hero.bmp", "hero.preview.png"])
        self.assertTrue((self.dir / "hero.preview.png").is_dir())

    def test_isal_and_zlib_write_one_stream_of_the_same_pixels(self):
        if CONFIG.windows:
            self.skipTest("Windows writes previews with its own codec")
        # Tall enough for several pieces; with TESSOR_DEFLATE=zlib the program
        # sets ISA-L aside.
        self.random_picture("pic.bmp", 256, 1600, 4)
        previews = {}
        for library in ("isal", "zlib"):
            env = dict(os.environ, TESSOR_DEFLATE=library)
            done = subprocess.run(CONFIG.runner + [CONFIG.tessor, "pic.bmp", "-b", "--preview"],
                                  cwd=self.dir, capture_output=True, timeout=120, env=env)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
            path = self.dir / "pic.preview.png"
            previews[library] = path.read_bytes()
            expected = expected_preview((self.dir / "pic.chr").read_bytes(),
                                        (self.dir / "pic.pal").read_bytes(), 4, 256, 1600)
            self.assertEqual(preview_pixels(path), ("PNG", "RGB", (256, 1600), expected))
            # zlib's own inflate reads the joined pieces as one stream, its
            # Adler-32 checked: the rows, each after filter byte 0.
            data, at = previews[library], 8
            stream = b""
            while at < len(data):
                length, kind = struct.unpack(">I4s", data[at:at + 8])
                if kind == b"IDAT":
                    stream += data[at + 8:at + 8 + length]
                at += 12 + length
            rows = zlib.decompress(stream)
            self.assertEqual(len(rows), 1600 * (1 + 3 * 256))
            self.assertEqual(rows[::1 + 3 * 256], bytes(1600))
        # Where the build and the system have ISA-L, the program opened it:
        # its bytes are not zlib's.
        if CONFIG.isal:
            self.assertNotEqual(previews["isal"], previews["zlib"])


class OutputSetTest(unittest.TestCase):
    """One run's outputs are replaced together, or none of them is."""

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-set-"))

    def tearDown(self):
        for path in self.dir.rglob("*"):
            path.chmod(0o700 if path.is_dir() else 0o600)
        shutil.rmtree(self.dir, ignore_errors=True)

    def old_outputs(self, stem, suffixes):
        for suffix in suffixes:
            (self.dir / (stem + suffix)).write_bytes(b"old " + suffix.encode())

    def assert_untouched(self, stem, suffixes, blocked=()):
        for suffix in suffixes:
            path = self.dir / (stem + suffix)
            if suffix in blocked:
                self.assertTrue(path.is_dir(), path)
            else:
                self.assertEqual(path.read_bytes(), b"old " + suffix.encode(), path)
        self.assertEqual([p.name for p in self.dir.iterdir() if p.name.startswith(".tessor-")], [])

    def test_a_failing_output_leaves_every_old_output_as_it_was(self):
        # (options, the output blocked by a directory, the outputs of that run)
        cases = [
            (["-b"], ".pal", [".chr", ".pal"]),
            (["-b"], ".chr", [".chr", ".pal"]),
            (["-b", "--map"], ".map", [".chr", ".pal", ".map"]),
            (["-b", "--map", "--preview"], ".preview.png", [".chr", ".pal", ".map"]),
            (["--preview"], ".preview.png", [".h"]),
            (["--c-source"], ".c", [".h"]),
        ]
        for options, blocked, outputs in cases:
            with self.subTest(options=options, blocked=blocked):
                for path in self.dir.iterdir():
                    shutil.rmtree(path) if path.is_dir() else path.unlink()
                shutil.copy(SAMPLE, self.dir / "hero.bmp")
                self.old_outputs("hero", [s for s in outputs if s != blocked])
                (self.dir / ("hero" + blocked)).mkdir()
                self.assertEqual(run(["hero.bmp"] + options, self.dir),
                                 (1, b"ERR: Can't create output file\n"))
                self.assert_untouched("hero", outputs, blocked=[blocked])

    def test_an_output_that_is_the_input_replaces_nothing(self):
        # hero.pal as the input: its .chr would be written first, its .pal is the input.
        shutil.copy(SAMPLE, self.dir / "hero.pal")
        (self.dir / "hero.chr").write_bytes(b"old .chr")
        self.assertEqual(run(["hero.pal", "-b"], self.dir),
                         (1, b"ERR: Output would overwrite input file 'hero.pal'\n"))
        self.assertEqual((self.dir / "hero.chr").read_bytes(), b"old .chr")
        self.assertEqual((self.dir / "hero.pal").read_bytes(), SAMPLE.read_bytes())
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["hero.chr", "hero.pal"])

    @unittest.skipIf(os.name != "posix" or CONFIG.windows, "a directory without write permission")
    def test_a_directory_that_cannot_take_new_files_changes_nothing(self):
        if os.geteuid() == 0:
            self.skipTest("root writes anywhere")
        shutil.copy(SAMPLE, self.dir / "hero.bmp")
        self.old_outputs("hero", [".chr", ".pal"])
        self.dir.chmod(0o500)
        self.assertEqual(run(["hero.bmp", "-b"], self.dir), (1, b"ERR: Can't create output file\n"))
        self.dir.chmod(0o700)
        self.assert_untouched("hero", [".chr", ".pal"])

    def test_a_full_disk_changes_nothing(self):
        if CONFIG.windows or not sys.platform.startswith("linux") or os.geteuid() != 0:
            self.skipTest("needs a small file system of its own (root on Linux)")
        disk = self.dir / "disk"
        disk.mkdir()
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(disk)],
                          capture_output=True).returncode != 0:
            self.skipTest("tmpfs cannot be mounted here")
        try:
            # A 512x512 picture of noise: its tiles fit, its preview does not.
            pixels = bytes(random.Random(1).randrange(16) for _ in range(512 * 512))
            write_bmp(self.dir / "noise.bmp", 512, 512, 4, [(i * 16, i * 8, 255 - i) for i in range(16)],
                      pixels)
            for suffix in [".chr", ".pal"]:
                (disk / ("noise" + suffix)).write_bytes(b"old " + suffix.encode())
            self.assertEqual(run(["noise.bmp", "-b", "--preview", "--out-dir", "disk"], self.dir),
                             (1, b"ERR: Can't create output file\n"))
            self.assertEqual(sorted(p.name for p in disk.iterdir()), ["noise.chr", "noise.pal"])
            for suffix in [".chr", ".pal"]:
                self.assertEqual((disk / ("noise" + suffix)).read_bytes(), b"old " + suffix.encode())
        finally:
            subprocess.run(["umount", str(disk)], capture_output=True)

    def test_long_input_names_convert(self):
        # 250 bytes, near the longest name a file system takes (255): the
        # outputs' names are as long, their temporaries' short.
        name = "a" * 246 + ".bmp"
        shutil.copy(SAMPLE, self.dir / name)
        options = ["-b", "--map"]
        self.assertEqual(run([name] + options, self.dir), (0, b""))
        short = self.dir / "short"
        short.mkdir()
        shutil.copy(SAMPLE, short / "hero.bmp")
        self.assertEqual(run(["hero.bmp"] + options, short), (0, b""))
        for suffix in (".chr", ".pal", ".map"):
            self.assertEqual((self.dir / ("a" * 246 + suffix)).read_bytes(),
                             (short / ("hero" + suffix)).read_bytes(), suffix)
        self.assertEqual(len([p for p in self.dir.iterdir() if p.is_file()]), 4)


class StatsTest(unittest.TestCase):
    """--stats: one line of what was written, counted from the -b files."""

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-stats-"))
        shutil.copy(SAMPLE, self.dir / "hero.bmp")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_the_line_counts_the_written_files(self):
        # (options, bytes a tile, colours a row, bytes an entry)
        cases = [
            ([], 32, 16, 2), (["-256"], 64, 256, 2), (["-4"], 16, 4, 2),
            (["--map"], 32, 16, 2), (["--map", "--no-dedup", "-256"], 64, 256, 2),
            (["--mode7", "--map"], 64, 256, 1), (["--sprites", "16"], 32, 16, 2),
            (["-dt"], 32, 16, 2), (["-dp", "--map"], 32, 16, 2), (["--name", "knight"], 32, 16, 2),
        ]
        for options, tile_bytes, row_colours, entry_bytes in cases:
            with self.subTest(options=options):
                for path in self.dir.glob("hero.[cpm]*"):
                    path.unlink()
                self.assertEqual(run(["hero.bmp", "-b"] + options, self.dir), (0, b""))
                size = lambda suffix: (self.dir / ("hero" + suffix)).stat().st_size \
                    if (self.dir / ("hero" + suffix)).exists() else 0
                tiles, rows = size(".chr") // tile_bytes, size(".pal") // 2 // row_colours
                entries = size(".map") // entry_bytes
                stem = "knight" if "--name" in options else "hero"
                line = f"{stem}: {tiles} tiles, {rows} palette rows, {entries} map entries\n".encode()
                self.assertEqual(run(["hero.bmp", "-b", "--stats"] + options, self.dir), (0, line))
                self.assertEqual(run(["hero.bmp", "--stats"] + options, self.dir), (0, line))
        # Nothing is printed for a run that fails.
        self.assertEqual(run(["hero.bmp", "--stats", "--sprites", "32"], self.dir),
                         (1, b"ERR: Width and height should be multiples of 32 px\n"))


class IgnoredArgumentTest(unittest.TestCase):
    """Ignored arguments stay ignored, each with a warning on standard error."""

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-warn-"))
        shutil.copy(SAMPLE, self.dir / "hero.bmp")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_each_ignored_argument_is_named_in_order(self):
        # (extra arguments, what standard error says)
        cases = [
            (["-map"], b"WARN: Ignored argument '-map'\n"),
            (["-prevew", "-o", "out.chr"],
             b"WARN: Ignored argument '-prevew'\nWARN: Ignored argument '-o'\n"
             b"WARN: Ignored argument 'out.chr'\n"),
            (["second.bmp", "-b", "-x"],
             b"WARN: Ignored argument 'second.bmp'\nWARN: Ignored argument '-x'\n"),
            # What the option table reads is not ignored: -s alone, -s and a non-digit,
            # a long option's value.
            (["-s", "-sx", "--name", "-odd"], b""),
            (["-S12", "-B"], b""),
        ]
        plain = run_full(["hero.bmp", "-b"], self.dir)
        expected = {p.name: p.read_bytes() for p in self.dir.iterdir()}
        for extra, warnings in cases:
            with self.subTest(extra=extra):
                status, out, err = run_full(["hero.bmp", "-b"] + extra, self.dir)
                self.assertEqual(err, warnings)
                if "--name" in extra:
                    continue
                self.assertEqual((status, out), plain[:2])
                if "-S12" not in extra:
                    self.assertEqual({p.name: p.read_bytes() for p in self.dir.iterdir()}, expected)

    def test_warnings_come_before_an_error(self):
        status, out, err = run_full(["hero.bmp", "-map", "--mapp"], self.dir)
        self.assertEqual((status, out, err),
                         (1, b"ERR: Unknown option '--mapp'\n", b"WARN: Ignored argument '-map'\n"))
        status, out, err = run_full(["missing.bmp", "-map"], self.dir)
        self.assertEqual((status, out, err),
                         (1, b"ERR: Can't open file 'missing.bmp'\n", b"WARN: Ignored argument '-map'\n"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessor", required=True)
    parser.add_argument("--runner", default="", help="command that runs the binary, e.g. wine64")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--reference", help="another build whose outputs must be identical")
    parser.add_argument("--isal", action="store_true",
                        help="the build can deflate with ISA-L, and the system has it")
    args, rest = parser.parse_known_args()
    CONFIG.tessor = os.path.abspath(args.tessor)
    CONFIG.runner = shlex.split(args.runner)
    CONFIG.windows = args.windows
    CONFIG.reference = os.path.abspath(args.reference) if args.reference else None
    CONFIG.isal = args.isal
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

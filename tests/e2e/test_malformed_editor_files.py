#!/usr/bin/env python3
"""Damaged editor files: an Aseprite file cut inside a chunk, zlib streams
that unpack far past what they should (in an Aseprite cel and in a Tiled
layer), a GID past every tileset, a tileset picture that is missing. Each is
refused with one line, status 1, nothing written, read as a picture, as a
map on the command line and as a scene's layer. Run it on the sanitizer build
too, where any read outside the input is a report.

    python3 tests/e2e/test_malformed_editor_files.py --tessor build/release/tessor
"""
import base64
import pathlib
import shutil
import struct
import tempfile
import unittest
import zlib

import aseprite_writer as ase
from e2e_support import main, run

BOMB = zlib.compress(bytes(64 << 20), 9)  # 64 MiB of zeros in about 64 KiB


def tileset_png():
    """A palette PNG of four 8x8 tiles in a row, index i in tile i."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes(i // 8 for i in range(32)) for _ in range(8))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 8, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", bytes((0, 0, 0, 248, 0, 0, 0, 248, 0, 0, 0, 248)))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def tmx(data, image="tiles.png", encoding="csv", compression=None):
    packed = f' compression="{compression}"' if compression else ""
    return (f'<map orientation="orthogonal" width="3" height="2" tilewidth="8" tileheight="8">'
            f'<tileset firstgid="1" tilewidth="8" tileheight="8" tilecount="4" columns="4">'
            f'<image source="{image}"/></tileset><layer name="a" width="3" height="2">'
            f'<data encoding="{encoding}"{packed}>{data}</data></layer></map>')


def aseprite(cel):
    return ase.sprite(8, 8, 8, [ase.frame([ase.layer("a"), ase.palette([(0, 0, 0, 255)] * 4), cel])],
                      colours=4)


class MalformedEditorFiles(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-editor-"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def expect_refused(self, files, arguments, label):
        """Writes `files`, runs tessor, and expects one error line, status 1
        and no new file."""
        for name, data in files.items():
            (self.dir / name).write_bytes(data)
        before = sorted(p.name for p in self.dir.iterdir())
        status, out = run(arguments, cwd=self.dir)
        with self.subTest(label=label):
            self.assertEqual(status, 1, out)
            self.assertRegex(out, rb"^ERR: [^\n]+\n$")
            self.assertEqual(sorted(p.name for p in self.dir.iterdir()), before)
        for name in files:
            (self.dir / name).unlink()

    def test_damaged_aseprite_files(self):
        good = ase.cel(0, 0, 0, 8, 8, bytes(range(4)) * 16)
        whole = aseprite(good)
        cases = {
            # Cut inside the cel chunk: the header and the chunk claim more than there is.
            "cut": whole[:len(whole) - 20],
            # A whole file whose cel chunk claims 50 bytes more than its frame holds.
            "chunk": aseprite(struct.pack("<I", len(good) + 50) + good[4:]),
            "bomb": aseprite(ase.cel(0, 0, 0, 8, 8, b"", stream=BOMB)),
        }
        for name, data in cases.items():
            for options in (["-b", "--map"], ["--metasprites", "frames", "-b"]):
                self.expect_refused({"art.aseprite": data}, ["art.aseprite"] + options,
                                    f"{name} {options}")
            self.expect_refused({"art.aseprite": data, "s.toml": b'[bg1]\npictures = ["art.aseprite"]\n'},
                                ["--scene=s.toml", "-b"], f"{name} in a scene")

    def test_damaged_tiled_maps(self):
        cases = {
            "bomb": (tmx(base64.b64encode(BOMB).decode(), encoding="base64", compression="zlib"),
                     {"tiles.png": tileset_png()}),
            "gid": (tmx("1,2,3,4,5,1"), {"tiles.png": tileset_png()}),
            "missing": (tmx("1,2,3,4,1,1", image="gone.png"), {}),
        }
        for name, (text, others) in cases.items():
            files = dict(others, **{"map.tmx": text.encode()})
            self.expect_refused(files, ["map.tmx", "-b", "--preview"], f"{name} on the command line")
            files["s.toml"] = b'[bg1]\nmap = "map.tmx"\nlayer = "a"\n'
            self.expect_refused(files, ["--scene=s.toml", "-b", "--preview"], f"{name} in a scene")


if __name__ == "__main__":
    main()

"""What the end-to-end scripts share: how they run tessor (directly, under
valgrind or under Wine), the colour word of an 8-bit colour, the tile decoder
and the command line every script takes."""
import argparse
import os
import shlex
import struct
import subprocess
import sys
import unittest

CONFIG = argparse.Namespace(tessor=None, runner=[], windows=False)


def run(args, cwd):
    """tessor's exit status and standard output (line ends as on Linux)."""
    env = dict(os.environ, WINEDEBUG="-all", LANG="C.UTF-8") if CONFIG.windows else None
    command = CONFIG.runner + [CONFIG.tessor] + list(args)
    done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=120, env=env)
    # tessor never fails without a message: a silent failure under Wine is
    # Wine failing to start, tried again twice at most.
    for _ in range(2):
        if not (CONFIG.windows and done.returncode != 0 and not done.stdout):
            break
        done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=120, env=env)
    return done.returncode, done.stdout.replace(b"\r\n", b"\n")


def word(r, g, b):
    return ((b >> 3) << 10) | ((g >> 3) << 5) | (r >> 3)


def indexed_as_colours(image):
    """A palette picture as tessor reads it for its colours (a Pillow RGBA
    picture): index 0 transparent, as the console shows it, and so is every
    entry tRNS gives an alpha below 128."""
    alphas = image.info.get("transparency", b"")
    alphas = alphas if isinstance(alphas, bytes) else bytes(255 if i != alphas else 0
                                                          for i in range(256))
    colours = image.convert("RGB").convert("RGBA")
    colours.putdata([(r, g, b, 0 if i == 0 or (i < len(alphas) and alphas[i] < 128) else 255)
                     for (r, g, b, _), i in zip(colours.getdata(), image.getdata())])
    return colours


def words_of(data):
    return list(struct.unpack(f"<{len(data) // 2}H", data))


def decode_tiles(data, planes=4, linear=False):
    """Pixel values of the tiles: planar (row r of plane 2p + b at byte 16p + 2r + b)
    or Mode 7 (a byte a pixel)."""
    size = 64 if linear else 8 * planes
    tiles = []
    for start in range(0, len(data), size):
        tile = data[start:start + size]
        if linear:
            tiles.append(list(tile))
        else:
            tiles.append([sum(((tile[16 * (p // 2) + 2 * r + p % 2] >> (7 - c)) & 1) << p
                              for p in range(planes)) for r in range(8) for c in range(8)])
    return tiles


def main(**extra_options):
    """Reads --tessor, --runner, --windows and the script's own options (name:
    default) into CONFIG, then runs the script's tests (or those named)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessor", required=True)
    parser.add_argument("--runner", default="")
    parser.add_argument("--windows", action="store_true")
    for name, default in extra_options.items():
        parser.add_argument(f"--{name}", default=default)
    args, rest = parser.parse_known_args()
    CONFIG.tessor = os.path.abspath(args.tessor)
    CONFIG.runner = shlex.split(args.runner)
    CONFIG.windows = args.windows
    for name in extra_options:
        setattr(CONFIG, name, getattr(args, name))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

#!/usr/bin/env python3
"""Times tessor on large generated truecolour pictures of varied content.

    /usr/bin/python3 bench/large_picture_bench.py [--tessor build/bench/tessor]
        [--before OTHER_TESSOR] [--size 4096] [--seed 1] [--timeout 900]

Each kind of picture is drawn from the seed: tiles of 8 of 110 colours,
tiles of 6 of a pool of 40, tiles of 15 of 20000 (noise a row can hold),
tiles of 4 of 24, a level's art (a few hundred tiles of 8 rows of 15
colours, repeated), and a smooth gradient. Each is converted with `-b --map`,
`-b` and `-b --reduce` (one run each: these take seconds, where the start-up
does not count), and the time and the first line of the output are printed;
with --before, the other program's beside it. The work of the palette search
is counted in steps, so the outcome is the same on every machine; only the
times vary.
"""
import argparse
import pathlib
import random
import subprocess
import tempfile
import time

from PIL import Image


def tiles_of(rng, size, pool, per_tile):
    out = bytearray(size * size * 3)
    for ty in range(size // 8):
        for tx in range(size // 8):
            colours = rng.sample(pool, per_tile)
            for y in range(8):
                base = ((ty * 8 + y) * size + tx * 8) * 3
                for x in range(8):
                    out[base + 3 * x:base + 3 * x + 3] = colours[(x + 3 * y) % per_tile]
    return Image.frombytes("RGB", (size, size), bytes(out))


def pool_of(rng, count):
    colours = set()
    while len(colours) < count:
        colours.add(bytes(8 * rng.randrange(32) for _ in range(3)))
    return sorted(colours)


def level_art(rng, size):
    rows = [[bytes(rng.randrange(256) for _ in range(3)) for _ in range(15)] for _ in range(8)]
    stock = []
    for _ in range(300):
        colours = rng.sample(rows[rng.randrange(8)], rng.randrange(2, 9))
        stock.append(b"".join(colours[rng.randrange(len(colours))] for _ in range(64)))
    out = bytearray(size * size * 3)
    for ty in range(size // 8):
        for tx in range(size // 8):
            tile = stock[rng.randrange(len(stock))]
            for y in range(8):
                base = ((ty * 8 + y) * size + tx * 8) * 3
                out[base:base + 24] = tile[24 * y:24 * y + 24]
    return Image.frombytes("RGB", (size, size), bytes(out))


def gradient(rng, size):
    start = [rng.randrange(256) for _ in range(3)]
    out = bytearray(size * size * 3)
    for y in range(size):
        for x in range(size):
            i = (y * size + x) * 3
            out[i] = (start[0] + x * 255 // size) % 256
            out[i + 1] = (start[1] + y * 255 // size) % 256
            out[i + 2] = (start[2] + (x + y) * 128 // (2 * size)) % 256
    return Image.frombytes("RGB", (size, size), bytes(out))


KINDS = {
    "8 of 110": lambda rng, size: tiles_of(rng, size, pool_of(rng, 110), 8),
    "6 of 40": lambda rng, size: tiles_of(rng, size, pool_of(rng, 40), 6),
    "15 of 20000": lambda rng, size: tiles_of(rng, size, pool_of(rng, 20000), 15),
    "4 of 24": lambda rng, size: tiles_of(rng, size, pool_of(rng, 24), 4),
    "level art": level_art,
    "gradient": gradient,
}
OPTIONS = (["-b", "--map"], ["-b"], ["-b", "--reduce"])


def run(tessor, picture, options, timeout, directory):
    start = time.perf_counter()
    try:
        done = subprocess.run([tessor, picture.name] + options, cwd=directory,
                              capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return f"> {timeout} s", "(stopped)"
    elapsed = time.perf_counter() - start
    said = (done.stdout.decode() + done.stderr.decode()).strip().splitlines()
    return f"{elapsed:.2f} s", said[0] if said else "ok"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessor", default="build/bench/tessor")
    parser.add_argument("--before")
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=900)
    args = parser.parse_args()
    programs = [str(pathlib.Path(args.tessor).resolve())]
    if args.before:
        programs.insert(0, str(pathlib.Path(args.before).resolve()))
    header = "| picture | options |" + "".join(
        f" {'before' if len(programs) > 1 and i == 0 else 'time'} | outcome |"
        for i in range(len(programs)))
    print(header)
    print("|" + "---|" * (2 + 2 * len(programs)))
    with tempfile.TemporaryDirectory() as scratch:
        directory = pathlib.Path(scratch)
        for kind, draw in KINDS.items():
            picture = directory / "picture.png"
            draw(random.Random(f"{args.seed} {kind}"), args.size).save(picture, compress_level=1)
            for options in OPTIONS:
                cells = []
                for program in programs:
                    cells += run(program, picture, options, args.timeout, directory)
                print(f"| {kind} | `{' '.join(options)}` | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()

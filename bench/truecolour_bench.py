#!/usr/bin/env python3
"""Times a truecolour screen against the same screen as a palette PNG.

    /usr/bin/python3 bench/truecolour_bench.py [--tessor build/bench/tessor] [--screens 12] [--rounds 15]
        [--before OTHER_TESSOR]

For each of a set of varied 256x224 screens (level art: tiles drawn from
colour ramps shared between areas, a few hundred colours in all), tessor
converts the truecolour PNG with `-b --map` (its palette built by the exact
search), and then the same picture as a palette PNG whose indices are row * 16
+ value and whose PLTE is the rows it wrote, so that both runs write the same
tiles and map. Prints the median time of each and their ratio, per screen,
then the median ratio and the slowest truecolour run. With --before, another
build's times and ratio are measured in the same rounds, run for run beside
these (on the same files), for a comparison on an equally loaded machine.
"""
import argparse
import pathlib
import random
import statistics
import struct
import subprocess
import tempfile
import time

from PIL import Image


def level_screen(seed):
    rng = random.Random(seed)
    ramps = [[tuple((base[c] + i * step[c]) % 256 for c in range(3)) for i in range(rng.randrange(5, 8))]
             for base, step in ((tuple(rng.randrange(256) for _ in range(3)),
                                 tuple(rng.randrange(4, 24) for _ in range(3))) for _ in range(rng.randrange(8, 14)))]
    image = Image.new("RGBA", (256, 224))
    pixels = image.load()
    # Areas of the screen share ramps: a few regions, each with two or three ramps.
    regions = [rng.sample(range(len(ramps)), 2) for _ in range(6)]
    for ty in range(28):
        for tx in range(32):
            region = regions[(ty // 10) * 2 + tx // 16]
            pool = []
            for r in region[:rng.randrange(1, 3)]:
                pool += ramps[r]
            pool = pool[:15]
            for y in range(8):
                for x in range(8):
                    if rng.randrange(20) == 0:
                        pixels[8 * tx + x, 8 * ty + y] = (0, 0, 0, 0)
                    else:
                        pixels[8 * tx + x, 8 * ty + y] = pool[rng.randrange(len(pool))] + (255,)
    return image


def palette_png_like(directory, stem, out):
    """The picture tessor wrote, as a palette PNG of index row * 16 + value."""
    tiles = (directory / f"{stem}.chr").read_bytes()
    entries = (directory / f"{stem}.map").read_bytes()
    words = struct.unpack(f"<{len(directory.joinpath(stem + '.pal').read_bytes()) // 2}H",
                          (directory / f"{stem}.pal").read_bytes())
    image = Image.new("P", (256, 224))
    pixels = image.load()
    for ty in range(28):
        for tx in range(32):
            entry = entries[2 * (ty * 32 + tx)] | entries[2 * (ty * 32 + tx) + 1] << 8
            tile, row, h, v = entry & 1023, (entry >> 10) & 7, entry & 0x4000, entry & 0x8000
            block = tiles[32 * tile:32 * tile + 32]
            for y in range(8):
                for x in range(8):
                    sx, sy = (7 - x if h else x), (7 - y if v else y)
                    value = sum(((block[16 * (p // 2) + 2 * sy + p % 2] >> (7 - sx)) & 1) << p for p in range(4))
                    pixels[8 * tx + x, 8 * ty + y] = 0 if value == 0 else row * 16 + value
    palette = []
    for w in words:
        palette += [(w & 31) << 3, ((w >> 5) & 31) << 3, ((w >> 10) & 31) << 3]
    image.putpalette(palette + [0] * (768 - len(palette)))
    image.save(out)


def timed(command, cwd):
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cwd, capture_output=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit(f"{command}: {done.stdout.decode()}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessor", default="build/bench/tessor")
    parser.add_argument("--before")
    parser.add_argument("--screens", type=int, default=12)
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()
    programs = [str(pathlib.Path(args.tessor).resolve())]
    if args.before:
        programs.append(str(pathlib.Path(args.before).resolve()))
    ratios = [[] for _ in programs]
    slowest = [0.0 for _ in programs]
    with tempfile.TemporaryDirectory() as scratch:
        directory = pathlib.Path(scratch)
        columns = "".join(f" {'truecolour':>12} {'palette PNG':>12} {'ratio':>7}" for _ in programs)
        print(f"{'screen':>8} {'rows':>5}{columns}" + ("   (this build, then --before)" if args.before else ""))
        for screen in range(args.screens):
            level_screen(screen).save(directory / "true.png")
            stats = subprocess.run([programs[0], "true.png", "-b", "--map", "--stats"], cwd=directory,
                                   capture_output=True).stdout.decode().strip()
            rows = stats.split(", ")[1].split()[0] if ", " in stats else stats
            palette_png_like(directory, "true", directory / "indexed.png")
            times = [([], []) for _ in programs]
            for _ in range(args.rounds):
                for program, (true_times, indexed_times) in zip(programs, times):
                    true_times.append(timed([program, "true.png", "-b", "--map"], directory))
                    indexed_times.append(timed([program, "indexed.png", "-b", "--map"], directory))
            line = f"{screen:>8} {rows:>5}"
            for p, (true_times, indexed_times) in enumerate(times):
                t, i = statistics.median(true_times), statistics.median(indexed_times)
                ratios[p].append(t / i)
                slowest[p] = max(slowest[p], max(true_times))
                line += f" {t * 1000:>10.2f}ms {i * 1000:>10.2f}ms {t / i:>6.2f}x"
            print(line)
    for p, program in enumerate(programs):
        print(f"{program}: median ratio {statistics.median(ratios[p]):.2f}x, "
              f"slowest truecolour run {slowest[p] * 1000:.1f} ms")


if __name__ == "__main__":
    main()

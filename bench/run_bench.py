#!/usr/bin/env python3
"""Times the whole tessor process against copying and writing the same bytes.

    cmake --preset bench && cmake --build --preset bench
    python3 bench/run_bench.py [--build build/bench] [--data /dev/shm/tessor-bench] [--rounds 9]
                               [--baseline path/to/older/tessor] [--only WORD]

Generates the big pictures once (cached in --data, tmpfs by default), then
runs every command of a group in alternation, round after round, so that
machine noise hits them all alike, and prints the median wall time of each,
the ratio to its reference, and the peak resident memory (from
/usr/bin/time -f %M). With --baseline, every tessor command also runs with
that other build, in the same rounds, so two versions compare side by side.
With --only, just the groups whose title holds WORD run (e.g. --only preview).
"""
import argparse
import os
import pathlib
import random
import statistics
import struct
import subprocess
import sys
import time
import zlib


def write_bmp(path, width, height, bits, seed):
    if path.exists():
        return
    rng = random.Random(seed)
    entries = 1 << bits
    stride = width if bits == 8 else width // 2
    table = bytes(rng.randrange(256) for _ in range(4 * entries))
    offset = 54 + len(table)
    head = b"BM" + struct.pack("<IHHI", offset + stride * height, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, stride * height, 0, 0, 0, 0)
    tmp = path.with_name(path.name + ".tmp")
    with open(tmp, "wb") as out:
        out.write(head + info + table)
        out.write(rng.randbytes(stride * height))
    tmp.rename(path)


def write_png(path, width, height, seed):
    """An 8-bit palette PNG that compresses as drawn pictures do: rows built
    from a few hundred distinct 8-pixel pieces (filter type 0: the rows are
    stored as they are, as most encoders do for palette pictures)."""
    if path.exists():
        return
    rng = random.Random(seed)
    pieces = [rng.randbytes(8) for _ in range(256)]
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    squeeze = zlib.compressobj(6)
    idat = []
    for y in range(height):
        start = rng.randrange(256)
        row = b"".join(pieces[(start + x * (y // 8 + 1)) % 256] for x in range(width // 8))
        idat.append(squeeze.compress(b"\x00" + row))
    idat.append(squeeze.flush())
    data = b"".join(idat)
    palette = bytes(rng.randrange(256) for _ in range(3 * 256))
    tmp = path.with_name(path.name + ".tmp")
    with open(tmp, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)))
        out.write(chunk(b"PLTE", palette))
        for at in range(0, len(data), 1 << 20):
            out.write(chunk(b"IDAT", data[at:at + (1 << 20)]))
        out.write(chunk(b"IEND", b""))
    tmp.rename(path)


def write_tiled_bmp(path, width, height, distinct, seed):
    """An 8-bit picture made of `distinct` random tiles, each cell one of them
    mirrored at random and in a random palette row."""
    if path.exists():
        return
    rng = random.Random(seed)
    tiles = []
    for _ in range(distinct):
        pixels = [rng.randrange(16) for _ in range(64)]
        rows = [pixels[8 * r:8 * r + 8] for r in range(8)]
        # The four mirror images as bytes, rows top to bottom.
        images = [rows, [r[::-1] for r in rows], rows[::-1], [r[::-1] for r in rows[::-1]]]
        tiles.append([[bytes(line) for line in image] for image in images])
    columns = width // 8
    table = bytes(rng.randrange(256) for _ in range(1024))
    offset = 54 + len(table)
    head = b"BM" + struct.pack("<IHHI", offset + width * height, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height, 1, 8, 0, width * height, 0, 0, 0, 0)
    rows_of = [bytes(range(16 * r, 16 * r + 16)) for r in range(8)]
    tmp = path.with_name(path.name + ".tmp")
    with open(tmp, "wb") as out:
        out.write(head + info + table)
        for _ in range(height // 8):
            cells = [(rng.randrange(distinct), rng.randrange(4), rng.randrange(8)) for _ in range(columns)]
            for r in range(8):
                out.write(b"".join(tiles[t][f][r].translate(rows_of[p].ljust(256, b"\0"))
                                   for t, f, p in cells))
    tmp.rename(path)


def write_rgb_png(path, width, height, pixel):
    """A truecolour PNG (colour type 2, 8 bits) whose pixel (x, y) is pixel(x, y)."""
    if path.exists():
        return
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                    chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
    tmp.rename(path)


def write_sprite_sheet(path, kind, count, seed, across=128, down=128):
    """Frames of 16x16 (128 across, 128 down: 16384), transparent where
    magenta, of 15 colours: "noise" frames of random pixels; "poses": each
    frame one of `count` poses (a shaded ball of a few colours at a pose's
    place and size, with a mark), drawn as it is or mirrored, as a game's
    animation repeats its frames; "cells": each frame four 8x8 cells drawn
    from `count` (nearly every frame its own, the tiles shared)."""
    if path.exists():
        return
    rng = random.Random(seed)
    colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(15)]
    magenta = (255, 0, 255)

    def pose():
        cx, cy, r = rng.randrange(5, 11), rng.randrange(5, 11), rng.randrange(3, 6)
        ramp = rng.sample(colours, 4)
        mark = (rng.randrange(16), rng.randrange(16))
        return [[ramp[3] if (x, y) == mark else
                 ramp[min(2, ((x - cx + 2) ** 2 + (y - cy + 2) ** 2) // (r * r))]
                 if (x - cx) ** 2 + (y - cy) ** 2 <= r * r else magenta
                 for x in range(16)] for y in range(16)]

    def noise(side):
        return [[rng.choice(colours + [magenta]) for _ in range(side)] for _ in range(side)]

    poses = [pose() for _ in range(count)] if kind == "poses" else []
    cells = [noise(8) for _ in range(count)] if kind == "cells" else []
    frames = []
    for _ in range(across * down):
        if kind == "noise":
            frames.append(noise(16))
        elif kind == "cells":
            picked = [cells[rng.randrange(count)] for _ in range(4)]
            frames.append([[picked[y // 8 * 2 + x // 8][y % 8][x % 8] for x in range(16)]
                           for y in range(16)])
        else:
            frame = poses[rng.randrange(count)]
            frames.append([row[::-1] for row in frame] if rng.randrange(2) else frame)
    write_rgb_png(path, 16 * across, 16 * down,
                  lambda x, y: frames[y // 16 * across + x // 16][y % 16][x % 16])


def write_scene(data):
    """A level's screen as a scene: four 512x512 screens on bg1 and a 512x256
    one on bg2, drawn from one pool of tiles in six colour ramps of 15 (the
    tiles mirrored at random), and two status bars of 4 colours on bg3.
    Returns the pictures and the options each takes when converted alone."""
    rng = random.Random(21)
    ramps = [[((40 * k + 9 * i) % 256, (90 + 23 * k + 5 * i) % 256, (200 - 17 * k + 11 * i) % 256)
              for i in range(15)] for k in range(6)]
    pool = []
    for _ in range(240):
        colours = rng.sample(rng.choice(ramps), rng.randrange(3, 12))
        pool.append([rng.choice(colours) for _ in range(64)])
    bar_colours = [(248, 248, 248), (232, 24, 40), (0, 0, 0)]
    bars = [[bar_colours[rng.randrange(3)] for _ in range(64)] for _ in range(24)]

    def tiled(tiles, seed):
        pick = random.Random(seed)
        cells = {}
        def pixel(x, y):
            cell = (x // 8, y // 8)
            if cell not in cells:
                cells[cell] = (pick.choice(tiles), pick.random() < 0.3, pick.random() < 0.3)
            tile, h, v = cells[cell]
            px, py = (7 - x % 8) if h else x % 8, (7 - y % 8) if v else y % 8
            return tile[py * 8 + px]
        return pixel

    pictures = []
    for n in range(4):
        pictures.append((f"screen{n}.png", 512, 512, tiled(pool, n), [], 1))
    pictures.append(("far.png", 512, 256, tiled(pool[:80], 9), [], 2))
    for n in range(2):
        pictures.append((f"bar{n}.png", 256, 64, tiled(bars, 20 + n), ["-4"], 3))
    for name, width, height, pixel, _, _ in pictures:
        write_rgb_png(data / name, width, height, pixel)
    text = ""
    for layer in (1, 2, 3):
        names = ", ".join(f'"{p[0]}"' for p in pictures if p[5] == layer)
        text += f"[bg{layer}]\npictures = [{names}]\n"
    (data / "level.toml").write_text(text)
    return [(p[0], p[4]) for p in pictures]


def header_size(tile_bytes, colors, name):
    """Bytes of the header tessor writes, to size the dd reference."""
    comment = len(f"/* generated by TESSOR from file '{name}.bmp' */\n\n")
    size_line = len(f"const unsigned int {name}_size={tile_bytes};\n\n")
    palette = len(f"const unsigned int {name}_pal[{colors}]={{\n") + 9 * colors - 1 + 4
    tiles = len(f"const unsigned char {name}_gfx[{tile_bytes}]={{\n") + tile_bytes // 16 * 82 - 1 + 3
    return comment + size_line + palette + tiles


def timed(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_kib(command, cwd):
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd, check=True,
                          capture_output=True, text=True)
    return int(done.stderr.strip().splitlines()[-1])


BASELINE = None
ONLY = None


def with_baseline(commands):
    """Each tessor command, followed by the same command run with the baseline build."""
    if BASELINE is None:
        return commands
    out = []
    for label, argv in commands:
        out.append((label, argv))
        # Only what an older build reads the same way: BMP or PNG input, the old options.
        known = label.startswith("tessor") and argv[1].endswith((".bmp", ".png")) and not any(
            (a.startswith("--") and a != "--preview") or a == "-4" for a in argv[2:])
        if known:
            out.append(("  baseline " + label[len("tessor "):], [BASELINE] + argv[1:]))
    return out


def picture_at(argv):
    """Where a command names its picture: the program's first argument, past
    `env NAME=VALUE ...` when the command sets the environment."""
    at = 1
    if argv[0] == "env":
        while at < len(argv) and "=" in argv[at]:
            at += 1
        at += 1
    return at


def own_inputs(commands, cwd):
    """Each command converts its own hard link of the picture, so that it only
    ever replaces its own outputs: replacing another command's would charge it
    for freeing what the other wrote."""
    out = []
    for index, (label, argv) in enumerate(commands):
        at = picture_at(argv)
        picture = cwd / argv[at] if len(argv) > at else None
        if picture is None or not picture.is_file() or picture.suffix not in (".bmp", ".png"):
            out.append((label, argv))
            continue
        link = cwd / f"{picture.stem}-{index}{picture.suffix}"
        if not link.exists():
            os.link(picture, link)
        out.append((label, argv[:at] + [link.name] + argv[at + 1:]))
    return out


def remove_outputs(commands, cwd):
    for _, argv in commands:
        at = picture_at(argv)
        if len(argv) > at and "-" in argv[at]:
            stem = pathlib.Path(argv[at]).stem
            for output in cwd.glob(f"{stem}.*"):
                if output.suffix not in (".bmp", ".png") or output.name.endswith(".preview.png"):
                    output.unlink()


def group(title, commands, cwd, rounds, memory_limits=None, raw=False):
    """commands: list of (label, argv); the first is the reference. raw: the
    commands run as given (no baseline added, no inputs linked)."""
    if ONLY and ONLY not in title:
        return
    if not raw:
        commands = own_inputs(with_baseline(commands), cwd)
    times = {label: [] for label, _ in commands}
    for _ in range(rounds):
        for label, argv in commands:
            times[label].append(timed(argv, cwd))
    reference = statistics.median(times[commands[0][0]])
    print(f"\n{title}")
    for label, argv in commands:
        median = statistics.median(times[label])
        line = f"  {label:<34} {median * 1000:8.2f} ms  {median / reference:5.2f}x"
        if memory_limits and label in memory_limits:
            kib = peak_kib(argv, cwd)
            limit = memory_limits[label]
            line += f"  peak {kib / 1024:6.1f} MiB (limit {limit / 1024:.1f})"
        print(line)
    sys.stdout.flush()
    remove_outputs(commands, cwd)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--data", default="/dev/shm/tessor-bench" if os.path.isdir("/dev/shm")
                        else "build/bench-data")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--baseline", help="another tessor build to run side by side")
    parser.add_argument("--only", help="run only the groups whose title holds this word")
    args = parser.parse_args()
    global BASELINE, ONLY
    ONLY = args.only
    BASELINE = str(pathlib.Path(args.baseline).resolve()) if args.baseline else None
    build = pathlib.Path(args.build).resolve()
    tessor = str(build / "tessor")
    empty = str(build / "bench" / "empty_main")
    png_decode = str(build / "bench" / "png_decode")
    data = pathlib.Path(args.data)
    data.mkdir(parents=True, exist_ok=True)

    write_bmp(data / "big8.bmp", 8192, 8192, 8, 1)
    write_bmp(data / "big4.bmp", 8192, 8192, 4, 2)
    write_bmp(data / "screen.bmp", 256, 224, 4, 3)
    write_png(data / "big8.png", 8192, 8192, 4)
    write_tiled_bmp(data / "tiled8.bmp", 8192, 8192, 256, 4)
    mib = 1 << 20

    for name, bits in (("big8", 8), ("big4", 4)):
        size = (data / f"{name}.bmp").stat().st_size
        copy = ["dd", f"if={name}.bmp", "of=copy.bin", "bs=1M"]
        binary = []
        limits = {}
        # The last column: bytes a tile; a sprite sheet adds a cell row of scratch.
        for options, tile_bytes in ((["-b", "-256"], 64), (["-b"], 32), (["-b", "-4"], 16),
                                    (["-b", "--mode7"], 64), (["-b", "--sprites", "16"], 32)):
            label = f"tessor {name}.bmp {' '.join(options)}"
            binary.append((label, [tessor, f"{name}.bmp"] + options))
            limits[label] = (size + 8192 * 8192 // 64 * tile_bytes + 16 * mib) // 1024
        group(f"{name}.bmp ({bits}-bit, {size / mib:.0f} MiB), binary output, against copying it",
              [("dd copy of the input", copy)] + binary, data, args.rounds, limits)
        for options, colors in ((["-256"], 256), ([], 16)):
            tiles = 8192 * 8192 // 64 * (64 if colors == 256 else 32)
            text = header_size(tiles, colors, name)
            write = ["dd", "if=/dev/zero", "of=zero.bin", f"bs={mib}", f"count={text // mib}"]
            label = f"tessor {name}.bmp {' '.join(options)}".strip()
            group(f"{name}.bmp header with {colors} colours ({text / mib:.0f} MiB), against writing as much",
                  [(f"dd write of {text // mib} MiB", write), (label, [tessor, f"{name}.bmp"] + options)],
                  data, args.rounds, {label: (size + tiles + 16 * mib) // 1024})

    # Writing the preview's 192 MiB of pixels uncompressed, for scale: the
    # preview is deflated on every core (by ISA-L where the system has it,
    # by zlib with TESSOR_DEFLATE=zlib), so it writes about a third of that.
    # The floor: the plain run, then writing as many bytes as the preview
    # holds, as if compressing took no time. Its memory is the plain run's and
    # a few pieces a thread, never the whole picture.
    preview_bytes = 3 * 8192 * 8192 // mib
    for name in ("big8", "tiled8"):
        size = (data / f"{name}.bmp").stat().st_size
        plain_limit = (size + 8192 * 8192 // 64 * 32 + 16 * mib) // 1024
        preview = f"tessor {name}.bmp -b --preview"
        title = f"{name}.bmp with its preview (8192x8192 RGB PNG), against the plain binary run"
        if ONLY and ONLY not in title:
            continue
        subprocess.run([tessor, f"{name}.bmp", "-b", "--preview"], cwd=data, check=True)
        png_mib = (data / f"{name}.preview.png").stat().st_size // mib
        group(title,
              [(f"tessor {name}.bmp -b", [tessor, f"{name}.bmp", "-b"]),
               (preview, [tessor, f"{name}.bmp", "-b", "--preview"]),
               ("  the same, TESSOR_DEFLATE=zlib",
                ["env", "TESSOR_DEFLATE=zlib", tessor, f"{name}.bmp", "-b", "--preview"]),
               (f"floor: -b, then write {png_mib} MiB",
                ["sh", "-c", f"{tessor} {name}.bmp -b && "
                             f"dd if=/dev/zero of=zero.bin bs={mib} count={png_mib} 2>/dev/null"]),
               (f"dd write of {preview_bytes} MiB",
                ["dd", "if=/dev/zero", "of=zero.bin", f"bs={mib}", f"count={preview_bytes}"])],
              data, max(3, args.rounds // 3), {preview: plain_limit + 48 * mib // 1024})
    size = (data / "big8.png").stat().st_size
    group(f"big8.png (8192x8192, 8-bit palette, {size / mib:.0f} MiB), against decoding it with libpng",
          [("libpng decode, rows discarded", [png_decode, "big8.png"]),
           ("floor: decode, then write 32 MiB",
            ["sh", "-c", f"{png_decode} big8.png && dd if=/dev/zero of=zero.bin bs={mib} count=32 2>/dev/null"]),
           ("tessor big8.png -b", [tessor, "big8.png", "-b"]),
           ("tessor big8.png -b -256", [tessor, "big8.png", "-b", "-256"])], data, args.rounds)
    size = (data / "tiled8.bmp").stat().st_size
    plain = 8192 * 8192 // 64 * 32
    cells = 8192 * 8192 // 64
    table = 8 * (1 << (cells + cells // 2).bit_length())  # 8-byte slots
    group("tiled8.bmp (8-bit, 256 distinct tiles mirrored at random), a map against none",
          [("tessor tiled8.bmp -b", [tessor, "tiled8.bmp", "-b"]),
           ("tessor tiled8.bmp -b --map", [tessor, "tiled8.bmp", "-b", "--map"])],
          data, args.rounds,
          {"tessor tiled8.bmp -b": (size + plain + 16 * mib) // 1024,
           "tessor tiled8.bmp -b --map": (size + plain + 16 * mib + table) // 1024})

    # A scene against its pictures converted one by one, each with its own
    # tile set and palette, in one shell.
    alone = write_scene(data)
    one_by_one = " && ".join(f"{tessor} {name} -b --map {' '.join(options)}".strip()
                             for name, options in alone)
    group(f"a scene of {len(alone)} pictures on 3 layers, against converting them one by one",
          [("tessor on each picture, -b --map", ["sh", "-c", one_by_one]),
           ("tessor --scene level.toml -b", [tessor, "--scene", "level.toml", "-b"]),
           ("tessor --scene level.toml (header)", [tessor, "--scene", "level.toml"])],
          data, args.rounds)

    # Metasprite sheets of 16384 frames of 16x16, each with its own PNG of the
    # sheet: its time is reading it and the cover, at most 5 s whatever the
    # frames show (each is refused: a sheet of 16384 frames has more frame
    # table than a 16-bit offset reaches, or more tiles than the console).
    sheets = [("noise", 0, 11), ("poses", 48, 12), ("poses", 600, 13), ("cells", 48, 14),
              ("cells", 400, 15)]
    commands = []
    for kind, count, seed in sheets:
        name = f"sheet-{kind}{count or ''}.png"
        write_sprite_sheet(data / name, kind, count, seed)
        argv = [name, "--metasprites", "16x16", "--transparent", "FF00FF", "-b"]
        commands.append((f"tessor {name} --metasprites", [tessor] + argv, 0))
        if BASELINE is not None:
            commands.append((f"  baseline {name}", [BASELINE] + argv, 0))
    group("metasprite sheets of 16384 frames of 16x16 (15 colours), at most 5 s each",
          [(label, ["sh", "-c", " ".join(argv) + " >/dev/null; test $? -le 1"])
           for label, argv, _ in commands], data, max(1, args.rounds // 3), raw=True)

    group("one SNES screen (256x224, 4-bit), against an empty program",
          [("empty main", [empty]), ("tessor screen.bmp", [tessor, "screen.bmp"]),
           ("tessor screen.bmp -b", [tessor, "screen.bmp", "-b"])], data, max(args.rounds, 201))
    for leftover in ["copy.bin", "zero.bin"] + [f"{name}.{suffix}" for name in ("big8", "tiled8")
                                                for suffix in ("chr", "pal", "preview.png")] + [
            str(p.relative_to(data)) for p in data.glob("level*") if p.suffix != ".toml"] + [
            f"{pathlib.Path(name).stem}.{suffix}" for name, _ in alone
            for suffix in ("chr", "pal", "map")]:
        (data / leftover).unlink(missing_ok=True)


if __name__ == "__main__":
    main()

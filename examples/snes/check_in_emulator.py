#!/usr/bin/env python3
"""check_in_emulator.py ROM REFERENCE.png

Runs ROM headless in Mednafen with each of its two SNES cores (`snes` and
`snes_faust`), records the screen, and compares a frame recorded late in the
run (the last) with REFERENCE.png pixel for pixel. The reference is the
picture as the console should show it, an 8-bit RGB PNG, normally tessor's
`--preview` of the picture the ROM was built from.

Colours are compared as the console's 5-bit channels (value >> 3): the cores
expand them differently (c << 3, or (c << 3) | (c >> 2)). A core may record
the 256-pixel-wide screen doubled: then each reference pixel is a 2x2 block,
and all four pixels must match it.

Exit status 0 only when both cores show the reference exactly; 1 on any
mismatch and also when the emulator cannot run or records nothing usable:
the check never passes without having looked at a screen. Needs only the
standard library and `mednafen` (MEDNAFEN overrides its path).
"""
import concurrent.futures
import os
import pathlib
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

CORES = ("snes", "snes_faust")
RUN_SECONDS = 2.0  # about 120 frames: the program turns the screen on in the first few
MIN_FRAMES = 20  # fewer means the emulator hardly ran: say so rather than compare
MEDNAFEN = os.environ.get("MEDNAFEN", "/usr/games/mednafen")


class CheckError(Exception):
    """The check cannot compare: the emulator failed or its output is unreadable."""


# --- PNG ------------------------------------------------------------------


def decode_png(data):
    """Returns (width, height, rows) for a non-interlaced 8-bit RGB or RGBA PNG;
    rows[y] is a bytes object of width * 3 RGB bytes."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise CheckError("not a PNG image")
    pos, header, idat = 8, None, []
    while pos + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8 : pos + 8 + length]
        if len(body) != length:
            raise CheckError("PNG image is truncated")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise CheckError("PNG image has no header")
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace:
        raise CheckError(f"PNG image is not 8-bit RGB (depth {depth}, colour type {colour_type}, interlace {interlace})")
    channels = 3 if colour_type == 2 else 4
    stride = width * channels
    try:
        raw = zlib.decompress(b"".join(idat))
    except zlib.error as error:
        raise CheckError(f"PNG image data is corrupt ({error})") from None
    if len(raw) != height * (stride + 1):
        raise CheckError("PNG image data has the wrong size")
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        row = unfilter(raw[start], bytearray(raw[start + 1 : start + 1 + stride]), previous, channels)
        rows.append(bytes(row) if channels == 3 else bytes(b for i, b in enumerate(row) if i % 4 != 3))
        previous = row
    return width, height, rows


def unfilter(kind, row, previous, bpp):
    if kind == 0:
        return row
    if kind == 1:
        for i in range(bpp, len(row)):
            row[i] = (row[i] + row[i - bpp]) & 0xFF
    elif kind == 2:
        for i in range(len(row)):
            row[i] = (row[i] + previous[i]) & 0xFF
    elif kind == 3:
        for i in range(len(row)):
            left = row[i - bpp] if i >= bpp else 0
            row[i] = (row[i] + ((left + previous[i]) >> 1)) & 0xFF
    elif kind == 4:
        for i in range(len(row)):
            a = row[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
    else:
        raise CheckError(f"PNG row filter {kind} is unknown")
    return row


# --- QuickTime --------------------------------------------------------------


def atoms(data, start, end):
    """Yields (type, body start, body end) for the atoms in data[start:end]."""
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack_from(">I4s", data, pos)
        header = 8
        if size == 1:
            (size,) = struct.unpack_from(">Q", data, pos + 8)
            header = 16
        elif size == 0:
            size = end - pos
        if size < header or pos + size > end:
            raise CheckError("recording is truncated")
        yield kind, pos + header, pos + size
        pos += size


def find_atom(data, start, end, path):
    for kind, body, body_end in atoms(data, start, end):
        if kind == path[0]:
            return (body, body_end) if len(path) == 1 else find_atom(data, body, body_end, path[1:])
    raise CheckError(f"recording has no {b'/'.join(path).decode()} atom")


def video_frames(data):
    """Returns the recorded video frames (the samples of the first track) in order."""
    table = find_atom(data, 0, len(data), [b"moov", b"trak", b"mdia", b"minf", b"stbl"])

    def entries(kind, skip, fmt):
        body, _ = find_atom(data, *table, [kind])
        (count,) = struct.unpack_from(">I", data, body + 4 + skip)
        size = struct.calcsize(fmt)
        first = body + 8 + skip
        return [struct.unpack_from(fmt, data, first + i * size) for i in range(count)]

    (default_size,) = struct.unpack_from(">I", data, find_atom(data, *table, [b"stsz"])[0] + 4)
    if default_size:
        (count,) = struct.unpack_from(">I", data, find_atom(data, *table, [b"stsz"])[0] + 8)
        sizes = [default_size] * count
    else:
        sizes = [s for (s,) in entries(b"stsz", 4, ">I")]
    chunk_offsets = [o for (o,) in entries(b"stco", 0, ">I")]
    runs = entries(b"stsc", 0, ">III")  # (first chunk, samples per chunk, description)
    frames, sample = [], 0
    for chunk, offset in enumerate(chunk_offsets, start=1):
        per_chunk = [n for first, n, _ in runs if first <= chunk][-1]
        for _ in range(per_chunk):
            if sample == len(sizes):
                raise CheckError("recording lists more samples than sizes")
            frames.append(data[offset : offset + sizes[sample]])
            offset += sizes[sample]
            sample += 1
    return frames


# --- Emulator ---------------------------------------------------------------


def record_frames(rom, core, work, seconds=RUN_SECONDS):
    """Runs the ROM for `seconds` and returns every recorded frame, as PNG bytes."""
    home = work / "home"
    (home / ".mednafen").mkdir(parents=True)
    movie = work / "screen.mov"
    log_path = work / "mednafen.log"
    env = dict(os.environ, HOME=str(home), SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    command = [
        MEDNAFEN,
        "-force_module", core,
        "-video.driver", "softfb",
        "-sound", "0",
        "-qtrecord", str(movie),
        "-qtrecord.vcodec", "png",
        "-qtrecord.w_double_threshold", "0",
        "-qtrecord.h_double_threshold", "0",
        str(rom),
    ]
    with open(log_path, "wb") as log:
        try:
            emulator = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        except OSError as error:
            raise CheckError(f"cannot start {MEDNAFEN}: {error}") from None
        try:
            emulator.wait(timeout=seconds)
            raise CheckError(f"mednafen stopped by itself with status {emulator.returncode}:\n{log_tail(log_path)}")
        except subprocess.TimeoutExpired:
            pass
        emulator.send_signal(signal.SIGTERM)  # ends the run with the recording complete
        try:
            emulator.wait(timeout=10)
        except subprocess.TimeoutExpired:
            emulator.kill()
            emulator.wait()
            raise CheckError("mednafen did not stop on SIGTERM") from None
    if not movie.exists():
        raise CheckError(f"mednafen recorded nothing:\n{log_tail(log_path)}")
    frames = video_frames(movie.read_bytes())
    if len(frames) < MIN_FRAMES:
        raise CheckError(f"mednafen recorded only {len(frames)} frames:\n{log_tail(log_path)}")
    return frames


def record_screen(rom, core, work):
    """Runs the ROM for RUN_SECONDS and returns the last recorded frame as decoded PNG."""
    frames = record_frames(rom, core, work)
    return decode_png(frames[-1]), len(frames)


def log_tail(path, lines=15):
    text = path.read_text(errors="replace").splitlines()
    return "\n".join("    " + line for line in text[-lines:])


# --- Comparison -------------------------------------------------------------


def compare(screen, reference):
    """Returns None on a full match, else a description of the differences."""
    sw, sh, srows = screen
    rw, rh, rrows = reference
    if (sw, sh) == (rw, rh):
        scale = 1
    elif (sw, sh) == (2 * rw, 2 * rh):
        scale = 2
    else:
        return f"screen is {sw}x{sh}, reference {rw}x{rh}"
    first, differing = None, 0
    for y in range(rh):
        ref_row = bytes(b >> 3 for b in rrows[y])
        screen_rows = [bytes(b >> 3 for b in srows[scale * y + dy]) for dy in range(scale)]
        for x in range(rw):
            want = ref_row[3 * x : 3 * x + 3]
            got = [row[3 * (scale * x + dx) : 3 * (scale * x + dx) + 3] for row in screen_rows for dx in range(scale)]
            if any(g != want for g in got):
                differing += 1
                if first is None:
                    shown = next(g for g in got if g != want)
                    first = f"first at ({x}, {y}): screen {tuple(shown)}, reference {tuple(want)} (5-bit red, green, blue)"
    if differing:
        return f"{differing} of {rw * rh} pixels differ, {first}"
    return None


def check_core(rom, core, reference):
    with tempfile.TemporaryDirectory(prefix=f"tessor-{core}-") as work:
        try:
            screen, frames = record_screen(rom, core, pathlib.Path(work))
        except CheckError as error:
            return False, f"{core}: FAIL: {error}"
    difference = compare(screen, reference)
    if difference:
        return False, f"{core}: FAIL: frame {frames} of {frames}: {difference}"
    return True, f"{core}: ok, frame {frames} of {frames} ({screen[0]}x{screen[1]}) shows all {reference[0] * reference[1]} pixels of the reference"


def main():
    if len(sys.argv) != 3:
        print("usage: check_in_emulator.py ROM REFERENCE.png", file=sys.stderr)
        return 1
    rom, reference_path = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2])
    try:
        if not rom.is_file():
            raise CheckError(f"no ROM at {rom}")
        reference = decode_png(reference_path.read_bytes())
    except (OSError, CheckError) as error:
        print(f"FAIL: {error}")
        return 1
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(len(CORES)) as pool:
        results = list(pool.map(lambda core: check_core(rom, core, reference), CORES))
    for _, line in results:
        print(line)
    passed = all(ok for ok, _ in results)
    print(f"{'PASS' if passed else 'FAIL'} in {time.monotonic() - started:.1f} s")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""check_unpack.py ROM TEST...: runs the decoder test ROM (unpack_test.s) in
Mednafen with each SNES core and reads its results screen.

Each TEST is FORMAT:NAME:PACKED_BYTES:UNPACKED_BYTES, in the ROM's order (one
screen line each). A line of the screen is the test's status digit (0:
VRAM held the expected bytes and nothing past them was written), the
frames counted during the decoder's call, and the H/V counters latched
before and after it. From them the time of the call: NTSC lines of 1364
master cycles, 262 lines a frame, a dot 4 master cycles, the master clock
21.477 MHz; the frame count steps at the vertical blank's first line (225).

Passes only when both cores show every line with status 0 on a green
backdrop; prints the speed table (the first core's figures; both cores'
are compared and a difference over 1% is reported). Needs check_in_emulator.py
beside it and `mednafen`.
"""
import concurrent.futures
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

import check_in_emulator as emulator
from unpack_tests import GLYPHS

MASTER_HZ = 21_477_272
LINE_CYCLES = 1364
LINES = 262
NMI_LINE = 225
RUN_SECONDS = 3.5  # the ROM's tests take about 2 s of the console's time
GREEN, WHITE = (0, 31, 0), (31, 31, 31)
FIELDS = ((0, 1), (2, 4), (7, 3), (10, 3), (14, 3), (17, 3))  # (first column, digits) of each number


def read_screen(screen, lines):
    """Returns the backdrop colour and, for each line, its numbers; None for a
    cell that is no digit."""
    width, height, rows = screen
    scale = width // 256
    pixel = lambda x, y: tuple(b >> 3 for b in rows[y * scale][3 * x * scale : 3 * x * scale + 3])
    backdrop = pixel(255, 223)
    glyph_of = {tuple(rows_): d for d, rows_ in GLYPHS.items()}

    def cell(column, line):
        drawn = tuple("".join("#" if pixel(8 * column + x, 8 * line + y) == WHITE else "." for x in range(8)) for y in range(8))
        return glyph_of.get(drawn)

    results = []
    for line in range(lines):
        numbers = []
        for column, count in FIELDS:
            digits = [cell(column + i, line) for i in range(count)]
            numbers.append(None if None in digits else int("".join(digits), 16))
        results.append(numbers)
    return backdrop, results


def master_cycles(frames, v0, h0, v1, h1):
    line_of = lambda v: (v - NMI_LINE) % LINES
    lines = frames * LINES + line_of(v1) - line_of(v0)
    return lines * LINE_CYCLES + (h1 - h0) * 4


def record_last_frame(rom, core, work):
    """Runs the ROM unthrottled for RUN_SECONDS and returns its last frame,
    decoded, and the count of frames; check_in_emulator.py's run, without
    the wait for the console's time."""
    home = work / "home"
    (home / ".mednafen").mkdir(parents=True)
    movie, log_path = work / "screen.mov", work / "mednafen.log"
    env = dict(os.environ, HOME=str(home), SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    command = [
        emulator.MEDNAFEN, "-force_module", core, "-video.driver", "softfb", "-sound", "0", "-nothrottle", "1",
        "-qtrecord", str(movie), "-qtrecord.vcodec", "png",
        "-qtrecord.w_double_threshold", "0", "-qtrecord.h_double_threshold", "0", str(rom),
    ]
    with open(log_path, "wb") as log:
        try:
            process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        except OSError as error:
            raise emulator.CheckError(f"cannot start {emulator.MEDNAFEN}: {error}") from None
        time.sleep(RUN_SECONDS)
        if process.poll() is not None:
            raise emulator.CheckError(f"mednafen stopped by itself with status {process.returncode}:\n{emulator.log_tail(log_path)}")
        process.send_signal(signal.SIGTERM)  # ends the run with the recording complete
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise emulator.CheckError("mednafen did not stop on SIGTERM") from None
    if not movie.exists():
        raise emulator.CheckError(f"mednafen recorded nothing:\n{emulator.log_tail(log_path)}")
    frames = emulator.video_frames(movie.read_bytes())
    if not frames:
        raise emulator.CheckError("mednafen recorded no frame")
    return emulator.decode_png(frames[-1]), len(frames)


def run_core(rom, core, count):
    with tempfile.TemporaryDirectory(prefix=f"tessor-unpack-{core}-") as work:
        screen, frames = record_last_frame(rom, core, pathlib.Path(work))
    return (*read_screen(screen, count), frames)


def main():
    if len(sys.argv) < 3:
        print("usage: check_unpack.py ROM FORMAT:NAME:PACKED:UNPACKED...", file=sys.stderr)
        return 1
    rom = pathlib.Path(sys.argv[1]).resolve()
    tests = [arg.split(":") for arg in sys.argv[2:]]
    with concurrent.futures.ThreadPoolExecutor(len(emulator.CORES)) as pool:
        futures = {core: pool.submit(run_core, rom, core, len(tests)) for core in emulator.CORES}
    passed, figures = True, {}
    for core, future in futures.items():
        try:
            backdrop, results, frames = future.result()
        except emulator.CheckError as error:
            print(f"{core}: FAIL: {error}")
            passed = False
            continue
        failures = []
        if all(None in numbers for numbers in results):
            print(f"{core}: FAIL: no results on the screen in {frames} frames (backdrop {backdrop}): the ROM did not finish its tests")
            passed = False
            continue
        for (fmt, name, _, _), numbers in zip(tests, results):
            if None in numbers:
                failures.append(f"{fmt} {name}: its line is unreadable")
            elif numbers[0]:
                failures.append(f"{fmt} {name}: status {numbers[0]} ({'VRAM differs' if numbers[0] == 1 else 'written past the end'})")
        if backdrop != GREEN:
            failures.append(f"the backdrop is {backdrop}, not green")
        if failures:
            passed = False
            print(f"{core}: FAIL: " + "; ".join(failures))
        else:
            print(f"{core}: ok, {len(tests)} streams unpacked into VRAM as expected (frame {frames})")
        figures[core] = [master_cycles(*numbers[1:]) if None not in numbers else None for numbers in results]
    if figures:
        core = next(iter(figures))
        print(f"\n{'format':6} {'data':11} {'packed':>7} {'unpacked':>8} {'lines':>8} {'KB/s':>7} {'KiB/s':>7}  ({core})")
        for (fmt, name, packed, unpacked), cycles in zip(tests, figures[core]):
            if cycles is None:
                continue
            seconds = cycles / MASTER_HZ
            rate = int(unpacked) / seconds
            speed = f"{rate / 1000:7.1f} {rate / 1024:7.1f}" if rate else "      -       -"
            print(f"{fmt:6} {name:11} {packed:>7} {unpacked:>8} {cycles / LINE_CYCLES:8.1f} {speed}")
        others = [c for c in figures if c != core]
        for other in others:
            for (fmt, name, _, _), a, b in zip(tests, figures[core], figures[other]):
                if a and b and abs(a - b) > max(a / 100, LINE_CYCLES):
                    print(f"note: {fmt} {name}: {other} counts {b / LINE_CYCLES:.1f} lines, {core} {a / LINE_CYCLES:.1f}")
    print("PASS" if passed else "FAIL")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())

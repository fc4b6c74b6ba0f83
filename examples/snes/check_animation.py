#!/usr/bin/env python3
"""check_animation.py ROM FRAME0.png FRAME1.png ...

Runs an animated ROM headless in Mednafen with each of its two SNES cores,
records every frame of the screen, and checks the animation against the
previews, one for each of the animation's frames in order (tessor's
NAME.preview.png, then NAME_frame1.preview.png and on).

Once the screen first shows frame 0's preview, every recorded frame must
show one of the previews exactly, the previews must follow each other in
their order (the last one followed by the first), and the run must go
through the whole loop at least twice, so that frame 0's transfers (which
wrap the loop round) are seen too. Colours are compared as the console's
5-bit channels, as check_in_emulator.py does.

Exit status 0 only when both cores pass; 1 on any mismatch, and also when the
emulator cannot run or records too little. Needs the standard library and
`mednafen` (MEDNAFEN overrides its path), run as check_in_emulator.py runs it.
"""
import concurrent.futures
import pathlib
import sys
import tempfile
import time

from check_in_emulator import CORES, CheckError, compare, decode_png, record_frames

RUN_SECONDS = 3.0  # about 180 frames: the ROM steps a frame every 8
LOOPS = 2


def shown_frames(frames, previews):
    """For each recorded frame, the preview it shows exactly, or None. Equal
    recordings are decoded and compared once."""
    known = {}
    shown = []
    for data in frames:
        if data not in known:
            screen = decode_png(data)
            known[data] = next((n for n, preview in enumerate(previews)
                                if compare(screen, preview) is None), None)
        shown.append(known[data])
    return shown


def check_sequence(shown, count):
    """None when the animation plays as it should, else what is wrong."""
    if 0 not in shown:
        return "the screen never shows frame 0's preview"
    start = shown.index(0)
    steps = 0
    for at in range(start + 1, len(shown)):
        now, before = shown[at], shown[at - 1]
        if now is None:
            return f"recorded frame {at + 1} shows none of the previews (after frame {before})"
        if now != before:
            if now != (before + 1) % count:
                return f"recorded frame {at + 1} shows frame {now} right after frame {before}"
            steps += 1
    if steps < LOOPS * count:
        return f"only {steps} steps of the animation were recorded; {LOOPS * count} are needed"
    return None


def check_core(rom, core, previews):
    with tempfile.TemporaryDirectory(prefix=f"tessor-{core}-") as work:
        try:
            frames = record_frames(rom, core, pathlib.Path(work), RUN_SECONDS)
            shown = shown_frames(frames, previews)
        except CheckError as error:
            return False, f"{core}: FAIL: {error}"
    problem = check_sequence(shown, len(previews))
    if problem:
        return False, f"{core}: FAIL: {problem}"
    steps = sum(1 for a, b in zip(shown, shown[1:]) if a is not None and a != b)
    return True, (f"{core}: ok, {len(frames)} frames recorded, {steps} steps through all "
                  f"{len(previews)} previews in order, every pixel matching")


def main():
    if len(sys.argv) < 3:
        print("usage: check_animation.py ROM FRAME0.png FRAME1.png ...", file=sys.stderr)
        return 1
    rom = pathlib.Path(sys.argv[1]).resolve()
    try:
        if not rom.is_file():
            raise CheckError(f"no ROM at {rom}")
        previews = [decode_png(pathlib.Path(p).read_bytes()) for p in sys.argv[2:]]
    except (OSError, CheckError) as error:
        print(f"FAIL: {error}")
        return 1
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(len(CORES)) as pool:
        results = list(pool.map(lambda core: check_core(rom, core, previews), CORES))
    for _, line in results:
        print(line)
    passed = all(ok for ok, _ in results)
    print(f"{'PASS' if passed else 'FAIL'} in {time.monotonic() - started:.1f} s")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())

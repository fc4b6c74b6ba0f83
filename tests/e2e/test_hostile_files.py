#!/usr/bin/env python3
"""Every hostile and odd file we keep, through a table of option sets: the
fuzzer's seeds (fuzz/make_corpus.py) and finds (fuzz/found), the real files
of tests/fixtures and cuts and damaged headers of a few of them. Each run
converts (exit 0) or gives one message line (exit 1), and nothing on standard
error names a sanitizer: built with the sanitizers (the asan preset) this is
the sweep that keeps the program free of undefined behaviour.

    python3 tests/e2e/test_hostile_files.py --tessor build/asan/src/tessor
"""
import concurrent.futures
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

from e2e_support import CONFIG, main

SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "fuzz"))
import make_corpus  # noqa: E402  (the seeds' own writer)

OPTION_BYTES = 5  # the fuzz target's options before each seed's file

# Every kind of run the command line offers on one picture; "PAL" is a
# palette tessor could have written, "FILE" the hostile file itself where it
# is read as the palette of a valid picture.
OPTION_SETS = [
    [],
    ["-b", "-256", "--map", "--preview"],
    ["-4", "--map", "--no-flip", "--tile-base", "5", "--palette-base", "2", "--priority"],
    ["--mode7", "--map", "--no-dedup", "--preview"],
    ["--mode7", "-b"],
    ["--sprites", "32", "-b"],
    ["--reduce", "--map", "--preview"],
    ["--reduce", "--dither", "--max-rows", "2", "-b"],
    ["-256", "--reduce", "--dither", "--c-source"],
    ["-4", "--reduce", "--max-rows", "1", "--map"],
    ["--build-palette", "--transparent", "FF00FF", "--backdrop", "102030", "--map"],
    ["--build-palette", "--max-rows", "1", "--asm", "ca65", "--stats"],
    ["-256", "--build-palette", "--transparent", "000000", "-b"],
    ["--palette-from", "PAL", "--map", "-b"],
    ["--metasprites", "16x16", "--sprite-sizes", "8/16", "--origin", "8,8", "--preview"],
    ["--metasprites", "8x8", "--transparent", "000000", "--backdrop", "FFFFFF", "-b"],
    ["--metasprites", "32x32", "--sprite-sizes", "16/32", "--max-rows", "2"],
    ["--metasprites", "16x16", "--sprite-sizes", "32/64", "--origin", "-5,200",
     "--sprite-priority", "3", "--asm", "ca65"],
    ["--sprites", "16", "--build-palette", "--transparent", "00FF00", "--backdrop", "000000"],
    ["-256", "--map", "--tile-base", "1000", "--preview", "--c-source"],
    ["--mode7", "--build-palette", "--map", "--transparent", "FFFFFF"],
    ["-4", "--palette-from", "PAL", "--map", "--palette-base", "7", "--no-dedup"],
]
# The hostile file read as the palette of a valid picture.
PALETTE_SETS = [["--palette-from", "FILE"], ["--palette-from", "FILE", "-4", "--map"]]

SANITIZER_WORDS = (b"runtime error", b"AddressSanitizer", b"LeakSanitizer",
                   b"UndefinedBehaviorSanitizer")


def seed_files(folder):
    """The fuzzer's seeds without their option bytes, and its finds: each file once."""
    seeds = folder / "seeds"
    make_corpus.write_seeds(seeds)
    found = sorted((SOURCE / "fuzz" / "found").iterdir())
    files = {}
    for path in sorted(seeds.iterdir()) + found:
        files.setdefault(path.read_bytes()[OPTION_BYTES:], path.name)
    return files


def damaged(name, data):
    """Cuts at a few lengths and header fields at their extremes."""
    out = {}
    for length in sorted({1, 8, 14, 20, 33, 54, len(data) // 2, len(data) - 1}):
        if 0 < length < len(data):
            out[data[:length]] = f"{name} cut to {length}"
    for offset in (10, 18, 22, 28, 30, 46, 16, 24, 25, 26):
        for value in (b"\xff\xff\xff\x7f", b"\x00\x00\x00\x80", b"\x00\x00\x00\x00"):
            if offset + 4 <= len(data):
                out[data[:offset] + value + data[offset + 4:]] = f"{name} @{offset}={value.hex()}"
    return out


def corpus(folder):
    files = {data: f"seed {name}" for data, name in seed_files(folder).items()}
    real = sorted(p for p in (SOURCE / "tests" / "fixtures" / "real").iterdir()
                  if p.suffix in (".bmp", ".png"))
    for path in real:
        files.setdefault(path.read_bytes(), path.name)
    for path in real[::6]:
        for data, label in damaged(path.name, path.read_bytes()).items():
            files.setdefault(data, label)
    return files


def one_run(args, cwd):
    done = subprocess.run(CONFIG.runner + [CONFIG.tessor] + args, cwd=cwd, capture_output=True,
                          timeout=300)
    return done.returncode, done.stdout, done.stderr


class HostileFiles(unittest.TestCase):
    def test_every_file_with_every_option_set(self):
        with tempfile.TemporaryDirectory() as temp:
            folder = pathlib.Path(temp)
            files = corpus(folder)
            # A valid palette of two rows, and a valid picture of 16 colours.
            (folder / "given.pal").write_bytes(bytes(range(64)))
            valid = make_corpus.png(16, 16, 4, 16)
            jobs = []
            for number, (data, label) in enumerate(files.items()):
                run_dir = folder / f"run{number}"
                run_dir.mkdir()
                suffix = ".png" if data.startswith(b"\x89PNG") else ".bmp"
                (run_dir / f"in{suffix}").write_bytes(data)
                (run_dir / "valid.png").write_bytes(valid)
                for options in OPTION_SETS:
                    args = [f"in{suffix}"] + [str(folder / "given.pal") if o == "PAL" else o
                                              for o in options]
                    jobs.append((label, args, run_dir))
                for options in PALETTE_SETS:
                    args = ["valid.png"] + [f"in{suffix}" if o == "FILE" else o for o in options]
                    jobs.append((label, args, run_dir))
            workers = min(8, os.cpu_count() or 1)
            failures = []
            with concurrent.futures.ThreadPoolExecutor(workers) as pool:
                results = pool.map(lambda job: one_run(job[1], job[2]), jobs)
                for (label, args, _), (status, out, err) in zip(jobs, results):
                    sanitizer = any(word in err for word in SANITIZER_WORDS)
                    one_line = out.count(b"\n") == 1 and out.startswith(b"ERR: ")
                    if sanitizer or status not in (0, 1) or (status == 1 and not one_line):
                        failures.append(f"{label}: tessor {' '.join(args)}: exit {status}\n"
                                        f"{out.decode(errors='replace')}"
                                        f"{err.decode(errors='replace')[:3000]}")
            self.assertGreater(len(jobs), 1000)
            self.maxDiff = None
            self.assertEqual(failures[:5], [], f"{len(failures)} of {len(jobs)} runs failed")


if __name__ == "__main__":
    main()

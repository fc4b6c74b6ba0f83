#!/usr/bin/env python3
"""An input that another program changes while tessor converts it: cut short,
rewritten in place, rewritten from nothing, removed and made again, or replaced
by a rename, at many moments of a large conversion. Every run either converts
the old file or the new one, both outputs from the same one, or fails with
exactly "Can't read file" (standard error saying that the file changed while
it was read) and writes nothing, or, started in a moment the file rests
between the two (cut short, empty, gone), does what a run on that file does;
no run dies of a signal. The same holds when another program keeps the input
open for writing all along and makes the changes through it, as an editor
does; merely held open, the input converts as it does without the writer.

    python3 tests/e2e/test_input_changes.py --tessor build/release/tessor
    python3 tests/e2e/test_input_changes.py --tessor tessor.exe --runner wine64 --windows

With --windows the messages are compared with CR LF normalised to LF.
"""
import argparse
import hashlib
import os
import pathlib
import shlex
import struct
import subprocess
import sys
import tempfile
import time
import unittest

TESSOR = None
RUNNER = []
WINDOWS = False
SIDE = 4096
OPTIONS = ["-b", "-256"]


def bmp(side, top_down, seed):
    """An 8-bit bitmap of side x side pixels, its rows varied by `seed`."""
    offset = 54 + 1024
    row = bytes((x * 7 + seed) & 0xFF for x in range(side + 256))
    rows = b"".join(row[y % 256:y % 256 + side] for y in range(side))
    data = bytearray(b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset))
    height = -side if top_down else side
    data += struct.pack("<IiiHHIIiiII", 40, side, height, 1, 8, 0, len(rows), 0, 0, 0, 0)
    data += bytes((i * seed) & 0xFF for i in range(1024))
    return bytes(data + rows)


def write_old(path, data):
    """Writes the input as it stood before the run, last written an hour ago."""
    path.write_bytes(data)
    an_hour_ago = time.time() - 3600
    os.utime(path, (an_hour_ago, an_hour_ago))


def cut_short(path, new):
    os.truncate(path, os.path.getsize(path) // 3)


def cut_to_nothing(path, new):
    os.truncate(path, 0)


def rewrite_in_place(path, new):
    with open(path, "r+b") as file:  # same size, no truncation
        file.write(new)


def rewrite_from_nothing(path, new):
    with open(path, "wb") as file:  # as a copy over it does
        file.write(new)


def remove_and_make_again(path, new):
    os.remove(path)
    with open(path, "wb") as file:
        file.write(new)


def saved_beside(path):
    return path.with_name(path.name + ".saving")


def rename_over(path, new):
    # Written beforehand (see the loop), so that the rename alone is timed.
    os.replace(saved_beside(path), path)


# Each change, and what the file holds at the moments it rests on the way from
# old to new with no writer at work (None: no file of that name). A run that
# opens it then converts that file as it is, which is as consistent as the old
# or the new one.
CHANGES = [
    (cut_short, lambda old: [old[:len(old) // 3]]),
    (cut_to_nothing, lambda old: [b""]),
    (rewrite_in_place, lambda old: []),
    (rewrite_from_nothing, lambda old: [b""]),
    (remove_and_make_again, lambda old: [None, b""]),
    (rename_over, lambda old: []),
]
OUTPUTS = ("big.chr", "big.pal")
CHANGED_LINE = b"tessor: cannot read 'big.bmp': it changed while tessor read it\n"


def command():
    return RUNNER + [TESSOR, "big.bmp"] + OPTIONS


def environment():
    return dict(os.environ, WINEDEBUG="-all") if WINDOWS else None


def message(printed):
    text = printed.decode()
    return text.replace("\r\n", "\n") if WINDOWS else text


def outcome(work, process_status, printed):
    """What a finished run left: its status, its message, digests of its outputs
    (which are removed)."""
    outputs = []
    for name in OUTPUTS:
        if (work / name).exists():
            outputs.append((name, hashlib.sha256((work / name).read_bytes()).hexdigest()))
            (work / name).unlink()
    return process_status, printed, tuple(outputs)


def plain_run(work, data):
    """The outcome of an undisturbed run on `data` (None: no input file)."""
    (work / "big.bmp").unlink(missing_ok=True)
    if data is not None:
        write_old(work / "big.bmp", data)
    done = subprocess.run(command(), cwd=work, capture_output=True, env=environment())
    return outcome(work, done.returncode, message(done.stdout))


class InputChangesTest(unittest.TestCase):
    def test_every_run_converts_one_file_whole_or_cannot_read_it(self):
        old = bmp(SIDE, top_down=False, seed=3)
        new = bmp(SIDE, top_down=True, seed=11)
        self.assertEqual(len(old), len(new))
        with tempfile.TemporaryDirectory(prefix="tessor-input-changes-") as name:
            work = pathlib.Path(name)
            old_outcome = plain_run(work, old)
            new_outcome = plain_run(work, new)
            self.assertEqual(old_outcome[0], 0)
            self.assertNotEqual(old_outcome, new_outcome, "old and new must convert differently")
            cannot_read = (1, "ERR: Can't read file 'big.bmp'\n", ())
            write_old(work / "big.bmp", old)
            started = time.monotonic()
            plain_run(work, old)
            full_run = time.monotonic() - started

            seen = {}
            # Across a whole run: starting (long under an emulator), reading,
            # converting and writing.
            moments = [full_run * k / 12 for k in range(12)]
            for change, resting in CHANGES:
                names = {old_outcome: "old", new_outcome: "new", cannot_read: "cannot read"}
                for i, data in enumerate(resting(old)):
                    names.setdefault(plain_run(work, data), f"resting state {i}")
                for moment in moments:
                    write_old(work / "big.bmp", old)
                    if change is rename_over:
                        saved_beside(work / "big.bmp").write_bytes(new)
                    process = subprocess.Popen(command(), cwd=work, env=environment(),
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    time.sleep(moment)
                    change(work / "big.bmp", new)
                    out, err = process.communicate(timeout=60)
                    label = f"{change.__name__} after {moment * 1000:.1f} ms"
                    # A negative status is a death by that signal.
                    self.assertIn(process.returncode, (0, 1), label)
                    self.assertIn(err, (b"", CHANGED_LINE), label)
                    if err:
                        self.assertEqual(message(out), cannot_read[1], label)
                    self.assertEqual(sorted(p.name for p in work.iterdir()
                                            if p.name not in OUTPUTS), ["big.bmp"], label)
                    result = outcome(work, process.returncode, message(out))
                    self.assertTrue(result in names, f"{label}: neither a whole conversion of "
                                    f"one file nor a refusal: {result}")
                    tally = seen.setdefault(change.__name__, {})
                    tally[names[result]] = tally.get(names[result], 0) + 1
            # Which branch a run takes depends on timing; what is asserted does not.
            print(f"\nfull run {full_run * 1000:.1f} ms; outcomes: {seen}", file=sys.stderr)


class HeldOpenTest(unittest.TestCase):
    """An editor holds the input open for writing the whole time."""

    def test_held_open_converts_and_changes_made_through_it_are_still_caught(self):
        old = bmp(SIDE, top_down=False, seed=3)
        new = bmp(SIDE, top_down=True, seed=11)
        with tempfile.TemporaryDirectory(prefix="tessor-held-open-") as name:
            work = pathlib.Path(name)
            old_outcome = plain_run(work, old)
            new_outcome = plain_run(work, new)
            cannot_read = (1, "ERR: Can't read file 'big.bmp'\n", ())
            write_old(work / "big.bmp", old)
            with open(work / "big.bmp", "r+b") as editor:
                done = subprocess.run(command(), cwd=work, capture_output=True,
                                      env=environment())
                self.assertEqual(done.stderr, b"")
                self.assertEqual(outcome(work, done.returncode, message(done.stdout)),
                                 old_outcome, "held open, unchanged")
                started = time.monotonic()
                plain = subprocess.run(command(), cwd=work, capture_output=True,
                                       env=environment())
                full_run = time.monotonic() - started
                outcome(work, plain.returncode, message(plain.stdout))
                seen = {}
                for k in range(12):
                    editor.seek(0)
                    editor.write(old)
                    editor.flush()
                    process = subprocess.Popen(command(), cwd=work, env=environment(),
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    time.sleep(full_run * k / 12)
                    editor.seek(0)
                    editor.write(new)
                    editor.flush()
                    out, err = process.communicate(timeout=60)
                    label = f"rewritten through the held file after {k}/12 of a run"
                    self.assertIn(process.returncode, (0, 1), label)
                    self.assertIn(err, (b"", CHANGED_LINE), label)
                    result = outcome(work, process.returncode, message(out))
                    names = {old_outcome: "old", new_outcome: "new", cannot_read: "cannot read"}
                    self.assertIn(result, names, f"{label}: neither a whole conversion of "
                                  f"one file nor a refusal: {result}")
                    seen[names[result]] = seen.get(names[result], 0) + 1
            print(f"\nheld open: outcomes {seen}", file=sys.stderr)


def main():
    global TESSOR, RUNNER, WINDOWS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessor", required=True)
    parser.add_argument("--runner", default="", help="command that runs the binary, e.g. wine64")
    parser.add_argument("--windows", action="store_true")
    args, rest = parser.parse_known_args()
    TESSOR = os.path.abspath(args.tessor)
    RUNNER = shlex.split(args.runner)
    WINDOWS = args.windows
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()

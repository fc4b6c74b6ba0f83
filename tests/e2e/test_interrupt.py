#!/usr/bin/env python3
"""An interrupted run never leaves a cut-off output: stopped with SIGTERM,
SIGINT or SIGHUP at many moments of a large header conversion, tessor leaves
the old output or the complete new one, and no temporary file.

    python3 tests/e2e/test_interrupt.py --tessor build/release/tessor
"""
import argparse
import os
import pathlib
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

TESSOR = None


def big_bmp(side):
    """An 8-bit top-down bitmap of side x side pixels with varied values."""
    offset = 54 + 1024
    rows = bytes((x * 7 + 3) & 0xFF for x in range(side)) * side
    data = bytearray(b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset))
    data += struct.pack("<IiiHHIIiiII", 40, side, -side, 1, 8, 0, len(rows), 0, 0, 0, 0)
    data += bytes(range(256)) * 4
    return bytes(data + rows)


class InterruptTest(unittest.TestCase):
    def test_old_output_or_complete_new_one_never_a_cut(self):
        with tempfile.TemporaryDirectory(prefix="tessor-interrupt-") as name:
            work = pathlib.Path(name)
            (work / "big.bmp").write_bytes(big_bmp(2048))
            arguments = [TESSOR, "big.bmp", "-256"]
            subprocess.run(arguments, cwd=work, check=True)
            complete = (work / "big.h").read_bytes()
            old = b"/* an older conversion */\n"
            started = time.monotonic()
            subprocess.run(arguments, cwd=work, check=True)
            full_run = time.monotonic() - started

            outcomes = {"stopped": 0, "finished": 0}
            moments = [full_run * k / 12 for k in range(13)]
            for stop_signal in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                for moment in moments:
                    (work / "big.h").write_bytes(old)
                    process = subprocess.Popen(arguments, cwd=work)
                    time.sleep(moment)
                    process.send_signal(stop_signal)
                    status = process.wait(timeout=60)
                    label = f"{stop_signal.name} after {moment * 1000:.1f} ms"
                    # Stopped as the signal stops a process, or finished first.
                    self.assertIn(status, (0, -stop_signal), label)
                    outcomes["finished" if status == 0 else "stopped"] += 1
                    self.assertIn((work / "big.h").read_bytes(), (old, complete), label)
                    self.assertEqual(sorted(p.name for p in work.iterdir()),
                                     ["big.bmp", "big.h"], label)
            # The moments must have caught runs in the middle, or nothing was shown.
            self.assertGreater(outcomes["stopped"], 0, outcomes)


def main():
    global TESSOR
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessor", required=True)
    args, rest = parser.parse_known_args()
    TESSOR = os.path.abspath(args.tessor)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()

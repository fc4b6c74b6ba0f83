#!/usr/bin/env python3
"""A run's output set, with real processes: any number of outputs; standard
error naming the file and the reason beside "Can't create output file" and
"Can't read file"; two runs writing one set at once leave one run's whole
set (the second waits on the folder's lock while the first renames); and a
later run removes the temporaries of runs no longer alive and keeps a live
run's.

    python3 tests/e2e/test_output_sets.py --tessor build/release/tessor
"""
import errno
import fcntl
import hashlib
import os
import pathlib
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

from e2e_support import CONFIG, main


def bmp(side, seed, bits=8):
    """A top-down indexed bitmap of side x side pixels, its values varied by `seed`."""
    colours = 1 << bits
    offset = 54 + 4 * colours
    if bits == 8:
        rows = b"".join(bytes((x * 7 + y * seed) & 0xFF for x in range(side)) for y in range(side))
    else:  # four colours, so that a scene's layer takes it
        rows = b"".join(bytes(((2 * x + y + seed) % 4) << 4 | (2 * x + 1 + y + seed) % 4
                              for x in range(side // 2)) for y in range(side))
    data = bytearray(b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset))
    data += struct.pack("<IiiHHIIiiII", 40, side, -side, 1, bits, 0, len(rows), 0, 0, 0, 0)
    data += b"".join(bytes(((i * seed) & 0xFF, (i * 3) & 0xFF, (i * 5) & 0xFF, 0))
                     for i in range(colours))
    return bytes(data + rows)


def run(args, cwd):
    done = subprocess.run([CONFIG.tessor] + list(args), cwd=cwd, capture_output=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


def temporaries(folder):
    return sorted(p.name for p in pathlib.Path(folder).iterdir() if p.name.startswith(".tessor-"))


def digests(folder, names):
    return {name: hashlib.sha256((pathlib.Path(folder) / name).read_bytes()).hexdigest()
            for name in names if (pathlib.Path(folder) / name).exists()}


class OutputSetTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-sets-"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_a_scene_of_twelve_pictures_writes_all_seventeen_files(self):
        names = [f"p{i}.bmp" for i in range(12)]
        for i, name in enumerate(names):
            (self.dir / name).write_bytes(bmp(8, i + 1, bits=4))
        pictures = ", ".join(f'"{name}"' for name in names)
        (self.dir / "many.toml").write_text(f"[bg1]\npictures = [{pictures}]\n")
        self.assertEqual(run(["--scene", "many.toml", "-b"], self.dir), (0, b"", b""))
        written = sorted(p.name for p in self.dir.iterdir()
                         if p.name.startswith("many") and p.suffix != ".toml")
        self.assertEqual(len(written), 17, written)
        self.assertEqual(temporaries(self.dir), [])

    def test_standard_error_names_the_file_and_the_reason(self):
        (self.dir / "hero.bmp").write_bytes(bmp(8, 1, bits=4))
        (self.dir / "folder.bmp").mkdir()
        (self.dir / "taken").mkdir()
        (self.dir / "taken" / "hero.chr").mkdir()
        cases = [
            (["hero.bmp", "--out-dir", "missing"], b"ERR: Can't create output file\n",
             b"tessor: cannot create 'missing/hero.h': No such file or directory\n"),
            (["hero.bmp", "-b", "--out-dir", "taken"], b"ERR: Can't create output file\n",
             b"tessor: cannot create 'taken/hero.chr': Is a directory\n"),
            (["folder.bmp"], b"ERR: Can't read file 'folder.bmp'\n",
             b"tessor: cannot read 'folder.bmp': Is a directory\n"),
            (["--scene", "folder.bmp"], b"ERR: Can't read file 'folder.bmp'\n",
             b"tessor: cannot read 'folder.bmp': Is a directory\n"),
            # Arguments that are ignored are still reported first.
            (["hero.bmp", "-map", "--out-dir", "missing"], b"ERR: Can't create output file\n",
             b"WARN: Ignored argument '-map'\n"
             b"tessor: cannot create 'missing/hero.h': No such file or directory\n"),
        ]
        for args, out, err in cases:
            with self.subTest(args=args):
                self.assertEqual(run(args, self.dir), (1, out, err))

    def test_a_scene_file_given_as_a_picture_gets_a_hint(self):
        (self.dir / "level.toml").write_text('# level 1\nmode = 1\n[bg1]\npictures = ["a.bmp"]\n')
        self.assertEqual(run(["level.toml", "-b"], self.dir),
                         (1, b"ERR: Not BMP file format\n",
                          b"tessor: 'level.toml' looks like a scene file; "
                          b"convert it with 'tessor --scene level.toml'\n"))


class ConcurrentRunsTest(unittest.TestCase):
    """Two runs that write the same set at once."""

    OUTPUTS = ["hero.chr", "hero.pal", "hero.map", "hero.preview.png"]

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-concurrent-"))
        for name, seed in (("a", 3), ("b", 11)):
            (self.dir / name).mkdir()
            (self.dir / name / "hero.bmp").write_bytes(bmp(256, seed))
        (self.dir / "out").mkdir()

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def command(self, source):
        return [CONFIG.tessor, f"{source}/hero.bmp", "-b", "-256", "--map", "--preview",
                "--out-dir", "out"]

    def set_of(self, source):
        subprocess.run(self.command(source), cwd=self.dir, check=True)
        return digests(self.dir / "out", self.OUTPUTS)

    def test_a_run_renames_nothing_while_another_holds_the_folder(self):
        old = self.set_of("a")
        new = self.set_of("b")
        self.set_of("a")
        folder = os.open(self.dir / "out", os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(folder, fcntl.LOCK_EX)
            process = subprocess.Popen(self.command("b"), cwd=self.dir)
            # Its temporaries are written, and there it waits.
            deadline = time.monotonic() + 20
            while len(temporaries(self.dir / "out")) < len(self.OUTPUTS):
                self.assertLess(time.monotonic(), deadline, "the temporaries never appeared")
                time.sleep(0.01)
            time.sleep(0.3)
            self.assertIsNone(process.poll(), "the run did not wait for the lock")
            self.assertEqual(digests(self.dir / "out", self.OUTPUTS), old)
        finally:
            fcntl.flock(folder, fcntl.LOCK_UN)
            os.close(folder)
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertEqual(digests(self.dir / "out", self.OUTPUTS), new)
        self.assertEqual(temporaries(self.dir / "out"), [])

    def test_two_runs_at_once_leave_one_whole_set(self):
        sets = {"a": self.set_of("a"), "b": self.set_of("b")}
        self.assertNotEqual(sets["a"], sets["b"])
        for attempt in range(20):
            processes = [subprocess.Popen(self.command(s), cwd=self.dir) for s in ("a", "b")]
            self.assertEqual([p.wait(timeout=60) for p in processes], [0, 0])
            left = digests(self.dir / "out", self.OUTPUTS)
            self.assertIn(left, list(sets.values()), f"attempt {attempt}: a mixture of two sets")
            self.assertEqual(temporaries(self.dir / "out"), [])


class LeftTemporariesTest(unittest.TestCase):
    """Temporaries of runs killed outright, and of runs still alive."""

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tessor-left-"))
        (self.dir / "big.bmp").write_bytes(bmp(2048, 5))
        (self.dir / "small.bmp").write_bytes(bmp(8, 1, bits=4))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def caught_writing(self):
        """A run of a large header stopped (SIGSTOP) while its temporary exists,
        and that temporary's name."""
        for _ in range(20):
            before = set(temporaries(self.dir))
            process = subprocess.Popen([CONFIG.tessor, "big.bmp", "-256"], cwd=self.dir)
            while process.poll() is None:
                made = set(temporaries(self.dir)) - before
                if made:
                    process.send_signal(signal.SIGSTOP)
                    return process, made.pop()
                time.sleep(0.0005)
        self.fail("no run was caught writing its temporary")

    def test_a_dead_runs_temporaries_go_and_a_live_runs_stay(self):
        # The killed run, writing after the stopped one, keeps the live run's temporary.
        stopped, stopped_temporary = self.caught_writing()
        try:
            killed, killed_temporary = self.caught_writing()
            killed.kill()
            killed.wait()
            self.assertIn(stopped_temporary, temporaries(self.dir))
            machine = killed_temporary.split("-")[1]
            elsewhere = format((int(machine, 16) + 1) % (1 << 32), "x")
            day_old = time.time() - 2 * 86400
            unknown = {
                ".tessor-123.tmp": True,  # an older tessor's, written just now: kept
                ".tessor-124.tmp": False,  # ... two days ago: removed
                f".tessor-{elsewhere}-1-2-0.tmp": True,  # another machine's, just now
                f".tessor-{elsewhere}-1-3-0.tmp": False,  # ... two days ago
                f".tessor-{machine}-7fffffff-2-0.tmp": False,  # a process that is gone
            }
            for name, fresh in unknown.items():
                (self.dir / name).write_bytes(b"left")
                if not fresh:
                    os.utime(self.dir / name, (day_old, day_old))
            self.assertIn(killed_temporary, temporaries(self.dir))
            self.assertEqual(run(["small.bmp"], self.dir), (0, b"", b""))
            kept = [stopped_temporary] + [n for n, fresh in unknown.items() if fresh]
            self.assertEqual(temporaries(self.dir), sorted(kept))
        finally:
            stopped.send_signal(signal.SIGCONT)
            self.assertEqual(stopped.wait(timeout=60), 0)
        # The stopped run went on and put its output in place.
        self.assertNotIn(stopped_temporary, temporaries(self.dir))
        self.assertTrue((self.dir / "big.h").exists())


if __name__ == "__main__":
    main()

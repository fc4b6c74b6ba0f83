#!/usr/bin/env python3
"""Runs every test of an end-to-end test script in processes of their own,
several at a time, for the slow runners (valgrind, Wine): each test method is
one run of the script with its name, and the script's own arguments follow.

    python3 tests/e2e/run_parallel.py [--jobs 8] tests/e2e/test_cli.py --tessor ... [--runner ...]

Prints the output of every test that fails, then one line of counts; exits 1
when any test fails.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import unittest


def test_names(script):
    """Every "Class.method" of the script, found by unittest's own discovery."""
    folder, file_name = os.path.split(os.path.abspath(script))
    suite = unittest.defaultTestLoader.discover(folder, pattern=file_name, top_level_dir=folder)
    names = []

    def walk(tests):
        for test in tests:
            if isinstance(test, unittest.TestSuite):
                walk(test)
            else:
                names.append(f"{type(test).__name__}.{test._testMethodName}")

    walk(suite)
    return sorted(set(names))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("script")
    args, rest = parser.parse_known_args()
    names = test_names(args.script)

    def run(name):
        done = subprocess.run([sys.executable, args.script] + rest + [name], capture_output=True, text=True)
        return name, done.returncode, done.stdout + done.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, status, output in pool.map(run, names):
            if status != 0:
                failed += 1
                print(f"== {name} failed\n{output}")
    print(f"{len(names) - failed} of {len(names)} tests of {os.path.basename(args.script)} passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

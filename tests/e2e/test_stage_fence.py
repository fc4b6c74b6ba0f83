#!/usr/bin/env python3
"""The stage fence: tools/check-stage-includes passes on the tree and names
every way around it in a tree made to break it.

    python3 tests/e2e/test_stage_fence.py
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "tools" / "check-stage-includes"

CMAKE = """
tessor_stage(core SOURCES core/a.cpp)
tessor_stage(tiles DEPENDS tessor_core SOURCES
    tiles/t.cpp
)
tessor_stage(tilemap DEPENDS tessor_tiles tessor_core SOURCES tilemap/m.cpp)
"""


def check(root):
    done = subprocess.run([sys.executable, str(CHECK), "--root", str(root)], capture_output=True,
                          text=True)
    return done.returncode, done.stdout


class StageFenceTest(unittest.TestCase):
    def test_the_tree_keeps_to_its_stages(self):
        self.assertEqual(check(ROOT), (0, ""))

    def test_every_way_around_the_fence_is_named(self):
        with tempfile.TemporaryDirectory() as directory:
            root = pathlib.Path(directory)
            src = root / "src"
            for stage in ("core", "tiles", "tilemap"):
                (src / stage).mkdir(parents=True)
            (src / "CMakeLists.txt").write_text(CMAKE)
            (src / "core" / "a.cpp").write_text('#include "core/a.hpp"\n#include <vector>\n')
            (src / "tilemap" / "m.cpp").write_text('#include "tiles/t.hpp"\n#include "core/a.hpp"\n')
            self.assertEqual(check(root), (0, ""))
            # (file, line, what the check must say of it)
            cases = [
                ("tiles/t.cpp", '#include "../tilemap/m.hpp"', "leaves the stages' root"),
                ("tiles/t.cpp", '#include "./t.hpp"', "leaves the stages' root"),
                ("tiles/t.cpp", '#include "tilemap/m.hpp"', "which it does not depend on"),
                ("core/a.cpp", '  #  include "tiles/t.hpp"', "which it does not depend on"),
                ("tiles/t.hpp", '#include "t_inner.hpp"', "names no stage"),
                ("tiles/t.cpp", '#include "app/run.hpp"', "is in no stage"),
            ]
            for file, line, words in cases:
                with self.subTest(line=line):
                    path = src / file
                    path.write_text(line + "\n")
                    status, out = check(root)
                    self.assertEqual(status, 1)
                    self.assertIn(words, out)
                    self.assertIn(file + ":1", out)
                    path.unlink()
            # Two stages' headers defining one type name.
            (src / "core" / "a.hpp").write_text("struct Result {\n    int a;\n};\n")
            (src / "tiles" / "t.hpp").write_text("struct Result {\n    long b;\n};\nstruct Result;\n")
            status, out = check(root)
            self.assertEqual(status, 1)
            self.assertIn("type Result is defined in src/core/a.hpp and src/tiles/t.hpp", out)
            (src / "tiles" / "t.hpp").unlink()
            (src / "core" / "a.hpp").unlink()
            (src / "CMakeLists.txt").write_text(CMAKE + "tessor_stage(core2 DEPENDS tessor_tilemap)\n"
                                                "tessor_stage(tiles DEPENDS tessor_core2)\n")
            status, out = check(root)
            self.assertEqual(status, 1)
            self.assertIn("in a circle", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)

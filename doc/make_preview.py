#!/usr/bin/env python3
"""Makes doc/hero-preview.png, the README's picture of the sample's preview:
tessor's own NAME.preview.png of samples/hero.bmp, enlarged 8 times with
nearest-neighbour scaling (every console pixel an 8x8 block, nothing blended).

    python3 doc/make_preview.py [--tessor build/release/tessor]
"""
import argparse
import pathlib
import subprocess
import tempfile

from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parents[1]
SCALE = 8


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessor", default=str(ROOT / "build" / "release" / "tessor"))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([args.tessor, str(ROOT / "samples" / "hero.bmp"), "-b", "--preview",
                        "--out-dir", work], check=True)
        with Image.open(pathlib.Path(work) / "hero.preview.png") as preview:
            enlarged = preview.resize((preview.width * SCALE, preview.height * SCALE),
                                      Image.Resampling.NEAREST)
    enlarged.save(ROOT / "doc" / "hero-preview.png", optimize=True)


if __name__ == "__main__":
    main()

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


def enlarged_preview(tessor, picture, options, scale, keep=()):
    """tessor's NAME.preview.png of `picture` (run with -b --preview and
    `options`) enlarged `scale` times with nearest-neighbour scaling, and the
    bytes of the other outputs named in `keep` (suffixes such as ".msp")."""
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([tessor, str(picture), "-b", "--preview", *options, "--out-dir", work],
                       check=True)
        stem = pathlib.Path(work) / picture.stem
        with Image.open(f"{stem}.preview.png") as preview:
            enlarged = preview.resize((preview.width * scale, preview.height * scale),
                                      Image.Resampling.NEAREST)
        return enlarged, {suffix: pathlib.Path(f"{stem}{suffix}").read_bytes() for suffix in keep}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessor", default=str(ROOT / "build" / "release" / "tessor"))
    args = parser.parse_args()
    enlarged, _ = enlarged_preview(args.tessor, ROOT / "samples" / "hero.bmp", [], SCALE)
    enlarged.save(ROOT / "doc" / "hero-preview.png", optimize=True)

if __name__ == "__main__":
    main()

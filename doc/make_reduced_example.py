#!/usr/bin/env python3
"""Writes doc/sunset-reduced.png for the README: samples/sunset.png, its
preview with --reduce and its preview with --reduce --dither, side by side.

    /usr/bin/python3 doc/make_reduced_example.py [--tessor build/release/tessor]
"""
import argparse
import pathlib
import shutil
import subprocess
import tempfile

from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessor", default=str(ROOT / "build" / "release" / "tessor"))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        work = pathlib.Path(scratch)
        shutil.copy(ROOT / "samples" / "sunset.png", work / "sunset.png")
        pictures = [Image.open(work / "sunset.png").convert("RGB")]
        for extra in ([], ["--dither"]):
            subprocess.run([args.tessor, "sunset.png", "-b", "--map", "--reduce", "--preview"] + extra,
                           cwd=work, check=True)
            pictures.append(Image.open(work / "sunset.preview.png").convert("RGB"))
        side = Image.new("RGB", (sum(p.width for p in pictures) + 8 * (len(pictures) - 1),
                                 pictures[0].height), (255, 255, 255))
        x = 0
        for picture in pictures:
            side.paste(picture, (x, 0))
            x += picture.width + 8
        side.save(ROOT / "doc" / "sunset-reduced.png", optimize=True)


if __name__ == "__main__":
    main()

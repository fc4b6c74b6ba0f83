#!/usr/bin/env python3
"""Makes doc/walker-preview.png, the README's picture of the metasprite
sample: tessor's own walker.preview.png of samples/walker.png (every frame
drawn back from the written tiles, palette and frame tables), enlarged 4 times
with nearest-neighbour scaling, and prints the frame tables as the README's
table shows them.

    python3 tools/make_walker_sample.py
    python3 doc/make_walker_preview.py [--tessor build/release/tessor]
"""
import argparse
import pathlib
import struct

from make_preview import enlarged_preview

ROOT = pathlib.Path(__file__).resolve().parents[1]
SCALE = 4


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessor", default=str(ROOT / "build" / "release" / "tessor"))
    args = parser.parse_args()
    enlarged, outputs = enlarged_preview(
        args.tessor, ROOT / "samples" / "walker.png",
        ["--metasprites", "32x32", "--origin", "16,31", "--stats"], SCALE, keep=(".msp",))
    msp = outputs[".msp"]
    enlarged.save(ROOT / "doc" / "walker-preview.png", optimize=True)
    print("| frame | entry | dx | dy | tile | attributes | size |")
    print("| --- | --- | --- | --- | --- | --- | --- |")
    for frame in range(struct.unpack_from("<H", msp)[0]):
        at = struct.unpack_from("<H", msp, 2 + 2 * frame)[0]
        for entry in range(msp[at]):
            dx, dy, tile, attributes, size = struct.unpack_from("<bbBBB", msp, at + 1 + 5 * entry)
            print(f"| {frame} | {entry} | {dx} | {dy} | {tile | (attributes & 1) << 8} "
                  f"| 0x{attributes:02x} | {'large' if size else 'small'} |")


if __name__ == "__main__":
    main()

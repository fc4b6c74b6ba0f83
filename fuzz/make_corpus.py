#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: valid 4- and 8-bit bitmaps of a few sizes,
both row orders and the three header sizes, each behind the three option bytes
the fuzz target reads first.

    python3 fuzz/make_corpus.py DIRECTORY
"""
import pathlib
import struct
import sys


def bmp(width, height, bits, top_down, info_size, clr_used=0):
    full = 1 << bits
    entries = clr_used if 0 < clr_used < full else full
    stride = width if bits == 8 else width // 2
    table = b"".join(bytes((i * 7 % 256, i * 13 % 256, i * 29 % 256, 0)) for i in range(entries))
    pixels = bytes((x * 37 + y) % 256 for y in range(height) for x in range(stride))
    offset = 14 + info_size + len(table)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height, 1, bits,
                       0, len(pixels), 2835, 2835, clr_used, 0)
    info += bytes(info_size - len(info))
    return head + info + table + pixels


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    count = 0
    for bits in (4, 8):
        for width, height in ((8, 8), (16, 8), (8, 24), (0, 8), (32, 16)):
            for top_down in (False, True):
                for info_size in (40, 108, 124):
                    # Plain runs, then maps (flag 8) with flips, bases and priority.
                    for flags, shift, bases in ((0, 0, 0), (4, 17, 0), (3, 200, 0), (8, 0, 0),
                                                (12, 3, 9), (0x79, 40, 250)):
                        clr_used = 5 if info_size == 108 else 0
                        data = bytes((flags, shift, bases)) + bmp(width, height, bits, top_down,
                                                           info_size, clr_used)
                        (out / f"seed-{count:03d}").write_bytes(data)
                        count += 1
    print(f"{count} seeds in {out}")


if __name__ == "__main__":
    main()

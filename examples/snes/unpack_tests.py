#!/usr/bin/env python3
"""unpack_tests.py: the data of the decoder test ROM (unpack_test.s).

  unpack_tests.py data DIR
      writes the made-up inputs into DIR: edge.bin (every case of the three
      formats in little space), big.bin (all of VRAM, with copies from the
      formats' largest distances), one.bin (1 byte) and empty.bin (0 bytes).
  unpack_tests.py source DIR OUT.s FONT.chr TEST...
      writes the ROM's test table and data (ca65) and its font. Each TEST is
      FORMAT:NAME: DIR/NAME.bin unpacked, DIR/NAME.FORMAT packed.

The screen the ROM shows is read back by check_unpack.py with GLYPHS below.
"""
import pathlib
import random
import sys

FORMATS = ("lz4", "lz77", "zx0")
BANK_SIZE = 0x8000
FIRST_DATA_BANK = 0x81
DATA_BANKS = 31  # $81-$9F, as unpack_test.ld65 lays them out
VRAM_BYTES = 0x10000
# Where each test unpacks: a place that is not 0 checks that the decoders
# honour the address; the data that fill VRAM start at 0.
SMALL_VRAM_WORD = 0x2345

# 8x8 glyphs of the 16 hex digits, 1 for a lit pixel; '#' rows read left to right.
GLYPHS = {
    "0": ["..###...", ".#...#..", ".#..##..", ".#.#.#..", ".##..#..", ".#...#..", "..###...", "........"],
    "1": ["...#....", "..##....", "...#....", "...#....", "...#....", "...#....", "..###...", "........"],
    "2": ["..###...", ".#...#..", ".....#..", "....#...", "...#....", "..#.....", ".#####..", "........"],
    "3": [".####...", ".....#..", ".....#..", "..###...", ".....#..", ".....#..", ".####...", "........"],
    "4": ["....#...", "...##...", "..#.#...", ".#..#...", ".#####..", "....#...", "....#...", "........"],
    "5": [".#####..", ".#......", ".####...", ".....#..", ".....#..", ".#...#..", "..###...", "........"],
    "6": ["..###...", ".#......", ".#......", ".####...", ".#...#..", ".#...#..", "..###...", "........"],
    "7": [".#####..", ".....#..", "....#...", "...#....", "..#.....", "..#.....", "..#.....", "........"],
    "8": ["..###...", ".#...#..", ".#...#..", "..###...", ".#...#..", ".#...#..", "..###...", "........"],
    "9": ["..###...", ".#...#..", ".#...#..", "..####..", ".....#..", ".....#..", "..###...", "........"],
    "A": ["..###...", ".#...#..", ".#...#..", ".#####..", ".#...#..", ".#...#..", ".#...#..", "........"],
    "B": [".####...", ".#...#..", ".#...#..", ".####...", ".#...#..", ".#...#..", ".####...", "........"],
    "C": ["..###...", ".#...#..", ".#......", ".#......", ".#......", ".#...#..", "..###...", "........"],
    "D": [".####...", ".#...#..", ".#...#..", ".#...#..", ".#...#..", ".#...#..", ".####...", "........"],
    "E": [".#####..", ".#......", ".#......", ".####...", ".#......", ".#......", ".#####..", "........"],
    "F": [".#####..", ".#......", ".#......", ".####...", ".#......", ".#......", ".#......", "........"],
}
DIGITS = "0123456789ABCDEF"


def font_tiles():
    """The glyphs as 2-bitplane tiles (colour 1), tile n for digit n; tile 16 is blank."""
    out = bytearray()
    for digit in DIGITS:
        for row in GLYPHS[digit]:
            bits = sum(1 << (7 - x) for x, c in enumerate(row) if c == "#")
            out += bytes([bits, 0])
    return bytes(out + bytes(16))


# --- made-up inputs -----------------------------------------------------------


def edge_data():
    """Literal runs of 1, 14, 15 and 270+ bytes between copies of every kind:
    the shortest matches, overlapping ones (distance below the length), long
    ones past lz4's 15 + 255, and repeats that zx0 can take from its last
    offset."""
    rng = random.Random(1)
    noise = lambda n: bytes(rng.randrange(256) for _ in range(n))
    out = bytearray(noise(16))
    for literal_run in (1, 14, 15, 300, 2, 3):
        out += noise(literal_run)
        out += out[-40:-36]  # a match of 4 at distance 40 (lz4's shortest)
        out += noise(1)
        out += out[-3:] * 2  # distance 3, length 6: overlaps itself
    out += bytes([0x55]) * 400  # distance 1, much longer than 15 + 255
    out += noise(5)
    out += out[-600:-300]  # a long match at distance 300
    # zx0's repeat: a copy, literals, then a copy from the same offset.
    block = noise(24)
    out += block + noise(7) + block[:8] + noise(3) + block[8:16] + noise(2) + block[16:]
    out += bytes(range(200)) + bytes(range(0, 200, 2)) * 3
    out += noise(20)  # lz4's last 5 bytes are literals; the tail is noise
    return bytes(out)


def big_data():
    """A full VRAM of tile-like rows, with blocks of noise repeated at lz77's
    greatest distance (4096), zx0's (32640) and near lz4's."""
    rng = random.Random(2)
    noise = lambda n: bytes(rng.randrange(256) for _ in range(n))
    out = bytearray()
    while len(out) < VRAM_BYTES:
        row = bytes(rng.choice((0x00, 0xFF, 0x18, 0x3C)) for _ in range(rng.randrange(2, 16)))
        out += row * rng.randrange(1, 9) + noise(rng.randrange(0, 6))
    out = out[:VRAM_BYTES]
    for start, distance in ((1000, 4096), (2000, 32640), (30, VRAM_BYTES - 200)):
        block = noise(40)
        out[start : start + 40] = block
        if start + distance + 40 <= VRAM_BYTES - 16:
            out[start + distance : start + distance + 40] = block
    # The last match of an lz4 block starts 12 bytes from the end at the
    # latest: a block just before that reaches back nearly 64 KiB.
    out[VRAM_BYTES - 120 : VRAM_BYTES - 80] = out[30:70]
    return bytes(out)


def write_data(directory):
    directory.mkdir(parents=True, exist_ok=True)
    big = big_data()
    files = {"edge": edge_data(), "big": big, "big65535": big[:65535], "one": b"\x2a", "empty": b""}
    for name, data in files.items():
        path = directory / f"{name}.bin"
        if not path.exists() or path.read_bytes() != data:
            path.write_bytes(data)


# --- the ROM's table -------------------------------------------------------------


class Layout:
    """Places byte ranges of files in the data banks, 32 KiB each."""

    def __init__(self):
        self.banks = [[] for _ in range(DATA_BANKS)]
        self.used = [0] * DATA_BANKS

    def place_whole(self, label, path, size):
        """A packed stream: all in one bank, as the decoders read it."""
        for bank in range(DATA_BANKS):
            if self.used[bank] + size <= BANK_SIZE:
                return self._put(bank, label, path, 0, size)
        raise ValueError(f"{path}: no room in the ROM")

    def place_spread(self, label, path, size):
        """Expected bytes: from the first bank with room on, across banks."""
        # On a bank of its own: the ROM compares a word at a time, and a
        # word never straddles the end of a bank that starts at $8000.
        bank = next(b for b in range(DATA_BANKS) if self.used[b] == 0)
        address = self._address(bank)
        offset, first = 0, True
        while offset < size or first:
            if bank == DATA_BANKS:
                raise ValueError(f"{path}: no room in the ROM")
            take = min(BANK_SIZE - self.used[bank], size - offset)
            self._put(bank, label if first else None, path, offset, take)
            offset += take
            first = False
            if offset < size:
                bank += 1
        return address

    def _address(self, bank):
        return (FIRST_DATA_BANK + bank) << 16 | (0x8000 + self.used[bank])

    def _put(self, bank, label, path, offset, size):
        address = self._address(bank)
        self.banks[bank].append((label, path, offset, size))
        self.used[bank] += size
        return address


def write_source(directory, out_path, font_path, tests):
    layout, rows, expected = Layout(), [], {}
    parsed = [test.split(":") for test in tests]
    # The expected bytes first, one after another across the banks; then
    # each packed stream wherever a bank has room for all of it.
    for fmt, name in parsed:
        if fmt not in FORMATS:
            raise ValueError(f"unknown format {fmt}")
        if name not in expected:
            raw = directory / f"{name}.bin"
            expected[name] = raw.stat().st_size
            layout.place_spread(f"expected_{name}", raw, expected[name])
    for fmt, name in parsed:
        packed = directory / f"{name}.{fmt}"
        label = f"packed_{name}_{fmt}"
        layout.place_whole(label, packed, packed.stat().st_size)
        size = expected[name]
        vram = 0 if size > VRAM_BYTES - 2 * SMALL_VRAM_WORD else SMALL_VRAM_WORD
        rows.append((FORMATS.index(fmt), label, size, f"expected_{name}", vram, fmt, name))
    lines = [
        "; Written by unpack_tests.py: the decoder test ROM's tests and data.",
        ".export tests, test_count",
        "",
        '.segment "RODATA"',
        f"test_count = {len(rows)}",
        "; format (0 lz4, 1 lz77, 2 zx0), packed stream, unpacked length, expected bytes, VRAM word address",
        "tests:",
    ]
    for fmt_id, label, size, expected_label, vram, fmt, name in rows:
        lines.append(f"    .byte {fmt_id}")
        lines.append(f"    .faraddr {label}, {size}, {expected_label}")
        lines.append(f"    .word ${vram:04X} ; {fmt} {name}")
    for bank, items in enumerate(layout.banks):
        if not items:
            continue
        lines += ["", f'.segment "DATA{bank + 1}"']
        for label, path, offset, size in items:
            if label:
                lines.append(f"{label}:")
            if size:
                lines.append(f'    .incbin "{path.resolve()}", {offset}, {size}')
    out_path.write_text("\n".join(lines) + "\n")
    font_path.write_bytes(font_tiles())


def main(argv):
    if len(argv) == 2 and argv[0] == "data":
        write_data(pathlib.Path(argv[1]))
        return 0
    if len(argv) >= 4 and argv[0] == "source":
        write_source(pathlib.Path(argv[1]), pathlib.Path(argv[2]), pathlib.Path(argv[3]), argv[4:])
        return 0
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

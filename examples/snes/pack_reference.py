#!/usr/bin/env python3
"""pack_reference.py FORMAT IN OUT: packs IN into OUT in FORMAT (lz4, lz77 or zx0).
pack_reference.py --unpack FORMAT IN OUT [LENGTH]: the reverse (LENGTH for lz4).
pack_reference.py --cases FORMAT PACKED...: lists the cases the streams hold
(literal run lengths, shortest, long and overlapping matches, the greatest
distances, repeats); an lz4 stream's length is its .bin beside it.

A plain packer for the decoder test ROM's data, nothing more: greedy parses
(the longest match at each place, a literal when none is long enough) that
write valid streams of the three formats the 65816 decoders read. It is not
meant to pack well; tessor's own packer does that. Every packed stream is
unpacked again here by a plain decoder written from the same description,
and the packer refuses to write one that does not give back its input.

Needs only the standard library.
"""
import pathlib
import sys

LZ4_MIN_MATCH = 4
LZ4_MAX_DISTANCE = 65535
LZ4_LAST_LITERALS = 5  # the last 5 bytes of a block are literals
LZ4_MATCH_LIMIT = 12  # and the last match starts at least 12 bytes before the end
LZ77_MIN_MATCH, LZ77_MAX_MATCH, LZ77_MAX_DISTANCE = 3, 18, 4096
ZX0_MAX_OFFSET = 32640
CHAIN = 512  # candidates tried at each place: enough for the test data


class Matcher:
    """Finds the longest earlier copy of data[pos:] among recent places that share
    its first bytes."""

    def __init__(self, data, key_length):
        self.data, self.key_length, self.chains = data, key_length, {}

    def add(self, pos):
        key = self.data[pos : pos + self.key_length]
        if len(key) == self.key_length:
            self.chains.setdefault(key, []).append(pos)

    def longest(self, pos, limit, max_distance, min_distance=1):
        """Returns (length, distance) of the longest match of at most `limit` bytes."""
        data, best = self.data, (0, 0)
        candidates = self.chains.get(data[pos : pos + self.key_length], [])
        for start in reversed(candidates[-CHAIN:]):
            distance = pos - start
            if distance > max_distance:
                break
            if distance < min_distance:
                continue
            length = 0
            while length < limit and data[start + length] == data[pos + length]:
                length += 1
            if length > best[0]:
                best = (length, distance)
                if length == limit:
                    break
        return best


# --- lz4 -------------------------------------------------------------------


def lz4_count(out, value):
    """The bytes that extend a 4-bit count of 15: 255s, then the rest below 255."""
    while value >= 255:
        out.append(255)
        value -= 255
    out.append(value)


def pack_lz4(data):
    n, out, matcher = len(data), bytearray(), Matcher(data, LZ4_MIN_MATCH)
    pos, literal_start = 0, 0
    match_end_limit = n - LZ4_LAST_LITERALS
    while pos < n:
        length, distance = 0, 0
        if pos <= n - LZ4_MATCH_LIMIT:
            length, distance = matcher.longest(pos, match_end_limit - pos, LZ4_MAX_DISTANCE)
        if length < LZ4_MIN_MATCH:
            matcher.add(pos)
            pos += 1
            continue
        literals = data[literal_start:pos]
        lz4_sequence(out, literals, length - LZ4_MIN_MATCH, distance)
        for p in range(pos, pos + length):
            matcher.add(p)
        pos += length
        literal_start = pos
    lz4_sequence(out, data[literal_start:], None, None)
    return bytes(out)


def lz4_sequence(out, literals, extra, distance):
    token_literals = min(len(literals), 15)
    token_match = 0 if extra is None else min(extra, 15)
    out.append(token_literals << 4 | token_match)
    if token_literals == 15:
        lz4_count(out, len(literals) - 15)
    out += literals
    if extra is not None:
        out += distance.to_bytes(2, "little")
        if token_match == 15:
            lz4_count(out, extra - 15)


def unpack_lz4(packed, length, seen=None):
    out, pos = bytearray(), 0
    note = seen.add if seen is not None else lambda case: None

    def count(value):
        nonlocal pos
        if value == 15:
            while True:
                extra = packed[pos]
                pos += 1
                value += extra
                if extra != 255:
                    break
        return value

    while True:
        token = packed[pos]
        pos += 1
        literals = count(token >> 4)
        note(f"literals {literals if literals in (0, 1, 14, 15) else '270+' if literals >= 270 else 'other'}")
        out += packed[pos : pos + literals]
        pos += literals
        if pos == len(packed):
            if token & 15:
                raise ValueError("the last sequence has a match length")
            break
        distance = int.from_bytes(packed[pos : pos + 2], "little")
        pos += 2
        if not 1 <= distance <= len(out):
            raise ValueError(f"distance {distance} at output {len(out)}")
        match = count(token & 15) + LZ4_MIN_MATCH
        note_match(note, match, distance, LZ4_MIN_MATCH, 15 + 255 + LZ4_MIN_MATCH, 60000)
        start = len(out)
        for i in range(match):
            out.append(out[start - distance + i])
    if len(out) != length:
        raise ValueError(f"unpacked {len(out)} bytes, not {length}")
    return bytes(out)


# --- lz77 ------------------------------------------------------------------


def pack_lz77(data):
    n = len(data)
    if n >= 1 << 24:
        raise ValueError("lz77 holds at most 16 MiB")
    out = bytearray([0x10]) + n.to_bytes(3, "little")
    matcher, pos = Matcher(data, LZ77_MIN_MATCH), 0
    while pos < n:
        flag_at, flags = len(out), 0
        out.append(0)
        for bit in range(7, -1, -1):
            if pos == n:
                break
            length, distance = matcher.longest(pos, min(LZ77_MAX_MATCH, n - pos), LZ77_MAX_DISTANCE, 2)
            if length >= LZ77_MIN_MATCH:
                flags |= 1 << bit
                code = (length - 3) << 12 | (distance - 1)
                out += code.to_bytes(2, "big")
            else:
                length = 1
                out.append(data[pos])
            for p in range(pos, pos + length):
                matcher.add(p)
            pos += length
        out[flag_at] = flags
    return bytes(out)


def note_match(note, length, distance, shortest, long, far):
    if length == shortest:
        note("shortest match")
    if length >= long:
        note(f"match of {long}+")
    if distance < length:
        note("overlapping match")
    if distance == 1:
        note("distance 1")
    if distance >= far:
        note(f"distance {far}+")


def unpack_lz77(packed, seen=None):
    note = seen.add if seen is not None else lambda case: None
    if len(packed) < 4 or packed[0] != 0x10:
        raise ValueError("no lz77 header")
    length, pos, out = int.from_bytes(packed[1:4], "little"), 4, bytearray()
    while len(out) < length:
        flags = packed[pos]
        pos += 1
        for bit in range(7, -1, -1):
            if len(out) == length:
                if flags & ((1 << (bit + 1)) - 1):
                    raise ValueError("flag bits set past the end")
                break
            if flags >> bit & 1:
                code = int.from_bytes(packed[pos : pos + 2], "big")
                pos += 2
                count, distance = (code >> 12) + 3, (code & 0xFFF) + 1
                note_match(note, count, distance, LZ77_MIN_MATCH, LZ77_MAX_MATCH, LZ77_MAX_DISTANCE)
                if distance == 1 or distance > len(out) or len(out) + count > length:
                    raise ValueError(f"bad match at output {len(out)}")
                for _ in range(count):
                    out.append(out[-distance])
            else:
                out.append(packed[pos])
                pos += 1
    if pos != len(packed):
        raise ValueError("bytes after the end")
    return bytes(out)


# --- zx0 -------------------------------------------------------------------


class BitWriter:
    def __init__(self):
        self.out, self.bit_at, self.mask = bytearray(), None, 0

    def bit(self, value):
        if self.mask == 0:
            self.bit_at, self.mask = len(self.out), 0x80
            self.out.append(0)
        if value:
            self.out[self.bit_at] |= self.mask
        self.mask >>= 1

    def gamma(self, value, inverted=False, skip_first=False):
        """Writes value >= 1; with skip_first the first bit is left to the caller."""
        digits = bin(value)[3:]
        bits = []
        for digit in digits:
            bits += [0, int(digit) ^ inverted]
        bits.append(1)
        for b in bits[1:] if skip_first else bits:
            self.bit(b)
        return bits[0]


def pack_zx0(data):
    if not data:
        raise ValueError("zx0 cannot hold 0 bytes: a stream starts with a literal")
    n, w, matcher = len(data), BitWriter(), Matcher(data, 2)
    pos, last_offset, literals = 0, 1, bytearray()
    previous = None  # the last item written: None, "literals", "repeat" or "new"

    def flush_literals():
        nonlocal previous
        if previous is not None:
            w.bit(0)  # after a copy, 0 goes on to literals
        w.gamma(len(literals))
        w.out.extend(literals)
        literals.clear()
        previous = "literals"

    while pos < n:
        # A copy from the last offset can only follow literals.
        repeat = 0
        if literals:
            while pos + repeat < n and data[pos + repeat - last_offset] == data[pos + repeat]:
                repeat += 1
        length, offset = matcher.longest(pos, n - pos, ZX0_MAX_OFFSET) if pos else (0, 0)
        if repeat and repeat + 1 >= length:
            flush_literals()
            w.bit(0)
            w.gamma(repeat)
            previous, step = "repeat", repeat
        elif length >= 2:
            if literals:
                flush_literals()
            w.bit(1)
            w.gamma((offset - 1) // 128 + 1, inverted=True)
            c_at = len(w.out)
            w.out.append((127 - (offset - 1) % 128) << 1)
            if w.gamma(length - 1, skip_first=True):
                w.out[c_at] |= 1
            last_offset, previous, step = offset, "new", length
        else:
            literals.append(data[pos])
            step = 1
        for p in range(pos, pos + step):
            matcher.add(p)
        pos += step
    if literals:
        flush_literals()
    w.bit(1)
    w.gamma(256, inverted=True)
    return bytes(w.out)


def unpack_zx0(packed, seen=None):
    pos, mask, bits, out = 0, 0, 0, bytearray()
    note = seen.add if seen is not None else lambda case: None

    def byte():
        nonlocal pos
        pos += 1
        return packed[pos - 1]

    def bit():
        nonlocal mask, bits
        if mask == 0:
            bits, mask = byte(), 0x80
        value = 1 if bits & mask else 0
        mask >>= 1
        return value

    def gamma(inverted=False, first=None):
        value = 1
        while not (bit() if first is None else first):
            first = None
            value = 2 * value + (bit() ^ inverted)
        return value

    last_offset, state = 1, "literals"
    while True:
        if state == "literals":
            count = gamma()
            note(f"literals {count if count < 3 else '3+'}")
            out += packed[pos : pos + count]
            pos += count
            state = "new" if bit() else "repeat"
        elif state == "repeat":
            count = gamma()
            note("repeat offset")
            copy(out, last_offset, count)
            state = "new" if bit() else "literals"
        else:
            h = gamma(inverted=True)
            if h == 256:
                break
            c = byte()
            last_offset = h * 128 - (c >> 1)
            count = gamma(first=c & 1) + 1
            note_match(note, count, last_offset, 2, 256, ZX0_MAX_OFFSET)
            copy(out, last_offset, count)
            state = "new" if bit() else "literals"
    if pos != len(packed):
        raise ValueError("bytes after the end")
    return bytes(out)


def copy(out, distance, count):
    if not 1 <= distance <= len(out):
        raise ValueError(f"offset {distance} at output {len(out)}")
    for _ in range(count):
        out.append(out[-distance])


PACKERS = {"lz4": pack_lz4, "lz77": pack_lz77, "zx0": pack_zx0}


def unpack(fmt, packed, length=None, seen=None):
    if fmt == "lz4":
        return unpack_lz4(packed, length, seen)
    return unpack_lz77(packed, seen) if fmt == "lz77" else unpack_zx0(packed, seen)


def main(argv):
    if len(argv) >= 3 and argv[0] == "--cases" and argv[1] in PACKERS:
        seen = set()
        for path in argv[2:]:
            packed = pathlib.Path(path).read_bytes()
            length = len(pathlib.Path(path).with_suffix(".bin").read_bytes()) if argv[1] == "lz4" else None
            seen.add(f"{len(unpack(argv[1], packed, length, seen))} bytes")
        print(f"{argv[1]}: " + ", ".join(sorted(c for c in seen if not c.endswith(" bytes")) ))
        print(f"{argv[1]} sizes: " + ", ".join(sorted((c for c in seen if c.endswith(" bytes")), key=lambda c: int(c.split()[0]))))
        return 0
    if len(argv) >= 4 and argv[0] == "--unpack" and argv[1] in PACKERS:
        packed = pathlib.Path(argv[2]).read_bytes()
        length = int(argv[4]) if len(argv) > 4 else None
        pathlib.Path(argv[3]).write_bytes(unpack(argv[1], packed, length))
        return 0
    if len(argv) != 3 or argv[0] not in PACKERS:
        print(__doc__.splitlines()[0], file=sys.stderr)
        return 1
    fmt, data = argv[0], pathlib.Path(argv[1]).read_bytes()
    packed = PACKERS[fmt](data)
    if unpack(fmt, packed, len(data)) != data:
        print(f"pack_reference.py: {argv[1]}: the {fmt} stream does not unpack to its input", file=sys.stderr)
        return 1
    pathlib.Path(argv[2]).write_bytes(packed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

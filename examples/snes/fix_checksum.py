#!/usr/bin/env python3
"""fix_checksum.py LINKED.sfc OUT.sfc: copies a linked LoROM image with the
header's checksum and its complement filled in.

The checksum is the sum of all bytes modulo 65536. The linker leaves $FFFF
and $0000 in the two words, whose bytes add up to the same 0x1FE as any
checksum and its complement, so the sum can be taken over the file as it is.
"""
import pathlib
import sys

HEADER = 0x7FC0  # $00:FFC0 in a LoROM image
SIZE_BYTE = HEADER + 0x17
COMPLEMENT = HEADER + 0x1C
CHECKSUM = HEADER + 0x1E


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: fix_checksum.py LINKED.sfc OUT.sfc")
    rom = bytearray(pathlib.Path(sys.argv[1]).read_bytes())
    if len(rom) < 0x8000 or len(rom) != 1024 << rom[SIZE_BYTE]:
        sys.exit(f"fix_checksum.py: {sys.argv[1]}: {len(rom)} bytes, not the size its header gives")
    if rom[COMPLEMENT:CHECKSUM + 2] != b"\xff\xff\x00\x00":
        sys.exit(f"fix_checksum.py: {sys.argv[1]}: the checksum words are not the placeholders $FFFF, $0000")
    checksum = sum(rom) & 0xFFFF
    rom[COMPLEMENT:COMPLEMENT + 2] = (checksum ^ 0xFFFF).to_bytes(2, "little")
    rom[CHECKSUM:CHECKSUM + 2] = checksum.to_bytes(2, "little")
    out = pathlib.Path(sys.argv[2])
    partial = out.with_name(out.name + ".part")
    partial.write_bytes(rom)
    partial.replace(out)


if __name__ == "__main__":
    main()

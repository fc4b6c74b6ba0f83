"""A small writer of Aseprite files (.aseprite), from the format Aseprite
documents: a 128-byte header, then frames of chunks. The tests build every
file they read with it, so each field is set where the test can see it."""
import struct
import zlib

LAYER, CEL, TAGS, PALETTE, OLD_PALETTE, OLD_PALETTE_6BIT = 0x2004, 0x2005, 0x2018, 0x2019, 0x0004, 0x0011
VISIBLE, BACKGROUND = 1, 8
IMAGE, GROUP, TILEMAP = 0, 1, 2
RAW, LINKED, COMPRESSED = 0, 1, 2


def text(value):
    data = value.encode()
    return struct.pack("<H", len(data)) + data


def chunk(kind, data):
    return struct.pack("<IH", 6 + len(data), kind) + data


def layer(name, flags=VISIBLE, kind=IMAGE, level=0, blend=0, opacity=255):
    data = struct.pack("<HHHHHHB3x", flags, kind, level, 0, 0, blend, opacity) + text(name)
    if kind == TILEMAP:
        data += struct.pack("<I", 0)  # the tileset's index
    return chunk(LAYER, data)


def cel(layer_index, x, y, width, height, pixels, opacity=255, compressed=True, z_index=0,
        stream=None):
    """An image cel: `pixels` its bytes, row by row; `stream` replaces the
    zlib stream a compressed cel holds."""
    kind = COMPRESSED if compressed else RAW
    head = struct.pack("<HhhBHh5x", layer_index, x, y, opacity, kind, z_index)
    body = zlib.compress(bytes(pixels)) if compressed else bytes(pixels)
    if stream is not None:
        body = stream
    return chunk(CEL, head + struct.pack("<HH", width, height) + body)


def linked_cel(layer_index, frame, x=0, y=0, opacity=255):
    return chunk(CEL, struct.pack("<HhhBHh5xH", layer_index, x, y, opacity, LINKED, 0, frame))


def palette(colours, first=0, size=None):
    """The new palette chunk: `colours` are (r, g, b, a) from entry `first` on."""
    size = first + len(colours) if size is None else size
    data = struct.pack("<III8x", size, first, first + len(colours) - 1)
    for index, (r, g, b, a) in enumerate(colours):
        named = index % 3 == 1  # some entries carry a name, which is skipped
        data += struct.pack("<HBBBB", 1 if named else 0, r, g, b, a)
        if named:
            data += text(f"colour {index}")
    return chunk(PALETTE, data)


def old_palette(packets, six_bit=False):
    """packets: (entries to skip, [(r, g, b), ...])."""
    data = struct.pack("<H", len(packets))
    for skip, colours in packets:
        data += struct.pack("<BB", skip, len(colours) % 256)
        for rgb in colours:
            data += bytes(rgb)
    return chunk(OLD_PALETTE_6BIT if six_bit else OLD_PALETTE, data)


def tags(ranges):
    """ranges: (name, from, to)."""
    data = struct.pack("<H8x", len(ranges))
    for name, first, last in ranges:
        data += struct.pack("<HHBH6x3Bx", first, last, 0, 0, 0, 0, 0) + text(name)
    return chunk(TAGS, data)


def frame(chunks, duration=100):
    body = b"".join(chunks)
    return struct.pack("<IHHH2xI", 16 + len(body), 0xF1FA, min(len(chunks), 0xFFFF), duration,
                       len(chunks)) + body


def sprite(width, height, depth, frames, transparent_index=0, colours=0, flags=1):
    """The whole file: `frames` are frame() results."""
    body = b"".join(frames)
    header = struct.pack("<IHHHHHIHIIB3xHBBhhHH84x", 128 + len(body), 0xA5E0, len(frames), width,
                         height, depth, flags, 100, 0, 0, transparent_index, colours, 1, 1, 0, 0,
                         16, 16)
    assert len(header) == 128
    return header + body

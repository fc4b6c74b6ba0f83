"""Writes a truecolour PNG file with nothing but the standard library, so that
the sample scripts run on a machine without Pillow."""
import struct
import zlib


def write_png(path, width, height, pixel):
    """`pixel(x, y)` gives (r, g, b) or (r, g, b, a), the same length for every
    pixel: the file is RGB or RGBA, 8 bits a channel, unfiltered rows."""
    channels = len(pixel(0, 0))
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    colour_type = 6 if channels == 4 else 2
    path.write_bytes(b"\x89PNG\r\n\x1a\n"
                     + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))

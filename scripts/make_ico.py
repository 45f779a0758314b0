#!/usr/bin/env python3
"""Packs square RGBA PNG images into one Windows icon file (.ico).

    make_ico.py OUT.ico IN-16.png IN-24.png ... IN-256.png

Each image becomes one entry at 32 bits per pixel. Images below 256 pixels are stored as
bottom-up BGRA bitmaps with an all-clear AND mask, the form every Windows version reads;
the 256-pixel image keeps its PNG bytes, as Windows does since Vista. The PNGs must be 8-bit
RGBA, not interlaced (the program's own artwork is); anything else is refused, so a changed
artwork cannot slip into the icon half read. Python's standard library only.
"""

import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
MAX_SIDE = 256


def read_png(data):
    """Returns (width, height, rows of RGBA bytes) of an 8-bit RGBA PNG."""
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("keine PNG-Datei")
    pos = len(PNG_SIGNATURE)
    header = None
    idat = bytearray()
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError("PNG ohne IHDR")
    width, height, depth, color, _, _, interlace = header
    if depth != 8 or color != 6 or interlace != 0:
        raise ValueError("nur 8-Bit-RGBA ohne Zeilensprung")
    if not (0 < width <= MAX_SIDE and 0 < height <= MAX_SIDE):
        raise ValueError("Bildgröße außerhalb 1…256")
    raw = zlib.decompress(bytes(idat))
    stride = width * 4
    if len(raw) != height * (stride + 1):
        raise ValueError("PNG-Daten unvollständig")
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 0:
                continue
            if kind == 1:
                add = left
            elif kind == 2:
                add = up
            elif kind == 3:
                add = (left + up) // 2
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                add = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
            else:
                raise ValueError("unbekannter PNG-Filter %d" % kind)
            line[i] = (line[i] + add) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def bitmap_entry(width, height, rows):
    """A 32-bit DIB as icons hold it: header with doubled height, BGRA rows bottom-up, mask."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for line in reversed(rows):
        for x in range(width):
            r, g, b, a = line[x * 4:x * 4 + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((width + 31) // 32) * 4
    mask = bytes(mask_stride * height)
    return header + bytes(pixels) + mask


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("Aufruf: make_ico.py AUSGABE.ico BILD.png...\n")
        return 2
    entries = []
    for path in argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        width, height, rows = read_png(data)
        if width != height:
            raise ValueError("%s: nicht quadratisch" % path)
        image = data if width == MAX_SIDE else bitmap_entry(width, height, rows)
        entries.append((width, image))
    entries.sort(key=lambda e: e[0])
    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for side, image in entries:
        # 0 in the size bytes means 256.
        out += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for _, image in entries:
        out += image
    with open(argv[1], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

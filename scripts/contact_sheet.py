#!/usr/bin/env python3
"""Lays PNG frames side by side in a grid: one small PNG of them all.

usage: contact_sheet.py OUT.png COLUMNS FRAME.png ...

Each frame is an 8-bit RGB, RGBA or palette PNG (as zoomreel-render writes
frames and stills), all of one size; the sheet puts them left to right, top to bottom, a pixel of
grey between them. Pure Python (zlib only), so that it runs anywhere the
renderer's tests do.
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, width, palette = 8, b"", None, None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 3, 6) or interlace:
                raise ValueError(f"{path}: wants 8-bit RGB, RGBA or palette colours, not interlaced")
            channels = {2: 3, 3: 1, 6: 4}[colour]
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + guess) & 255
        if channels == 1:
            rows.append(b"".join(palette[3 * index:3 * index + 3] for index in line))
        else:
            rows.append(bytes(line[c] for i in range(width) for c in range(i * channels, i * channels + 3)))
        previous = line
    return width, height, rows


def write_png(path, width, height, rows):
    """RGB rows as a PNG: with a palette where they have 256 colours or fewer
    (frames of one colour map do), a third of the size."""
    colours = {}
    for row in rows:
        for i in range(0, len(row), 3):
            colours.setdefault(row[i:i + 3], len(colours))
            if len(colours) > 256:
                break
    indexed = len(colours) <= 256
    if indexed:
        raw = b"".join(b"\x00" + bytes(colours[row[i:i + 3]] for i in range(0, len(row), 3)) for row in rows)
    else:
        raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3 if indexed else 2, 0, 0, 0)))
        if indexed:
            out.write(chunk(b"PLTE", b"".join(sorted(colours, key=colours.get))))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__.strip().splitlines()[2])
    out, columns, paths = argv[1], int(argv[2]), argv[3:]
    frames = [read_png(p) for p in paths]
    w, h = frames[0][0], frames[0][1]
    if any(f[0] != w or f[1] != h for f in frames):
        sys.exit("contact_sheet.py: the frames are not all of one size")
    lines = (len(frames) + columns - 1) // columns
    sheet_w, sheet_h = columns * (w + 1) - 1, lines * (h + 1) - 1
    grey = b"\x40\x40\x40"
    rows = []
    for line in range(lines):
        for y in range(h):
            parts = []
            for column in range(columns):
                k = line * columns + column
                parts.append(frames[k][2][y] if k < len(frames) else grey * w)
            rows.append(grey.join(parts))
        if line + 1 < lines:
            rows.append(grey * sheet_w)
    write_png(out, sheet_w, sheet_h, rows)


if __name__ == "__main__":
    main(sys.argv)

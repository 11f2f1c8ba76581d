#!/usr/bin/env python3
"""Makes a Windows icon (.ico) from a PNG, with the sizes Windows asks for: the program's icon
in Explorer, the task bar, the title bar and the Start menu.

Usage: png_to_ico.py IN.png OUT.ico

Plain Python, no image library: the PNG (8 bits per channel, RGB or RGBA, not interlaced) is
decoded here, scaled down by averaging the source pixels each target pixel covers, and written
as 32-bit BGRA bitmaps, the entry form every Windows version and NSIS read.
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48)


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("%s: not a PNG" % path)
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, color, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(color)
    if depth != 8 or channels is None or interlace:
        raise SystemExit("%s: only 8-bit RGB or RGBA PNGs without interlace are read" % path)
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + guess) & 0xFF
        rows.append([tuple(line[x:x + channels]) + ((255,) if channels == 3 else ())
                     for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def scaled(rows, width, height, size):
    """Each target pixel is the average of the source area it covers (weighted by coverage)."""
    out = []
    sx, sy = width / size, height / size
    for ty in range(size):
        row = []
        y0, y1 = ty * sy, (ty + 1) * sy
        for tx in range(size):
            x0, x1 = tx * sx, (tx + 1) * sx
            total, acc = 0.0, [0.0] * 4
            y = int(y0)
            while y < y1 and y < height:
                wy = min(y + 1, y1) - max(y, y0)
                x = int(x0)
                while x < x1 and x < width:
                    w = wy * (min(x + 1, x1) - max(x, x0))
                    pixel = rows[y][x]
                    alpha = pixel[3] / 255.0
                    for c in range(3):  # colours weighted by alpha, so clear pixels add none
                        acc[c] += pixel[c] * alpha * w
                    acc[3] += pixel[3] * w
                    total += w
                    x += 1
                y += 1
            a = acc[3] / total
            colour = [round(acc[c] * 255.0 / acc[3]) if acc[3] else 0 for c in range(3)]
            row.append(tuple(colour) + (round(a),))
        out.append(row)
    return out


def bitmap(pixels, size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4  # all clear: the alpha channel says what shows
    return header + body + bytes(mask_stride * size)


def main():
    source, target = sys.argv[1], sys.argv[2]
    width, height, rows = read_png(source)
    images = [bitmap(scaled(rows, width, height, s), s) for s in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(target, "wb") as out:
        out.write(directory + entries + b"".join(images))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the utility's icon and writes it as a .ico file of 13 images:
48/32/24/16 px at 4 and at 8 bits per pixel, 256 px as PNG, and 48/32/24/16 px
at 32 bits per pixel, each bitmap with its AND mask.

The picture: a display on a stand, its screen showing a "Q" ring.
Uses only the standard library, so that a bare build machine can run it.

usage: make_icon.py OUTPUT.ico
"""
import math
import struct
import sys
import zlib

# 16-colour palette of the classic VGA order (R, G, B).
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# 256 colours: the 6x6x6 cube, then 40 greys.
PALETTE256 = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
PALETTE256 += [(round(i * 255 / 39),) * 3 for i in range(40)]


def rounded_box(x, y, x0, y0, x1, y1, radius):
    """Signed distance (negative inside) to a rounded rectangle."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius
    dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
    return outside + min(max(dx, dy), 0.0) - radius


def shade(u, v):
    """Colour (r, g, b, a) of the picture at (u, v) in the unit square."""
    # Stand: a neck and a foot.
    if rounded_box(u, v, 0.44, 0.74, 0.56, 0.88, 0.01) < 0 or \
       rounded_box(u, v, 0.28, 0.86, 0.72, 0.94, 0.03) < 0:
        return (70, 78, 92, 255)
    bezel = rounded_box(u, v, 0.04, 0.08, 0.96, 0.78, 0.08)
    if bezel >= 0:
        return (0, 0, 0, 0)
    screen = rounded_box(u, v, 0.10, 0.14, 0.90, 0.70, 0.04)
    if screen >= 0:
        return (38, 44, 56, 255)
    # Screen: a vertical teal-to-blue gradient.
    t = (v - 0.14) / 0.56
    base = (int(40 + 20 * t), int(170 - 90 * t), int(200 + 40 * t))
    # The "Q": a ring with a tail to the lower right.
    dx, dy = u - 0.50, v - 0.41
    ring = abs(math.hypot(dx, dy) - 0.17) < 0.055
    tail = 0.04 < dx < 0.26 and abs((dy - 0.10) - (dx - 0.10)) < 0.05 and dy > 0.04
    if ring or tail:
        return (250, 250, 250, 255)
    return base + (255,)


def render(size):
    """Rows top-down of (r, g, b, a), 4x4 supersampled."""
    n = 4
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = shade((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                            round(acc[2] / acc[3]), round(alpha)))
        rows.append(row)
    return rows


def nearest(palette, rgb):
    return min(range(len(palette)),
               key=lambda i: sum((palette[i][k] - rgb[k]) ** 2 for k in range(3)))


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def and_mask(rows):
    out = b""
    for row in reversed(rows):
        bits = bytearray((len(row) + 7) // 8)
        for x, px in enumerate(row):
            if px[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += padded(bytes(bits))
    return out


def bitmap_image(rows, bpp):
    size = len(rows)
    palette = {4: VGA16, 8: PALETTE256}.get(bpp)
    xor = b""
    for row in reversed(rows):
        if bpp == 32:
            line = b"".join(struct.pack("BBBB", b, g, r, a) for r, g, b, a in row)
        else:
            indexes = [nearest(palette, px) if px[3] >= 128 else 0 for px in row]
            if bpp == 8:
                line = bytes(indexes)
            else:
                line = bytes((indexes[i] << 4) | (indexes[i + 1] if i + 1 < size else 0)
                             for i in range(0, size, 2))
        xor += padded(line)
    mask = and_mask(rows)
    colours = len(palette) if palette else 0
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bpp, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    table = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in palette) if palette else b""
    return header + table + xor + mask, colours


def png_image(rows):
    size = len(rows)
    raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *px) for px in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return b"\x89PNG\r\n\x1a\n" + \
        chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    pictures = {size: render(size) for size in (256, 48, 32, 24, 16)}
    images = []  # (size, colour count, bpp, data)
    for bpp in (4, 8):
        for size in (48, 32, 24, 16):
            data, colours = bitmap_image(pictures[size], bpp)
            images.append((size, colours if colours < 256 else 0, bpp, data))
    images.append((256, 0, 32, png_image(pictures[256])))
    for size in (48, 32, 24, 16):
        data, _ = bitmap_image(pictures[size], 32)
        images.append((size, 0, 32, data))

    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, colours, bpp, data in images:
        dim = size if size < 256 else 0
        directory += struct.pack("<BBBBHHII", dim, dim, colours, 0, 1, bpp, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as out:
        out.write(directory + b"".join(image[3] for image in images))


if __name__ == "__main__":
    main()

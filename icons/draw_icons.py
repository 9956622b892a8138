#!/usr/bin/env python3
"""Draws the launcher's icons and writes every file the build and the packages need.

Run it from anywhere; it rewrites the files next to itself. Only the standard library is used, so
the output is the same on every machine:

  32x32.png, 128x128.png, 128x128@2x.png   the application package's icons
  16x16.png, 48x48.png, 64x64.png          further sizes for the Linux hicolor theme
  icon.ico                                 16, 32, 48, 64, 128 and 256 px PNG images, 16 px first
  icon.icns                                16 to 256 px PNG images
  window-icon.rgba                         the 16 px image as raw 8-bit RGBA (the window icon)

The motif: a night-blue rounded tile, a golden ring and a cut gem in its middle.
"""

import math
import pathlib
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent
SUPERSAMPLING = 4  # samples per pixel edge; enough for smooth edges at 16 px


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def over(dst, src, alpha):
    """Source-over compositing of one premultiplied-free colour with coverage `alpha`."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    blend = lambda s, d: (s * alpha + d * a * (1 - alpha)) / out_a
    return (blend(src[0], r), blend(src[1], g), blend(src[2], b), out_a)


def inside_rounded_square(x, y, radius):
    qx, qy = max(abs(x) - (1 - radius), 0), max(abs(y) - (1 - radius), 0)
    return qx * qx + qy * qy <= radius * radius


def inside_gem(x, y):
    # A diamond, slightly taller than wide, with a flat table at the top.
    return abs(x) / 0.34 + abs(y + 0.02) / 0.44 <= 1 and y >= -0.30


def shade(x, y):
    """Colour (r, g, b, a in 0..1) of the icon at (x, y) in [-1, 1]^2, y pointing down."""
    pixel = (0.0, 0.0, 0.0, 0.0)
    if not inside_rounded_square(x, y, 0.36):
        return pixel
    top, bottom = (0.13, 0.20, 0.38), (0.03, 0.05, 0.11)
    pixel = over(pixel, mix(top, bottom, (y + 1) / 2), 1.0)
    distance = math.hypot(x, y)
    if 0.62 <= distance <= 0.76:
        gold = mix((1.0, 0.86, 0.45), (0.86, 0.58, 0.18), (y + 1) / 2)
        pixel = over(pixel, gold, 1.0)
    if inside_gem(x, y):
        # Left facets lighter than right ones, the lower half darker: reads as a cut stone.
        light = 0.95 if x < 0 else 0.78
        if y > 0.05:
            light -= 0.18
        pixel = over(pixel, (0.55 * light, 0.85 * light, 1.0 * light), 1.0)
    return pixel


def render(size):
    rows = []
    step = 2.0 / (size * SUPERSAMPLING)
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPERSAMPLING):
                for sx in range(SUPERSAMPLING):
                    x = -1 + (px * SUPERSAMPLING + sx + 0.5) * step
                    y = -1 + (py * SUPERSAMPLING + sy + 0.5) * step
                    r, g, b, a = shade(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            samples = SUPERSAMPLING * SUPERSAMPLING
            alpha = acc[3] / samples
            if alpha > 0:
                colour = [round(255 * c / acc[3]) for c in acc[:3]]
            else:
                colour = [0, 0, 0]
            row += bytes(colour + [round(255 * alpha)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """images: list of (size, png bytes); the first entry is the first image of the file."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def icns(images):
    types = {16: [b"icp4"], 32: [b"icp5", b"ic11"], 64: [b"icp6", b"ic12"], 128: [b"ic07"],
             256: [b"ic08", b"ic13"]}
    body = b""
    for size, blob in images:
        for kind in types.get(size, []):
            body += kind + struct.pack(">I", len(blob) + 8) + blob
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    sizes = [16, 32, 48, 64, 128, 256]
    rendered = {size: render(size) for size in sizes}
    pngs = {size: png(size, rendered[size]) for size in sizes}
    files = {
        "16x16.png": pngs[16],
        "32x32.png": pngs[32],
        "48x48.png": pngs[48],
        "64x64.png": pngs[64],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.ico": ico([(size, pngs[size]) for size in sizes]),
        "icon.icns": icns([(size, pngs[size]) for size in sizes]),
        "window-icon.rgba": b"".join(rendered[16]),
    }
    for name, blob in files.items():
        (HERE / name).write_bytes(blob)
        print(f"{name}: {len(blob)} bytes")


if __name__ == "__main__":
    main()

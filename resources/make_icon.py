#!/usr/bin/env python3
"""Draws the program's icon, a waveform crossing a target, as brimlock.svg and as
the 256 x 256 brimlock.png, both from the one shape list below.

The PNG is rasterised here with signed distances (a pixel's coverage is how far its
centre lies inside the shape's edge, clamped to one pixel), so no image library is
needed. Run from any folder: python3 resources/make_icon.py
"""
import math
import os
import struct
import zlib

SIZE = 256
BACKGROUND = "#173049"
TARGET = "#f0b43c"
WAVE = "#4fd1a1"

# Rounded square behind everything: left, top, right, bottom, corner radius.
PLATE = (8, 8, 248, 248, 44)
CENTRE = (128, 128)
RINGS = [(90, 12), (58, 12)]  # radius, stroke width
BULL = 17  # radius of the filled centre
WAVE_WIDTH = 11
WAVE_POINTS = [(22, 128), (58, 128), (74, 100), (94, 170), (114, 62), (140, 194),
               (162, 84), (182, 154), (198, 128), (234, 128)]


def svg_text():
    left, top, right, bottom, radius = PLATE
    cx, cy = CENTRE
    lines = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
        f'  <rect x="{left}" y="{top}" width="{right - left}" height="{bottom - top}" '
        f'rx="{radius}" fill="{BACKGROUND}"/>',
    ]
    for r, w in RINGS:
        lines.append(f'  <circle cx="{cx}" cy="{cy}" r="{r}" fill="none" stroke="{TARGET}" '
                     f'stroke-width="{w}"/>')
    lines.append(f'  <circle cx="{cx}" cy="{cy}" r="{BULL}" fill="{TARGET}"/>')
    points = " ".join(f"{x},{y}" for x, y in WAVE_POINTS)
    lines.append(f'  <polyline points="{points}" fill="none" stroke="{WAVE}" '
                 f'stroke-width="{WAVE_WIDTH}" stroke-linecap="round" stroke-linejoin="round"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def rgb(hex_colour):
    return tuple(int(hex_colour[i:i + 2], 16) / 255.0 for i in (1, 3, 5))


def plate_distance(x, y):
    left, top, right, bottom, radius = PLATE
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    qx = abs(x - (left + right) / 2) - hx
    qy = abs(y - (top + bottom) / 2) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def layers(x, y):
    """(signed distance, colour) of each shape at (x, y), bottom first."""
    cx, cy = CENTRE
    r = math.hypot(x - cx, y - cy)
    yield plate_distance(x, y), BACKGROUND
    for radius, width in RINGS:
        yield abs(r - radius) - width / 2, TARGET
    yield r - BULL, TARGET
    wave = min(segment_distance(x, y, WAVE_POINTS[i], WAVE_POINTS[i + 1])
               for i in range(len(WAVE_POINTS) - 1))
    yield wave - WAVE_WIDTH / 2, WAVE


def pixel(x, y):
    colour = [0.0, 0.0, 0.0]
    alpha = 0.0
    for distance, hex_colour in layers(x + 0.5, y + 0.5):
        coverage = min(max(0.5 - distance, 0.0), 1.0)
        if coverage == 0.0:
            continue
        source = rgb(hex_colour)
        out_alpha = coverage + alpha * (1.0 - coverage)
        colour = [(s * coverage + c * alpha * (1.0 - coverage)) / out_alpha
                  for s, c in zip(source, colour)]
        alpha = out_alpha
    return bytes(round(v * 255) for v in colour) + bytes([round(alpha * 255)])


def png_bytes():
    rows = b"".join(b"\x00" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "brimlock.svg"), "w", encoding="ascii") as f:
        f.write(svg_text())
    with open(os.path.join(here, "brimlock.png"), "wb") as f:
        f.write(png_bytes())


if __name__ == "__main__":
    main()

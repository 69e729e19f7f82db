#!/usr/bin/env python3
"""Renders GlideWarp's emblem, a pointer gliding along a curved trail on a rounded tile,
as a 128 x 128 RGBA PNG (8 bits per channel, not interlaced).

Standard library only. The drawing uses nothing but +, *, / and sqrt, which IEEE
arithmetic rounds the same everywhere, so the pixels are identical on every machine.

    python3 assets/make_icon.py [output.png]     (default: assets/icon.png)
"""
import math
import os
import struct
import sys
import zlib

SIZE = 128


def clamp(x, lo=0.0, hi=1.0):
    return lo if x < lo else hi if x > hi else x


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def hex_rgb(h):
    return tuple(int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


# --- signed distances (negative inside), in pixels --------------------------------------

def rounded_box(px, py, cx, cy, half, radius):
    qx = abs(px - cx) - half + radius
    qy = abs(py - cy) - half + radius
    outside = math.sqrt(max(qx, 0.0) ** 2 + max(qy, 0.0) ** 2)
    return outside + min(max(qx, qy), 0.0) - radius


def segment_distance(px, py, ax, ay, bx, by):
    """Distance to the segment and the position along it (0 at a, 1 at b)."""
    dx, dy = bx - ax, by - ay
    t = clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy))
    ex, ey = px - ax - dx * t, py - ay - dy * t
    return math.sqrt(ex * ex + ey * ey), t


def polygon(px, py, pts):
    best = float("inf")
    inside = False
    n = len(pts)
    for i in range(n):
        ax, ay = pts[i]
        bx, by = pts[(i + 1) % n]
        d, _ = segment_distance(px, py, ax, ay, bx, by)
        best = min(best, d)
        if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return -best if inside else best


def bezier(p0, p1, p2, p3, steps):
    out = []
    for i in range(steps + 1):
        t = i / steps
        u = 1.0 - t
        a, b, c, d = u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t
        out.append((a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0],
                    a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]))
    return out


def stroke(px, py, pts):
    """Distance to a polyline and the position along it (0 at its start, 1 at its end)."""
    best, where = float("inf"), 0.0
    n = len(pts) - 1
    for i in range(n):
        d, t = segment_distance(px, py, *pts[i], *pts[i + 1])
        if d < best:
            best, where = d, (i + t) / n
    return best, where


def coverage(d):
    """Anti-aliased coverage of a shape whose edge is at distance 0."""
    return clamp(0.5 - d)


# --- the emblem ----------------------------------------------------------------------------

TILE_TOP = hex_rgb("3a5bff")
TILE_BOTTOM = hex_rgb("7b2ff7")
TRAIL = hex_rgb("7df9ff")
WHITE = (1.0, 1.0, 1.0)
INK = hex_rgb("1b1446")

# A classic pointer outline, tip at the origin, about 1 unit tall, tilted a little.
_POINTER = [(0.0, 0.0), (0.0, 1.0), (0.25, 0.77), (0.41, 1.13), (0.56, 1.06),
            (0.40, 0.71), (0.72, 0.71)]
_SCALE, _TIP = 50.0, (60.0, 24.0)
_TILT_C, _TILT_S = 0.9659258, -0.2588190   # cos and sin of -15 degrees, written out
POINTER = [(_TIP[0] + _SCALE * (x * _TILT_C - y * _TILT_S),
            _TIP[1] + _SCALE * (x * _TILT_S + y * _TILT_C)) for x, y in _POINTER]

# Trails sweep in from the lower left and ease into the pointer's path.
TRAILS = [
    # control points, stroke half-width, strength
    (((18.0, 104.0), (30.0, 70.0), (40.0, 58.0), (56.0, 46.0)), 4.2, 1.0),
    (((26.0, 114.0), (40.0, 88.0), (50.0, 78.0), (62.0, 70.0)), 3.0, 0.75),
    (((14.0, 84.0), (20.0, 62.0), (26.0, 52.0), (38.0, 42.0)), 2.4, 0.55),
]
TRAIL_LINES = [(bezier(*pts, steps=40), half, strength) for pts, half, strength in TRAILS]


def over(dst, color, alpha):
    """Source-over compositing on premultiplied RGBA."""
    r, g, b, a = dst
    return (color[0] * alpha + r * (1 - alpha), color[1] * alpha + g * (1 - alpha),
            color[2] * alpha + b * (1 - alpha), alpha + a * (1 - alpha))


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    out = (0.0, 0.0, 0.0, 0.0)

    # Soft drop shadow under the tile, then the tile with a diagonal gradient and a sheen.
    shadow = rounded_box(px, py + 2.0, 64.0, 64.0, 58.0, 26.0)
    out = over(out, INK, 0.35 * clamp(1.0 - (shadow + 3.0) / 6.0))
    tile = coverage(rounded_box(px, py, 64.0, 64.0, 58.0, 26.0))
    if tile > 0.0:
        t = clamp((px * 0.35 + py) / (128.0 * 1.35))
        color = mix(TILE_TOP, TILE_BOTTOM, t)
        sheen = clamp(1.0 - py / 64.0) * 0.12
        color = mix(color, WHITE, sheen)
        out = over(out, color, tile)

    # Trails: bright at the pointer end, fading toward their tails, with rounded caps.
    for pts, half, strength in TRAIL_LINES:
        d, along = stroke(px, py, pts)
        width = half * (0.45 + 0.55 * along)
        a = coverage(d - width) * strength * (0.15 + 0.85 * along * along)
        if a > 0.0:
            out = over(out, TRAIL, a * tile)

    # Pointer: a shadow offset down-right, a dark rim, a white body.
    d = polygon(px - 2.0, py - 3.0, POINTER)
    out = over(out, INK, 0.35 * clamp(1.0 - (d + 1.0) / 4.0) * tile)
    d = polygon(px, py, POINTER)
    out = over(out, INK, coverage(d - 2.2))
    out = over(out, WHITE, coverage(d + 0.6))
    return out


def render():
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            if a <= 0.0:
                row += b"\0\0\0\0"
                continue
            row += bytes(int(round(clamp(c / a) * 255.0)) for c in (r, g, b))
            row.append(int(round(clamp(a) * 255.0)))
        rows.append(bytes(row))
    return rows


# --- PNG -----------------------------------------------------------------------------------

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(row, prev, kind, bpp=4):
    out = bytearray(len(row))
    for i, v in enumerate(row):
        left = row[i - bpp] if i >= bpp else 0
        up = prev[i]
        ul = prev[i - bpp] if i >= bpp else 0
        pred = (0, left, up, (left + up) // 2, paeth(left, up, ul))[kind]
        out[i] = (v - pred) & 0xFF
    return out


def encode_png(rows):
    raw = bytearray()
    prev = bytes(len(rows[0]))
    for row in rows:
        # The usual heuristic: the filter whose output has the smallest signed sum.
        best = min(range(5), key=lambda k: sum(v if v < 128 else 256 - v for v in filtered(row, prev, k)))
        raw.append(best)
        raw += filtered(row, prev, best)
        prev = row

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "icon.png")
    data = encode_png(render())
    with open(out, "wb") as f:
        f.write(data)
    print(f"{out}: {len(data)} bytes")


if __name__ == "__main__":
    main()

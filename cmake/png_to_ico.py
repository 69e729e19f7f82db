#!/usr/bin/env python3
"""Wraps one PNG, unchanged, into a single-image .ico file (Windows Vista and later read
PNG-compressed icon images).   png_to_ico.py input.png output.ico"""
import struct
import sys


def main():
    src, dst = sys.argv[1], sys.argv[2]
    with open(src, "rb") as f:
        png = f.read()
    if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
        sys.exit(f"{src}: not a PNG file")
    width, height, depth, color_type = struct.unpack(">IIBB", png[16:26])
    if width > 256 or height > 256:
        sys.exit(f"{src}: {width} x {height} is too large for an icon")
    bits = depth * {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    header = struct.pack("<HHH", 0, 1, 1)
    # Width and height 256 are written as 0; the image follows the 6 + 16 header bytes.
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bits, len(png), 6 + 16)
    with open(dst, "wb") as f:
        f.write(header + entry + png)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the two check-box icons of the news channel list (16 x 16, 256
colours): res/channel_on.ico (ticked) and res/channel_off.ico (empty).
Run from the repository root; the .ico files are committed."""
import struct

SIZE = 16
# Palette indices: 0 background (masked out), 1 frame, 2 box, 3 tick, 4 shade.
PALETTE = [(0, 0, 0), (64, 64, 64), (255, 255, 255), (0, 128, 0), (192, 192, 192)]


def pixels(ticked):
    rows = [[0] * SIZE for _ in range(SIZE)]
    for y in range(2, 15):
        for x in range(1, 14):
            edge = y in (2, 14) or x in (1, 13)
            rows[y][x] = 1 if edge else 2
    for x in range(2, 13):
        rows[13][x] = 4  # inner shade along the bottom
    if ticked:
        tick = [(3, 8), (4, 9), (5, 10), (6, 9), (7, 8), (8, 7), (9, 6), (10, 5), (11, 4)]
        for x, y in tick:
            for dy in (0, 1, 2):
                rows[y + dy][x] = 3
    return rows


def ico(rows):
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    palette += b"\0" * (4 * (256 - len(PALETTE)))
    colour = b"".join(bytes(rows[y]) for y in reversed(range(SIZE)))  # bottom-up
    mask = b""
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            if rows[y][x] == 0:
                bits |= 1 << (15 - x)
        mask += struct.pack(">H", bits) + b"\0\0"  # rows padded to 32 bits
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 8, 0, len(colour) + len(mask), 0, 0, 256, 0)
    image = header + palette + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 8, len(image), 6 + 16)
    return directory + entry + image


for name, ticked in (("res/channel_on.ico", True), ("res/channel_off.ico", False)):
    with open(name, "wb") as f:
        f.write(ico(pixels(ticked)))

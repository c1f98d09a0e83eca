#!/usr/bin/env python3
"""Draws the pictures the local chat server's run world sends (run/*.png): a day's price line on a
grid, at full size and as the small thumbnail a picture message carries inline.

Pure Python; run it again after changing a picture.
"""
import math
import os
import random
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
                + chunk(b"IEND", b""))


def chart(width, height):
    rng = random.Random(600570)
    prices = [10.0]
    for _ in range(240):
        prices.append(prices[-1] * (1 + rng.gauss(0.0004, 0.004)))
    low, high = min(prices), max(prices)
    margin = height * 0.12
    def y_of(price):
        return height - margin - (price - low) / (high - low) * (height - 2 * margin)
    line = [y_of(prices[min(len(prices) - 1, int(x * (len(prices) - 1) / (width - 1)))]) for x in range(width)]
    open_y = y_of(prices[0])
    thickness = max(1.0, width / 240)
    grid_x = width / 4
    grid_y = height / 4

    def pixel(x, y):
        top = min(line[max(0, x - 1)], line[x])
        bottom = max(line[max(0, x - 1)], line[x])
        if top - thickness <= y <= bottom + thickness:
            return (230, 60, 60)
        if y > line[x] and y <= height - margin:
            return (253, 232, 232)  # the area under the line
        if abs(y - open_y) < 0.5 and (x // 6) % 2 == 0:
            return (160, 160, 160)  # the open, dashed
        if x % grid_x < 1 or y % grid_y < 1:
            return (225, 225, 225)
        return (255, 255, 255)
    return pixel


def main():
    out = os.path.join(HERE, "run")
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "chart.png"), 480, 320, chart(480, 320))
    png(os.path.join(out, "chart_thumb.png"), 120, 80, chart(120, 80))


if __name__ == "__main__":
    main()

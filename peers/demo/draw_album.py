#!/usr/bin/env python3
"""Draws the demo phone's photo album into album/: a few small pictures for the picker to offer.

scripts/run puts them in the album of a home that has none, so 照片, 拍照, the avatar, 更换封面 and
扫一扫's 从相册选择 have something to pick on a fresh home. It reuses the shapes and the PNG writer of
scripts/draw_pictures.py and needs nothing beyond Python.
"""
import importlib.util
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("draw_pictures", os.path.join(HERE, "..", "..", "scripts", "draw_pictures.py"))
draw = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(draw)

RED = (232, 65, 66)
GREEN = (40, 170, 90)


def bands(width, height, top, bottom, y0=0.0, count=12):
    """Horizontal bands from colour `top` at y0 to `bottom` at the foot: a plain gradient."""
    layers = []
    step = (height - y0) / count
    for i in range(count):
        t = i / max(1, count - 1)
        colour = tuple(round(top[k] + (bottom[k] - top[k]) * t) for k in range(3))
        layers.append((draw.bounded(draw.rect(0, y0 + i * step, width, step + 1), 0, y0 + i * step, width,
                                    y0 + (i + 1) * step + 1), colour))
    return layers


def lake():
    """A lake at dusk: a sun over hills, a pagoda on the far shore, the water below."""
    w, h = 320, 240
    layers = bands(w, h * 0.62, (255, 196, 120), (250, 236, 205), count=10)
    layers.append((draw.bounded(draw.disc(228, 92, 22), 200, 64, 256, 120), (255, 250, 230)))
    layers.append((draw.polygon([(0, 150), (60, 104), (120, 132), (190, 96), (260, 128), (320, 110), (320, 152),
                                 (0, 152)]), (120, 140, 130)))
    tower = [draw.rect(95 - (9 - i), 100 - 9 * i, 18 - 2 * i, 10) for i in range(5)]
    layers.append((draw.bounded(lambda x, y: any(t(x, y) for t in tower), 80, 50, 110, 112), (90, 80, 90)))
    layers.append((draw.polygon([(88, 64), (95, 44), (102, 64)]), (90, 80, 90)))
    layers += bands(w, h, (110, 150, 170), (60, 96, 120), y0=h * 0.62, count=8)
    for i in range(6):
        y = 160 + i * 13
        layers.append((draw.segment(228 - 20 + i * 3, y, 228 + 20 - i * 3, y, 2), (255, 236, 200)))
    return w, h, layers


def candles():
    """A day's candles and their moving average on a dark chart."""
    w, h = 300, 300
    layers = [(draw.rect(0, 0, w, h), (28, 32, 40))]
    for y in range(50, 300, 50):
        layers.append((draw.bounded(draw.rect(0, y, w, 1), 0, y, w, y + 1), (60, 66, 78)))
    price, closes = 190.0, []
    for i in range(18):
        move = 22 * math.sin(i * 0.9) + (6 if i % 3 else -9)
        open_, close = price, price - move
        top, low = min(open_, close) - 8 - (i % 4) * 3, max(open_, close) + 7 + (i % 3) * 4
        x = 14 + i * 16
        colour = RED if close < open_ else GREEN  # up is red, as the market shows it
        layers.append((draw.bounded(draw.rect(x + 4.5, top, 1.5, low - top), x, top, x + 11, low), colour))
        body_top, body_height = min(open_, close), max(2.0, abs(close - open_))
        layers.append((draw.bounded(draw.rect(x, body_top, 10, body_height), x, body_top, x + 11,
                                    body_top + body_height), colour))
        closes.append((x + 5, close))
        price = close
    average = [(x, sum(c for _, c in closes[max(0, i - 4):i + 1]) / len(closes[max(0, i - 4):i + 1]))
               for i, (x, _) in enumerate(closes)]
    layers.append((draw.polyline(average, 2), (255, 200, 60)))
    return w, h, layers


def tea():
    """A cup of tea on a wooden table, steam rising."""
    w, h = 240, 320
    layers = [(draw.rect(0, 0, w, h), (240, 232, 220)), (draw.rect(0, 210, w, 110), (170, 120, 80))]
    for y in (236, 262, 290):
        layers.append((draw.bounded(draw.rect(0, y, w, 2), 0, y, w, y + 2), (150, 104, 68)))
    layers.append((draw.bounded(draw.ring(168, 196, 20, 7), 140, 168, 196, 224), (250, 250, 246)))
    layers.append((draw.minus(draw.rect(62, 150, 110, 90, 28), draw.rect(62, 150, 110, 24)), (250, 250, 246)))
    layers.append((draw.bounded(draw.rect(62, 156, 110, 24, 10), 60, 154, 174, 182), (250, 250, 246)))
    layers.append((draw.bounded(draw.rect(70, 160, 94, 14, 7), 68, 158, 166, 176), (190, 150, 60)))
    layers.append((draw.bounded(draw.rect(50, 236, 134, 8, 4), 48, 234, 186, 246), (228, 228, 222)))
    for x in (92, 118, 144):
        layers.append((draw.polyline([(x, 140), (x - 8, 118), (x + 4, 96), (x - 6, 74)], 3), (200, 196, 190)))
    return w, h, layers


def osmanthus():
    """A sweet-osmanthus branch in flower against a blue sky."""
    w, h = 360, 200
    layers = bands(w, h, (120, 180, 235), (200, 228, 248), count=8)
    layers.append((draw.polyline([(0, 150), (90, 128), (180, 118), (270, 92), (360, 70)], 6), (96, 70, 50)))
    leaves = []
    for i in range(14):
        x = 20 + i * 25
        y = 146 - i * 5.5 + (10 if i % 2 else -12)
        leaves.append((x, y))
        layers.append((draw.bounded(draw.polygon([(x - 14, y), (x, y - 6), (x + 14, y), (x, y + 6)]), x - 15, y - 7,
                                    x + 15, y + 7), (60, 130, 70)))
    for i, (x, y) in enumerate(leaves):
        for k in range(3):
            fx, fy = x + 6 * math.cos(i + k * 2.1), y - 10 + 6 * math.sin(i * 1.7 + k)
            layers.append((draw.bounded(draw.disc(fx, fy, 3.2), fx - 4, fy - 4, fx + 4, fy + 4), (250, 196, 40)))
    return w, h, layers


PICTURES = {
    "lake.png": lake,
    "candles.png": candles,
    "tea.png": tea,
    "osmanthus.png": osmanthus,
}


def main():
    out = os.path.join(HERE, "album")
    os.makedirs(out, exist_ok=True)
    for name, picture in PICTURES.items():
        w, h, layers = picture()
        draw.write_png(os.path.join(out, name), w, h, draw.render(w, h, layers, 2))


if __name__ == "__main__":
    main()

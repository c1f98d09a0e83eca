#!/usr/bin/env python3
"""Draws the discover tab's demo banners into banners/: a coloured card with rising candles.

It reuses the shapes and the PNG writer of scripts/draw_pictures.py and needs nothing beyond Python.
Run it again after adding a banner to discover_content.json with a picture named here.
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("draw_pictures", os.path.join(HERE, "..", "..", "scripts", "draw_pictures.py"))
draw = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(draw)

WIDTH, HEIGHT = 375, 186
# Card and candle colours, one pair a banner.
BANNERS = {
    "1.png": ((232, 76, 61), (255, 214, 170)),
    "2.png": ((74, 144, 226), (214, 232, 255)),
    "3.png": ((255, 153, 0), (255, 240, 200)),
}


def banner(card, candle):
    layers = [(draw.rect(0, 0, WIDTH, HEIGHT), card)]
    layers.append((draw.disc(WIDTH * 0.82, HEIGHT * 0.1, HEIGHT * 0.55), candle + (60,)))
    for i, top in enumerate((0.62, 0.5, 0.56, 0.38, 0.26)):
        x = WIDTH * (0.16 + i * 0.13)
        layers.append((draw.rect(x, HEIGHT * top, WIDTH * 0.07, HEIGHT * (0.82 - top), 3), candle))
        layers.append((draw.rect(x + WIDTH * 0.03, HEIGHT * (top - 0.08), WIDTH * 0.01, HEIGHT * 0.08), candle))
    return layers


def main():
    out = os.path.join(HERE, "banners")
    os.makedirs(out, exist_ok=True)
    for name, (card, candle) in BANNERS.items():
        draw.write_png(os.path.join(out, name), WIDTH, HEIGHT, draw.render(WIDTH, HEIGHT, banner(card, candle), 2))


if __name__ == "__main__":
    main()

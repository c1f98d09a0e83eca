#!/usr/bin/env python3
"""Draws the demo users' pictures into avatars/: a head and shoulders on a colour of each user's own.

It reuses the shapes and the PNG writer of scripts/draw_pictures.py and needs nothing beyond Python.
Run it again after adding a user to world.json with an avatar named here.
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("draw_pictures", os.path.join(HERE, "..", "..", "scripts", "draw_pictures.py"))
draw = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(draw)

SIZE = 120
# Background and figure colours, one pair a user.
AVATARS = {
    "10086.png": ((74, 144, 226), (235, 244, 255)),
    "10087.png": ((255, 153, 0), (255, 243, 224)),
    "10088.png": ((82, 204, 122), (232, 250, 238)),
    "10089.png": ((150, 110, 210), (243, 236, 252)),
}


def avatar(background, figure):
    s = SIZE
    head = draw.disc(s * 0.5, s * 0.4, s * 0.19)
    shoulders = draw.minus(draw.disc(s * 0.5, s * 1.02, s * 0.42), draw.rect(0, 0, s, s * 0.62))
    return [(draw.rect(0, 0, s, s), background), (head, figure), (shoulders, figure)]


def main():
    out = os.path.join(HERE, "avatars")
    os.makedirs(out, exist_ok=True)
    for name, (background, figure) in AVATARS.items():
        draw.write_png(os.path.join(out, name), SIZE, SIZE, draw.render(SIZE, SIZE, avatar(background, figure), 2))


if __name__ == "__main__":
    main()

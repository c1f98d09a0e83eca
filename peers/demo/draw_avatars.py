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
    "10090.png": ((240, 120, 150), (255, 236, 242)),
    "10091.png": ((60, 170, 180), (228, 248, 250)),
    "10092.png": ((90, 110, 140), (232, 238, 246)),
    "10093.png": ((230, 170, 60), (255, 246, 226)),
    "10094.png": ((120, 90, 70), (244, 236, 230)),
    "10095.png": ((210, 90, 90), (252, 234, 234)),
    "10096.png": ((70, 130, 90), (230, 246, 236)),
    "10097.png": ((40, 90, 180), (226, 236, 252)),
    "10098.png": ((220, 150, 170), (253, 238, 243)),
    "10099.png": ((100, 150, 200), (234, 243, 252)),
    "10100.png": ((180, 140, 90), (248, 240, 228)),
    "10101.png": ((200, 110, 40), (252, 238, 226)),
    "10102.png": ((120, 120, 120), (240, 240, 240)),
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

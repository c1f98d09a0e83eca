#!/usr/bin/env python3
"""Draws the pictures of the income ranking and the inquiry list into resources/: the upvote diamonds,
the medals and crowns of the first three places, the ranking's background, and a row's delete
control and "more" mark.

It reuses the shapes and the PNG writer of scripts/draw_pictures.py and needs nothing beyond Python.
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("draw_pictures", os.path.join(HERE, "..", "..", "scripts", "draw_pictures.py"))
draw = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(draw)

GOLD, SILVER, BRONZE = (245, 180, 40), (180, 186, 196), (205, 130, 70)
DIAMOND_ORANGE, DIAMOND_GREY = (255, 153, 0), (190, 190, 190)


def diamond(colour):
    """A cut gem seen from the side, 16 points."""
    s = 32
    return (s, s, [(draw.polygon([(6, 11), (11, 5), (21, 5), (26, 11), (16, 28)]), colour),
                   (draw.polyline([(6, 11), (26, 11)], 1.5), draw.WHITE),
                   (draw.polyline([(11, 5), (14, 11), (16, 28), (18, 11), (21, 5)], 1.2), draw.WHITE)])


def medal(colour, place):
    """A ribbon and a disc with the place's dots, 24 points."""
    s = 48
    layers = [(draw.polygon([(14, 2), (22, 2), (26, 20), (18, 20)]), draw.RED),
              (draw.polygon([(34, 2), (26, 2), (22, 20), (30, 20)]), (220, 60, 70)),
              (draw.disc(24, 30, 15), colour), (draw.ring(24, 30, 11, 2), draw.WHITE)]
    for i in range(place):
        layers.append((draw.disc(24 + (i - (place - 1) / 2) * 7, 30, 2.6), draw.WHITE))
    return (s, s, layers)


def crown(colour):
    """A three-pointed crown, 24 points."""
    s = 48
    return (s, s, [(draw.polygon([(6, 36), (8, 14), (17, 24), (24, 8), (31, 24), (40, 14), (42, 36)]), colour),
                   (draw.rect(6, 36, 36, 5, 1.5), colour), (draw.disc(24, 8, 3), colour),
                   (draw.disc(8, 14, 3), colour), (draw.disc(40, 14, 3), colour)])


def background():
    """A soft two-tone ground for the ranking's header."""
    w, h = 375, 240
    return (w, h, [(draw.rect(0, 0, w, h), (255, 244, 236)),
                   (draw.disc(60, 40, 90), (255, 230, 214)), (draw.disc(330, 200, 110), (255, 236, 222))])


PICTURES = {
    "icon_diamond_orange@2x.png": lambda: diamond(DIAMOND_ORANGE),
    "icon_diamond_gray@2x.png": lambda: diamond(DIAMOND_GREY),
    "icon_rank_medal_1@2x.png": lambda: medal(GOLD, 1),
    "icon_rank_medal_2@2x.png": lambda: medal(SILVER, 2),
    "icon_rank_medal_3@2x.png": lambda: medal(BRONZE, 3),
    "icon_rank_crown_1@2x.png": lambda: crown(GOLD),
    "icon_rank_crown_2@2x.png": lambda: crown(SILVER),
    "icon_rank_crown_3@2x.png": lambda: crown(BRONZE),
    "icon_completeRegister_bg@2x.png": background,
    # the inquiry list: a row's delete control (a bin, 22 points) and the "more" mark after the portraits
    "cellDelBtn@2x.png": lambda: (44, 44, [(draw.disc(22, 22, 21), draw.RED), (draw.rect(13, 12, 18, 3, 1), draw.WHITE),
                                          (draw.rect(19, 9, 6, 3, 1), draw.WHITE), (draw.rect(15, 17, 14, 17, 2), draw.WHITE)]),
    "more@2x.png": lambda: (28, 8, [(draw.disc(4, 4, 3.5), draw.GREY), (draw.disc(14, 4, 3.5), draw.GREY),
                                    (draw.disc(24, 4, 3.5), draw.GREY)]),
}


def main():
    out = os.path.join(HERE, "..", "..", "resources")
    for name, make in PICTURES.items():
        width, height, layers = make()
        grid = 4 if width * height <= 160 * 160 else 2
        draw.write_png(os.path.join(out, name), width, height, draw.render(width, height, layers, grid))


if __name__ == "__main__":
    main()

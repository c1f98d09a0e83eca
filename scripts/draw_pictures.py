#!/usr/bin/env python3
"""Draws the client's plain pictures (icons, the pull-to-refresh arrow and spinner) into resources/.

Each picture is a few strokes and fills, rendered with 4x4 samples a pixel and written as an RGBA PNG
at twice its point size. Run it again after changing a picture (name pictures to draw only those; set
PICTURES_OUT to write elsewhere); it needs nothing beyond Python.
"""
import math
import os
import struct
import sys
import zlib

DARK = (63, 69, 63)
GREY = (153, 153, 153)
BLUE = (74, 144, 226)
ORANGE = (255, 153, 0)
RED = (255, 77, 85)
GREEN = (82, 204, 122)
WHITE = (255, 255, 255)


# ---- shapes: each answers whether a point (in pixels) is inside

def segment(x1, y1, x2, y2, width):
    r = width / 2

    def inside(x, y):
        dx, dy = x2 - x1, y2 - y1
        t = ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy or 1)
        t = max(0.0, min(1.0, t))
        px, py = x1 + t * dx - x, y1 + t * dy - y
        return px * px + py * py <= r * r
    return inside


def polyline(points, width):
    parts = [segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]
    return lambda x, y: any(p(x, y) for p in parts)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width, start=0.0, end=360.0):
    """A circle's stroke, or the arc from `start` to `end` degrees (0 at the right, clockwise)."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > width / 2:
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (a - start) % 360 <= (end - start) % 360 or end - start >= 360
    return inside


def rect(x, y, w, h, radius=0.0):
    def inside(px, py):
        if not (x <= px <= x + w and y <= py <= y + h):
            return False
        cx = min(max(px, x + radius), x + w - radius)
        cy = min(max(py, y + radius), y + h - radius)
        return (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius
    return inside


def frame(x, y, w, h, width, radius=0.0):
    outer = rect(x, y, w, h, radius)
    inner = rect(x + width, y + width, w - 2 * width, h - 2 * width, max(0.0, radius - width))
    return lambda px, py: outer(px, py) and not inner(px, py)


def polygon(points):
    def inside(x, y):
        hit = False
        for i in range(len(points)):
            (x1, y1), (x2, y2) = points[i], points[i - 1]
            if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
                hit = not hit
        return hit
    return inside


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


# ---- rendering

def bounded(shape, x0, y0, x1, y1):
    """`shape`, known to lie inside the box: pixels outside it are not sampled."""
    shape.bounds = (x0, y0, x1, y1)
    return shape


def render(width, height, layers, grid=4):
    """layers: (shape, (r, g, b) or (r, g, b, a)), painted in order; grid x grid samples a pixel."""
    pixels = bytearray(width * height * 4)
    samples = [(i + 0.5) / grid for i in range(grid)]
    for y in range(height):
        for x in range(width):
            r = g = b = a = 0.0
            for shape, colour in layers:
                box = getattr(shape, "bounds", None)
                if box and not (box[0] <= x + 1 and x <= box[2] and box[1] <= y + 1 and y <= box[3]):
                    continue
                cover = sum(1 for sy in samples for sx in samples if shape(x + sx, y + sy)) / (grid * grid)
                if cover == 0:
                    continue
                alpha = cover * (colour[3] / 255 if len(colour) > 3 else 1)
                # "over" in premultiplied terms
                r = colour[0] * alpha + r * (1 - alpha)
                g = colour[1] * alpha + g * (1 - alpha)
                b = colour[2] * alpha + b * (1 - alpha)
                a = alpha + a * (1 - alpha)
            at = (y * width + x) * 4
            if a > 0:
                pixels[at:at + 4] = bytes((round(r / a), round(g / a), round(b / a), round(a * 255)))
    return pixels


def write_png(path, width, height, pixels):
    rows = b"".join(b"\0" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


# ---- the pictures (sizes in pixels, at scale 2)

def chevron_back(colour):
    return 24, 44, [(polyline([(18, 8), (6, 22), (18, 36)], 3.2), colour)]


def share():
    box = polyline([(14, 18), (9, 18), (9, 38), (35, 38), (35, 18), (30, 18)], 3)
    arrow = polyline([(15, 13), (22, 6), (29, 13)], 3)
    stem = segment(22, 7, 22, 27, 3)
    return 44, 44, [(lambda x, y: box(x, y) or arrow(x, y) or stem(x, y), DARK)]


def share_glyph(size, colour):
    k = size / 44
    box = polyline([(14 * k, 18 * k), (9 * k, 18 * k), (9 * k, 38 * k), (35 * k, 38 * k), (35 * k, 18 * k), (30 * k, 18 * k)], 3 * k)
    arrow = polyline([(15 * k, 13 * k), (22 * k, 6 * k), (29 * k, 13 * k)], 3 * k)
    stem = segment(22 * k, 7 * k, 22 * k, 27 * k, 3 * k)
    return lambda x, y: box(x, y) or arrow(x, y) or stem(x, y)


def heart(size, filled, colour):
    s = size
    shape = lambda x, y: (disc(.33 * s, .38 * s, .18 * s)(x, y) or disc(.67 * s, .38 * s, .18 * s)(x, y) or
                          polygon([(.16 * s, .44 * s), (.84 * s, .44 * s), (.5 * s, .86 * s)])(x, y))
    if filled:
        return s, s, [(shape, colour)]
    inner = lambda x, y: (disc(.33 * s, .38 * s, .12 * s)(x, y) or disc(.67 * s, .38 * s, .12 * s)(x, y) or
                          polygon([(.24 * s, .44 * s), (.76 * s, .44 * s), (.5 * s, .76 * s)])(x, y))
    return s, s, [(minus(shape, inner), colour)]


def more_dots(colour):
    return 44, 44, [(disc(cx, 22, 3.2), colour) for cx in (11, 22, 33)]


def gear(colour, size=44):
    c = size / 2
    teeth = []
    for i in range(8):
        a = math.radians(i * 45)
        teeth.append(segment(c + math.cos(a) * size * 0.22, c + math.sin(a) * size * 0.22,
                             c + math.cos(a) * size * 0.38, c + math.sin(a) * size * 0.38, size * 0.13))
    body = disc(c, c, size * 0.28)
    shape = minus(lambda x, y: body(x, y) or any(t(x, y) for t in teeth), disc(c, c, size * 0.12))
    return size, size, [(shape, colour)]


def refresh_arrow():
    return 30, 80, [(polyline([(15, 6), (15, 72)], 3), GREY), (polyline([(5, 60), (15, 72), (25, 60)], 3), GREY)]


def spinner(frame_index, frames):
    layers = []
    for i in range(12):
        a = math.radians(i * 30 + frame_index * 360 / frames)
        fade = 0.2 + 0.8 * ((i + 1) / 12)
        layers.append((segment(30 + math.cos(a) * 12, 30 + math.sin(a) * 12, 30 + math.cos(a) * 22,
                               30 + math.sin(a) * 22, 4), GREY + (round(255 * fade),)))
    return 60, 60, layers


def eye(open_):
    upper = ring(22, 34, 18, 2.6, 217, 323)
    lower = ring(22, 10, 18, 2.6, 37, 143)
    if open_:
        return 44, 44, [(lambda x, y: upper(x, y) or lower(x, y), GREY), (disc(22, 22, 5), GREY)]
    lashes = [segment(22 + math.cos(math.radians(a)) * 18, 10 + math.sin(math.radians(a)) * 18,
                      22 + math.cos(math.radians(a)) * 24, 10 + math.sin(math.radians(a)) * 24, 2.4)
              for a in (60, 90, 120)]
    return 44, 44, [(lambda x, y: lower(x, y) or any(l(x, y) for l in lashes), GREY)]


def see_eye(colour):
    return 32, 32, [(minus(lambda x, y: ((x - 16) / 14) ** 2 + ((y - 16) / 9) ** 2 <= 1,
                           lambda x, y: ((x - 16) / 11) ** 2 + ((y - 16) / 6.5) ** 2 <= 1), colour),
                    (disc(16, 16, 4.5), colour)]


def qr_code(size, colour):
    u = size / 11
    layers = []
    for ox, oy in ((1, 1), (6, 1), (1, 6)):
        layers.append((frame(ox * u, oy * u, 4 * u, 4 * u, u * 0.8), colour))
        layers.append((rect((ox + 1.4) * u, (oy + 1.4) * u, 1.2 * u, 1.2 * u), colour))
    for bx, by in ((6, 6), (8, 6), (7, 7), (6, 8), (9, 8), (8, 9)):
        layers.append((rect(bx * u, by * u, u, u), colour))
    return size, size, layers


def fingerprint():
    # loops open at the bottom, each a little off the one inside it
    arcs = ((10, 160, 20), (18, 150, 40), (26, 140, 30), (34, 170, 10), (42, 190, 350))
    return 120, 120, [(ring(60, 64, r, 4, start, end), BLUE) for r, start, end in arcs]


def badge(size, colour, glyph):
    """A coloured disc with a white glyph drawn in a unit square."""
    s = size
    layers = [(disc(s / 2, s / 2, s / 2 - 1), colour)]
    layers += [(g(s), WHITE) for g in glyph]
    return s, s, layers


def bubble(cx, cy, r):
    return lambda s: (lambda x, y: disc(cx * s, cy * s, r * s)(x, y) or
                      polygon([((cx - r * 0.6) * s, (cy + r * 0.5) * s), ((cx - r * 0.9) * s, (cy + r * 1.1) * s),
                               ((cx - r * 0.1) * s, (cy + r * 0.8) * s)])(x, y))


def glyph_ring(cx, cy, r, w):
    return lambda s: ring(cx * s, cy * s, r * s, w * s)


def glyph_disc(cx, cy, r):
    return lambda s: disc(cx * s, cy * s, r * s)


def glyph_lines(points, w):
    return lambda s: polyline([(x * s, y * s) for x, y in points], w * s)


def setting_icon(colour, glyph):
    s = 44
    layers = [(rect(2, 2, 40, 40, 9), colour)]
    layers += [(g(s), WHITE) for g in glyph]
    return s, s, layers


def launch_logo(progress):
    """The launch mark: candles rising on a dark tile as `progress` goes from 0 to 1."""
    layers = [(rect(40, 40, 240, 240, 48), DARK)]
    candles = ((88, 150, 200, 120, 226, RED), (136, 176, 222, 150, 240, GREEN), (184, 120, 176, 96, 196, RED),
               (232, 84, 140, 64, 160, RED))
    for i, (cx, top, bottom, high, low, colour) in enumerate(candles):
        grow = min(1.0, max(0.0, progress * len(candles) - i))
        if grow <= 0:
            continue
        mid = (top + bottom) / 2
        t, b = mid - (mid - top) * grow, mid + (bottom - mid) * grow
        h, l = mid - (mid - high) * grow, mid + (low - mid) * grow
        layers.append((bounded(segment(cx, h, cx, l, 4), cx - 3, h - 3, cx + 3, l + 3), colour))
        layers.append((bounded(rect(cx - 14, t, 28, b - t, 3), cx - 14, t, cx + 14, b), colour))
    return 320, 320, layers


def match_switch(on):
    """The match word's switch: a pill with its knob at the right (on, green) or at the left (off, grey)."""
    track = GREEN if on else (200, 200, 200)
    knob_x = 196 if on else 44
    return 240, 88, [(rect(4, 8, 232, 72, 36), track), (disc(knob_x, 44, 30), WHITE)]


def word_lock(active):
    """The own match word's state: a padlock, shut and grey while off, open and green while on."""
    colour = GREEN if active else GREY
    shackle = ring(100, 92 if active else 104, 36, 12, 180, 360 if not active else 330)
    return 200, 200, [(shackle, colour), (rect(46, 96, 108, 80, 14), colour),
                      (disc(100, 130, 10), WHITE), (rect(95, 130, 10, 26), WHITE)]


def cover(index):
    """One of the six covers a user may pick for their dynamics page, 375 x 220 points: a plain
    landscape in its own colours, light enough behind the head's white text once blurred."""
    sky, far, near, sun = (
        ((92, 134, 186), (70, 104, 150), (48, 74, 110), (250, 214, 140)),
        ((214, 132, 92), (168, 94, 74), (112, 62, 58), (255, 226, 170)),
        ((76, 150, 132), (56, 116, 104), (38, 84, 78), (236, 244, 214)),
        ((120, 104, 170), (90, 78, 136), (62, 54, 100), (255, 200, 210)),
        ((70, 82, 96), (54, 64, 76), (38, 46, 56), (210, 220, 230)),
        ((196, 160, 84), (150, 118, 62), (104, 80, 46), (255, 240, 190)),
    )[index]
    w, h = 750, 440
    shift = index * 70

    def hills(base, height, period, phase):
        return lambda x, y: y > base - height * (0.5 + 0.5 * math.sin((x + phase) / period))
    return w, h, [(rect(0, 0, w, h), sky),
                  (bounded(disc(560 - shift, 150, 54), 500 - shift, 90, 620 - shift, 210), sun),
                  (bounded(hills(300, 110, 90, shift), 0, 180, w, h), far),
                  (bounded(hills(380, 90, 60, shift * 2 + 40), 0, 280, w, h), near)]


def dynamic_background():
    w, h = 750, 440
    line = [(0, 360), (120, 330), (210, 350), (330, 270), (430, 300), (560, 200), (650, 230), (750, 140)]
    area = polygon(line + [(750, 440), (0, 440)])
    return w, h, [(rect(0, 0, w, h), DARK), (bounded(area, 0, 140, w, h), (255, 255, 255, 14)),
                  (bounded(polyline(line, 4), 0, 130, w, 370), (255, 255, 255, 40))]


# the sex marks: a ring with an arrow out of its top right, a ring over a cross
MALE = [glyph_ring(.42, .58, .2, .09), glyph_lines([(.56, .44), (.76, .24)], .09),
        glyph_lines([(.58, .24), (.76, .24), (.76, .42)], .09)]
FEMALE = [glyph_ring(.5, .4, .18, .09), glyph_lines([(.5, .58), (.5, .84)], .09), glyph_lines([(.38, .72), (.62, .72)], .09)]


def match_entry(kind):
    """The match hub's entries: a coloured disc with a plain glyph."""
    glyphs = {
        "face": (ORANGE, [glyph_disc(.38, .42, .1), glyph_disc(.62, .42, .1),
                          lambda s: ring(.5 * s, .52 * s, .2 * s, .06 * s, 30, 150)]),
        "code": (BLUE, [lambda s: frame(.22 * s, .36 * s, .56 * s, .3 * s, .06 * s, .04 * s)] +
                 [glyph_disc(x, .51, .04) for x in (.34, .44, .56, .66)]),
        "stock": (RED, [glyph_lines([(.24, .66), (.42, .46), (.56, .58), (.76, .34)], .07)]),
        "location": (GREEN, [glyph_ring(.5, .42, .14, .07),
                             lambda s: polygon([(.36 * s, .5 * s), (.64 * s, .5 * s), (.5 * s, .78 * s)])]),
    }
    colour, glyph = glyphs[kind]
    return badge(120, colour, glyph)


PICTURES = {
    "icon_nav_Back-2@2x.png": lambda: chevron_back((51, 51, 51)),
    "icon_share@2x.png": share,
    "icon_rightItem_black@2x.png": lambda: more_dots((0, 0, 0)),
    "Setting@2x.png": lambda: gear(DARK),
    "icon_refresh_arrow@2x.png": refresh_arrow,
    "icon_completeRegister_eye@2x.png": lambda: eye(True),
    "icon_completeRegister_eyebrow@2x.png": lambda: eye(False),
    "icon_qrcode@2x.png": lambda: qr_code(40, DARK),
    "icon_setting_QRCode@2x.png": lambda: qr_code(44, DARK),
    "icon_fingerprint@2x.png": fingerprint,
    # the settings list: a rounded tile with a plain glyph
    "icon_setting_PositionDynamics@2x.png": lambda: setting_icon(RED, [glyph_lines([(.22, .68), (.42, .48), (.56, .6), (.78, .34)], .07)]),
    "icon_setting_Inquire@2x.png": lambda: setting_icon(BLUE, [bubble(.52, .44, .22)]),
    "icon_setting_wallet@2x.png": lambda: setting_icon(ORANGE, [lambda s: frame(.2 * s, .3 * s, .6 * s, .42 * s, .06 * s, .06 * s),
                                                               glyph_disc(.64, .51, .06)]),
    "icon_setting_macthPwd@2x.png": lambda: setting_icon(GREEN, [glyph_ring(.38, .5, .13, .07), glyph_lines([(.5, .5), (.8, .5), (.8, .62)], .07)]),
    "icon_setting_image@2x.png": lambda: setting_icon((120, 130, 150), [lambda s: gear(WHITE, s)[2][0][0]]),
    "icon_setting_more_image@2x.png": lambda: setting_icon((160, 160, 170), [glyph_disc(x, .5, .06) for x in (.3, .5, .7)]),
    # the trade tab: the two account marks, the broker in use, the wallet's record dots, and the
    # copy-buying row's badges, share frame and grey steps
    "icon_simulation@2x.png": lambda: badge(28, ORANGE, [glyph_lines([(.24, .66), (.44, .44), (.58, .56), (.78, .3)], .11)]),
    "icon_trader_1@2x.png": lambda: badge(28, RED, [glyph_lines([(.24, .66), (.44, .44), (.58, .56), (.78, .3)], .11)]),
    "icon_broker_onuse@2x.png": lambda: badge(44, GREEN, [glyph_lines([(.28, .52), (.44, .68), (.74, .36)], .1)]),
    "icon_wallet_orange@2x.png": lambda: badge(24, ORANGE, [glyph_disc(.5, .5, .16)]),
    "icon_wallet_green@2x.png": lambda: badge(24, (80, 202, 112), [glyph_disc(.5, .5, .16)]),
    "icon_Position_Suspension_bgView@2x.png": lambda: (60, 32, [(rect(0, 0, 60, 32, 4), (230, 230, 230))]),
    "icon_Position_LimitBgview@2x.png": lambda: (60, 32, [(rect(0, 0, 60, 32, 4), RED)]),
    "icon_Position-bgFrame@2x.png": lambda: (200, 60, [(frame(1, 1, 198, 58, 2, 6), (216, 216, 216))]),
    "icon_Position_added_white@2x.png": lambda: (60, 60, [(glyph_lines([(.3, .5), (.7, .5)], .06)(60), GREY),
                                                          (glyph_lines([(.5, .3), (.5, .7)], .06)(60), GREY)]),
    "icon_Position_reduce_white@2x.png": lambda: (60, 60, [(glyph_lines([(.3, .5), (.7, .5)], .06)(60), GREY)]),
    # signing in and sharing through other services: a coloured disc with a plain glyph
    "icon_login_wechat@2x.png": lambda: badge(88, GREEN, [bubble(.46, .45, .2)]),
    "icon_login_qq@2x.png": lambda: badge(88, BLUE, [glyph_disc(.5, .44, .17), glyph_lines([(.34, .7), (.66, .7)], .08)]),
    "icon_login_weibo@2x.png": lambda: badge(88, RED, [glyph_ring(.5, .52, .18, .08), glyph_disc(.5, .52, .05)]),
    "icon_share_wechat@2x.png": lambda: badge(100, GREEN, [bubble(.46, .45, .2)]),
    "icon_share_moments@2x.png": lambda: badge(100, ORANGE, [glyph_ring(.5, .5, .2, .08)]),
    "icon_share_qq@2x.png": lambda: badge(100, BLUE, [glyph_disc(.5, .44, .17), glyph_lines([(.34, .7), (.66, .7)], .08)]),
    "icon_share_weibo@2x.png": lambda: badge(100, RED, [glyph_ring(.5, .52, .18, .08), glyph_disc(.5, .52, .05)]),
    # the friends list: the new-match and group rows, the new-match mark and the subscription mark
    "defaultFriend@2x.png": lambda: badge(72, ORANGE, [glyph_disc(.5, .4, .14), glyph_lines([(.3, .74), (.5, .6), (.7, .74)], .1)]),
    "groupChat@2x.png": lambda: badge(72, BLUE, [glyph_disc(.38, .42, .11), glyph_disc(.62, .42, .11), glyph_lines([(.22, .72), (.78, .72)], .1)]),
    # the new-match mark reads "NEW" in white on a red pill (a bare dash read as a minus sign)
    "newMatch@2x.png": lambda: (56, 28, [(rect(0, 0, 56, 28, 14), RED),
                                         (polyline([(11, 19.5), (11, 8.5), (19, 19.5), (19, 8.5)], 2.4), WHITE),
                                         (polyline([(31, 8.5), (24, 8.5), (24, 19.5), (31, 19.5)], 2.4), WHITE),
                                         (segment(24, 14, 30, 14, 2.4), WHITE),
                                         (polyline([(35, 8.5), (37.75, 19.5), (40.5, 11), (43.25, 19.5), (46, 8.5)], 2.4), WHITE)]),
    "icon_friend_focus@2x.png": lambda: badge(24, RED, [glyph_disc(.5, .5, .18)]),
    # the add-friend menu's marks, white on the row's coloured square, 26 points: two linked rings for
    # matching, a person for the phone's contacts, a key for a match word
    "matchIcon@2x.png": lambda: (52, 52, [(glyph_ring(.38, .5, .17, .07)(52), WHITE), (glyph_ring(.62, .5, .17, .07)(52), WHITE)]),
    "contactIcon@2x.png": lambda: (52, 52, [(glyph_disc(.5, .36, .14)(52), WHITE),
                                            (lambda x, y: disc(26, 52 * .86, 52 * .27)(x, y) and y < 52 * .8, WHITE)]),
    "matchPwd@2x.png": lambda: (52, 52, [(glyph_ring(.34, .5, .14, .07)(52), WHITE),
                                         (glyph_lines([(.48, .5), (.82, .5), (.82, .64)], .07)(52), WHITE),
                                         (glyph_lines([(.7, .5), (.7, .6)], .07)(52), WHITE)]),
    # a friend's dynamics page: the settings button of its bar
    "icon_trade_dynamic_more@2x.png": lambda: more_dots(DARK),
    # behind a stranger's dynamics header until their own picture arrives: the header's dark ground
    # with a faint rising line, 375 x 220 points
    "bg_dynamic_default@2x.png": dynamic_background,
    "icon_share_friends@2x.png": lambda: badge(100, (0, 170, 170), [glyph_disc(.38, .4, .1), glyph_disc(.62, .4, .1),
                                                                    glyph_lines([(.26, .68), (.5, .68)], .12),
                                                                    glyph_lines([(.5, .68), (.74, .68)], .12)]),
    # The discover tab: its three menu buttons, a channel's subscribe and subscribed marks, and the
    # banner placeholder.
    "icon_discover_income@2x.png": lambda: badge(72, RED, [lambda s: rect(.26 * s, .52 * s, .12 * s, .22 * s),
                                                           lambda s: rect(.44 * s, .38 * s, .12 * s, .36 * s),
                                                           lambda s: rect(.62 * s, .26 * s, .12 * s, .48 * s)]),
    "icon_discover_news@2x.png": lambda: badge(72, BLUE, [lambda s: frame(.26 * s, .24 * s, .48 * s, .52 * s, .06 * s, .04 * s),
                                                          glyph_lines([(.34, .4), (.66, .4)], .06),
                                                          glyph_lines([(.34, .52), (.66, .52)], .06),
                                                          glyph_lines([(.34, .64), (.54, .64)], .06)]),
    "icon_discover_inquire@2x.png": lambda: badge(72, ORANGE, [bubble(.52, .46, .22)]),
    "icon_add@2x.png": lambda: (60, 60, [(ring(30, 30, 27, 3), BLUE), (segment(30, 17, 30, 43, 4), BLUE),
                                         (segment(17, 30, 43, 30, 4), BLUE)]),
    "icon_check@2x.png": lambda: (60, 60, [(disc(30, 30, 28), GREY), (polyline([(17, 31), (26, 40), (43, 21)], 5), WHITE)]),
    # the tick alone, for a chosen card's grey button
    "icon_check_nobg@2x.png": lambda: (60, 60, [(polyline([(17, 31), (26, 40), (43, 21)], 5), WHITE)]),
    # The news screens: back and share over a channel's picture, praise, the subscribe marks of a
    # channel row and of a channel's header, the reading eye, and the article page's share item.
    "icon_back_item@2x.png": lambda: (60, 60, [(disc(30, 30, 29), (0, 0, 0, 90)),
                                               (polyline([(34, 18), (22, 30), (34, 42)], 4), WHITE)]),
    "icon_Consultation_Share@2x.png": lambda: (60, 60, [(disc(30, 30, 29), (0, 0, 0, 90)),
                                                        (bounded(lambda x, y: share_glyph(40, WHITE)(x - 10, y - 10), 0, 0, 60, 60), WHITE)]),
    "icon_praiseImageView@2x.png": lambda: heart(52, False, GREY),
    "icon_praiseImageView_bg@2x.png": lambda: heart(52, True, RED),
    "icon_AttentionBefore@2x.png": lambda: (60, 60, [(ring(30, 30, 27, 3), BLUE), (segment(30, 17, 30, 43, 4), BLUE),
                                                     (segment(17, 30, 43, 30, 4), BLUE)]),
    "icon_AfterAttention@2x.png": lambda: (60, 60, [(disc(30, 30, 28), GREY), (polyline([(17, 31), (26, 40), (43, 21)], 5), WHITE)]),
    "icon_seeImageView@2x.png": lambda: see_eye(GREY),
    # The same eye over a darkened picture, white as the count beside it.
    "icon_seeImageView_white@2x.png": lambda: see_eye(WHITE),
    "icon_attentionBgImageView@2x.png": lambda: (132, 56, [(rect(0, 0, 132, 56, 4), RED)]),
    "icon_AlreadyConcerned_image@2x.png": lambda: (132, 56, [(rect(0, 0, 132, 56, 4), (255, 255, 255, 70)),
                                                             (polyline([(50, 29), (62, 40), (84, 17)], 5), WHITE)]),
    "plus@2x.png": lambda: (68, 68, [(ring(34, 34, 32, 2.5), GREY), (segment(34, 20, 34, 48, 3), GREY),
                                     (segment(20, 34, 48, 34, 3), GREY)]),
    "icon_webShareItem@2x.png": lambda: (44, 44, [(share_glyph(44, DARK), DARK)]),
    "tmp1@2x.png": lambda: (200, 100, [(rect(0, 0, 200, 100), (236, 236, 236)), (frame(70, 25, 60, 50, 4, 6), GREY),
                                       (disc(88, 42, 6), GREY), (polygon([(74, 72), (96, 52), (110, 64), (118, 56), (128, 72)]), GREY)]),
    # matching
    "icon_match_open@2x.png": lambda: match_switch(True),
    "icon_match_close@2x.png": lambda: match_switch(False),
    "icon_tavi_passwd_active@2x.png": lambda: word_lock(True),
    "icon_tavi_passwd_inactive@2x.png": lambda: word_lock(False),
    "icon_match_face@2x.png": lambda: match_entry("face"),
    "icon_match_code@2x.png": lambda: match_entry("code"),
    "icon_match_stock@2x.png": lambda: match_entry("stock"),
    "icon_match_location@2x.png": lambda: match_entry("location"),
    "icon_arrow_down@2x.png": lambda: (60, 40, [(polyline([(14, 12), (30, 28), (46, 12)], 4), GREY)]),
    "icon_arrow_up@2x.png": lambda: (60, 40, [(polyline([(14, 28), (30, 12), (46, 28)], 4), GREY)]),
    "operation@2x.png": lambda: (100, 100, [(disc(50, 50, 48), WHITE), (polyline([(30, 38), (18, 50), (30, 62)], 5), GREEN),
                                           (polyline([(70, 38), (82, 50), (70, 62)], 5), GREEN)]),
    "icon_register_boy@2x.png": lambda: badge(44, BLUE, MALE),
    "icon_register_girl@2x.png": lambda: badge(44, RED, FEMALE),
    # a found user's sex beside the name: the same marks, 14 points
    "icon_male@2x.png": lambda: badge(28, BLUE, MALE),
    "icon_female@2x.png": lambda: badge(28, RED, FEMALE),
    "noMatchMessage@2x.png": lambda: (256, 154, [(rect(40, 20, 176, 114, 16), (230, 230, 230)),
                                                 (polyline([(60, 40), (128, 88), (196, 40)], 8), (200, 200, 200)),
                                                 (disc(200, 120, 26), (210, 210, 210)),
                                                 (segment(188, 120, 212, 120, 6), WHITE)]),
    # a stock chip's button, 24 points: a plus in a grey ring, or a white disc with an orange tick on the
    # chosen (orange) chip
    "icon_matchcode_add@2x.png": lambda: (48, 48, [(ring(24, 24, 21, 2.5), (151, 151, 151)), (rect(22.5, 13, 3, 22, 1.5), (151, 151, 151)),
                                                   (rect(13, 22.5, 22, 3, 1.5), (151, 151, 151))]),
    "icon_matchcode_check@2x.png": lambda: (48, 48, [(disc(24, 24, 22), WHITE),
                                                     (polyline([(14, 25), (21, 32), (34, 17)], 4), (255, 136, 26))]),
    # the picture shared with a match word's link: the launch mark, whole
    "logo2_00057.png": lambda: launch_logo(1.0),
}
for _i in range(6):
    PICTURES["Group 1%d@2x.png" % (_i + 1)] = (lambda i: lambda: cover(i))(_i)
LOGO_FRAMES = range(2, 18)
for _i in LOGO_FRAMES:
    PICTURES["logo2_%05d.png" % _i] = (lambda i: lambda: launch_logo((i - 1) / len(LOGO_FRAMES)))(_i)
SPINNER_FRAMES = 22
for _i in range(SPINNER_FRAMES):
    PICTURES["%05d@2x.png" % _i] = (lambda i: lambda: spinner(i, SPINNER_FRAMES))(_i)


# ---- the chat views' own pictures (resources/ZephCloud.bundle)

def chat_bubble(sent, colour=None):
    """A rounded bubble with its tail at the top of the speaker's side (the right for `sent`); 50 x 40
    points, stretched between caps of 20 points (left, right, top) and 10 (bottom). Blue when sent
    unless `colour` says otherwise; a white bubble gets a hairline edge."""
    w, h = 100, 80
    colour = colour or (BLUE if sent else WHITE)
    if sent:
        body = rect(4, 4, w - 20, h - 8, 16)
        tail = polygon([(w - 17, 22), (w - 3, 30), (w - 17, 38)])
        outline = lambda x, y: rect(3, 3, w - 18, h - 6, 17)(x, y) or polygon([(w - 16, 21), (w - 1, 30), (w - 16, 39)])(x, y)
    else:
        body = rect(16, 4, w - 20, h - 8, 16)
        tail = polygon([(17, 22), (3, 30), (17, 38)])
        outline = lambda x, y: rect(15, 3, w - 18, h - 6, 17)(x, y) or polygon([(16, 21), (1, 30), (16, 39)])(x, y)
    layers = [(lambda x, y: body(x, y) or tail(x, y), colour)]
    if colour == WHITE:
        # a hairline that keeps the white bubble apart from the page
        layers.insert(0, (minus(outline, lambda x, y: body(x, y) or tail(x, y)), (220, 220, 220)))
    return w, h, layers


def voice_waves(sent, level):
    """The voice row's speaker: a dot and up to two arcs, facing the bubble's open side."""
    s = 40
    cx = 10 if sent else 30
    start, end = (300, 60) if sent else (120, 240)
    layers = [(disc(cx, 20, 3.5), WHITE if sent else DARK)]
    for i in range(level):
        layers.append((ring(cx, 20, 10 + 8 * i, 3.5, start, end), WHITE if sent else DARK))
    if not sent:
        layers = [(ring(cx, 20, 10 + 8 * i, 3.5, 120, 240), DARK) for i in range(level)] + [(disc(cx, 20, 3.5), DARK)]
    return s, s, layers


def bar_icon(glyph):
    """An input bar button: a thin circle around a plain glyph, 30 points."""
    s = 60
    layers = [(ring(30, 30, 26, 2.5), GREY)]
    layers += [(g, GREY) for g in glyph]
    return s, s, layers


def plugin_tile(glyph):
    """A plugin board item: a white rounded tile with a grey edge and a glyph, 60 points."""
    s = 120
    layers = [(rect(4, 4, 112, 112, 16), (214, 214, 214)), (rect(6, 6, 108, 108, 14), WHITE)]
    layers += [(g, GREY) for g in glyph]
    return s, s, layers


def default_portrait():
    s = 92
    return s, s, [(rect(0, 0, s, s, 8), (200, 204, 210)), (disc(46, 36, 16), WHITE),
                  (lambda x, y: disc(46, 92, 34)(x, y) and y < 86, WHITE)]


def failed_mark():
    s = 40
    return s, s, [(disc(20, 20, 18), RED), (rect(18, 9, 4, 15, 2), WHITE), (disc(20, 30, 2.5), WHITE)]


# the plugin board's glyphs, on a 120-pixel tile
ALBUM = [frame(32, 36, 56, 44, 4, 4), polygon([(38, 74), (54, 54), (66, 68), (74, 60), (82, 74)]), disc(74, 48, 5)]
CAMERA = [frame(30, 42, 60, 40, 4, 6), rect(48, 36, 24, 8, 3), ring(60, 62, 11, 4)]
# a contact card: a person at the left, two lines of text at the right
CARD = [frame(26, 36, 68, 48, 4, 6), disc(44, 54, 7), lambda x, y: disc(44, 76, 12)(x, y) and y < 72,
        rect(58, 50, 26, 4, 2), rect(58, 62, 18, 4, 2)]

KIT = "ZephCloud.bundle/"
PICTURES.update({
    KIT + "chat_from_bg_normal@2x.png": lambda: chat_bubble(False),
    KIT + "chat_to_bg_normal@2x.png": lambda: chat_bubble(True),
    KIT + "chat_voice_mode@2x.png": lambda: bar_icon([polyline([(30, 16), (30, 36)], 7), ring(30, 32, 10, 2.5, 0, 180),
                                                      segment(30, 42, 30, 46, 2.5)]),
    KIT + "chat_keyboard_mode@2x.png": lambda: bar_icon([frame(14, 20, 32, 20, 2.5, 3)] +
                                                        [rect(x, 25, 3, 3) for x in (19, 25, 31, 37)] +
                                                        [rect(22, 32, 16, 3)]),
    KIT + "chat_emoji@2x.png": lambda: bar_icon([ring(30, 30, 13, 2.5), disc(25, 27, 2), disc(35, 27, 2),
                                                 ring(30, 30, 7, 2.5, 20, 160)]),
    KIT + "chat_plugin@2x.png": lambda: bar_icon([rect(28.5, 18, 3, 24), rect(18, 28.5, 24, 3)]),
    KIT + "plugin_album@2x.png": lambda: plugin_tile(ALBUM),
    KIT + "plugin_camera@2x.png": lambda: plugin_tile(CAMERA),
    KIT + "plugin_location@2x.png": lambda: plugin_tile([lambda x, y: disc(60, 52, 16)(x, y) or polygon([(46, 60), (74, 60), (60, 86)])(x, y),
                                                         ]),
    KIT + "default_portrait@2x.png": default_portrait,
    KIT + "message_send_failed@2x.png": failed_mark,
})
for _sent in (False, True):
    for _level in range(3):
        PICTURES[KIT + "chat_%s_voice_%d@2x.png" % ("to" if _sent else "from", _level + 1)] = \
            (lambda sent, level: lambda: voice_waves(sent, level))(_sent, _level)

# ---- the chat tab's pictures

def nav_glyph(glyph):
    """A navigation-bar button: a plain dark glyph, 22 points."""
    s = 44
    return s, s, [(g, DARK) for g in glyph]


PICTURES.update({
    "popMenuBtn@2x.png": lambda: nav_glyph([rect(20.5, 8, 3, 28, 1.5), rect(8, 20.5, 28, 3, 1.5)]),
    "popMenuDelBtn@2x.png": lambda: nav_glyph([segment(11, 11, 33, 33, 3), segment(33, 11, 11, 33, 3)]),
    "groupDefaultPortrait@2x.png": lambda: badge(100, BLUE, [glyph_disc(.38, .4, .12), glyph_disc(.64, .44, .1),
                                                             lambda s: (lambda x, y: disc(.38 * s, .78 * s, .22 * s)(x, y) and y < .72 * s),
                                                             lambda s: (lambda x, y: disc(.64 * s, .78 * s, .17 * s)(x, y) and y < .72 * s)]),
    "defaultFriend@2x.png": lambda: badge(80, ORANGE, [glyph_ring(.5, .5, .2, .08), glyph_lines([(.5, .38), (.5, .62)], .08),
                                                       glyph_lines([(.38, .5), (.62, .5)], .08)]),
    "groupChat@2x.png": lambda: badge(80, GREEN, [bubble(.46, .45, .2)]),
    # the function panel: scan, match word, same stock, nearby, contacts, and a new group first
    "function_image1@2x.png": lambda: badge(160, BLUE, [bubble(.46, .45, .2), glyph_lines([(.62, .62), (.8, .62)], .05),
                                                        glyph_lines([(.71, .53), (.71, .71)], .05)]),
    "function_image2@2x.png": lambda: badge(160, GREEN, [lambda s: frame(.3 * s, .3 * s, .4 * s, .4 * s, .05 * s, .04 * s),
                                                         glyph_lines([(.26, .5), (.74, .5)], .04)]),
    "function_image3@2x.png": lambda: badge(160, ORANGE, [glyph_ring(.4, .5, .12, .05), glyph_lines([(.5, .5), (.74, .5), (.74, .6)], .05)]),
    "function_image4@2x.png": lambda: badge(160, RED, [glyph_lines([(.26, .64), (.42, .46), (.56, .56), (.74, .34)], .05)]),
    "function_image5@2x.png": lambda: badge(160, (120, 110, 210), [lambda s: (lambda x, y: disc(.5 * s, .44 * s, .14 * s)(x, y) or
                                                                              polygon([(.38 * s, .5 * s), (.62 * s, .5 * s), (.5 * s, .76 * s)])(x, y))]),
    "function_image6@2x.png": lambda: badge(160, (90, 160, 200), [glyph_disc(.5, .4, .12),
                                                                  lambda s: (lambda x, y: disc(.5 * s, .82 * s, .24 * s)(x, y) and y < .72 * s)]),
    # the conversation's own plugin items (the kit's camera and album, and a contact card)
    "fPhotograph@2x.png": lambda: plugin_tile(CAMERA),
    "fPicture@2x.png": lambda: plugin_tile(ALBUM),
    "fCard@2x.png": lambda: plugin_tile(CARD),
    # beside "资料" in a chat's bar: a person's head and shoulders, 16 points
    "itemMore@2x.png": lambda: (32, 32, [(disc(16, 11, 6), DARK), (lambda x, y: disc(16, 32, 12)(x, y) and y < 29, DARK)]),
    # a friend's trade-subscription mark after the conversation's name: the friends list's mark, 14 points
    "icon_focus@2x.png": lambda: badge(28, RED, [glyph_disc(.5, .5, .18)]),
    # the chat's own cards (inquiries, name cards, articles, trades) when sent: dark text on a white
    # bubble with its tail at the right
    "Combined Shape@2x.png": lambda: chat_bubble(True, WHITE),
    # the conversation list's pop-up menu, grey beside grey titles: a new group (two people, 15 x 12
    # points), a new friend (a person and a plus) and the scanner (a frame's corners and its line), 14
    "groupChatIcon@2x.png": lambda: (30, 24, [(disc(10, 7, 4.5), (135, 135, 135)), (disc(21, 8, 3.8), (135, 135, 135)),
                                              (lambda x, y: disc(10, 24, 9)(x, y) and y < 22, (135, 135, 135)),
                                              (lambda x, y: disc(22, 24, 7.5)(x, y) and y < 22 and x > 19.5, (135, 135, 135))]),
    "newFriend@2x.png": lambda: (28, 28, [(disc(11, 8, 5), (135, 135, 135)),
                                          (lambda x, y: disc(11, 28, 10)(x, y) and y < 25, (135, 135, 135)),
                                          (rect(20, 11, 2.4, 10, 1), (135, 135, 135)), (rect(16, 14.8, 10, 2.4, 1), (135, 135, 135))]),
    "scanShape@2x.png": lambda: (28, 28, [(polyline(corner, 2.4), (135, 135, 135)) for corner in
                                          ([(3, 10), (3, 3), (10, 3)], [(18, 3), (25, 3), (25, 10)],
                                           [(3, 18), (3, 25), (10, 25)], [(18, 25), (25, 25), (25, 18)])] +
                                         [(segment(6, 14, 22, 14, 2.4), (135, 135, 135))]),
    # the group member grid's add and delete items: a thin grey ring around a plus or a minus, 60 points
    "addBtn@2x.png": lambda: (120, 120, [(ring(60, 60, 56, 3), GREY), (rect(58, 34, 4, 52, 2), GREY),
                                         (rect(34, 58, 52, 4, 2), GREY)]),
    "delMemberBtn@2x.png": lambda: (120, 120, [(ring(60, 60, 56, 3), GREY), (rect(34, 58, 52, 4, 2), GREY)]),
})


# Inquiry replies: the voice bubble (stretched, caps of 10 points), the good button, the recorder's
# three buttons and the 31 frames of the playing waves.
def playing_waves(frame_index):
    shown = (frame_index // 4) % 3 + 1
    layers = [(disc(10, 20, 3.5), BLUE)]
    for k in range(shown):
        layers.append((ring(10, 20, 9 + 7 * k, 3, 315, 45), BLUE))
    return 40, 40, layers


def recorder_button(glyph):
    return 120, 120, [(disc(60, 60, 58), RED), (glyph, WHITE)]


PICTURES.update({
    "bubble@2x.png": lambda: (80, 60, [(rect(0, 0, 80, 60, 12), (216, 216, 216)), (rect(2, 2, 76, 56, 10), WHITE)]),
    "bubbleSel@2x.png": lambda: (80, 60, [(rect(0, 0, 80, 60, 12), BLUE), (rect(2, 2, 76, 56, 10), (214, 232, 255))]),
    "good@2x.png": lambda: heart(40, False, RED),
    "goodSel@2x.png": lambda: heart(40, True, RED),
    "goodGray@2x.png": lambda: heart(40, True, (200, 200, 200)),
    "recordAudio@2x.png": lambda: recorder_button(lambda x, y: rect(50, 30, 20, 38, 10)(x, y) or
                                                  ring(60, 56, 18, 4, 0, 180)(x, y) or segment(60, 74, 60, 88, 4)(x, y)),
    "stopAudio@2x.png": lambda: recorder_button(rect(42, 42, 36, 36, 4)),
    "playAudio@2x.png": lambda: recorder_button(polygon([(46, 36), (46, 84), (86, 60)])),
})
PICTURES.update({"a000%i@2x.png" % i: (lambda i=i: playing_waves(i)) for i in range(31)})


# The guide pages a first start shows, full screen (375 x 667 points): one emblem of what the client does
# on a light ground of its own colour, and the page's dot among four (the enter button sits above them on
# the last).
def guide_page(index):
    w, h = 750, 1334
    ground, colour = (((255, 244, 230), ORANGE), ((255, 236, 236), RED), ((232, 242, 253), BLUE),
                      ((234, 248, 239), GREEN))[index]
    cx, cy = w / 2, 520
    layers = [(rect(0, 0, w, h), ground), (bounded(disc(cx, cy, 220), cx - 220, cy - 220, cx + 220, cy + 220), WHITE)]
    if index == 0:  # quotes: candles rising
        for i, (top, bottom, candle) in enumerate(((600, 680, RED), (540, 640, GREEN), (470, 580, RED), (410, 510, RED))):
            x = cx - 150 + i * 100
            layers.append((bounded(segment(x, top - 30, x, bottom + 30, 8), x - 5, top - 35, x + 5, bottom + 35), candle))
            layers.append((bounded(rect(x - 28, top, 56, bottom - top, 6), x - 28, top, x + 28, bottom), candle))
    elif index == 1:  # trading: a rising line over its area
        line = [(cx - 170, cy + 110), (cx - 80, cy + 30), (cx - 10, cy + 70), (cx + 80, cy - 50), (cx + 170, cy - 110)]
        layers.append((bounded(polygon(line + [(cx + 170, cy + 130), (cx - 170, cy + 130)]),
                               cx - 170, cy - 110, cx + 170, cy + 130), colour + (60,)))
        layers.append((bounded(polyline(line, 16), cx - 180, cy - 120, cx + 180, cy + 120), colour))
        layers.append((bounded(disc(cx + 170, cy - 110, 22), cx + 148, cy - 132, cx + 192, cy - 88), colour))
    elif index == 2:  # friends: two speech bubbles
        for bx, by, r, c in ((cx - 60, cy - 40, 110, colour), (cx + 90, cy + 80, 80, (120, 180, 240))):
            layers.append((bounded(bubble(bx / r, by / r, 1)(r), bx - 2 * r, by - 2 * r, bx + 2 * r, by + 2 * r), c))
        for k in (-1, 0, 1):
            layers.append((bounded(disc(cx - 60 + 45 * k, cy - 40, 14), cx - 200, cy - 60, cx + 80, cy - 20), WHITE))
    else:  # matching: two people side by side
        for px, c in ((cx - 80, colour), (cx + 80, (130, 210, 160))):
            layers.append((bounded(disc(px, cy - 60, 55), px - 55, cy - 115, px + 55, cy - 5), c))
            layers.append((bounded(lambda x, y, px=px: disc(px, cy + 120, 100)(x, y) and y < cy + 110,
                                   px - 100, cy + 20, px + 100, cy + 110), c))
    for k in range(4):
        x = cx - 60 + 40 * k
        layers.append((bounded(disc(x, 1250, 9), x - 9, 1241, x + 9, 1259), colour if k == index else (200, 200, 200)))
    return w, h, layers


PICTURES.update({"guide_%i@2x.png" % (i + 1): (lambda i=i: guide_page(i)) for i in range(4)})


def main():
    out = os.environ.get("PICTURES_OUT") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    wanted = set(sys.argv[1:])
    unknown = sorted(wanted - PICTURES.keys())
    if unknown:
        sys.exit("no such picture: " + ", ".join(unknown))
    for name, make in PICTURES.items():
        if wanted and name not in wanted:
            continue
        width, height, layers = make()
        # Large pictures take 2 x 2 samples a pixel: 4 x 4 would take minutes in plain Python.
        grid = 4 if width * height <= 160 * 160 else 2
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_png(path, width, height, render(width, height, layers, grid))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the pictures of the chat windows: the emoticons of the Face folder, the tool-strip
and header icons, the record window's page buttons and band, the default head pictures, the
buddy window's background and the placeholder NotReach.gif. Standard library only (the one
JPEG, DefGroupHeadPic.jpg, goes through ImageMagick's convert when it is there; otherwise it
holds PNG data, which Qt reads by content all the same).

    python3 assets/chat/tools/make_chat_art.py
"""
import math
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "skin", "tools"))

from make_window_art import Canvas, sd_box, sd_circle, sd_segment, sd_polyline, stroke  # noqa: E402
from pngfile import write_png  # noqa: E402

ASSETS = os.path.normpath(os.path.join(HERE, "..", ".."))
FACE = os.path.join(ASSETS, "Face")
SKINS = os.path.join(ASSETS, "Skins")

BLUE = (14, 146, 239)
INK = (70, 80, 96)


# --- emoticons, 28 x 28 ----------------------------------------------------------------------

YELLOW_TOP = (255, 222, 89)
YELLOW_BOTTOM = (252, 178, 38)
OUTLINE = (196, 120, 20)
DARK = (92, 52, 16)
RED = (226, 60, 60)


def face_base(c):
    def fill(x, y):
        t = max(0.0, min(1.0, (y - 2) / 24))
        return tuple(YELLOW_TOP[k] + (YELLOW_BOTTOM[k] - YELLOW_TOP[k]) * t for k in range(3))
    c.layer(lambda x, y: sd_circle(x, y, 14, 14, 12.5), fill)
    c.layer(lambda x, y: stroke(sd_circle(x, y, 14, 14, 12.5), 1.0), OUTLINE)
    c.layer(lambda x, y: sd_circle(x, y, 10, 8.5, 3.0), (255, 255, 255), 0.35)


def eyes_dots(c, y=11.5, r=1.7):
    c.layer(lambda px, py: min(sd_circle(px, py, 10, y, r), sd_circle(px, py, 18, y, r)), DARK)


def arc(cx, cy, r, a0, a1, steps=14):
    return [(cx + r * math.cos(a0 + (a1 - a0) * i / steps), cy + r * math.sin(a0 + (a1 - a0) * i / steps))
            for i in range(steps + 1)]


def smile_mouth(c, width=1.4):
    c.layer(lambda x, y: sd_polyline(x, y, arc(14, 14.5, 6, 0.35, math.pi - 0.35), width), DARK)


def laugh_mouth(c):
    mouth = lambda x, y: max(sd_circle(x, y, 14, 15.5, 6.5), -(y - 15.5))
    c.layer(mouth, DARK)
    c.layer(lambda x, y: max(sd_circle(x, y, 14, 21.5, 3.2), mouth(x, y)), RED)


def frown(c):
    c.layer(lambda x, y: sd_polyline(x, y, arc(14, 24, 6, math.pi + 0.55, 2 * math.pi - 0.55), 1.4), DARK)


def closed_eye(c, cx):
    c.layer(lambda x, y: sd_polyline(x, y, arc(cx, 12.5, 2.6, math.pi + 0.3, 2 * math.pi - 0.3), 1.3), DARK)


def heart(cx, cy, s):
    def sd(x, y):
        u, v = (x - cx) / s, (y - cy) / s
        lobes = min(math.hypot(u + 0.5, v + 0.25) - 0.55, math.hypot(u - 0.5, v + 0.25) - 0.55)
        tip = max(abs(u) * 0.9 + v * 0.75 - 0.75, -v - 0.2)
        return min(lobes, tip) * s
    return sd


def tear(cx, cy):
    """A drop 2 wide and about 4 high, its point at (cx, cy - 1)."""
    return lambda x, y: min(sd_circle(x, y, cx, cy + 1.5, 1.3),
                            max(abs(x - cx) - (y - cy + 1) * 0.5, cy - 1 - y, y - cy - 1.5))


def draw_smile(c):
    face_base(c); eyes_dots(c); smile_mouth(c)


def draw_laugh(c):
    face_base(c); closed_eye(c, 10); closed_eye(c, 18); laugh_mouth(c)


def draw_wink(c):
    face_base(c); closed_eye(c, 10)
    c.layer(lambda x, y: sd_circle(x, y, 18, 11.5, 1.7), DARK)
    smile_mouth(c)


def draw_sad(c):
    face_base(c); eyes_dots(c, 12.5); frown(c)


def draw_cry(c):
    face_base(c); closed_eye(c, 10); closed_eye(c, 18); frown(c)
    c.layer(tear(8.5, 15), (80, 170, 255)); c.layer(tear(19.5, 15), (80, 170, 255))


def draw_surprised(c):
    face_base(c); eyes_dots(c, 11, 2.0)
    c.layer(lambda x, y: sd_circle(x, y, 14, 19, 3.0), DARK)


def draw_angry(c):
    def red_face(c):
        c.layer(lambda x, y: sd_circle(x, y, 14, 14, 12.5), (245, 110, 70))
        c.layer(lambda x, y: stroke(sd_circle(x, y, 14, 14, 12.5), 1.0), (170, 50, 30))
    red_face(c); eyes_dots(c, 13)
    c.layer(lambda x, y: min(sd_segment(x, y, 7, 8.5, 12, 10.5, 1.4), sd_segment(x, y, 21, 8.5, 16, 10.5, 1.4)), DARK)
    frown(c)


def draw_love(c):
    face_base(c)
    c.layer(heart(10, 11.5, 3.0), RED); c.layer(heart(18, 11.5, 3.0), RED)
    smile_mouth(c)


def draw_cool(c):
    face_base(c)
    glasses = lambda x, y: min(sd_box(x, y, 5.5, 9, 12.5, 14, 2), sd_box(x, y, 15.5, 9, 22.5, 14, 2),
                               sd_segment(x, y, 12, 10, 16, 10, 1.2))
    c.layer(glasses, (30, 30, 40))
    c.layer(lambda x, y: sd_segment(x, y, 7, 10.3, 9, 10.3, 0.8), (255, 255, 255), 0.7)
    c.layer(lambda x, y: sd_polyline(x, y, arc(14, 15.5, 5, 0.5, math.pi - 0.5), 1.4), DARK)


def draw_tongue(c):
    face_base(c); eyes_dots(c)
    c.layer(lambda x, y: sd_segment(x, y, 9, 17.5, 19, 17.5, 1.4), DARK)
    c.layer(lambda x, y: max(sd_circle(x, y, 15.5, 19.5, 3.0), 17.5 - y), (240, 90, 110))


def draw_sleepy(c):
    face_base(c); closed_eye(c, 10); closed_eye(c, 18)
    c.layer(lambda x, y: sd_circle(x, y, 14, 19.5, 1.8), DARK)
    zz = [(20, 3), (25, 3), (20, 8), (25, 8)]
    c.layer(lambda x, y: sd_polyline(x, y, zz, 1.1), (60, 120, 220))


def draw_kiss(c):
    face_base(c); closed_eye(c, 10); eyes_dots(c)
    c.layer(heart(21, 19, 2.6), RED)
    c.layer(lambda x, y: sd_polyline(x, y, [(12.5, 16.5), (15, 18), (12.5, 19.5), (15, 21)], 1.3), DARK)


def draw_confused(c):
    face_base(c); eyes_dots(c)
    c.layer(lambda x, y: sd_polyline(x, y, [(8.5, 19), (11.5, 17.5), (14, 19), (16.5, 17.5), (19.5, 19)], 1.3), DARK)


def draw_shy(c):
    face_base(c); eyes_dots(c); smile_mouth(c, 1.2)
    c.layer(lambda x, y: min(sd_circle(x, y, 7.5, 16, 2.4), sd_circle(x, y, 20.5, 16, 2.4)), (255, 120, 120), 0.55)


def draw_sweat(c):
    face_base(c); eyes_dots(c)
    c.layer(lambda x, y: sd_segment(x, y, 10, 18.5, 18, 18.5, 1.4), DARK)
    c.layer(tear(22, 5), (80, 170, 255))


def draw_heart(c):
    c.layer(heart(14, 14, 10), RED)
    c.layer(lambda x, y: sd_circle(x, y, 9, 9.5, 2.2), (255, 255, 255), 0.45)


def draw_rose(c):
    c.layer(lambda x, y: sd_segment(x, y, 14, 14, 14, 26, 1.6), (60, 150, 60))
    c.layer(lambda x, y: sd_circle(x, y, 10, 20, 2.5) if y > 18 else 99, (60, 150, 60))
    c.layer(lambda x, y: sd_circle(x, y, 14, 10, 7), (220, 40, 70))
    c.layer(lambda x, y: stroke(sd_circle(x, y, 14, 10, 4), 1.0), (150, 20, 50))


EMOTICONS = [
    ("smile", draw_smile), ("laugh", draw_laugh), ("wink", draw_wink), ("love", draw_love),
    ("cool", draw_cool), ("tongue", draw_tongue), ("shy", draw_shy), ("kiss", draw_kiss),
    ("surprised", draw_surprised), ("confused", draw_confused), ("sweat", draw_sweat), ("sad", draw_sad),
    ("cry", draw_cry), ("angry", draw_angry), ("sleepy", draw_sleepy), ("heart", draw_heart),
    ("rose", draw_rose),
]


def emoticons():
    for i, (name, draw) in enumerate(EMOTICONS, 1):
        c = Canvas(28, 28, 1)
        draw(c)
        c.save(os.path.join(FACE, "%02d_%s.png" % (i, name)))


# --- icons of the windows --------------------------------------------------------------------

def icon(name, width, height, draw):
    c = Canvas(width, height, 1)
    draw(c)
    c.save(os.path.join(SKINS, name))


def tool_icons():
    def face(c):
        c.layer(lambda x, y: stroke(sd_circle(x, y, 11, 11, 7.5), 1.4), INK)
        c.layer(lambda x, y: min(sd_circle(x, y, 8.5, 9, 1.1), sd_circle(x, y, 13.5, 9, 1.1)), INK)
        c.layer(lambda x, y: sd_polyline(x, y, arc(11, 11.5, 4, 0.4, math.pi - 0.4), 1.3), INK)

    def picture(c):
        c.layer(lambda x, y: stroke(sd_box(x, y, 3.5, 5.5, 18.5, 16.5, 1.5), 1.4), INK)
        c.layer(lambda x, y: sd_polyline(x, y, [(5, 15), (9.5, 10), (12.5, 13), (14.5, 11), (17, 15)], 1.3), INK)
        c.layer(lambda x, y: sd_circle(x, y, 14.5, 8.5, 1.3), INK)

    def scissors(c):
        c.layer(lambda x, y: min(stroke(sd_circle(x, y, 6.5, 15.5, 2.6), 1.3),
                                 stroke(sd_circle(x, y, 15.5, 15.5, 2.6), 1.3)), INK)
        c.layer(lambda x, y: min(sd_segment(x, y, 8.3, 13.5, 16, 4, 1.4), sd_segment(x, y, 13.7, 13.5, 6, 4, 1.4)), INK)

    def record(c):
        c.layer(lambda x, y: stroke(sd_circle(x, y, 11, 11, 7.5), 1.4), INK)
        c.layer(lambda x, y: sd_polyline(x, y, [(11, 6.5), (11, 11.5), (14.5, 13.5)], 1.4), INK)

    icon("aio_quickbar_face.png", 22, 22, face)
    icon("aio_quickbar_sendpic.png", 22, 22, picture)
    icon("aio_quickbar_cut.png", 22, 22, scissors)
    icon("record.png", 22, 22, record)

    def info(c):
        c.layer(lambda x, y: sd_circle(x, y, 8, 8, 7), BLUE)
        c.layer(lambda x, y: min(sd_circle(x, y, 8, 4.8, 1.1), sd_segment(x, y, 8, 7.5, 8, 11.8, 1.8)), (255, 255, 255))

    def bubble(c):
        c.layer(lambda x, y: min(sd_box(x, y, 1.5, 2.5, 14.5, 11.5, 3), sd_polyline(x, y, [(4, 11), (4, 14.5), (8, 11)], 1.5)), BLUE)
        c.layer(lambda x, y: min(sd_segment(x, y, 4.5, 5.5, 11.5, 5.5, 1.1), sd_segment(x, y, 4.5, 8.5, 9.5, 8.5, 1.1)), (255, 255, 255))

    icon("mb_info.png", 16, 16, info)
    icon("chat.png", 16, 16, bubble)

    def page(points_list):
        def draw(c):
            c.layer(lambda x, y: sd_box(x, y, 0.5, 0.5, 19.5, 19.5, 4), (236, 242, 248))
            c.layer(lambda x, y: stroke(sd_box(x, y, 0.5, 0.5, 19.5, 19.5, 4), 1.0), (190, 205, 220))
            for pts in points_list:
                c.layer(lambda x, y, pts=pts: sd_polyline(x, y, pts, 1.6), INK)
        return draw

    left = [(12, 5.5), (7.5, 10), (12, 14.5)]
    right = [(8, 5.5), (12.5, 10), (8, 14.5)]
    icon("record/MsgMgrFrame_FirstPage_texture.png", 20, 20, page([[(x + 1.5, y) for x, y in left], [(6, 5.5), (6, 14.5)]]))
    icon("record/MsgMgrFrame_PrevPage_texture.png", 20, 20, page([left]))
    icon("record/MsgMgrFrame_NextPage_texture.png", 20, 20, page([right]))
    icon("record/MsgMgrFrame_LastPage_texture.png", 20, 20, page([[(x - 1.5, y) for x, y in right], [(14, 5.5), (14, 14.5)]]))


def head(path, top, bottom, group=False):
    c = Canvas(80, 80, 1)

    def fill(x, y):
        t = y / 80
        return tuple(top[k] + (bottom[k] - top[k]) * t for k in range(3))
    c.layer(lambda x, y: sd_box(x, y, 0, 0, 80, 80, 10), fill)
    person = lambda x, y, dx=0.0, s=1.0: min(sd_circle(x, y, 40 + dx, 31 * s + (1 - s) * 40, 13 * s),
                                            max(sd_circle(x, y, 40 + dx, 80, 28 * s), y - 80))
    if group:
        c.layer(lambda x, y: person(x, y, -17, 0.75), (255, 255, 255), 0.6)
        c.layer(lambda x, y: person(x, y, 17, 0.75), (255, 255, 255), 0.6)
    c.layer(lambda x, y: max(person(x, y), y - 80), (255, 255, 255), 0.95)
    c.save(path)


def heads():
    head(os.path.join(SKINS, "DefBuddyHeadPic.png"), (112, 186, 246), (40, 130, 220))
    png = os.path.join(SKINS, "DefGroupHeadPic.png")
    head(png, (120, 210, 170), (40, 160, 120), group=True)
    jpg = os.path.join(SKINS, "DefGroupHeadPic.jpg")
    if shutil.which("convert"):
        subprocess.run(["convert", png, "-background", "white", "-flatten", "-quality", "92", jpg], check=True)
        os.remove(png)
    else:
        os.replace(png, jpg)


# --- flat backgrounds, written row by row ----------------------------------------------------

def flat(path, width, height, colour_at):
    rows = [[colour_at(x, y) for x in range(width)] for y in range(height)]
    write_png(path, width, height, rows)


def mix(a, b, t):
    return tuple(int(round(a[k] + (b[k] - a[k]) * t)) for k in range(3))


def backgrounds():
    top, header, line = (214, 236, 252), (244, 249, 254), (205, 222, 238)

    def buddy(x, y):
        if y < 93:
            return mix(top, header, y / 92) + (255,)
        if y == 93 or (x == 395 and y > 93):
            return line + (255,)
        if x > 395:
            return (248, 250, 252, 255)
        return (255, 255, 255, 255)
    flat(os.path.join(SKINS, "bg_buddy_chat.png"), 534, 536, buddy)

    def strip(x, y):
        if y == 0 or y == 31:
            return line + (255,)
        return mix((250, 252, 254), (236, 243, 250), y / 31) + (255,)
    flat(os.path.join(SKINS, "mid_tool_bg.png"), 395, 32, strip)

    # The record window's band: its clock mark on the left (the caption text is hidden).
    c = Canvas(366, 49, 1)
    c.layer(lambda x, y: sd_box(x, y, 0, 0, 366, 48), lambda x, y: mix(top, header, y / 47))
    c.layer(lambda x, y: sd_box(x, y, 0, 48, 366, 49), line)
    c.layer(lambda x, y: sd_circle(x, y, 26, 24, 13), BLUE)
    c.layer(lambda x, y: sd_polyline(x, y, [(26, 16), (26, 24.5), (32, 28)], 2.2), (255, 255, 255))
    c.save(os.path.join(SKINS, "record", "MsgLogBrowserBg.png"))


# --- the placeholder, a real GIF --------------------------------------------------------------

def write_gif(path, width, height, palette, pixels):
    """pixels: indexes into palette (at most 128 colours). Codes stay 8 bits wide: a clear
    code every 120 pixels keeps the LZW table from growing."""
    size_bits = 7
    colours = list(palette) + [(0, 0, 0)] * ((1 << size_bits) - len(palette))
    clear, end = 1 << size_bits, (1 << size_bits) + 1
    codes = []
    for i, p in enumerate(pixels):
        if i % 120 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    bits, nbits, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += size_bits + 1
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0x80 | 0x70 | (size_bits - 1), 0, 0)
    for c in colours:
        data += bytes(c)
    data += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0)
    data.append(size_bits)
    for i in range(0, len(out), 255):
        block = out[i:i + 255]
        data.append(len(block))
        data += block
    data += b"\x00;"
    with open(path, "wb") as f:
        f.write(data)


def placeholder():
    w, h = 64, 48
    c = Canvas(w, h, 1)
    c.layer(lambda x, y: sd_box(x, y, 0.5, 0.5, 63.5, 47.5, 4), (238, 241, 245))
    c.layer(lambda x, y: stroke(sd_box(x, y, 0.5, 0.5, 63.5, 47.5, 4), 1.0), (200, 208, 218))
    c.layer(lambda x, y: stroke(sd_box(x, y, 20.5, 13.5, 43.5, 34.5, 2), 1.6), (150, 162, 178))
    c.layer(lambda x, y: sd_polyline(x, y, [(23, 32), (29, 25), (33, 29), (36, 26), (41, 32)], 1.6), (150, 162, 178))
    c.layer(lambda x, y: sd_circle(x, y, 37, 18.5, 2), (150, 162, 178))
    # Quantize onto a small palette of greys over the light ground.
    palette, index, pixels = [], {}, []
    for px in c.pix:
        a = max(0.0, min(1.0, px[3]))
        rgb = tuple(int(round((px[k] * a + 1.0 * (1 - a)) * 255 / 8)) * 8 for k in range(3))
        rgb = tuple(min(v, 255) for v in rgb)
        if rgb not in index:
            if len(palette) >= 128:
                rgb = min(palette, key=lambda q: sum((q[k] - rgb[k]) ** 2 for k in range(3)))
            else:
                index[rgb] = len(palette)
                palette.append(rgb)
        pixels.append(index[rgb])
    write_gif(os.path.join(SKINS, "NotReach.gif"), w, h, palette, pixels)


if __name__ == "__main__":
    os.makedirs(FACE, exist_ok=True)
    os.makedirs(os.path.join(SKINS, "record"), exist_ok=True)
    emoticons()
    tool_icons()
    heads()
    backgrounds()
    placeholder()

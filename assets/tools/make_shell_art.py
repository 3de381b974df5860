#!/usr/bin/env python3
"""Draws the client shell's pictures into assets/Skins: the tray and notice icons, the default
group picture, and the four main-panel backgrounds with their previews; and writes the notice
sounds into assets/sound. The login dialog's pictures and the default buddy head are drawn by
assets/skin/tools/make_login_art.py. Standard library only.

    python3 assets/tools/make_shell_art.py     # from the repository root or anywhere
"""
import math
import os
import struct
import sys
import wave

ASSETS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ASSETS, "skin", "tools"))
from pngfile import write_png  # noqa: E402

SKINS = os.path.join(ASSETS, "Skins")
SOUND = os.path.join(ASSETS, "sound")

BLUE = (14, 146, 239)
WHITE = (255, 255, 255)


def clamp(v):
    return max(0, min(255, int(round(v))))


def cover(d):
    """Coverage of a pixel whose centre lies at signed distance d (negative inside)."""
    return max(0.0, min(1.0, 0.5 - d))


class Canvas:
    def __init__(self, w, h, colour=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[list(colour) for _ in range(w)] for _ in range(h)]

    def blend(self, x, y, rgb, alpha):
        if alpha <= 0:
            return
        p = self.px[y][x]
        a0 = p[3] / 255.0
        a = alpha + a0 * (1 - alpha)
        for i in range(3):
            p[i] = (rgb[i] * alpha + p[i] * a0 * (1 - alpha)) / a if a > 0 else 0
        p[3] = a * 255

    def shape(self, sdf, colour, alpha=1.0, box=None):
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                c = colour(x, y) if callable(colour) else colour
                self.blend(x, y, c, cover(sdf(x + 0.5, y + 0.5)) * alpha)

    def gradient(self, top, bottom):
        for y in range(self.h):
            t = y / max(1, self.h - 1)
            c = [top[i] + (bottom[i] - top[i]) * t for i in range(3)]
            for x in range(self.w):
                self.px[y][x] = c + [255]

    def save(self, *path):
        rows = [[tuple(clamp(v) for v in p) for p in row] for row in self.px]
        write_png(os.path.join(SKINS, *path), self.w, self.h, rows)


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def rbox(x0, y0, x1, y1, r):
    def sd(px, py):
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        qx = abs(px - cx) - (x1 - x0) / 2 + r
        qy = abs(py - cy) - (y1 - y0) / 2 + r
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return sd


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def bubble_logo(c, cx, cy, r, body, face=WHITE):
    """The product's mark: a speech bubble with two dots."""
    c.shape(lambda x, y: min(circle(cx, cy, r)(x, y),
                             max(abs(x - (cx - r * 0.55)) - r * 0.25, abs(y - (cy + r * 0.85)) - r * 0.3)),
            body)
    for dx in (-0.35, 0.35):
        c.shape(circle(cx + dx * r, cy - 0.05 * r, r * 0.16), face)


def head(c, size, bg_top, bg_bottom, fg, group=False):
    c.gradient(bg_top, bg_bottom)
    s = size / 80.0
    people = [(40, 0)] if not group else [(28, -4), (52, -4), (40, 4)]
    for px, dy in people:
        k = 0.75 if group else 1.0
        c.shape(circle(px * s, (30 + dy) * s, 13 * s * k), fg)
        c.shape(rbox((px - 24 * k) * s, (48 + dy) * s, (px + 24 * k) * s, (96 + dy) * s, 20 * s * k), fg)


def icons():
    for name, body in (("default.png", BLUE), ("default_gray.png", (150, 150, 150))):
        c = Canvas(16, 16)
        bubble_logo(c, 8, 7.5, 6.2, body)
        c.save("icon", name)
    c = Canvas(16, 16)  # system notice: a bell
    c.shape(lambda x, y: min(rbox(3.5, 4, 12.5, 12, 4)(x, y), rbox(2, 10, 14, 12.5, 1)(x, y)), (245, 166, 35))
    c.shape(circle(8, 13.5, 1.8), (200, 120, 20))
    c.save("icon", "system.png")


def main_backgrounds():
    themes = [((58, 150, 232), (214, 234, 252)), ((76, 175, 80), (220, 242, 222)),
              ((240, 128, 60), (253, 234, 220)), ((140, 90, 200), (236, 226, 250))]
    for n, (deep, light) in enumerate(themes, 1):
        top = Canvas(280, 120)
        top.gradient(deep, mix(deep, light, 0.6))
        for i in range(3):
            top.shape(circle(230 - i * 60, 20 + i * 25, 45 - i * 8), WHITE, 0.10 + 0.04 * i)
        top.save("main_bg", str(n), "main_bg_top")
        bottom = Canvas(4, 200)
        bottom.gradient(mix(deep, light, 0.6), light)
        bottom.save("main_bg", str(n), "main_bg_bottom.png")
        view = Canvas(80, 80)
        view.gradient(deep, light)
        view.shape(rbox(10, 30, 70, 74, 3), WHITE, 0.85)
        for row in range(3):
            view.shape(rbox(16, 36 + row * 12, 64, 42 + row * 12, 2), deep, 0.6)
        view.save("main_bg", str(n), "view.png")


def tone(path, notes, seconds_each=0.12, rate=22050):
    frames = bytearray()
    for i, freq in enumerate(notes):
        n = int(rate * seconds_each * (2.5 if i == len(notes) - 1 else 1))
        for k in range(n):
            t = k / rate
            env = min(1.0, t / 0.005) * math.exp(-t * 9)
            v = 0.35 * env * (math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t))
            frames += struct.pack("<h", int(max(-1.0, min(1.0, v)) * 32767))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(bytes(frames))


def main():
    icons()
    c = Canvas(80, 80)
    head(c, 80, (186, 230, 200), (140, 205, 165), WHITE, group=True)
    c.save("DefGroupHeadPic.jpg")  # PNG data: the client reads pictures by their content
    main_backgrounds()
    tone(os.path.join(SOUND, "msg.wav"), [880, 1175])
    tone(os.path.join(SOUND, "system.wav"), [659, 880, 1319])
    tone(os.path.join(SOUND, "tip.wav"), [1047])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the plug-in centre's pictures: the default plug-in icon, the tools window's toolbar
icons, its separator and its background. Standard library only; the background is written as
JPEG through ImageMagick's convert when it is installed (PNG data otherwise)."""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from pngfile import write_png  # noqa: E402

SKINS = os.path.join(HERE, "..", "..", "Skins")
CLEAR = (0, 0, 0, 0)
WHITE = (255, 255, 255, 255)


def canvas(w, h, colour=CLEAR):
    return [[colour] * w for _ in range(h)]


def plugin_icon():
    """A puzzle piece in blue on a rounded tile, 48x48."""
    rows = canvas(48, 48)
    for y in range(48):
        for x in range(48):
            edge = min(x, 47 - x, y, 47 - y)
            if edge >= 2 or (edge >= 0 and min(x, 47 - x) >= 4 and min(y, 47 - y) >= 4):
                rows[y][x] = (66, 133, 214, 255)
    for y in range(14, 34):
        for x in range(14, 34):
            rows[y][x] = WHITE
    for y in range(8, 16):
        for x in range(20, 28):
            if (x - 24) ** 2 + (y - 12) ** 2 <= 16:
                rows[y][x] = WHITE
    for y in range(20, 28):
        for x in range(32, 40):
            if (x - 36) ** 2 + (y - 24) ** 2 <= 16:
                rows[y][x] = WHITE
    write_png(os.path.join(SKINS, "plugin.png"), 48, 48, rows)


def toolbar_icon(name, draw):
    rows = canvas(16, 16)
    for y in range(16):
        for x in range(16):
            if draw(x, y):
                rows[y][x] = WHITE
    write_png(os.path.join(SKINS, "tools", name), 16, 16, rows)


def background():
    """A deep blue vertical gradient, 900x700."""
    w, h = 900, 700
    rows = []
    for y in range(h):
        t = y / (h - 1)
        colour = (int(24 + 20 * t), int(64 + 40 * t), int(120 + 50 * t), 255)
        rows.append([colour] * w)
    png = os.path.join(SKINS, "tools", "1.png")
    write_png(png, w, h, rows)
    jpg = os.path.join(SKINS, "tools", "1.jpg")
    if shutil.which("convert"):
        subprocess.run(["convert", png, "-quality", "85", jpg], check=True)
        os.remove(png)
    else:
        os.replace(png, jpg)


def main():
    plugin_icon()
    toolbar_icon("computer.png", lambda x, y: (1 <= x <= 14 and 2 <= y <= 10 and (x in (1, 14) or y in (2, 10)))
                 or (6 <= x <= 9 and 11 <= y <= 12) or (4 <= x <= 11 and y == 13))
    toolbar_icon("setting.png", lambda x, y: 9 <= (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 36
                 or ((x - 7.5) ** 2 + (y - 7.5) ** 2 <= 56 and (x in (7, 8) or y in (7, 8))))
    toolbar_icon("advise.png", lambda x, y: (1 <= x <= 14 and 2 <= y <= 10 and (x in (1, 14) or y in (2, 10)))
                 or (x - 4 == 13 - y and 11 <= y <= 13) or (4 <= x <= 11 and y in (5, 7)))
    toolbar_icon("up.png", lambda x, y: (abs(x - 7.5) <= y - 1 and y <= 7) or (6 <= x <= 9 and 7 <= y <= 12)
                 or (2 <= x <= 13 and y == 14))
    rows = [[(255, 255, 255, 110), (40, 80, 140, 160)] for _ in range(34)]
    write_png(os.path.join(SKINS, "tools", "vline.png"), 2, 34, rows)
    background()


if __name__ == "__main__":
    main()

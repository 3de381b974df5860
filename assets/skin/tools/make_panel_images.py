#!/usr/bin/env python3
"""Draws the pictures of the main panel body: the friend rows' QQ and short-message badges and
the module tabs (backgrounds and one icon per module, in colour and grey). Standard library
only; writes into assets/Skins. (The default heads are the shell's pictures.)

    python3 assets/skin/tools/make_panel_images.py

Qt reads a picture by its content, so the QQ badge keeps the name the client asks for (qq.gif)
while holding PNG data.
"""
import math
import os

from make_lists_images import render
from pngfile import write_png

SKINS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Skins"))


def save(name, width, height, shade):
    path = os.path.join(SKINS, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    write_png(path, width, height, render(width, height, shade))


def rounded(x, y, w, h, r):
    dx = max(r - x, 0, x - (w - r))
    dy = max(r - y, 0, y - (h - r))
    return dx * dx + dy * dy <= r * r


def qq_badge(x, y):
    if not rounded(x, y, 15, 16, 3):
        return None
    d = math.hypot(x - 7.5, y - 7.5)
    if 3.0 <= d <= 5.0 or (x > 8.5 and y > 9.5 and abs((x - 8.5) - (y - 9.5)) < 1.2 and x < 12.5):
        return (255, 255, 255, 255)
    return (18, 150, 219, 255)


def pm_badge(x, y):
    if not (1 <= x <= 14 and 3 <= y <= 13):
        return None
    if x < 2 or x > 13 or y < 4 or y > 12:
        return (200, 120, 30, 255)
    if abs(y - 4 - (x - 1) * 0.6) < 0.8 or abs(y - 4 - (14 - x) * 0.6) < 0.8:
        return (200, 120, 30, 255)
    return (255, 226, 150, 255)


def tab_bg(top, bottom, border):
    def shade(x, y):
        if x < 1 or x > 39 or y > 29:
            return border + (255,)
        t = y / 30.0
        return tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
    return shade


ICONS = {
    "doing": lambda x, y: math.hypot(x - 10, y - 10) < 8 and not (math.hypot(x - 10, y - 12) < 4 and y > 12),
    "thread": lambda x, y: 3 <= x <= 17 and 3 <= y <= 17 and (int(y) % 4 != 0 or x < 5),
    "plugin": lambda x, y: (4 <= x <= 16 and 7 <= y <= 16) or (7 <= x <= 9 and 3 <= y <= 7) or (11 <= x <= 13 and 3 <= y <= 7),
    "friend": lambda x, y: math.hypot(x - 10, y - 7) < 4 or (y > 12 and math.hypot((x - 10) / 7.0, (y - 19) / 7.0) < 1),
    "group": lambda x, y: math.hypot(x - 6, y - 8) < 3 or math.hypot(x - 14, y - 8) < 3 or (y > 12 and math.hypot((x - 10) / 9.0, (y - 19) / 6.0) < 1),
    "desktop": lambda x, y: (2 <= x <= 18 and 3 <= y <= 13 and not (4 <= x <= 16 and 5 <= y <= 11)) or (8 <= x <= 12 and 13 <= y <= 17),
    "forum": lambda x, y: (3 <= x <= 17 and 3 <= y <= 14 and not (5 <= x <= 15 and 5 <= y <= 12)) or (4 <= x <= 8 and 14 <= y <= 18 and x - 4 <= 18 - y),
}


def icon(test, colour):
    return lambda x, y: colour + (255,) if test(x, y) else None


def main():
    save("qq.gif", 15, 16, qq_badge)
    save("pm.png", 15, 16, pm_badge)
    save("MainTabCtrl/main_tab_highlight.png", 40, 30, tab_bg((246, 249, 255), (226, 236, 250), (205, 220, 240)))
    save("MainTabCtrl/main_tab_check.png", 40, 30, tab_bg((255, 255, 255), (236, 244, 255), (150, 185, 230)))
    for name, test in ICONS.items():
        save("MainTabCtrl/%s.png" % name, 20, 20, icon(test, (40, 120, 210)))
        save("MainTabCtrl/%s_gray.png" % name, 20, 20, icon(test, (150, 150, 150)))


if __name__ == "__main__":
    main()

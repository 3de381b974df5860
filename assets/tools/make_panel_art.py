#!/usr/bin/env python3
"""Draws the main panel's pictures into assets/Skins: the online state, the header and bottom
row buttons (the waiting notices' among them), the skin button, the search box, the launcher's site picture and the room
information window's background and head. Standard library only.

    python3 assets/tools/make_panel_art.py     # from the repository root or anywhere
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_shell_art import BLUE, WHITE, Canvas, circle, head, mix, rbox  # noqa: E402

GREEN = (46, 184, 92)
GREY = (150, 150, 150)
DARK = (70, 90, 120)
ORANGE = (245, 150, 40)


def line(x0, y0, x1, y1, w):
    """Distance to a segment of width w."""
    def sd(px, py):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - x0 - t * dx, py - y0 - t * dy) - w / 2
    return sd


def ring(cx, cy, r, w):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - w / 2


def status():
    for name, colour in (("imonline.png", GREEN), ("imoffline.png", GREY)):
        c = Canvas(18, 18)
        c.shape(circle(9, 9, 7.5), colour)
        c.shape(ring(9, 9, 7.5, 1.2), mix(colour, (0, 0, 0), 0.25))
        c.shape(circle(7, 7, 2.5), WHITE, 0.5)
        c.save("Status", name)


def header_icons():
    c = Canvas(16, 16)  # reminders: a bell
    c.shape(lambda x, y: min(rbox(3.5, 3, 12.5, 12, 4)(x, y), rbox(2, 10, 14, 12.5, 1)(x, y)), ORANGE)
    c.shape(circle(8, 13.8, 1.8), (200, 110, 20))
    c.save("icon", "prompt.png")
    c = Canvas(16, 16)  # messages: an envelope
    c.shape(rbox(1.5, 3.5, 14.5, 12.5, 1.5), BLUE)
    c.shape(line(2.5, 4.5, 8, 9, 1.3), WHITE)
    c.shape(line(13.5, 4.5, 8, 9, 1.3), WHITE)
    c.save("icon", "mail.png")
    c = Canvas(20, 20)  # write a doing: a smiling face and a pen
    c.shape(circle(9, 10, 7), ORANGE)
    for dx in (-2.5, 2.5):
        c.shape(circle(9 + dx, 8.5, 1.1), WHITE)
    c.shape(lambda x, y: max(ring(9, 10, 4, 1.2)(x, y), 11 - y), WHITE)
    c.save("icon", "write_doing.png")
    c = Canvas(20, 20)  # write a thread: a page and a pen
    c.shape(rbox(3, 2, 14, 18, 1.5), WHITE)
    c.shape(lambda x, y: abs(rbox(3, 2, 14, 18, 1.5)(x, y)) - 0.6, DARK)
    for row in range(3):
        c.shape(line(5.5, 6 + row * 3.5, 11.5, 6 + row * 3.5, 1.2), GREY)
    c.shape(line(17, 5, 10, 15, 2.6), BLUE)
    c.save("icon", "write_thread.png")
    c = Canvas(20, 20)  # mini page: a small news window
    c.shape(rbox(2, 3, 18, 17, 2), BLUE)
    c.shape(rbox(4, 7, 16, 15, 1), WHITE)
    c.shape(line(6, 9.5, 14, 9.5, 1.2), BLUE)
    c.shape(line(6, 12.5, 11, 12.5, 1.2), GREY)
    c.save("icon", "mini.png")
    c = Canvas(16, 16)  # notices waiting where no tray shows them: a speech bubble, a red dot
    c.shape(lambda x, y: min(rbox(1, 3, 13, 11.5, 2.5)(x, y), line(4, 10, 2.5, 14.5, 2.2)(x, y)), BLUE)
    c.shape(circle(12.5, 3.5, 3.2), WHITE)
    c.shape(circle(12.5, 3.5, 2.4), (230, 60, 50))
    c.save("icon", "notices.png")


def skin_buttons():
    for name, colour in (("skin.png", (255, 255, 255)), ("skin2.png", (255, 240, 160)), ("skin3.png", (220, 200, 120))):
        c = Canvas(20, 14)  # a T-shirt
        c.shape(lambda x, y: min(rbox(6, 2, 14, 13, 1)(x, y), rbox(2, 2, 18, 6, 1.5)(x, y)), colour)
        c.shape(circle(10, 2, 2), mix(colour, BLUE, 0.6))
        c.save("btn", name)


def bottom_icons():
    c = Canvas(24, 24)  # main menu: three bars
    c.shape(circle(12, 12, 11), BLUE)
    for y in (8, 12, 16):
        c.shape(line(7, y, 17, y, 1.8), WHITE)
    c.save("icon", "menu.png")
    c = Canvas(24, 24)  # forum home: a house
    c.shape(lambda x, y: max(3 + abs(x - 12) * 0.9 - y, y - 12.5), ORANGE)
    c.shape(rbox(6, 11, 18, 21, 1), ORANGE)
    c.shape(rbox(10, 14, 14, 21, 0.5), WHITE)
    c.save("icon", "home.png")
    for size in (20,):
        c = Canvas(size, size)  # find: a magnifier
        c.shape(ring(8, 8, 5, 2.2), DARK)
        c.shape(line(11.5, 11.5, 17, 17, 3), DARK)
        c.save("icon", "search.png")
    c = Canvas(24, 24)  # tools: a spanner on a box
    c.shape(rbox(3, 9, 21, 21, 2), (200, 80, 60))
    c.shape(rbox(8, 5, 16, 10, 1.5), (160, 60, 45))
    c.shape(line(3.5, 14, 20.5, 14, 1.2), WHITE)
    c.save("icon", "tools.png")
    c = Canvas(24, 24)  # online management: a gear
    c.shape(lambda x, y: math.hypot(x - 12, y - 12) - (8.5 + 1.6 * math.copysign(1, math.cos(8 * math.atan2(y - 12, x - 12)))), GREY)
    c.shape(circle(12, 12, 3.5), WHITE)
    c.save("icon", "SystemSet.png")


def search_box():
    c = Canvas(272, 30)
    c.gradient((252, 252, 252), (238, 242, 247))
    c.shape(lambda x, y: abs(rbox(0.5, 0.5, 271.5, 29.5, 2)(x, y)) - 0.5, (190, 200, 215))
    c.save("search_bg.png")


def site():
    c = Canvas(32, 32)  # a globe
    c.shape(circle(16, 16, 13), BLUE)
    for shape in (ring(16, 16, 13, 1.4), lambda x, y: abs(math.hypot((x - 16) * 2.2, y - 16) - 13) - 1.2,
                  line(3, 16, 29, 16, 1.2), line(5, 10, 27, 10, 1.0), line(5, 22, 27, 22, 1.0)):
        c.shape(shape, WHITE, 0.9)
    c.save("icon", "site.png")


def room_window():
    c = Canvas(392, 130)
    c.gradient((58, 150, 232), (120, 186, 240))
    for i in range(4):
        c.shape(circle(330 - i * 70, 10 + i * 20, 50 - i * 6), WHITE, 0.08 + 0.03 * i)
    c.save("group_info_bg.png")
    c = Canvas(60, 60)
    head(c, 60, (255, 214, 160), (245, 170, 100), WHITE, group=True)
    c.save("DefGroupHeadPic2.png")


def member_card():
    # The member card: the header behind the head, name and group (white text on blue, as the
    # room window has it), the forum's page below.
    c = Canvas(250, 280, WHITE + (255,))
    header = Canvas(250, 95)
    header.gradient((58, 150, 232), (120, 186, 240))
    for y in range(95):
        c.px[y] = header.px[y]
    for i in range(3):
        c.shape(circle(215 - i * 60, 12 + i * 18, 42 - i * 6), WHITE, 0.08 + 0.03 * i)
    for x in range(250):  # a hairline under the header
        c.px[95][x] = [222, 226, 232, 255]
    c.save("member_info_min_bg.png")


def main():
    status()
    header_icons()
    skin_buttons()
    bottom_icons()
    search_box()
    site()
    room_window()
    member_card()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the login window's pictures under assets/Skins: the background, the default head
picture, the login button, the security-question and QQ buttons and the delete icon of the
saved-account rows. Standard library only; shapes as in make_window_art.py.

    python3 assets/skin/tools/make_login_art.py
"""
import math
import os

from make_window_art import (ASSETS, BLUE, BLUE_DARK, WHITE, Canvas, sd_box, sd_circle, sd_segment,
                             stroke, vgradient)

SKINS = os.path.join(ASSETS, "Skins")


def save(canvas, *parts):
    path = os.path.join(SKINS, *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    canvas.save(path)


def bubble(cx, cy, w, h):
    """A speech bubble: a rounded box with a tail at its lower left."""
    body = lambda x, y: sd_box(x, y, cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, h / 2.6)
    tail = lambda x, y: max(sd_segment(x, y, cx - w / 4, cy + h / 2 - 2, cx - w / 3, cy + h / 2 + 9, 7),
                            -body(x, y) - 40)
    return lambda x, y: min(body(x, y), tail(x, y))


def background():
    w, h, top = 439, 332, 180
    c = Canvas(w, h, 1)
    c.layer(lambda x, y: sd_box(x, y, 0, 0, w, h), (240, 245, 250))
    c.layer(lambda x, y: sd_box(x, y, 0, 0, w, top), vgradient((40, 140, 230), (120, 196, 250), 0, top))
    # soft light circles for depth
    for cx, cy, r, a in ((60, 40, 70, 0.10), (380, 150, 90, 0.12), (300, 20, 40, 0.10), (150, 170, 50, 0.08)):
        c.layer(lambda x, y, cx=cx, cy=cy, r=r: max(sd_circle(x, y, cx, cy, r), y - top), WHITE, a)
    # the product's mark: two overlapping speech bubbles
    c.layer(bubble(235, 88, 70, 46), (200, 230, 252), 0.9)
    c.layer(bubble(205, 100, 80, 52), WHITE)
    for dx in (-20, 0, 20):
        c.layer(lambda x, y, dx=dx: sd_circle(x, y, 205 + dx, 100, 5), BLUE)
    # a line under the picture strip
    c.layer(lambda x, y: sd_box(x, y, 0, top, w, top + 1), (200, 215, 230))
    save(c, "LoginBg.png")


def head():
    c = Canvas(80, 80, 1)
    plate = lambda x, y: sd_box(x, y, 0.5, 0.5, 79.5, 79.5, 6)
    c.layer(plate, vgradient((214, 234, 252), (170, 208, 240), 0, 80))
    person = lambda x, y: min(sd_circle(x, y, 40, 30, 14), max(sd_circle(x, y, 40, 78, 30), -(y - 50)))
    c.layer(lambda x, y: max(person(x, y), plate(x, y)), WHITE)
    c.layer(lambda x, y: stroke(plate(x, y), 1.0), (150, 190, 225))
    save(c, "DefBuddyHeadPic.png")


def login_buttons():
    shape = lambda x, y: sd_box(x, y, 0.5, 0.5, 195.5, 29.5, 4)
    for name, top, bottom, edge in (("login_btn.png", (66, 170, 246), BLUE, BLUE_DARK),
                                    ("login_btn2.png", (104, 190, 250), (40, 160, 244), BLUE)):
        c = Canvas(196, 30, 1)
        c.layer(shape, vgradient(top, bottom, 0, 30))
        c.layer(lambda x, y: stroke(shape(x, y), 1.0), edge)
        save(c, "btn", name)


def small_buttons():
    def shield(x, y):
        upper = sd_box(x, y, 5, 3.5, 19, 12, 1.5)
        lower = max(sd_circle(x, y, 12, 6, 14.5), y - 21.5, -(y - 10))
        return min(upper, max(lower, abs(x - 12) - 7))

    check = lambda x, y: min(sd_segment(x, y, 8.5, 12, 11, 14.8, 1.8), sd_segment(x, y, 11, 14.8, 16, 8.5, 1.8))
    for name, fill in (("safe_normal.png", (130, 150, 170)), ("safe_move.png", BLUE)):
        c = Canvas(24, 24, 1)
        c.layer(shield, fill)
        c.layer(check, WHITE)
        save(c, "btn", name)

    def penguin(c, body, belly, beak):
        c.layer(lambda x, y: min(sd_circle(x, y, 12, 8, 5.5), sd_box(x, y, 6.5, 8, 17.5, 20, 5)), body)
        c.layer(lambda x, y: sd_box(x, y, 8.5, 10, 15.5, 19.5, 3.5), belly)
        for ex in (10, 14):
            c.layer(lambda x, y, ex=ex: sd_circle(x, y, ex, 7.5, 1.1), WHITE)
        c.layer(lambda x, y: sd_box(x, y, 10.5, 9.5, 13.5, 11, 0.7), beak)
        c.layer(lambda x, y: sd_box(x, y, 7.5, 18.5, 16.5, 21, 1.2), beak)

    for name, body, belly, beak in (("qq_login_normal.png", (90, 90, 90), (235, 235, 235), (190, 190, 190)),
                                    ("qq_login_move.png", (20, 20, 20), WHITE, (250, 180, 30))):
        c = Canvas(24, 24, 1)
        penguin(c, body, belly, beak)
        save(c, "btn", name)


def delete_icon():
    c = Canvas(16, 16, 1)
    c.layer(lambda x, y: min(sd_segment(x, y, 4.5, 4.5, 11.5, 11.5, 1.6),
                             sd_segment(x, y, 11.5, 4.5, 4.5, 11.5, 1.6)), (140, 140, 140))
    save(c, "icon", "del.png")


if __name__ == "__main__":
    background()
    head()
    login_buttons()
    small_buttons()
    delete_icon()

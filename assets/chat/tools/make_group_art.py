#!/usr/bin/env python3
"""Draws the pictures of the group and room windows: the chat window background (PNG for the
group window, JPEG for the room window), the intro tab icon, the member list's title strip, the
second group head and the band of the group information dialog. Standard library only, with
the helpers of make_chat_art.py (the JPEG goes through ImageMagick's convert when it is there;
otherwise it holds PNG data, which Qt reads by content all the same).

    python3 assets/chat/tools/make_group_art.py
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from make_chat_art import BLUE, SKINS, flat, head, icon, mix, sd_box, sd_segment  # noqa: E402

TOP, HEADER, LINE = (214, 236, 252), (244, 249, 254), (205, 222, 238)


def chat_background(path):
    def colour(x, y):
        if y < 63:
            return mix(TOP, HEADER, y / 62) + (255,)
        if y < 93:
            return HEADER + (255,)
        if y == 93 or (x == 395 and y > 63):
            return LINE + (255,)
        if x > 395:
            return (248, 250, 252, 255)
        return (255, 255, 255, 255)
    flat(path, 596, 530, colour)


def as_jpeg(png, jpg):
    if shutil.which("convert"):
        subprocess.run(["convert", png, "-background", "white", "-flatten", "-quality", "92", jpg], check=True)
        os.remove(png)
    else:
        os.replace(png, jpg)


def introduction_icon(c):
    c.layer(lambda x, y: sd_box(x, y, 2.5, 1.5, 13.5, 14.5, 1.5), BLUE)
    for row in (5, 8, 11):
        c.layer(lambda x, y, row=row: sd_segment(x, y, 5, row, 11, row, 1.1), (255, 255, 255))


def memo_title(x, y):
    if y == 32:
        return LINE + (255,)
    return mix((250, 252, 254), (232, 241, 250), y / 31) + (255,)


def info_band(x, y):
    if y < 125:
        return mix((40, 130, 220), (14, 146, 239), y / 124) + (255,)
    return (250, 250, 250, 0)


if __name__ == "__main__":
    png = os.path.join(SKINS, "group_chat_bg.png")
    chat_background(png)
    room = os.path.join(SKINS, "group_chat_bg.room.png")
    chat_background(room)
    as_jpeg(room, os.path.join(SKINS, "group_chat_bg.jpg"))
    icon("introduction.png", 16, 16, introduction_icon)
    flat(os.path.join(SKINS, "MemoTitleBg.png"), 201, 33, memo_title)
    head(os.path.join(SKINS, "DefGroupHeadPic2.png"), (120, 210, 170), (40, 160, 120), group=True)
    flat(os.path.join(SKINS, "group_info_bg.png"), 392, 130, info_band)

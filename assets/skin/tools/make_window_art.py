#!/usr/bin/env python3
"""Draws the default skin of the window base and its controls as PNG files: caption buttons,
the combo-box arrow, the plain and add-group buttons, the check boxes and the nine shadow
pieces. Standard library only. Shapes are signed distance functions, so every picture is
sharp at 1x and again at 2x (the "@2x" files).

    python3 assets/skin/tools/make_window_art.py     # from the repository root or anywhere
"""
import math
import os

from pngfile import write_png

ASSETS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RES = os.path.join(ASSETS, "skin", "res", "image")

BLUE = (14, 146, 239)
BLUE_DARK = (10, 120, 200)
WHITE = (255, 255, 255)


# --- signed distance functions in logical pixels (negative inside) ---

def sd_box(px, py, x0, y0, x1, y1, r=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    qx = abs(px - cx) - (x1 - x0) / 2 + r
    qy = abs(py - cy) - (y1 - y0) / 2 + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def sd_segment(px, py, ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy) - width / 2


def sd_polyline(px, py, points, width):
    return min(sd_segment(px, py, *points[i], *points[i + 1], width) for i in range(len(points) - 1))


def sd_circle(px, py, cx, cy, r):
    return math.hypot(px - cx, py - cy) - r


def stroke(d, width):
    return abs(d) - width / 2


class Canvas:
    """A picture of width x height logical pixels rendered at a device scale."""

    def __init__(self, width, height, scale):
        self.w, self.h, self.s = width, height, scale
        self.pix = [(0.0, 0.0, 0.0, 0.0)] * (width * scale * height * scale)

    def layer(self, sdf, colour, alpha=1.0):
        """Composites a shape over the picture; colour is an (r, g, b) tuple or a function of y."""
        W, H, s = self.w * self.s, self.h * self.s, self.s
        for j in range(H):
            ly = (j + 0.5) / s
            for i in range(W):
                lx = (i + 0.5) / s
                cover = max(0.0, min(1.0, 0.5 - sdf(lx, ly) * s))
                if cover <= 0.0:
                    continue
                c = colour(lx, ly) if callable(colour) else colour
                self._over(j * W + i, c, cover * alpha)

    def _over(self, idx, c, a):
        r, g, b, da = self.pix[idx]
        out_a = a + da * (1 - a)
        if out_a <= 0:
            return
        mix = lambda src, dst: (src / 255.0 * a + dst * da * (1 - a)) / out_a
        self.pix[idx] = (mix(c[0], r), mix(c[1], g), mix(c[2], b), out_a)

    def save(self, path):
        """Channels are clamped to 0..1 and rounded to bytes."""
        W, H = self.w * self.s, self.h * self.s
        to_byte = lambda v: int(round(max(0.0, min(1.0, v)) * 255))
        rows = [[tuple(to_byte(v) for v in self.pix[y * W + x]) for x in range(W)] for y in range(H)]
        write_png(path, W, H, rows)


def vgradient(top, bottom, y0, y1):
    def colour(_x, y):
        t = max(0.0, min(1.0, (y - y0) / (y1 - y0)))
        return tuple(top[k] + (bottom[k] - top[k]) * t for k in range(3))
    return colour


def both_scales(name, width, height, draw):
    base, ext = os.path.splitext(name)
    for scale, suffix in ((1, ""), (2, "@2x")):
        c = Canvas(width, height, scale)
        draw(c)
        c.save(base + suffix + ext)


# --- caption buttons (24 x 24, white glyphs on the blue caption strip) ---

def glyph_min(c):
    c.layer(lambda x, y: sd_box(x, y, 7, 12, 17, 13), WHITE)


def glyph_max(c):
    c.layer(lambda x, y: stroke(sd_box(x, y, 7.5, 7.5, 16.5, 16.5, 0.5), 1.0), WHITE)


def glyph_restore(c):
    c.layer(lambda x, y: stroke(sd_box(x, y, 7.5, 9.5, 14.5, 16.5, 0.5), 1.0), WHITE)
    back = lambda x, y: max(stroke(sd_box(x, y, 9.5, 7.5, 16.5, 14.5, 0.5), 1.0),
                            -sd_box(x, y, 7, 9, 15, 17))
    c.layer(back, WHITE)


def glyph_close(c):
    c.layer(lambda x, y: min(sd_segment(x, y, 7.5, 7.5, 16.5, 16.5, 1.4),
                             sd_segment(x, y, 16.5, 7.5, 7.5, 16.5, 1.4)), WHITE)


def caption_buttons():
    plate = lambda x, y: sd_box(x, y, 1, 1, 23, 23, 3)
    states = {
        "normal": None,
        "highlight": (WHITE, 0.22),
        "down": ((0, 40, 90), 0.25),
    }
    close_states = {"normal": None, "highlight": ((232, 72, 85), 1.0), "down": ((196, 43, 43), 1.0)}
    glyphs = {"mini": glyph_min, "max": glyph_max, "restore": glyph_restore, "close": glyph_close}
    for name, glyph in glyphs.items():
        for state, bg in (close_states if name == "close" else states).items():
            def draw(c, bg=bg, glyph=glyph):
                if bg:
                    c.layer(plate, bg[0], bg[1])
                glyph(c)
            both_scales(os.path.join(RES, "SysBtn", f"btn_{name}_{state}.png"), 24, 24, draw)


# --- combo-box arrow, plain button, add-group button ---

def arrow():
    both_scales(os.path.join(RES, "arrow.png"), 15, 11, lambda c: c.layer(
        lambda x, y: sd_polyline(x, y, [(4.5, 4.0), (7.5, 7.0), (10.5, 4.0)], 1.5), (96, 96, 96)))


def plain_buttons():
    shape = lambda x, y: sd_box(x, y, 0.5, 0.5, 63.5, 24.5, 3)
    border = lambda x, y: stroke(shape(x, y), 1.0)

    def normal(c):
        c.layer(shape, vgradient((253, 253, 253), (234, 234, 234), 0, 25))
        c.layer(border, (188, 188, 188))

    def hover(c):
        c.layer(shape, vgradient((244, 250, 255), (214, 234, 252), 0, 25))
        c.layer(border, (96, 166, 228))

    both_scales(os.path.join(RES, "btn_style1_1.png"), 64, 25, normal)
    both_scales(os.path.join(RES, "btn_style1_2.png"), 64, 25, hover)


def add_group():
    def draw(c):
        shape = lambda x, y: sd_box(x, y, 0.5, 0.5, 51.5, 22.5, 3)
        c.layer(shape, vgradient((66, 170, 246), BLUE, 0, 23))
        c.layer(lambda x, y: stroke(shape(x, y), 1.0), BLUE_DARK)
        # "+" then two people
        c.layer(lambda x, y: min(sd_box(x, y, 10, 11, 19, 12.5), sd_box(x, y, 13.75, 6.75, 15.25, 16.25)), WHITE)
        for cx, alpha in ((38.5, 0.65), (33.0, 1.0)):
            person = lambda x, y, cx=cx: min(sd_circle(x, y, cx, 8.0, 2.6),
                                             max(sd_circle(x, y, cx, 18.5, 6.0), y - 17.0))
            c.layer(person, WHITE, alpha)

    both_scales(os.path.join(RES, "add_group.png"), 52, 23, draw)


# --- check boxes, 13 x 13, loaded from Skins/checkbox ---

def checkboxes():
    box = lambda x, y: sd_box(x, y, 0.5, 0.5, 12.5, 12.5, 2)
    tick = lambda x, y: sd_polyline(x, y, [(3.3, 6.6), (5.6, 9.0), (9.8, 4.0)], 1.6)
    bar = lambda x, y: sd_box(x, y, 3.5, 5.75, 9.5, 7.25, 0.5)
    looks = {
        "unchecked": ((255, 255, 255), (150, 150, 150), None),
        "unchecked_hover": ((240, 248, 255), BLUE, None),
        "unchecked_pressed": ((214, 234, 252), BLUE_DARK, None),
        "checked": (BLUE, BLUE_DARK, (tick, WHITE)),
        "checked_hover": ((52, 166, 246), BLUE, (tick, WHITE)),
        "checked_pressed": (BLUE_DARK, (8, 96, 170), (tick, WHITE)),
        "indeterminate": ((255, 255, 255), (150, 150, 150), (bar, BLUE)),
        "indeterminate_hover": ((240, 248, 255), BLUE, (bar, BLUE)),
        "indeterminate_pressed": ((214, 234, 252), BLUE_DARK, (bar, BLUE_DARK)),
    }
    for name, (fill, edge, mark) in looks.items():
        def draw(c, fill=fill, edge=edge, mark=mark):
            c.layer(box, fill)
            c.layer(lambda x, y: stroke(box(x, y), 1.0), edge)
            if mark:
                c.layer(mark[0], mark[1])
        both_scales(os.path.join(ASSETS, "Skins", "checkbox", f"checkbox_{name}.png"), 13, 13, draw)


# --- shadow: nine 17 x 17 pieces; the owner window begins 13 pixels in ---

def shadow():
    reach, strength = 13.0, 0.30
    # Distance outside the owner, per piece: columns and rows 0 before the owner, 1 over it.
    span = {0: lambda v: max(0.0, reach - v), 1: lambda v: 0.0, 2: lambda v: max(0.0, v - 4.0)}

    for row in range(3):
        for col in range(3):
            c = Canvas(17, 17, 1)
            if (row, col) != (1, 1):  # the centre lies under the owner: leave it clear
                def alpha_at(x, y, row=row, col=col):
                    d = math.hypot(span[col](x), span[row](y))
                    t = max(0.0, 1.0 - d / reach)
                    return strength * t * t

                for j in range(17):
                    for i in range(17):
                        # The right column and bottom row are drawn one pixel over their
                        # neighbours: leave that pixel clear so it is not shaded twice.
                        overlap = (col == 2 and i == 0) or (row == 2 and j == 0)
                        a = 0.0 if overlap else alpha_at(i + 0.5, j + 0.5)
                        c.pix[j * 17 + i] = (0.0, 0.0, 0.0, a)
            c.save(os.path.join(ASSETS, "Old", "Image", "shadow", f"{row + 1}_{col + 1}.png"))


if __name__ == "__main__":
    caption_buttons()
    arrow()
    plain_buttons()
    add_group()
    checkboxes()
    shadow()

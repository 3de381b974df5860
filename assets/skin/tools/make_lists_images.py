#!/usr/bin/env python3
"""Draws the flat pictures of the lists, trees and tab strips (and the gallery's avatars)
as PNG files. Standard library only; run from any folder, writes into assets/skin.

    python3 assets/skin/tools/make_lists_images.py
"""
import os

from pngfile import write_png

SKIN = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SS = 4  # supersampling per axis, for smooth edges


def render(width, height, shade):
    """shade(x, y) -> (r, g, b, a) or None at sample points; averaged over SS x SS samples."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    c = shade(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    if c is None:
                        continue
                    a = c[3] / 255.0
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if acc[3] > 0:
                rgb = [int(round(acc[i] / acc[3])) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row.append((rgb[0], rgb[1], rgb[2], int(round(alpha * 255))))
        rows.append(row)
    return rows


def in_triangle(x, y, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])

    d1, d2, d3 = side((x, y), a, b), side((x, y), b, c), side((x, y), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def scroll_arrow(up, alpha):
    """8 x 9 arrow button of the vertical scroll bar: a small chevron-like triangle."""
    w, h = 8, 9
    if up:
        tri = ((1.5, 6.0), (6.5, 6.0), (4.0, 3.0))
    else:
        tri = ((1.5, 3.0), (6.5, 3.0), (4.0, 6.0))

    def shade(x, y):
        return (0, 0, 0, alpha) if in_triangle(x, y, *tri) else None

    return w, h, render(w, h, shade)


def rounded_rect(w, h, radius, colour):
    def shade(x, y):
        cx = min(max(x, radius), w - radius)
        cy = min(max(y, radius), h - radius)
        return colour if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius else None

    return render(w, h, shade)


def avatar(size, background, skin):
    """A flat head-and-shoulders figure on a round-cornered coloured square. Opaque white
    outside the corners, as forum head pictures are: a transparent corner would turn black in
    the grey copy of an offline friend."""
    r = size * 0.18
    head_c, head_r = (size / 2, size * 0.40), size * 0.19
    body_c, body_rx, body_ry = (size / 2, size * 0.98), size * 0.36, size * 0.32

    def shade(x, y):
        cx = min(max(x, r), size - r)
        cy = min(max(y, r), size - r)
        if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
            return (255, 255, 255, 255)
        if (x - head_c[0]) ** 2 + (y - head_c[1]) ** 2 <= head_r * head_r:
            return skin
        if ((x - body_c[0]) / body_rx) ** 2 + ((y - body_c[1]) / body_ry) ** 2 <= 1.0:
            return skin
        return background

    return render(size, size, shade)


def tab_icon(size, kind, colour):
    c = size / 2

    def shade(x, y):
        if kind == "circle":
            inside = (x - c) ** 2 + (y - c) ** 2 <= (size * 0.36) ** 2
        elif kind == "square":
            inside = abs(x - c) <= size * 0.3 and abs(y - c) <= size * 0.3
        else:  # triangle
            inside = in_triangle(x, y, (c, size * 0.15), (size * 0.15, size * 0.82), (size * 0.85, size * 0.82))
        return colour if inside else None

    return render(size, size, shade)


def main():
    # Scroll bar arrows: 1 up, 2 up hovered, 3 down, 4 down hovered.
    for name, up, alpha in (("1", True, 90), ("2", True, 170), ("3", False, 90), ("4", False, 170)):
        w, h, px = scroll_arrow(up, alpha)
        write_png(os.path.join(SKIN, "res", "image", "scroll", name + ".png"), w, h, px)

    gallery = os.path.join(SKIN, "gallery")
    palette = (
        ((79, 142, 247, 255), (232, 240, 255, 255)),
        ((240, 128, 90, 255), (255, 238, 226, 255)),
        ((94, 186, 125, 255), (231, 248, 236, 255)),
        ((150, 110, 210, 255), (240, 232, 252, 255)),
        ((245, 190, 60, 255), (255, 248, 225, 255)),
    )
    for i, (bg, skin) in enumerate(palette, start=1):
        write_png(os.path.join(gallery, "avatar%d.png" % i), 64, 64, avatar(64, bg, skin))

    write_png(os.path.join(gallery, "tab_hover.png"), 60, 36, rounded_rect(60, 36, 4, (255, 255, 255, 70)))
    write_png(os.path.join(gallery, "tab_selected.png"), 60, 36, rounded_rect(60, 36, 4, (255, 255, 255, 150)))
    for kind in ("circle", "square", "triangle"):
        write_png(os.path.join(gallery, "tab_%s.png" % kind), 22, 22, tab_icon(22, kind, (255, 255, 255, 200)))
        write_png(os.path.join(gallery, "tab_%s_on.png" % kind), 22, 22, tab_icon(22, kind, (30, 90, 170, 255)))


if __name__ == "__main__":
    main()

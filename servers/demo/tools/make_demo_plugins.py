#!/usr/bin/env python3
"""Builds the demo site's plug-ins and tools under servers/demo/plugins: their archives, icons
and web pages. The archives are signed by the forum stand-in when it runs with a publisher key,
so nothing here is secret. Re-run after changing the entries below; output is reproducible."""
import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "assets", "skin", "tools"))
from pngfile import write_png  # noqa: E402

ROOT = os.path.join(HERE, "..", "plugins")
FIXED_TIME = (2024, 1, 1, 0, 0, 0)


def icon(path, colour):
    """A 48x48 rounded tile in one colour with a lighter band."""
    r, g, b = colour
    rows = []
    for y in range(48):
        row = []
        for x in range(48):
            corner = min(x, 47 - x) + min(y, 47 - y)
            if corner < 6 and (min(x, 47 - x) < 3 and min(y, 47 - y) < 3):
                row.append((0, 0, 0, 0))
            elif 14 <= y < 22:
                row.append((min(r + 60, 255), min(g + 60, 255), min(b + 60, 255), 255))
            else:
                row.append((r, g, b, 255))
        rows.append(row)
    write_png(path, 48, 48, rows)


def archive(path, files):
    """files: (name, text, executable)"""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text, executable in files:
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.create_system = 3
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8"))


def page(path, title, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        # The forum's own style sheet, so that the page fits its plug-in window.
        f.write("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>%s</title>"
                "<link rel=\"stylesheet\" href=\"/static/forum.css\"></head>"
                "<body><h3>%s</h3>%s</body></html>\n" % (title, title, body))


NOTES = """#!/bin/sh
# A small program of the demo site: keeps a note file beside itself and opens it.
cd "$(dirname "$0")"
[ -f notes.txt ] || printf '演示论坛的便签\\n' > notes.txt
exec xdg-open notes.txt
"""
CLOCK = """#!/bin/sh
# Shows the time in a text file and opens it.
cd "$(dirname "$0")"
date '+%Y-%m-%d %H:%M:%S' > now.txt
exec xdg-open now.txt
"""


def main():
    base = os.path.join(ROOT, "quol", "module")
    archive(os.path.join(base, "tools", "1", "notes", "file.zip"), [("notes.sh", NOTES, True)])
    icon(os.path.join(base, "tools", "1", "notes", "logo.png"), (70, 130, 200))
    page(os.path.join(base, "normal", "1", "vote", "index.php"), "投票", "<p>你最喜欢哪个版块?</p>"
         "<form><label><input type=\"radio\" name=\"v\"> 站务公告</label>"
         "<label><input type=\"radio\" name=\"v\"> 灌水乐园</label>"
         "<div class=\"actions\"><input type=\"submit\" value=\"投票\"></div></form>")
    icon(os.path.join(base, "normal", "1", "vote", "logo.png"), (200, 110, 60))
    icon(os.path.join(base, "normal", "2", "home", "logo.png"), (90, 160, 90))

    tools = os.path.join(ROOT, "quol_tools")
    archive(os.path.join(tools, "tools", "1", "clock", "file.zip"),
            [("clock.sh", CLOCK, True), ("help/使用说明.txt", "双击图标,显示当前时间。\n", False)])
    icon(os.path.join(tools, "tools", "1", "clock", "logo.png"), (120, 90, 180))
    page(os.path.join(tools, "tools", "2", "calc", "index.php"), "计算器",
         "<div class=\"search\"><input type=\"search\" id=\"a\" placeholder=\"加数\">"
         "<span style=\"padding:0 6px\">+</span><input type=\"search\" id=\"b\" placeholder=\"加数\">"
         "<button style=\"margin-left:6px\" onclick=\"r.textContent=(+a.value)+(+b.value)\">=</button></div>"
         "<p>结果: <b id=\"r\"></b></p>")
    icon(os.path.join(tools, "tools", "2", "calc", "logo.png"), (60, 160, 160))


if __name__ == "__main__":
    main()

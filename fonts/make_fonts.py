#!/usr/bin/python3
"""Builds the house typeface files from an OFL-licensed family of the system.

The house typeface "HarboHint" is an OFL family (Carlito) with its family name changed;
the licence text stays beside it (LICENSE-Carlito.txt). Usage: make_fonts.py OUTDIR
"""
import os
import sys

from fontTools.ttLib import TTFont

SOURCE_DIR = "/usr/share/fonts/truetype/crosextra"
FAMILY = "HarboHint"
# output file, source file, style name
STYLES = [
    ("HARBOHINT.TTF", "Carlito-Regular.ttf", "Regular"),
    ("HARBOHINT-BOLD.TTF", "Carlito-Bold.ttf", "Bold"),
    ("HARBOHINT-BOLDITALIC.TTF", "Carlito-BoldItalic.ttf", "Bold Italic"),
    ("HARBOHINT-ITALIC.TTF", "Carlito-Italic.ttf", "Italic"),
]


def rename(src, dst, style):
    font = TTFont(src)
    names = font["name"]
    full = FAMILY if style == "Regular" else f"{FAMILY} {style}"
    postscript = f"{FAMILY}-{style.replace(' ', '')}"
    for record in names.names:
        if record.nameID in (1, 16):
            record.string = FAMILY
        elif record.nameID == 4:
            record.string = full
        elif record.nameID == 6:
            record.string = postscript
        elif record.nameID == 3:
            record.string = f"{postscript};velmo"
    font.save(dst)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for target, source, style in STYLES:
        rename(os.path.join(SOURCE_DIR, source), os.path.join(out, target), style)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes an RTF file with one oversized part, to time the RTF import on it (zirkbench load
OUT 1): KIND is fonts (a font table of N entries), colors (a colour table of N entries),
styles (a style sheet of N entries), nesting (N nested groups around a word) or word (a
control word of N letters). Each file ends with text that uses the table.
Usage: gen_rtf_tables.py KIND N OUT"""
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    kind, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    parts = ["{\\rtf1\\ansi\\deff0"]
    if kind == "fonts":
        parts.append("{\\fonttbl")
        parts.extend("{\\f%d\\fswiss\\fcharset0 Font %d;}" % (i, i) for i in range(n))
        parts.append("}\\f%d last font" % (n - 1))
    elif kind == "colors":
        parts.append("{\\colortbl;")
        parts.extend("\\red%d\\green%d\\blue%d;" % (i & 255, (i >> 8) & 255, (i >> 16) & 255) for i in range(n))
        parts.append("}\\cf%d last colour" % n)
    elif kind == "styles":
        parts.append("{\\stylesheet")
        parts.extend("{\\s%d\\sbasedon0\\snext%d\\b\\fs24 Style %d;}" % (i, i, i) for i in range(n))
        parts.append("} text")
    elif kind == "nesting":
        parts.append("{" * n + "\\b deep" + "}" * n + " text")
    elif kind == "word":
        parts.append("\\" + "x" * n + "1 text")
    else:
        sys.exit("KIND is fonts, colors, styles, nesting or word")
    parts.append("\\par}")
    with open(out, "w", encoding="ascii") as f:
        f.write("\n".join(parts) if kind in ("fonts", "colors", "styles") else "".join(parts))


if __name__ == "__main__":
    main()

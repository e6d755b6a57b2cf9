#!/usr/bin/env python3
"""Writes a manual-like HTML page of about the given size (default 2.5 MB) for the
conversion benchmarks: sections with headings, paragraphs with inline markup and links,
lists, small tables and preformatted examples. The output is the same on every run."""
import random
import sys

WORDS = ("the a of to and in is for that with as on by this be are from or it an at which "
         "document paragraph option value file section table list font page margin style text "
         "command editor layout width height run tab line break import export format").split()


def sentence(rng, n):
    words = [rng.choice(WORDS) for _ in range(n)]
    words[0] = words[0].capitalize()
    return " ".join(words) + "."


def inline(rng):
    parts = []
    for _ in range(rng.randint(3, 7)):
        s = sentence(rng, rng.randint(6, 16))
        kind = rng.random()
        if kind < 0.15:
            s = "<b>" + s + "</b>"
        elif kind < 0.25:
            s = "<i>" + s + "</i>"
        elif kind < 0.32:
            s = '<a href="#s%d">%s</a>' % (rng.randint(1, 500), s)
        elif kind < 0.38:
            s = "<code>" + s.lower() + "</code>"
        parts.append(s)
    return " ".join(parts)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "page.html"
    target = int(float(sys.argv[2]) * 1e6) if len(sys.argv) > 2 else 2_500_000
    rng = random.Random(2026)
    chunks = ['<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN">\n<html><head><title>Manual</title>'
              '<style type="text/css">p { margin-top: 4px } h2 { color: #204080 } .note { font-style: italic }'
              '</style></head><body>\n']
    size = len(chunks[0])
    section = 0
    while size < target:
        section += 1
        block = ['<h2><a name="s%d">%d. %s</a></h2>\n' % (section, section, sentence(rng, 4)[:-1])]
        for _ in range(rng.randint(3, 8)):
            block.append("<p>%s</p>\n" % inline(rng))
        if section % 3 == 0:
            block.append("<ul>\n" + "".join("<li>%s</li>\n" % inline(rng) for _ in range(rng.randint(3, 6))) + "</ul>\n")
        if section % 5 == 0:
            rows = "".join("<tr><td>%s</td><td>%s</td></tr>\n" % (sentence(rng, 3), sentence(rng, 8))
                           for _ in range(rng.randint(3, 6)))
            block.append('<table border="1">\n%s</table>\n' % rows)
        if section % 7 == 0:
            block.append("<pre>  example --option=%d\n    indented    line\n</pre>\n" % section)
        if section % 4 == 0:
            block.append('<p class="note">%s</p>\n' % inline(rng))
        text = "".join(block)
        chunks.append(text)
        size += len(text)
    chunks.append("</body></html>\n")
    with open(out, "w", encoding="utf-8") as f:
        f.write("".join(chunks))


if __name__ == "__main__":
    main()

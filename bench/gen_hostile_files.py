#!/usr/bin/env python3
"""Writes hostile files of the shapes that once made the readers and writers slow or large.

  gen_hostile_files.py FOLDER

tabs-paragraphs.odt  one paragraph style of a million tab stops, 2,000 paragraphs
tabs-texts.odt       a style of 100,000 tab stops, one paragraph of 100,000 text nodes
empty-lines.txt      400,000 empty lines (time the save: zirkbench convert it to .txt)
returns.txt          a megabyte of carriage returns
pars.rtf             100,000 \\par
blanks-1500.odt      a run of 1,500 blanks, as the export writes it
long-font-name.odt   a text style whose complex-script font has a name of 100,000 letters, 8,000 spans in it
fonts-3000.rtf       3,000 fonts in the table, a run in each (open it in the control: zirkbench hostile)
spans-6000.html      6,000 spans, each another family, size or weight among a dozen installed families
long-style-name.odt  4,600 spans in a style of a 100,000-letter name: 460 MB of parts in 450 KB
"""
import os
import sys
import zipfile

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')


def odt(path, body, styles=""):
    content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content ' + NS + ' office:version="1.2">'
               '<office:automatic-styles>' + styles + '</office:automatic-styles>'
               '<office:body><office:text>' + body + '</office:text></office:body></office:document-content>')
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.text", zipfile.ZIP_STORED)
        z.writestr("content.xml", content, zipfile.ZIP_DEFLATED, 9)


def tab_style(count):
    return ('<style:style style:name="P1" style:family="paragraph"><style:paragraph-properties><style:tab-stops>' +
            '<style:tab-stop style:position="1cm"/>' * count +
            '</style:tab-stops></style:paragraph-properties></style:style>')


# The families a desktop has (scripts/deps --test installs them).
FAMILIES = ["DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Nimbus Sans", "Nimbus Roman", "Nimbus Mono PS",
            "C059", "P052", "URW Bookman", "URW Gothic", "Z003", "WenQuanYi Micro Hei"]


def spans_page(count):
    spans = []
    for i in range(count):
        family = FAMILIES[i % len(FAMILIES)]
        size = 6 + (i // len(FAMILIES)) % 250
        weight = "bold" if (i // (len(FAMILIES) * 250)) % 2 else "normal"
        spans.append('<span style="font-family:%s;font-size:%dpt;font-weight:%s">word %d</span>\n' %
                     (family, size, weight, i))
    return "<html><body><p>" + "".join(spans) + "</p></body></html>"


def fonts_rtf(count):
    table = "".join("{\\f%d Font%d;}" % (i, i) for i in range(count))
    runs = "".join("\\f%d text " % i for i in range(count))
    return "{\\rtf1\\ansi{\\fonttbl" + table + "}" + runs + "x\\par}"


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    at = lambda name: os.path.join(folder, name)
    odt(at("tabs-paragraphs.odt"), '<text:p text:style-name="P1">x</text:p>' * 2000, tab_style(1000000))
    odt(at("tabs-texts.odt"), '<text:p text:style-name="P1">' + '<text:span>x</text:span>' * 100000 + '</text:p>',
        tab_style(100000))
    odt(at("blanks-1500.odt"), '<text:p>x<text:s text:c="1500"/>y</text:p>')
    odt(at("long-font-name.odt"), "<text:p>" + '<text:span text:style-name="T1">\u0628 </text:span>' * 8000 + "</text:p>",
        '<style:style style:name="T1" style:family="text"><style:text-properties style:font-name-complex="' +
        "\u0628\u062a" * 50000 + '"/></style:style>')
    with open(at("fonts-3000.rtf"), "w") as f:
        f.write(fonts_rtf(3000))
    with open(at("spans-6000.html"), "w") as f:
        f.write(spans_page(6000))
    name = "n" * 100000
    with zipfile.ZipFile(at("long-style-name.odt"), "w", compresslevel=9) as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.text", zipfile.ZIP_STORED)
        info = zipfile.ZipInfo("content.xml")
        info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, "w") as part:
            part.write(('<?xml version="1.0" encoding="UTF-8"?><office:document-content ' + NS +
                        ' office:version="1.2"><office:automatic-styles><style:style style:name="' + name +
                        '" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>'
                        '</office:automatic-styles><office:body><office:text><text:p>').encode())
            span = ('<text:span text:style-name="' + name + '">x</text:span>').encode()
            for _ in range(4600):
                part.write(span)
            part.write(b"</text:p></office:text></office:body></office:document-content>")
    with open(at("empty-lines.txt"), "w") as f:
        f.write("\n" * 400000 + "x")
    with open(at("returns.txt"), "w", newline="") as f:
        f.write("\r" * (1 << 20) + "x")
    with open(at("pars.rtf"), "w") as f:
        f.write("{\\rtf1\\ansi" + "\\par " * 100000 + "x\\par}")


if __name__ == "__main__":
    main()

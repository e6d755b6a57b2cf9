#!/usr/bin/env python3
"""Writes hostile files of the shapes that once made the readers and writers slow or large.

  gen_hostile_files.py FOLDER

tabs-paragraphs.odt  one paragraph style of a million tab stops, 2,000 paragraphs
tabs-texts.odt       a style of 100,000 tab stops, one paragraph of 100,000 text nodes
empty-lines.txt      400,000 empty lines (time the save: zirkbench convert it to .txt)
returns.txt          a megabyte of carriage returns
pars.rtf             100,000 \\par
blanks-1500.odt      a run of 1,500 blanks, as the export writes it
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


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    at = lambda name: os.path.join(folder, name)
    odt(at("tabs-paragraphs.odt"), '<text:p text:style-name="P1">x</text:p>' * 2000, tab_style(1000000))
    odt(at("tabs-texts.odt"), '<text:p text:style-name="P1">' + '<text:span>x</text:span>' * 100000 + '</text:p>',
        tab_style(100000))
    odt(at("blanks-1500.odt"), '<text:p>x<text:s text:c="1500"/>y</text:p>')
    with open(at("empty-lines.txt"), "w") as f:
        f.write("\n" * 400000 + "x")
    with open(at("returns.txt"), "w", newline="") as f:
        f.write("\r" * (1 << 20) + "x")
    with open(at("pars.rtf"), "w") as f:
        f.write("{\\rtf1\\ansi" + "\\par " * 100000 + "x\\par}")


if __name__ == "__main__":
    main()

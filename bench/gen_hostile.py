#!/usr/bin/env python3
"""Writes small files of hostile shapes for the OpenDocument and plain-text readers, to time
`zirkbench load` on 1, 10 and 100 units of each shape. The output is the same on every run.

Usage: gen_hostile.py SHAPE UNITS OUT

  blanks      one paragraph of 100 x UNITS "text:s" elements of 1,000 blanks each (.odt)
  paragraphs  10,000 x UNITS empty paragraphs (.odt)
  spans       spans nested 1,000 x UNITS deep, each holding a character (.odt)
  attributes  a text style of 1,000 x UNITS properties, on 100 paragraphs (.odt)
  lines       10,000 x UNITS line feeds (.txt)
"""
import sys
import zipfile

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"')


def content(body, autos=""):
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document-content %s>'
            "<office:automatic-styles>%s</office:automatic-styles>"
            "<office:body><office:text>%s</office:text></office:body></office:document-content>" % (NS, autos, body))


def write_odt(out, xml):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text", zipfile.ZIP_STORED)
        z.writestr("content.xml", xml)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    shape, units, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if shape == "blanks":
        write_odt(out, content("<text:p>x" + '<text:s text:c="1000"/>' * (100 * units) + "y</text:p>"))
    elif shape == "paragraphs":
        write_odt(out, content("<text:p/>" * (10000 * units)))
    elif shape == "spans":
        depth = 1000 * units
        write_odt(out, content("<text:p>" + '<text:span text:style-name="T">x' * depth + "</text:span>" * depth + "</text:p>",
                               '<style:style style:name="T" style:family="text">'
                               '<style:text-properties fo:font-weight="bold"/></style:style>'))
    elif shape == "attributes":
        props = "".join(' fo:p%d="%d"' % (i, i) for i in range(1000 * units))
        write_odt(out, content('<text:p text:style-name="P">text</text:p>' * 100,
                               '<style:style style:name="P" style:family="paragraph">'
                               "<style:text-properties%s/></style:style>" % props))
    elif shape == "lines":
        with open(out, "w") as f:
            f.write("\n" * (10000 * units))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

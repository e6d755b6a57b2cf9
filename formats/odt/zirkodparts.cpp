/*
 * Holds the fixed XML texts of an OpenDocument text package as compile-time string constants
 * joined from adjacent literals and macros: the styles part, the meta data, the manifest, the
 * settings and a content skeleton. The namespace list and XML declaration are macros so every part
 * repeats them identically, and the left page margin is a macro so the page layout and
 * ODPageMarginLeft give one value. Nothing is built at run time; the content skeleton has only
 * empty font-face, automatic-style and text elements.
 */
#include "formats/odt/zirkodparts.h"

namespace zirk {

// Namespace declarations and office:version shared by the styles, settings and content parts; it
// starts with a blank so it can follow an element name directly. The meta part declares its own
// shorter set.
#define OD_NS_OFFICE                                                                   \
  " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""                 \
  " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""                     \
  " xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\""                 \
  " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""                     \
  " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""                   \
  " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""                  \
  " xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\""     \
  " xmlns:dr3d=\"urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0\""                     \
  " xmlns:chart=\"urn:oasis:names:tc:opendocument:xmlns:chart:1.0\""                   \
  " xmlns:form=\"urn:oasis:names:tc:opendocument:xmlns:form:1.0\""                     \
  " xmlns:script=\"urn:oasis:names:tc:opendocument:xmlns:script:1.0\""                 \
  " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""                   \
  " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""              \
  " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""            \
  " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""          \
  " xmlns:math=\"http://www.w3.org/1998/Math/MathML\""                                 \
  " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""                                     \
  " xmlns:xlink=\"http://www.w3.org/1999/xlink\""                                      \
  " xmlns:koffice=\"http://www.koffice.org/2005/\""                                    \
  " office:version=\"1.0\""

// Written into the page layout's fo:margin-left and exposed as ODPageMarginLeft, so changing it
// here changes both.
#define OD_PAGE_MARGIN_LEFT "57pt"

// Each part starts with this declaration and a newline; as it states UTF-8, any text written into
// the parts must be UTF-8 too.
#define OD_XML_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"

// The left page margin with its unit, as in the page layout.
const std::string_view ODPageMarginLeft = OD_PAGE_MARGIN_LEFT;
// The manifest's root entry repeats this type as a literal, so the two must change together.
const std::string_view ODMimeType = "application/vnd.oasis.opendocument.text";

// A numbered list style for one level, as the headings' and lists' styles use it.
#define OD_NUMBER_LEVEL(level, format, suffix, display)                                          \
  "<text:list-level-style-number text:level=\"" level "\" style:num-prefix=\"\""               \
  " style:num-suffix=\"" suffix "\" style:num-format=\"" format "\" text:display-levels=\""    \
  display "\"><style:list-level-properties fo:text-align=\"start\"/>"                          \
  "</text:list-level-style-number>"

// The styles part: a default paragraph style setting the tab distance, a "Standard" style with
// zero margins, single line height and 12pt black text in the one declared sans-serif face, and
// "U1" to "U7" inheriting from it. U1 is a centered 24pt bold title; U2 to U4 are bold headings at
// 20pt, 16pt and the inherited size, tied to outline levels 1 to 3 and list styles L1 to L3; U5 to
// U7 only attach L4 to L6: numbers with ".", letters with ")", and bullets. Page layout "pm1"
// holds the page margins; master page "Standard" uses it.
const std::string_view ODStylesXml =
    OD_XML_DECL
    "<office:document-styles" OD_NS_OFFICE ">"
    // The styles name faces of their own: a face named without a declaration here is the
    // reader's default face, a serif one in LibreOffice.
    " <office:font-face-decls><style:font-face style:name=\"helvetica\" svg:font-family=\"helvetica\""
    " style:font-family-generic=\"swiss\" style:font-pitch=\"variable\"/></office:font-face-decls>"
    " <office:styles>"
    "  <style:default-style style:family=\"paragraph\">"
    "<style:paragraph-properties style:tab-stop-distance=\"42.5197587pt\"/></style:default-style>"
    "  <style:style style:name=\"Standard\" style:display-name=\"Standard\" style:family=\"paragraph\">"
    "<style:paragraph-properties fo:background-color=\"transparent\" fo:line-height=\"100%\""
    " fo:margin-bottom=\"0pt\" fo:margin-left=\"0pt\" fo:margin-right=\"0pt\" fo:margin-top=\"0pt\""
    " fo:text-align=\"start\" fo:text-indent=\"0pt\"><style:tab-stops/></style:paragraph-properties>"
    "<style:text-properties fo:background-color=\"transparent\" fo:color=\"#000000\" fo:country=\"\""
    " fo:font-size=\"12pt\" fo:font-style=\"normal\" fo:font-variant=\"normal\" fo:font-weight=\"normal\""
    " fo:hyphenate=\"true\" fo:language=\"de\" fo:text-shadow=\"none\" fo:text-transform=\"none\""
    " style:font-name=\"helvetica\" style:font-name-asian=\"helvetica\" style:font-name-complex=\"helvetica\""
    " style:font-size-asian=\"12pt\" style:font-size-complex=\"12pt\" style:font-style-asian=\"normal\""
    " style:font-style-complex=\"normal\" style:font-weight-asian=\"normal\" style:font-weight-complex=\"normal\""
    " style:text-line-through-style=\"none\""
    " style:text-line-through-type=\"none\" style:text-position=\"0%\""
    " style:text-underline-color=\"font-color\" style:text-underline-mode=\"continuous\""
    " style:text-underline-style=\"none\" style:text-underline-type=\"none\"/></style:style>"
    "  <style:style style:name=\"U1\" style:display-name=\"Dokumenttitel\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\" style:next-style-name=\"Standard\">"
    "<style:paragraph-properties fo:text-align=\"center\"/>"
    "<style:text-properties fo:font-size=\"24pt\" fo:font-weight=\"bold\"/></style:style>"
    "  <style:style style:name=\"U2\" style:display-name=\"&#220;berschrift 1\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\" style:next-style-name=\"Standard\""
    " style:default-outline-level=\"1\" style:list-style-name=\"L1\">"
    "<style:text-properties fo:font-size=\"20pt\" fo:font-weight=\"bold\"/></style:style>"
    "  <style:style style:name=\"U3\" style:display-name=\"&#220;berschrift 2\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\" style:next-style-name=\"Standard\""
    " style:default-outline-level=\"2\" style:list-style-name=\"L2\">"
    "<style:text-properties fo:font-size=\"16pt\" fo:font-weight=\"bold\"/></style:style>"
    "  <style:style style:name=\"U4\" style:display-name=\"&#220;berschrift 3\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\" style:next-style-name=\"Standard\""
    " style:default-outline-level=\"3\" style:list-style-name=\"L3\">"
    "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
    "  <style:style style:name=\"U5\" style:display-name=\"Nummerierte Liste\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\" style:list-style-name=\"L4\"/>"
    "  <style:style style:name=\"U6\" style:display-name=\"Alphabetische Liste\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\" style:list-style-name=\"L5\"/>"
    "  <style:style style:name=\"U7\" style:display-name=\"Aufz&#228;hlungspunkte\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\" style:list-style-name=\"L6\"/>"
    "  <text:list-style style:name=\"L1\" style:display-name=\"Nummerierungsstil f&#252;r &#220;berschrift 1\">"
    OD_NUMBER_LEVEL("1", "1", ".", "1") "</text:list-style>"
    "  <text:list-style style:name=\"L2\" style:display-name=\"Nummerierungsstil f&#252;r &#220;berschrift 2\">"
    OD_NUMBER_LEVEL("2", "1", ".", "2") "</text:list-style>"
    "  <text:list-style style:name=\"L3\" style:display-name=\"Nummerierungsstil f&#252;r &#220;berschrift 3\">"
    OD_NUMBER_LEVEL("3", "1", ".", "3") "</text:list-style>"
    "  <text:list-style style:name=\"L4\" style:display-name=\"Nummerierungsstil f&#252;r Nummerierte Liste\">"
    OD_NUMBER_LEVEL("1", "1", ".", "1") "</text:list-style>"
    "  <text:list-style style:name=\"L5\" style:display-name=\"Nummerierungsstil f&#252;r Alphabetische Liste\">"
    OD_NUMBER_LEVEL("1", "a", ")", "1") "</text:list-style>"
    "  <text:list-style style:name=\"L6\" style:display-name=\"Nummerierungsstil f&#252;r Aufz&#228;hlungspunkte\">"
    "<text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"&#9679;\" style:num-prefix=\"\""
    " style:num-suffix=\"\"><style:list-level-properties fo:text-align=\"start\"/>"
    "</text:list-level-style-bullet></text:list-style>"
    "  <text:outline-style>"
    "<text:outline-level-style text:level=\"1\" style:num-suffix=\".\" style:num-format=\"1\" text:display-levels=\"1\"/>"
    "<text:outline-level-style text:level=\"2\" style:num-suffix=\".\" style:num-format=\"1\" text:display-levels=\"2\"/>"
    "<text:outline-level-style text:level=\"3\" style:num-suffix=\".\" style:num-format=\"1\" text:display-levels=\"3\"/>"
    "</text:outline-style>"
    "  <text:notes-configuration text:note-class=\"footnote\" style:num-format=\"\""
    " text:start-value=\"0\" text:footnotes-position=\"page\" text:start-numbering-at=\"document\"/>"
    "  <text:notes-configuration text:note-class=\"endnote\" style:num-format=\"i\""
    " text:start-value=\"0\" text:start-numbering-at=\"document\"/>"
    " </office:styles>"
    " <office:automatic-styles>"
    "  <style:page-layout style:name=\"pm1\" style:page-usage=\"all\">"
    "<style:page-layout-properties fo:page-width=\"595.277pt\" fo:page-height=\"841.891pt\""
    " style:num-format=\"1\" style:print-orientation=\"portrait\" fo:margin-top=\"42pt\""
    " fo:margin-bottom=\"42pt\" fo:margin-left=\"" OD_PAGE_MARGIN_LEFT "\" fo:margin-right=\"57pt\" fo:border=\"none\""
    " style:writing-mode=\"lr-tb\">"
    "<style:footnote-sep style:width=\"0.5pt\" style:distance-before-sep=\"0.1cm\""
    " style:distance-after-sep=\"0.1cm\" style:adjustment=\"left\" style:rel-width=\"20%\""
    " style:color=\"#000000\" style:line-style=\"solid\"/></style:page-layout-properties>"
    "</style:page-layout>"
    " </office:automatic-styles>"
    " <office:master-styles>"
    "  <style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"/>"
    " </office:master-styles>"
    "</office:document-styles>";

// The editing count and the creation and modification times are literals in this text, so every
// package written with it carries the same values.
const std::string_view ODMetaXml =
    OD_XML_DECL
    "<office:document-meta"
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.0\">"
    " <office:meta>"
    "  <meta:generator>ZIRK 0.8</meta:generator>"
    "  <meta:editing-cycles>1</meta:editing-cycles>"
    "  <meta:creation-date>2008-05-20T15:45:20</meta:creation-date>"
    "  <dc:date>2008-05-21T15:45:59</dc:date>"
    " </office:meta>"
    "</office:document-meta>";

// The manifest lists the package root with the ODMimeType value and the four XML parts of this
// file by their full paths; a part renamed or added to the package needs a matching entry here, as
// the manifest is what names the package's files. It also lists a thumbnail folder and image.
const std::string_view ODManifestXml =
    OD_XML_DECL
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
    " <manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.text\" manifest:full-path=\"/\"/>"
    " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>"
    " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"styles.xml\"/>"
    " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"settings.xml\"/>"
    " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"meta.xml\"/>"
    " <manifest:file-entry manifest:media-type=\"\" manifest:full-path=\"Thumbnails/\"/>"
    " <manifest:file-entry manifest:media-type=\"\" manifest:full-path=\"Thumbnails/thumbnail.png\"/>"
    "</manifest:manifest>";

// Name, type and value must themselves be string literals, because the macro joins them with the
// adjacent literals at compile time.
#define OD_CONFIG_ITEM(name, type, value) \
  "<config:config-item config:name=\"" name "\" config:type=\"" type "\">" value "</config:config-item>"

// The settings part: millimetres as the view unit, an empty spell-check ignore list, and variable
// settings that show and underline links, show comments, hide field codes and hold fixed printing,
// creation and modification times.
const std::string_view ODSettingsXml =
    OD_XML_DECL
    "<office:document-settings" OD_NS_OFFICE ">"
    " <office:settings>"
    "  <config:config-item-set config:name=\"view-settings\">"
    OD_CONFIG_ITEM("unit", "string", "mm") "</config:config-item-set>"
    "  <config:config-item-set config:name=\"configuration-settings\">"
    OD_CONFIG_ITEM("SpellCheckerIgnoreList", "string", "") "</config:config-item-set>"
    "  <config:config-item-set config:name=\"configuration-variable-settings\">"
    OD_CONFIG_ITEM("displaylink", "boolean", "true")
    OD_CONFIG_ITEM("underlinelink", "boolean", "true")
    OD_CONFIG_ITEM("displaycomment", "boolean", "true")
    OD_CONFIG_ITEM("displayfieldcode", "boolean", "false")
    OD_CONFIG_ITEM("lastPrintingDate", "string", "1970-01-01T01:00:00")
    OD_CONFIG_ITEM("creationDate", "string", "2008-05-20T15:45:30")
    OD_CONFIG_ITEM("modificationDate", "string", "2008-05-20T15:45:59")
    "</config:config-item-set>"
    " </office:settings>"
    "</office:document-settings>";

// The content part with its namespaces and empty font-face declarations, automatic styles and text
// body; written unchanged, it gives a document without paragraphs. In the OpenDocument layout,
// paragraph styles belong in office:automatic-styles and paragraphs inside office:text.
const std::string_view ODContentSkeleton =
    OD_XML_DECL
    "<office:document-content" OD_NS_OFFICE ">"
    "<office:font-face-decls></office:font-face-decls>"
    "<office:automatic-styles></office:automatic-styles>"
    "<office:body><office:text></office:text></office:body>"
    "</office:document-content>";

}  // namespace zirk

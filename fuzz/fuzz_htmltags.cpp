// Tag, attribute, colour and address readers on arbitrary text.
#include <cstddef>
#include <cstdint>

#include "formats/html/htmlcolors.h"
#include "formats/html/htmltags.h"
#include "formats/html/zirkurlparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zirk;
  const AnsiString text(reinterpret_cast<const char*>(data), size);
  AnsiString attrs, name;
  ParseTag(text, attrs, name);
  for (const char* attr : {"href", "id", "class", "style", "width", "color", "bgcolor"}) {
    ExtractAttributeValue(FindAttribute(text, attr));
    GetTagAttribute(text, attr);
  }
  ExtractTagName(text);
  NormalizeBlanks(text, size & 1);
  AnsiString unit;
  GetStyleLength(text, "width", unit);
  HTMLToColor(text);
  ColorToHTML(static_cast<TColor>(size * 2654435761u));
  TZirkURLParser url;
  url.Parse(text);
  url.Combine("/home/user/documents/");
  url.Combine("http://host/a/b/");
  url.Combine(text);
  url.GetBaseURL();
  url.IsPage();
  url.IsImage();
  return 0;
}

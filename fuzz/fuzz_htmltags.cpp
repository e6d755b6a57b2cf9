// Tag, attribute, colour and address readers on arbitrary text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/html/htmlcolors.h"
#include "formats/html/htmltags.h"
#include "formats/html/zirkurlparser.h"
#include "model/base/zirkascii.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zirk;
  const AnsiString text(reinterpret_cast<const char*>(data), size);
  AnsiString attrs, name;
  // The lines below rebuild the id and name ParseTag must give, by a slower route.
  const int id = ParseTag(text, attrs, name);
  // The name read the long way: blanks collapsed, cut at the first blank, looked up in
  // the table in order.
  const AnsiString s = CollapseBlanks(text);
  const size_t blank = s.find(' ');
  // '<p class=x>' gives raw 'p'; '<br>', with no blank, drops first and last characters to 'br'; a
  // blank at index 1 leaves raw empty.
  const AnsiString raw = blank != AnsiString::npos ? (blank > 1 ? s.substr(1, blank - 1) : AnsiString())
                                                   : (s.size() > 2 ? s.substr(1, s.size() - 2) : AnsiString());
  const auto lookup = [](std::string_view n) {
    for (const auto& t : HtmlTagTable)
      if (SameTextAscii(t.Name, n)) return t.Id;
    return 0;
  };
  int expected = 0;
  if (!raw.empty()) {
    const int open = lookup(raw[0] == '/' ? std::string_view(raw).substr(1) : std::string_view(raw));
    // A leading '/' looks up the rest and adds HtmlClosingTagOffset when found; an unknown closing
    // name, or an empty raw, expects 0.
    expected = raw[0] == '/' ? (open != 0 ? open + HtmlClosingTagOffset : 0) : open;
  }
  if (id != expected || name != LowerAscii(raw)) std::abort();
  static constexpr std::string_view names[] = {"href", "id", "class", "style", "width", "color", "bgcolor"};
  std::array<AnsiString, std::size(names)> together;
  // All attributes read together must match each read alone, both lowered on read and lowered
  // afterwards.
  GetTagAttributesLower(text, names, together);
  for (size_t k = 0; k < std::size(names); ++k) {
    const std::string_view attr = names[k];
    const AnsiString lower = ExtractAttributeValue(FindAttribute(text, attr));
    if (GetTagAttributeLower(text, attr) != lower || together[k] != lower) std::abort();
    if (LowerAscii(GetTagAttribute(text, attr)) != lower) std::abort();
  }
  ExtractTagName(text);
  NormalizeBlanks(text, size & 1);
  AnsiString unit;
  GetStyleLength(text, "width", unit);
  HTMLToColor(text);
  // A colour derived from the size, wrapping in unsigned arithmetic, so runs format varied values.
  ColorToHTML(static_cast<TColor>(size * 2654435761u));
  TZirkURLParser url;
  url.Parse(text);
  // The input is combined after two fixed bases, one a local directory and one an http URL.
  url.Combine("/home/user/documents/");
  url.Combine("http://host/a/b/");
  url.Combine(text);
  url.GetBaseURL();
  url.IsPage();
  url.IsImage();
  return 0;
}

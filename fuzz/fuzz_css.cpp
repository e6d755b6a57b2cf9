// Style-sheet text of any shape: parsing, lookups, the font shorthand and units.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "formats/html/css.h"
#include "model/base/zirkdiag.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every selector is echoed as a diagnostic line; keep the run quiet and fast.
  zirk::SetDiagSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zirk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TCSSParser parser;
  const size_t half = size / 2;
  parser.Parse(text.substr(0, half));  // a block may stay open across calls
  parser.Parse(text.substr(half));
  TPropertyList props;
  for (const char* element : {"", "p", "div", "a", "inline"}) {
    parser.GetStyle(props, element, "x", "main", "link", "", true);
    parser.GetStyle(props, element, "", "", "", "p", true);
    parser.GetStyle(props, element, "note", "", "", "span", false);
  }
  for (const auto& top : parser.Styles)
    for (const auto& child : top->Styles) parser.GetStyle(props, top->StyleName, child->StyleName, "", "", child->StyleName);
  std::ostringstream dump;
  parser.Dump(dump);
  TFontShorthand font;
  ParseFontShorthand(text, font);
  UnitIndex(text);
  return 0;
}

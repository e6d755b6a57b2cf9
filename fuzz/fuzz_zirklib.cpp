// Text helpers that see outside input: numbers with units, colours, white space, lists.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/base/zirklib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  zirk::AnsiString unit;
  // Only the unit text is checked; it is a suffix of the input.
  zirk::ParseNumber(s, unit);
  if (unit.size() > s.size()) __builtin_trap();
  try {
    const zirk::TColor c = zirk::HexToColor(s);
    // Valid input keeps at most 24 bits, which print as six digits and parse back equal.
    if (zirk::HexToColor("#" + zirk::ColorToHex(c)) != c) __builtin_trap();
  } catch (const zirk::EConvertError&) {
  }
  if (zirk::CollapseWhitespace(s).size() > s.size()) __builtin_trap();
  std::vector<zirk::AnsiString> list;
  // The first byte as separator guarantees at least one cut.
  zirk::SplitToStrings(s, size ? s[0] : ',', list);
  if (zirk::MacRomanToLatin1(s).size() != size) __builtin_trap();
  const zirk::WideString w = zirk::Latin1ToWide(s);
  // Each byte becomes one code unit below 256, so narrowing restores the input.
  if (zirk::WideToLatin1(w) != s) __builtin_trap();
  // The word index runs from 0 to 255.
  int index = size ? data[0] : 0;
  zirk::GetWord(w, index);
  return 0;
}

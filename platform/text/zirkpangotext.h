// UTF-16 text as Pango reads it: code points decoded from the units, and the UTF-8 that
// Pango's analyses (clusters, line breaks, bidirectional levels) take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zirk {

// The code point that starts at unit I, and how many units it takes: 2 for a surrogate pair,
// else 1; a lone surrogate is U+FFFD.
inline char32_t CodePointAt(std::u16string_view Text, size_t I, size_t& Units) {
  const char16_t c = Text[I];
  Units = 1;
  if ((c & 0xFC00) == 0xD800 && I + 1 < Text.size() && (Text[I + 1] & 0xFC00) == 0xDC00) {
    Units = 2;
    return 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{Text[I + 1]} - 0xDC00);
  }
  return (c & 0xF800) == 0xD800 ? 0xFFFD : char32_t{c};
}

// The UTF-8 of Text's units From .. To, a code point at a time; a NUL (where Pango's text
// would end) and a lone surrogate become U+FFFD. Starts, when given, receives the offset of
// each code point and then To: Pango answers per code point, in that order.
std::string PangoUtf8(std::u16string_view Text, size_t From, size_t To, std::vector<size_t>* Starts = nullptr);

}  // namespace zirk

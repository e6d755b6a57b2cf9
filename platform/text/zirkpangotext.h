// UTF-16 text as Pango reads it: the UTF-8 that Pango's analyses (clusters, line breaks,
// bidirectional levels) take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zirk {

// The UTF-8 of Text's units From .. To, a code point at a time; a NUL (where Pango's text
// would end) and a lone surrogate become U+FFFD. Starts, when given, receives the offset of
// each code point and then To: Pango answers per code point, in that order.
std::string PangoUtf8(std::u16string_view Text, size_t From, size_t To, std::vector<size_t>* Starts = nullptr);

}  // namespace zirk

/*
 * Converts UTF-16 units to the UTF-8 Pango lays out, optionally recording where each code point
 * starts.
 */
#include "platform/text/zirkpangotext.h"

#include <glib.h>

#include "platform/text/zirktextbreaks.h"

namespace zirk {

std::string PangoUtf8(std::u16string_view Text, size_t From, size_t To, std::vector<size_t>* Starts) {
  std::string utf8;
  // Three bytes per unit covers both BMP characters and surrogate pairs, two units yielding four
  // bytes.
  utf8.reserve((To - From) * 3);
  if (Starts) Starts->reserve(Starts->size() + (To - From) + 1);
  for (size_t i = From, units = 1; i < To; i += units) {
    if (Starts) Starts->push_back(i);
    char32_t c = CodePointAt(Text, i, units);
    if (c == 0) c = 0xFFFD;
    char bytes[6];
    utf8.append(bytes, static_cast<size_t>(g_unichar_to_utf8(static_cast<gunichar>(c), bytes)));
  }
  if (Starts) Starts->push_back(To);
  return utf8;
}

}  // namespace zirk

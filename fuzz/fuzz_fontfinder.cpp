// Resolves arbitrary family lists (CSS font-family values reach the finder unfiltered).
#include <cstddef>
#include <cstdint>

#include "model/fonts/zirkfontfinder.h"

using namespace zirk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Built once and shared by every run.
  static const TFontFinder finder({"Arial", "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Foo Bar",
                                   "helvetica", "Liberation Sans"});
  if (Size == 0) return 0;
  // The first byte picks the separator, so lists may split on any character.
  const char separator = static_cast<char>(Data[0]);
  const AnsiString list(reinterpret_cast<const char*>(Data + 1), Size - 1);
  AnsiString family = finder.FindFontFamily(list, separator);
  // The finder must always give back some family, of at most 255 characters.
  if (family.empty() || family.size() > 255) __builtin_trap();
  finder.FindFont(list);
  return 0;
}

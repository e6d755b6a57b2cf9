// Character references: decoding never reads past the input, and encoding round-trips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/html/htmlent.h"
#include "model/base/zirkutf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zirk::THTMLEntities table;
  const zirk::AnsiString text(reinterpret_cast<const char*>(data), size);
  const zirk::WideString decoded = table.DecodeEntities(text);
  if (decoded.size() > size) std::abort();  // a reference never grows
  const zirk::AnsiString encoded = table.EncodeEntities(text, false, false);
  if (table.DecodeEntities(encoded) != zirk::Utf8ToWide(text)) std::abort();
  table.EncodeEntities(text, size & 1, size & 2);
  return 0;
}

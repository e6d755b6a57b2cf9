// Reads arbitrary bytes as a stored BMP picture; whatever loads must survive a save and reload.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/text/zirkbitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zirk::TBitmap bitmap;
  try {
    bitmap.LoadFromBMP(std::span(data, size));
  } catch (const zirk::Exception&) {
    return 0;
  }
  const std::vector<uint8_t> saved = bitmap.SaveToBMP();
  zirk::TBitmap again;
  again.LoadFromBMP(saved);
  if (again.SaveToBMP() != saved) std::abort();
  return 0;
}

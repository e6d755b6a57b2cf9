// Any bytes through the RTF tokenizer: every token, the font, colour and style table readers
// and group skipping.
#include <cstddef>
#include <cstdint>

#include "formats/rtf/RTFPars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zirk;
  TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, static_cast<int64_t>(size));
  TRTFParser parser(&stream);
  size_t errors = 0;
  parser.OnParseError = [&](const std::string&) { ++errors; };
  // Every tenth control word skips the rest of its group, as the import does for destinations.
  int controls = 0;
  parser.SetClassHandler(rtfControl, [&] {
    if (++controls % 10 == 0) parser.SkipCurrentGroup();
  });
  parser.ReadDocument();
  for (const TRTFFont& f : parser.Fonts) (void)parser.FontByNumber(f.Number);
  for (const TRTFColor& c : parser.Colors) (void)parser.ColorByNumber(c.Number);
  return 0;
}

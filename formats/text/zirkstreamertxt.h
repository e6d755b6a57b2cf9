// Reading and writing documents as plain UTF-8 text, one paragraph per line.
#pragma once

#include <cstddef>

#include "model/store/zirkstreamer.h"

namespace zirk {

class TTextStreamer : public TCustomStreamer {
 public:
  using TCustomStreamer::TCustomStreamer;

  static bool CanHandle(const AnsiString& FileName);
  static AnsiString GetFilter() { return "TXT|*.txt"; }
  static bool CanLoad() { return true; }
  static bool CanSave() { return true; }

  // Every line becomes a paragraph in the default font. A byte-order mark at the start
  // chooses UTF-8, UTF-16 or UTF-32 and is skipped; without one the text is UTF-8. The
  // stream is left at position 0.
  void LoadFromStream(TStream& Stream) override;
  // The stream holds exactly the document's text as UTF-8 (no byte-order mark) and is
  // left at position 0.
  void SaveToStream(TStream& Stream) override;

  // About how many UTF-16 units the export converts and writes at a time.
  size_t PieceUnits = size_t{1} << 16;
};

extern const TStreamerClass TextStreamerClass;
// Adds the plain-text streamer to the registry (once).
void RegisterTextStreamer();

}  // namespace zirk

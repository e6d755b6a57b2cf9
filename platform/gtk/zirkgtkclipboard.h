// The desktop clipboard: formats offered by MIME name so other programs can paste them, and
// whatever another program offers read back. Plain text also goes by the desktop's usual
// text targets, in both directions.
#pragma once

#include <memory>

#include "platform/text/zirkclipboard.h"

namespace zirk {

class TGtkClipboard : public TClipboard {
 public:
  TGtkClipboard();
  ~TGtkClipboard() override;

  void SetFormats(const std::vector<TClipboardData>& Formats) override;
  bool HasFormat(TClipboardFormat Format) override;
  std::optional<AnsiString> GetFormat(TClipboardFormat Format) override;
  void Clear() override;

 private:
  struct TOffer;
  TOffer* FOffer = nullptr;  // what this process offers now; owned by the desktop clipboard
};

}  // namespace zirk

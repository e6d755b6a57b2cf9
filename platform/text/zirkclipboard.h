// The clipboard as the document sees it: formats registered by MIME name, several put at
// once, each asked for and read as bytes. The window layer supplies the system clipboard;
// an in-memory one serves tests and a process without a display.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/zirktypes.h"

namespace zirk {

using TClipboardFormat = uint32_t;

// The id of the format called MimeName: the same id for a name registered before, a new
// one (never 0) otherwise. Names are compared exactly.
TClipboardFormat RegisterClipboardFormat(const AnsiString& MimeName);
// The name registered under Format; empty for an unknown id.
AnsiString ClipboardFormatName(TClipboardFormat Format);

// One format's bytes.
struct TClipboardData {
  TClipboardFormat Format = 0;
  AnsiString Bytes;
};

class TClipboard {
 public:
  virtual ~TClipboard() = default;

  // Replaces the whole content by these formats together; a later format of the same id
  // wins.
  virtual void SetFormats(const std::vector<TClipboardData>& Formats) = 0;
  virtual bool HasFormat(TClipboardFormat Format) = 0;
  // The bytes of Format; nothing when the clipboard does not offer it.
  virtual std::optional<AnsiString> GetFormat(TClipboardFormat Format) = 0;
  // Drops every format.
  virtual void Clear() = 0;
};

class TMemoryClipboard : public TClipboard {
 public:
  void SetFormats(const std::vector<TClipboardData>& Formats) override;
  bool HasFormat(TClipboardFormat Format) override;
  std::optional<AnsiString> GetFormat(TClipboardFormat Format) override;
  void Clear() override { FData.clear(); }

 private:
  std::map<TClipboardFormat, AnsiString> FData;
};

// The calling thread's clipboard: a TMemoryClipboard of the thread's own until the window
// layer installs the system's on its thread. SetClipboard installs Board for the calling
// thread without taking ownership; nullptr restores the in-memory one. Returns the one
// installed before.
TClipboard& Clipboard();
TClipboard* SetClipboard(TClipboard* Board);

}  // namespace zirk

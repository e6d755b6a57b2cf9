#include "platform/text/zirkclipboard.h"

#include <mutex>

namespace zirk {

namespace {

// The format ids, one numbering for the process (every document on every thread registers
// the same names): index i holds the name of id i + 1. A handful of names; a linear search
// is enough.
struct TFormatNames {
  std::mutex Lock;
  std::vector<AnsiString> Names;
};

TFormatNames& FormatNames() {
  static TFormatNames* const names = new TFormatNames;  // never destroyed: documents may outlive static destruction
  return *names;
}

// Each thread has its own clipboard, so that documents on different threads share nothing.
TMemoryClipboard& DefaultClipboard() {
  thread_local TMemoryClipboard board;
  return board;
}

TClipboard*& Installed() {
  thread_local TClipboard* board = nullptr;
  return board;
}

}  // namespace

TClipboardFormat RegisterClipboardFormat(const AnsiString& MimeName) {
  TFormatNames& f = FormatNames();
  const std::lock_guard<std::mutex> hold(f.Lock);
  for (size_t i = 0; i < f.Names.size(); ++i)
    if (f.Names[i] == MimeName) return static_cast<TClipboardFormat>(i + 1);
  f.Names.push_back(MimeName);
  return static_cast<TClipboardFormat>(f.Names.size());
}

AnsiString ClipboardFormatName(TClipboardFormat Format) {
  TFormatNames& f = FormatNames();
  const std::lock_guard<std::mutex> hold(f.Lock);
  return Format >= 1 && Format <= f.Names.size() ? f.Names[Format - 1] : AnsiString();
}

void TMemoryClipboard::SetFormats(const std::vector<TClipboardData>& Formats) {
  FData.clear();
  for (const TClipboardData& d : Formats) FData[d.Format] = d.Bytes;
}

bool TMemoryClipboard::HasFormat(TClipboardFormat Format) { return FData.count(Format) != 0; }

std::optional<AnsiString> TMemoryClipboard::GetFormat(TClipboardFormat Format) {
  auto it = FData.find(Format);
  if (it == FData.end()) return std::nullopt;
  return it->second;
}

TClipboard& Clipboard() {
  TClipboard* board = Installed();
  return board ? *board : DefaultClipboard();
}

TClipboard* SetClipboard(TClipboard* Board) {
  TClipboard* before = &Clipboard();
  Installed() = Board;
  return before;
}

}  // namespace zirk

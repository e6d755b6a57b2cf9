#include "platform/text/zirkclipboard.h"

namespace zirk {

namespace {

// Index i holds the name of id i + 1. A handful of names; a linear search is enough.
std::vector<AnsiString>& Names() {
  static std::vector<AnsiString> names;
  return names;
}

TMemoryClipboard& DefaultClipboard() {
  static TMemoryClipboard board;
  return board;
}

TClipboard*& Installed() {
  static TClipboard* board = nullptr;
  return board;
}

}  // namespace

TClipboardFormat RegisterClipboardFormat(const AnsiString& MimeName) {
  auto& names = Names();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == MimeName) return static_cast<TClipboardFormat>(i + 1);
  names.push_back(MimeName);
  return static_cast<TClipboardFormat>(names.size());
}

AnsiString ClipboardFormatName(TClipboardFormat Format) {
  const auto& names = Names();
  return Format >= 1 && Format <= names.size() ? names[Format - 1] : AnsiString();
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

#include "model/zirkclipformats.h"

#include <vector>

namespace zirk {

namespace {

// Index i holds the name of id i + 1. A handful of names; a linear search is enough.
std::vector<AnsiString>& Names() {
  static std::vector<AnsiString> names;
  return names;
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

}  // namespace zirk

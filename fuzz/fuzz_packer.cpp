// Arbitrary bytes as a packer stream: inflated when they carry the zlib header, then read
// entry by entry with every typed reader, listed, and searched by name. Only the system's
// own exceptions are expected; a compress/decompress round trip must give the bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/store/uDataPacker.h"

using namespace zirk;

namespace {

void Load(TMemoryDataPacker& p, const std::string& bytes) {
  p.Stream().Clear();
  p.Stream().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  p.Stream().SetPosition(0);
}

std::string Content(TMemoryDataPacker& p) {
  return std::string(reinterpret_cast<const char*>(p.Stream().Memory()), static_cast<size_t>(p.Stream().Size()));
}

// Reads entries from the start with one reader until the stream ends or an error stops it.
void ReadAllWith(TMemoryDataPacker& p, const std::function<void(const AnsiString&)>& read, const AnsiString& name,
                 size_t limit) {
  p.Stream().SetPosition(0);
  try {
    for (size_t i = 0; i < limit && p.Stream().Position() < p.Stream().Size(); ++i) read(name);
  } catch (const Exception&) {
  }
}

void Try(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryDataPacker p;
  Load(p, std::string(reinterpret_cast<const char*>(data), size));
  Try([&] { p.Decompress(); });
  const std::string content = Content(p);
  const size_t limit = content.size() + 1;  // every entry takes at least two bytes

  TMemoryStream target;
  AnsiString params;
  std::vector<std::function<void(const AnsiString&)>> readers = {
      [&](const AnsiString& n) { p.ReadString(n); },
      [&](const AnsiString& n) { p.ReadString(n, params); },
      [&](const AnsiString& n) { p.ReadInteger(n); },
      [&](const AnsiString& n) { p.ReadInteger(n, params); },
      [&](const AnsiString& n) { p.ReadByte(n); },
      [&](const AnsiString& n) { p.ReadByte(n, params); },
      [&](const AnsiString& n) { p.ReadBoolean(n); },
      [&](const AnsiString& n) { p.ReadBoolean(n, params); },
      [&](const AnsiString& n) { p.ReadDouble(n); },
      [&](const AnsiString& n) { p.ReadDouble(n, params); },
      [&](const AnsiString& n) { p.ReadStream(target, n); },
      [&](const AnsiString& n) { p.ReadStream(target, n, params); },
      [&](const AnsiString& n) {
        unsigned char buf[4];
        p.ReadBuffer(buf, sizeof buf, n);
      },
      [&](const AnsiString& n) {
        unsigned char buf[8];
        p.ReadBuffer(buf, sizeof buf, n, params);
      },
  };
  for (const auto& read : readers) ReadAllWith(p, read, {}, limit);

  // Names as stored, a name in upper case, and one that is absent.
  std::vector<AnsiString> names;
  Try([&] {
    const int count = p.EntryCount();
    for (int i = 0; i < count && i < 16; ++i) names.push_back(p.EntryName(i));
  });
  Try([&] { p.EntryName(-1); });
  names.push_back("NoSuchEntryName");
  for (const AnsiString& name : names) {
    if (name.empty()) continue;
    AnsiString upper = name;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const auto& read : readers) {
      ReadAllWith(p, read, name, 2);
      ReadAllWith(p, read, upper, 2);
    }
    Try([&] { p.FindEntry(name); });
    Try([&] { p.FindEntry(name); });  // again from just after the name
  }

  // The packer must give back exactly what it compressed.
  Load(p, content);
  bool packed = false;
  Try([&] { packed = p.Compress(); });
  if (packed) {
    p.Decompress();
    if (Content(p) != content) std::abort();
  }
  return 0;
}

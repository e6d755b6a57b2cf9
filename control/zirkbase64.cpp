/*
 * Converts between bytes and Base64 text and wraps encoded data as Pascal constant source.
 * Decoding reads 6-bit values from a reverse table and emits three bytes for every four
 * characters. Encoding emits four characters for every three bytes, padding the last group.
 */
#include "control/zirkbase64.h"

#include <algorithm>

#include "model/base/zirklib.h"

namespace zirk {

AnsiString Base64Decode(std::string_view Text, const TBase64Reverse& Reverse) {
  AnsiString out;
  out.reserve(Text.size());
  uint32_t acc = 0;
  int needed = 4;
  for (char ch : Text) {
    const auto c = static_cast<unsigned char>(ch);
    const int v = Reverse[c];
    // Spaces, control characters, padding and foreign bytes are skipped, so they never count
    // toward a group.
    if (c < 33 || v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (--needed == 0) {
      out.push_back(static_cast<char>(acc >> 16));
      out.push_back(static_cast<char>(acc >> 8));
      out.push_back(static_cast<char>(acc));
      acc = 0;
      needed = 4;
    }
  }
  // Three leftover characters hold 18 bits, and dropping the low 2 leaves 16 bits for two bytes.
  // Two characters hold 12 bits, which gives one byte after a shift of 4. A single leftover
  // character is lost.
  if (needed == 1) {  // three characters: two bytes
    acc >>= 2;
    out.push_back(static_cast<char>(acc >> 8));
    out.push_back(static_cast<char>(acc));
  } else if (needed == 2) {  // two characters: one byte
    out.push_back(static_cast<char>(acc >> 4));
  }
  return out;
}

AnsiString Base64Encode(std::string_view Data, std::string_view Alphabet) {
  if (Alphabet.size() < 65) throw Exception("Base64 alphabet needs 65 characters");
  const char pad = Alphabet[64];
  AnsiString out;
  out.reserve((Data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < Data.size(); i += 3) {
    const size_t n = std::min<size_t>(3, Data.size() - i);
    const unsigned b1 = static_cast<unsigned char>(Data[i]);
    const unsigned b2 = n > 1 ? static_cast<unsigned char>(Data[i + 1]) : 0;
    const unsigned b3 = n > 2 ? static_cast<unsigned char>(Data[i + 2]) : 0;
    out.push_back(Alphabet[b1 >> 2]);
    out.push_back(Alphabet[((b1 & 3) << 4) | (b2 >> 4)]);
    // A short last group is padded: the one byte "M" (77) gives 77 >> 2 = 19 ('T'), (77 & 3) << 4
    // = 16 ('Q'), then two pads, making "TQ==".
    out.push_back(n > 1 ? Alphabet[((b2 & 15) << 2) | (b3 >> 6)] : pad);
    out.push_back(n > 2 ? Alphabet[b3 & 63] : pad);
  }
  return out;
}

void Base64ToStream(std::string_view Text, TMemoryStream& Stream) {
  Stream.Clear();
  StringToStream(Base64Decode(Text), &Stream);
}

AnsiString MakeConstSource(std::string_view Base64Text) {
  AnsiString out = "Const TestC=";
  // The first piece holds at most 79 characters and each later piece at most 80. Because the loop
  // runs before it tests, an empty text still gives one empty quoted piece.
  size_t limit = 79;
  do {
    const std::string_view piece = Base64Text.substr(0, limit);
    Base64Text.remove_prefix(piece.size());
    out += '\'';
    out += piece;
    // Every piece but the last ends with a plus sign and a line break. The last ends with a
    // semicolon.
    out += Base64Text.empty() ? "';\r\n" : "'+\r\n";
    limit = 80;
  } while (!Base64Text.empty());
  return out;
}

AnsiString MakeConstSourceFromFile(const std::string& FileName) {
  TMemoryStream data;
  data.LoadFromFile(FileName);
  return MakeConstSource(Base64Encode(StreamToString(data)));
}

}  // namespace zirk

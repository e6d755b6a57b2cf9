// Base64 (RFC 4648) for the bitmaps built into the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/base/zirkstream.h"
#include "platform/zirktypes.h"

namespace zirk {

// 64 digits and the padding character.
inline constexpr std::string_view Base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// Value of each byte in an alphabet, -1 for bytes that have none (padding included).
using TBase64Reverse = std::array<int8_t, 256>;

constexpr TBase64Reverse MakeBase64Reverse(std::string_view Alphabet) {
  TBase64Reverse r{};
  for (auto& v : r) v = -1;
  for (size_t i = 0; i < 64 && i < Alphabet.size(); ++i)
    r[static_cast<unsigned char>(Alphabet[i])] = static_cast<int8_t>(i);
  return r;
}

inline constexpr TBase64Reverse Base64ReverseTable = MakeBase64Reverse(Base64Alphabet);

// Skips every byte below 33 or without a value, so padding and line breaks are optional;
// a last lone character is dropped.
AnsiString Base64Decode(std::string_view Text, const TBase64Reverse& Reverse = Base64ReverseTable);
// With padding, without line breaks. Raises Exception for an alphabet shorter than 65.
AnsiString Base64Encode(std::string_view Data, std::string_view Alphabet = Base64Alphabet);
// Empties Stream, fills it with the decoded bytes and rewinds it.
void Base64ToStream(std::string_view Text, TMemoryStream& Stream);

// Pascal source of a constant holding Base64Text in quoted pieces of at most 80 characters.
AnsiString MakeConstSource(std::string_view Base64Text);
// The same for the bytes of a file; raises EStreamError when it cannot be read.
AnsiString MakeConstSourceFromFile(const std::string& FileName);

}  // namespace zirk

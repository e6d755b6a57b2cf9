#include "model/base/zirkutf.h"

#include <cstring>

namespace zirk {

void AppendCodePoint(WideString& out, uint32_t cp) {
  char16_t units[2];
  out.append(units, static_cast<size_t>(PutUtf16(units, cp) - units));
}

namespace {

// Decodes s to w (Write) or only counts the units; returns their number, never more than
// s.size().
template <bool Write>
size_t DecodeUtf8(std::string_view s, char16_t* w) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0, o = 0;
  const auto put = [&](char16_t u) {
    if constexpr (Write) w[o] = u;
    ++o;
  };
  while (i < n) {
    // Eight ASCII bytes at a time: most text is.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080u) break;
      for (int k = 0; k < 8; ++k) put(p[i + k]);
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      put(c);
      ++i;
      continue;
    }
    int len;
    uint32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2; cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3; cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4; cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      put(0xFFFD);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 1; k < len; ++k, ++j) {
      unsigned char b = j < n ? p[j] : 0;
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (j >= n || b < l || b > h) { ok = false; break; }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok) {
      put(0xFFFD);
      i = j;  // skip the maximal valid prefix
      continue;
    }
    // A pair only for 4 bytes.
    if constexpr (Write)
      o = static_cast<size_t>(PutUtf16(w + o, cp) - w);
    else
      o += cp >= 0x10000 ? 2 : 1;
    i = j;
  }
  return o;
}

}  // namespace

void Utf8ToWideInto(std::string_view s, WideString& out) {
  // Never more units than bytes: the units are written through a pointer and the
  // string cut to what was written.
  out.resize(s.size());
  out.resize(DecodeUtf8<true>(s, out.data()));
}

size_t Utf16Length(std::string_view s) { return DecodeUtf8<false>(s, nullptr); }

char16_t* PutUtf16(char16_t* Out, std::string_view Utf8) { return Out + DecodeUtf8<true>(Utf8, Out); }

WideString Utf8ToWide(std::string_view s) {
  WideString out;
  Utf8ToWideInto(s, out);
  return out;
}

size_t Utf8Length(std::u16string_view S) {
  size_t n = 0;
  for (size_t i = 0; i < S.size(); ++i) {
    const char16_t c = S[i];
    if (c < 0x80) {
      n += 1;
    } else if (c < 0x800) {
      n += 2;
    } else {
      // A joined pair is 4 bytes for its two units; a lone surrogate is U+FFFD, 3 bytes.
      n += CodePointAt(S, i) >= 0x10000 ? 4 : 3;
    }
  }
  return n;
}

char* PutUtf8(char* Out, std::u16string_view S) {
  for (size_t i = 0; i < S.size(); ++i) {
    // Runs of ASCII are the common case.
    if (S[i] < 0x80) {
      *Out++ = static_cast<char>(S[i]);
      continue;
    }
    Out = PutUtf8(Out, CodePointAt(S, i));
  }
  return Out;
}

AnsiString WideToUtf8(std::u16string_view s) {
  AnsiString out(Utf8Length(s), '\0');
  PutUtf8(out.data(), s);
  return out;
}

}  // namespace zirk

// Character references: decoding never reads past the input, agrees with a plain
// append-as-you-go decoder, and encoding round-trips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/html/htmlent.h"
#include "model/base/zirkutf.h"

namespace {

using zirk::WideString;

// The decoding written the obvious way, into a second string.
WideString PlainDecode(const zirk::THTMLEntities& Table, const WideString& W) {
  // Resolves a name: table entries first, compared unit by unit, then the numeric form; -1 when
  // neither applies.
  const auto find = [&](std::u16string_view name) -> int32_t {
    for (int i = 0; i < Table.Count; ++i) {
      const auto& n = Table.Entries[i].EntityName;
      if (n.size() != name.size()) continue;
      size_t k = 0;
      while (k < n.size() && static_cast<unsigned char>(n[k]) == name[k]) ++k;
      if (k == n.size()) return Table.Entries[i].EntityCode;
    }
    // A numeric form needs '#' and a digit: '#65' and '#x41' both give 65, while '#' or '#x' alone
    // give -1.
    if (name.size() < 2 || name[0] != u'#') return -1;
    const bool hex = name[1] == u'x' || name[1] == u'X';
    size_t i = hex ? 2 : 1;
    if (i >= name.size()) return -1;
    uint64_t v = 0;
    for (; i < name.size(); ++i) {
      const char16_t c = name[i];
      if (c >= u'0' && c <= u'9') v = v * (hex ? 16 : 10) + (c - u'0');
      else if (hex && c >= u'a' && c <= u'f') v = v * 16 + (c - u'a' + 10);
      else if (hex && c >= u'A' && c <= u'F') v = v * 16 + (c - u'A' + 10);
      else return -1;
    }
    static const uint16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Zero becomes U+FFFD; 0x80 to 0x9F are swapped for high[v - 0x80], so 0x85 takes high[5].
    if (v == 0) v = 0xFFFD;
    else if (v >= 0x80 && v <= 0x9F) v = high[v - 0x80];
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
    return static_cast<int32_t>(v);
  };
  WideString r;
  const size_t none = WideString::npos;
  size_t amp = none;
  // amp indexes a pending '&', or is npos; following units are held until ';' resolves it or it is
  // copied verbatim.
  for (size_t i = 0; i < W.size(); ++i) {
    const char16_t c = W[i];
    // A new '&', or MaxNameLength+1 name units without ';', abandons the pending reference: its
    // text before c is copied as is and c is handled afresh.
    if (amp != none && (c == u'&' || i - amp - 1 >= zirk::THTMLEntities::MaxNameLength + 1)) {
      r.append(W, amp, i - amp);
      amp = none;
    }
    if (c == u'&') {
      amp = i;
    } else if (amp == none) {
      r.push_back(c);
    } else if (c == u';') {
      const int32_t code = find(std::u16string_view(W).substr(amp + 1, i - amp - 1));
      // An unknown name keeps its whole '&name;' text.
      if (code < 0) r.append(W, amp, i - amp + 1);
      else zirk::AppendCodePoint(r, static_cast<uint32_t>(code));
      amp = none;
    }
  }
  // An unterminated reference at the end stays literal.
  if (amp != none) r.append(W, amp, none);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zirk::THTMLEntities table;
  const zirk::AnsiString text(reinterpret_cast<const char*>(data), size);
  const zirk::WideString decoded = table.DecodeEntities(text);
  if (decoded.size() > size) std::abort();  // a reference never grows
  if (decoded != PlainDecode(table, zirk::Utf8ToWide(text))) std::abort();
  const zirk::AnsiString encoded = table.EncodeEntities(text, false, false);
  // Encoding with both options off must decode back to exactly the input text.
  if (table.DecodeEntities(encoded) != zirk::Utf8ToWide(text)) std::abort();
  table.EncodeEntities(text, size & 1, size & 2);
  return 0;
}

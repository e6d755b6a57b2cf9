#include "formats/text/zirkstreamertxt.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "model/base/zirkutf.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/store/zirkstreamerregistry.h"

namespace zirk {

const TStreamerClass TextStreamerClass = MakeStreamerClass<TTextStreamer>("TTextStreamer");

void RegisterTextStreamer() {
  RegisterStreamerOnce(&TextStreamerClass);
}

bool TTextStreamer::CanHandle(const AnsiString& FileName) {
  return HasFileExt(FileName, {".txt", ".pas", ".ini", ".bat"});
}

namespace {

// The units of UTF-16 or UTF-32 bytes, in either byte order, as UTF-8. A last unit cut
// short, a lone surrogate and a value beyond U+10FFFF become U+FFFD.
AnsiString WideBytesToUtf8(std::string_view Bytes, size_t UnitSize, bool BigEndian) {
  WideString units;
  units.reserve(Bytes.size() / UnitSize + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
  size_t i = 0;
  for (; i + UnitSize <= Bytes.size(); i += UnitSize) {
    uint32_t unit = 0;
    for (size_t k = 0; k < UnitSize; ++k) unit |= uint32_t(p[i + k]) << (8 * (BigEndian ? UnitSize - 1 - k : k));
    if (UnitSize == 2) units += static_cast<char16_t>(unit);
    else AppendCodePoint(units, unit);
  }
  if (i < Bytes.size()) units += u'\uFFFD';
  return WideToUtf8(units);
}

}  // namespace

void TTextStreamer::LoadFromStream(TStream& Stream) {
  const int64_t size = std::max<int64_t>(Stream.Size(), 0);
  AnsiString text(static_cast<size_t>(size), '\0');
  Stream.SetPosition(0);
  if (size > 0) Stream.ReadBuffer(text.data(), size);
  // A byte-order mark chooses the encoding and is no character; without one the text is
  // UTF-8. UTF-32's little-endian mark begins with UTF-16's, so it is asked first.
  const std::string_view body = text;
  if (body.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  else if (body.starts_with(std::string_view("\xFF\xFE\0\0", 4))) text = WideBytesToUtf8(body.substr(4), 4, false);
  else if (body.starts_with(std::string_view("\0\0\xFE\xFF", 4))) text = WideBytesToUtf8(body.substr(4), 4, true);
  else if (body.starts_with("\xFF\xFE")) text = WideBytesToUtf8(body.substr(2), 2, false);
  else if (body.starts_with("\xFE\xFF")) text = WideBytesToUtf8(body.substr(2), 2, true);
  // Text files carry no formatting: never the font of whatever was read before.
  FontManager->ResetDefaultFont();
  // A text makes nothing that the tidying after a load takes out again, so it is refused as
  // soon as it passes the document's limit, not the room a load keeps for such parts.
  TNodeBudget exact(Document->MaxLoadNodes);
  TZirkDocument::SetPlainText(text, *Document);
  Stream.SetPosition(0);
}

void TTextStreamer::SaveToStream(TStream& Stream) {
  // Written piece by piece: a long document's text is never held whole.
  Stream.SetPosition(0);
  int64_t written = 0;
  AnsiString bytes;
  WritePlainText(*Document, PieceUnits, [&](std::u16string_view Piece) {
    bytes = WideToUtf8(Piece);
    Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    written += static_cast<int64_t>(bytes.size());
  });
  Stream.SetSize(written);
  Stream.SetPosition(0);
}

}  // namespace zirk

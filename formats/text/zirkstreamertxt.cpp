#include "formats/text/zirkstreamertxt.h"

#include <algorithm>
#include <string_view>

#include "model/base/zirkutf.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/store/zirkstreamerregistry.h"

namespace zirk {

const TStreamerClass TextStreamerClass = MakeStreamerClass<TTextStreamer>("TTextStreamer");

void RegisterTextStreamer() {
  for (const TStreamerClass* c : RegisteredStreamers())
    if (c == &TextStreamerClass) return;
  RegisterStreamer(&TextStreamerClass);
}

bool TTextStreamer::CanHandle(const AnsiString& FileName) {
  return HasFileExt(FileName, {".txt", ".pas", ".ini", ".bat"});
}

void TTextStreamer::LoadFromStream(TStream& Stream) {
  const int64_t size = std::max<int64_t>(Stream.Size(), 0);
  AnsiString text(static_cast<size_t>(size), '\0');
  Stream.SetPosition(0);
  if (size > 0) Stream.ReadBuffer(text.data(), size);
  std::string_view body = text;
  // Editors on other systems start UTF-8 files with a byte-order mark; it is no character.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  // Text files carry no formatting: never the font of whatever was read before.
  FontManager->ResetDefaultFont();
  TZirkDocument::SetPlainText(AnsiString(body), *Document);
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

// Any bytes as an RTF file: the import into a document, the normalisation the control does
// after loading, then the export of what came in and its import again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formats/rtf/zirkstreamerrtf.h"
#include "model/base/zirkdiag.h"
#include "model/edit/zirkdocument.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The import traces every group; keep the run quiet.
  zirk::SetDiagSink([](std::string_view) {});
  zirk::RegisterDocumentClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zirk;
  TMemoryStream in;
  if (size > 0) in.WriteBuffer(data, static_cast<int64_t>(size));
  TZirkDocument doc;
  TRTFStreamer streamer(&doc);
  streamer.Clock = [] { return TRTFTime{2026, 1, 2, 3, 4}; };
  try {
    streamer.LoadFromStream(in);
  } catch (const ERTFError&) {
    return 0;  // not an RTF file: refused before anything is read
  }
  doc.Normalize();
  TMemoryStream out;
  streamer.SaveToStream(out);
  // What was written reads back with the same text.
  TZirkDocument back;
  TRTFStreamer reader(&back);
  reader.LoadFromStream(out);
  back.Normalize();
  // The export writes a control character as a blank (a CR LF pair as one), a line or page
  // tabulation as a line break: readers would drop them and join the words around them.
  // The runs are rewritten so, before their plain text is taken: a line feed inside a run
  // would otherwise count as a paragraph end there.
  std::vector<TNode*> open{&doc};
  while (!open.empty()) {
    TNode* node = open.back();
    open.pop_back();
    for (int i = 0; i < node->ChildCount(); ++i) open.push_back(node->Child(i));
    auto* run = NodeAs<TTextItem>(node);
    if (!run) continue;
    std::u16string text;
    const std::u16string_view was = run->GetText();
    for (size_t i = 0; i < was.size(); ++i) {
      const char16_t c = was[i];
      if (c == u'\r' && i + 1 < was.size() && was[i + 1] == u'\n') continue;
      text += c >= 0x20 || c == u'\t' ? c : (c == u'\v' || c == u'\f') ? u'\n' : u' ';
    }
    run->SetText(text);
  }
  const std::u16string expected = GetPlainText(doc);
  if (GetPlainText(back) != expected) std::abort();
  return 0;
}

// Any bytes as an RTF file: the import into a document, the normalisation the control does
// after loading, then the export of what came in and its import again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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
  streamer.LoadFromStream(in);
  doc.Normalize();
  TMemoryStream out;
  streamer.SaveToStream(out);
  // What was written reads back with the same text.
  TZirkDocument back;
  TRTFStreamer reader(&back);
  reader.LoadFromStream(out);
  back.Normalize();
  // The export writes a control character as a blank, a line or page tabulation as a line
  // break: readers would drop them and join the words around them.
  std::u16string expected = GetPlainText(doc);
  for (char16_t& c : expected)
    if (c < 0x20 && c != u'\t' && c != u'\n') c = (c == u'\v' || c == u'\f') ? u'\n' : u' ';
  // Plain text drops the line ends it would end with.
  while (!expected.empty() && (expected.back() == u'\n' || expected.back() == u'\r')) expected.pop_back();
  if (GetPlainText(back) != expected) std::abort();
  return 0;
}

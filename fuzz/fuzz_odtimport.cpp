// OpenDocument archives of any shape: the import into a document, then the export of what
// was imported.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "formats/odt/zirkstreamerod.h"
#include "model/base/zirkdiag.h"
#include "model/edit/zirkdocument.h"

namespace {
// Archives larger than this are not tried, and no entry may inflate beyond the entry cap:
// the fuzzer looks for faults, not for slow large inputs.
constexpr size_t MaxInput = 64 * 1024;
constexpr int64_t MaxEntry = 1 << 20;
// Nor may a document cost more than this many nodes: a few bytes of blanks may stand for
// any count that the size limit allows, which the import and export then spend seconds on.
constexpr int64_t MaxNodes = 100000;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The export echoes every run; keep the run quiet.
  zirk::SetDiagSink([](std::string_view) {});
  zirk::RegisterDocumentClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zirk;
  if (size > MaxInput) return -1;
  TZirkDocument doc;
  doc.MaxLoadNodes = MaxNodes;
  TODStreamer streamer(&doc);
  streamer.MaxEntrySize = MaxEntry;
  try {
    streamer.ImportArchive(std::span<const uint8_t>(data, size));
  } catch (const Exception&) {
    return 0;
  }
  TODStreamer writer(&doc);
  writer.ExportContent();
  return 0;
}

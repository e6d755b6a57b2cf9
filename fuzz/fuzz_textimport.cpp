// Any bytes as a plain-text file: loaded, saved, and loaded again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/text/zirkstreamertxt.h"
#include "model/edit/zirkdocument.h"

namespace {

std::string RoundTrip(zirk::TMemoryStream& In) {
  using namespace zirk;
  TZirkDocument doc;
  TTextStreamer streamer(&doc);
  streamer.LoadFromStream(In);
  TMemoryStream out;
  streamer.SaveToStream(out);
  return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zirk::RegisterDocumentClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zirk;
  TMemoryStream in;
  if (size > 0) in.WriteBuffer(data, static_cast<int64_t>(size));
  const std::string first = RoundTrip(in);
  TMemoryStream again;
  if (!first.empty()) again.WriteBuffer(first.data(), static_cast<int64_t>(first.size()));
  // Saved text reads back unchanged, unless it begins with a byte-order mark, which
  // loading skips.
  if (first.rfind("\xEF\xBB\xBF", 0) != 0 && RoundTrip(again) != first) std::abort();
  return 0;
}

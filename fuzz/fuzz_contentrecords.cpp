// Arbitrary bytes as a native document stream holding content nodes, loaded into a
// document whose page format has another resolution than the screen, so that every
// length goes through the conversion. The loaded tree is then cloned and saved again.
// Only the system's own exceptions are expected.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/tree/zirkcontainers.h"

using namespace zirk;

namespace {

class TFuzzDocument : public TDocument, public TPageFormatOwner {
 public:
  TSheetInfo Format;
  TSheetInfo& GetPageFormat() override { return Format; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterContentClasses(), true);
  (void)registered;
  TFuzzDocument doc;
  doc.Format.Resolution = 120;
  TMemoryStream& stream = doc.Packer().Stream();
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  try {
    doc.Packer().Decompress();
    doc.LoadDocument();
  } catch (const Exception&) {
  }
  std::unique_ptr<TNode> clone = doc.CloneNode(true);
  try {
    doc.SaveDocument();
  } catch (const Exception&) {
  }
  for (TNode* n = doc.FirstChild(); n; n = n->NextNode()) {
    if (auto* container = NodeAs<TContainer>(n)) {
      TRect r;
      container->GetBounds(r);
    }
    if (auto* item = NodeAs<TSourceItem>(n)) item->GetExtension("10");
  }
  return 0;
}

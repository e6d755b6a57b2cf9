// Pages of any shape: the import into a tree, the native format's save and load of that
// tree (which must accept it), then the HTML export of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/html/zirkstreamerhtml.h"
#include "model/base/zirkdiag.h"
#include "model/edit/zirknative.h"
#include "model/tree/zirkcontainers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Titles, tables and selectors are echoed as diagnostic lines; keep the run quiet.
  zirk::SetDiagSink([](std::string_view) {});
  zirk::RegisterContentClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zirk;
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  TDocument root;
  TSheetInfo format;
  THTMLStreamer streamer(nullptr);
  // A LINK may name files, but only below this directory, which holds none.
  streamer.BasePath = u"/nonexistent/";
  streamer.ImportPage(page, root, format);
  root.SaveDocument();
  TDocument back;
  back.Packer().Stream().CopyFrom(root.Packer().Stream(), 0);
  LoadNativeTree(back);  // a tree the native format refuses raises
  TMemoryStream out;
  streamer.ExportPage(out, root, format);
  return 0;
}

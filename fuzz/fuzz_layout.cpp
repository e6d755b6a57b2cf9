// Layout of native documents from outside: any tree that loads is laid out, at several
// zooms and in web layout, and again from each top-level block; a pass never faults.
#include <cstddef>
#include <cstdint>

#include "model/edit/zirkdocument.h"
#include "model/layout/zirkrendering.h"

using namespace zirk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TZirkDocument doc;
  TMemoryStream input;
  input.WriteBuffer(data, static_cast<int64_t>(size));
  try {
    doc.LoadFromStream(input);
  } catch (const Exception&) {
    return 0;
  }
  if (doc.ChildCount() > 2000) return 0;  // keep each run short
  TCustomRenderer& renderer = *doc.Renderer;
  const uint8_t mode = size ? data[size - 1] : 0;
  renderer.ScaleX = renderer.ScaleY = (mode & 1) ? 1.5 : 1.0;
  doc.SheetInfo->SetZoom(renderer.ScaleX);
  renderer.ViewWidth = (mode & 2) ? -1 : 400;
  doc.Relayout();
  for (int i = 0; i < doc.ChildCount() && i < 50; ++i) {
    renderer.FirstDirty = doc.Child(i);
    renderer.LastDirty = doc.Child((i * 7) % doc.ChildCount());
    doc.Relayout();
  }
  if (doc.PageCount < 1) __builtin_trap();
  return 0;
}

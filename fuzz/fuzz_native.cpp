// Native documents from outside: any bytes loaded into an open document. A failed load
// must leave the document as it was; a successful one must save and load back to the
// same tree.
#include <cstddef>
#include <cstdint>

#include "model/edit/zirkdocument.h"
#include "model/tree/zirkdump.h"

using namespace zirk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TZirkDocument doc;
  doc.Clear(true, false);
  const AnsiString before = DumpTree(doc);
  TMemoryStream input;
  input.WriteBuffer(data, static_cast<int64_t>(size));
  try {
    doc.LoadFromStream(input);
  } catch (const Exception&) {
    if (DumpTree(doc) != before) __builtin_trap();
    return 0;
  }
  TMemoryStream saved;
  doc.SaveToStream(saved);
  TZirkDocument again;
  again.LoadFromStream(saved);
  if (DumpTree(again) != DumpTree(doc)) __builtin_trap();
  return 0;
}

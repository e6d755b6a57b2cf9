// A program outside the component: builds a document through the public headers, saves it
// as .zrk, loads it into a second document and checks that the two trees are the same.
#include <cstdio>
#include <exception>

#include "model/edit/zirkdocument.h"
#include "model/tree/zirkdump.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.zrk\n", argv[0]);
    return 2;
  }
  try {
    zirk::TZirkDocument doc;
    doc.AddParagraph()->AddText(u"Written by a program that embeds zirk");
    zirk::TParagraph* second = doc.AddParagraph();
    second->AddText(u"caf\u00E9");
    second->AddTab();
    second->AddText(u"\u2603");
    doc.SaveToFile(argv[1]);

    zirk::TZirkDocument loaded;
    loaded.LoadFromFile(argv[1]);
    const zirk::AnsiString before = zirk::DumpTree(doc), after = zirk::DumpTree(loaded);
    if (before != after || zirk::GetPlainText(loaded) != u"Written by a program that embeds zirk\ncaf\u00E9\t\u2603") {
      std::fprintf(stderr, "consumer: the loaded document differs\n--- saved\n%s--- loaded\n%s", before.c_str(),
                   after.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "consumer: %s\n", e.what());
    return 1;
  }
  std::puts("consumer: saved and loaded the document");
  return 0;
}

// A program outside the component, as the README shows it: it registers the streamers and
// then only loads and saves by file name. It converts an HTML page into every format and
// reads each file back, checks that each is in the format its name says, and checks that a
// document it builds itself comes back from .zrk unchanged. It writes nothing on standard
// output (the package tests check that); failures and the closing line go to standard error.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/zirkstreamers.h"
#include "model/base/zirkutf.h"
#include "model/edit/zirkdocument.h"
#include "model/tree/zirkdump.h"

namespace {

using zirk::TZirkDocument;

struct TFailure : std::exception {
  explicit TFailure(std::string AText) : Text(std::move(AText)) {}
  const char* what() const noexcept override { return Text.c_str(); }
  std::string Text;
};

void Check(bool Ok, const std::string& What) {
  if (!Ok) throw TFailure(What);
}

std::string ReadFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool StartsWith(const std::string& Text, const std::string& Start) { return Text.compare(0, Start.size(), Start) == 0; }

// True when Bytes are what a reader of Ext expects at their start.
bool InFormat(const std::string& Bytes, const std::string& Ext, const std::string& FirstLine) {
  if (Ext == ".odt")  // a zip whose first entry is the stored "mimetype"
    return StartsWith(Bytes, "PK\x03\x04") && Bytes.compare(30, 47, "mimetypeapplication/vnd.oasis.opendocument.text") == 0;
  if (Ext == ".rtf") return StartsWith(Bytes, "{\\rtf1");
  if (Ext == ".html") return StartsWith(Bytes, "<!DOCTYPE HTML");
  if (Ext == ".txt") return StartsWith(Bytes, FirstLine + "\n");
  // .zrk: a zlib stream (deflate, header check)
  return Bytes.size() > 2 && (static_cast<unsigned char>(Bytes[0]) & 0x0F) == 8 &&
         ((static_cast<unsigned char>(Bytes[0]) << 8) | static_cast<unsigned char>(Bytes[1])) % 31 == 0;
}

std::string FirstLineOf(const TZirkDocument& Doc) {
  const std::string text = zirk::WideToUtf8(zirk::GetPlainText(Doc));
  return text.substr(0, text.find('\n'));
}

void ConvertPage(const std::string& Page, const std::string& Dir) {
  TZirkDocument page;
  page.LoadFromFile(Page);
  const std::string first = FirstLineOf(page);
  Check(!first.empty(), Page + ": no text was read");
  for (const std::string ext : {".odt", ".rtf", ".txt", ".html", ".zrk"}) {
    const std::string name = Dir + "/page" + ext;
    page.SaveToFile(name);
    Check(InFormat(ReadFile(name), ext, first), name + ": not in the format of its extension");
    TZirkDocument back;
    back.LoadFromFile(name);
    Check(FirstLineOf(back) == first, name + ": read back, it begins \"" + FirstLineOf(back) + "\", not \"" + first + "\"");
    if (ext == ".zrk" || ext == ".html")
      Check(zirk::GetPlainText(back) == zirk::GetPlainText(page), name + ": read back, its text differs");
  }
}

// A document built through the public headers comes back from .zrk node for node.
void NativeRoundTrip(const std::string& Dir) {
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"Written by a program that embeds zirk");
  zirk::TParagraph* second = doc.AddParagraph();
  second->AddText(u"caf\u00E9");
  second->AddTab();
  second->AddText(u"\u2603");
  const std::string name = Dir + "/doc.zrk";
  doc.SaveToFile(name);
  TZirkDocument loaded;
  loaded.LoadFromFile(name);
  const zirk::AnsiString before = zirk::DumpTree(doc), after = zirk::DumpTree(loaded);
  Check(before == after && zirk::GetPlainText(loaded) == u"Written by a program that embeds zirk\ncaf\u00E9\t\u2603",
        "the loaded document differs\n--- saved\n" + before + "--- loaded\n" + after);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PAGE.html OUTDIR\n", argv[0]);
    return 2;
  }
  try {
    zirk::RegisterStreamers();
    ConvertPage(argv[1], argv[2]);
    NativeRoundTrip(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "consumer: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "consumer: converted the page to .odt, .rtf, .txt, .html and .zrk and read each back\n");
  return 0;
}

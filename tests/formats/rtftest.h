// Helpers shared by the RTF and plain-text tests: running the streamers on strings and a
// compact per-paragraph view of the result.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "formats/html/zirkstreamerhtml.h"
#include "formats/rtf/zirkstreamerrtf.h"
#include "model/docfixture.h"
#include "model/base/zirkdiag.h"
#include "model/base/zirklib.h"
#include "model/base/zirkutf.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/tree/zirkdump.h"
#include "platform/text/zirkfont.h"

namespace zirk::test {

// A memory stream holding Bytes, at position 0.
class TBytesStream : public TMemoryStream {
 public:
  explicit TBytesStream(std::string_view Bytes) {
    if (!Bytes.empty()) WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    SetPosition(0);
  }
};

// Imports Rtf into Doc and normalises it as the control does after loading.
inline void ImportRtf(TZirkDocument& Doc, std::string_view Rtf) {
  TBytesStream s(Rtf);
  TRTFStreamer streamer(&Doc);
  streamer.LoadFromStream(s);
  Doc.Normalize();
}

// One line per paragraph: "[A1 L48 F0 R0 T0 B0 tabs 100,200] " then each item: a run as
// its text in quotes with "/b", "/i", "/u", "/s" for its styles, "@font:size" when not
// helvetica 12, "#RRGGBB" when not black, "bg#RRGGBB" for a background and "->target" for
// a link; "<tab>" and "<br>" for white space.
// DumpTree without node names, which an import numbers in its own way.
inline std::string DumpWithoutNames(const TNode& Root) {
  std::string dump = DumpTree(Root);
  std::string out;
  for (size_t at = 0; at < dump.size();) {
    const size_t name = dump.find(" name=\"", at);
    if (name == std::string::npos) {
      out += dump.substr(at);
      break;
    }
    out += dump.substr(at, name - at);
    at = dump.find('"', name + 7) + 1;
  }
  return out;
}

inline std::string Paragraphs(const TNode& Root) {
  std::string out;
  for (TNode* n = Root.FirstChild(); n; n = n->NextNode()) {
    const auto* p = NodeAs<TParagraph>(n);
    if (!p) continue;
    out += "[A" + std::to_string(p->Alignment) + " L" + std::to_string(p->MarginLeft) + " F" +
           std::to_string(p->FirstIndent) + " R" + std::to_string(p->MarginRight) + " T" +
           std::to_string(p->MarginTop) + " B" + std::to_string(p->MarginBottom);
    if (p->TabStops) {
      out += " tabs";
      for (size_t i = 0; i < p->TabStops->size(); ++i) out += (i ? "," : " ") + std::to_string((*p->TabStops)[i]);
    }
    out += "]";
    for (int i = 0; i < p->ChildCount(); ++i) {
      const TNode* item = p->Child(i);
      if (const auto* ws = NodeAs<TWhiteSpace>(item)) {
        out += ws->Kind == wsTab ? " <tab>" : " <br>";
        continue;
      }
      const auto* run = NodeAs<TTextItem>(item);
      if (!run) continue;
      out += " \"" + WideToUtf8(run->GetText()) + "\"";
      const TZirkFont* f = run->GetFont();
      if (!f) continue;
      if (f->Style & fsBold) out += "/b";
      if (f->Style & fsItalic) out += "/i";
      if (f->Underline) out += "/u";
      if (f->Style & fsStrikeOut) out += "/s";
      if (f->Name != "helvetica" || f->Size != 12) out += "@" + f->Name + ":" + std::to_string(f->Size);
      if (f->Color != clBlack) out += "#" + ColorToHex(f->Color);
      if (f->BackColor != clNone) out += "bg#" + ColorToHex(f->BackColor);
      if (!run->Extensions.empty()) out += "->" + WideToUtf8(run->GetExtension(ExtLinkTarget));
    }
    out += "\n";
  }
  return out;
}

// The paragraphs that hold text, one line each, bold runs in "**", italic ones in "*" (as
// Markdown writes them), tabs as tab characters.
inline std::string Markup(const TNode& Root) {
  std::string out;
  for (TNode* n = Root.FirstChild(); n; n = n->NextNode()) {
    const auto* p = NodeAs<TParagraph>(n);
    if (!p) continue;
    std::string line;
    for (int i = 0; i < p->ChildCount(); ++i) {
      if (const auto* ws = NodeAs<TWhiteSpace>(p->Child(i))) {
        line += ws->Kind == wsTab ? "\t" : "\n";
        continue;
      }
      const auto* run = NodeAs<TTextItem>(p->Child(i));
      if (!run || run->GetText().empty()) continue;
      const TFontStyles style = run->GetFont() ? run->GetFont()->Style : 0;
      const std::string mark = std::string((style & fsBold) ? "**" : "") + ((style & fsItalic) ? "*" : "");
      line += mark + WideToUtf8(run->GetText()) + mark;
    }
    if (line.empty()) continue;
    if (!out.empty()) out += "\n";
    out += line;
  }
  return out;
}

// A file below the source tree's tests/formats/data/rtf, or empty.
inline std::string RtfFixtureFile(const std::string& Name) {
  const char* dir = std::getenv("ZIRK_SOURCE_DIR");
  std::ifstream in(std::string(dir ? dir : ".") + "/tests/formats/data/rtf/" + Name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps the import's diagnostics out of the test output.
class RtfFixture : public ::testing::Test {
 protected:
  TDiagCapture Quiet;
  void SetUp() override {
    RegisterDocumentClasses();
    FontManager->ResetDefaultFont();
  }
};

}  // namespace zirk::test

// Helpers shared by the HTML import and export tests: a document root with a page format,
// running the streamer on it, and a one-line-per-node dump of the tree.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "model/base/zirkdiag.h"
#include "formats/html/zirkstreamerhtml.h"
#include "model/tree/zirkcontainers.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/base/zirkutf.h"

namespace zirk::test {

// Content only (class, text, font, list style, links, table shape), or with the block
// formats (margins, alignment) as well.
inline std::string DumpNode(const TNode& Node, bool Formats) {
  // The line starts with the class name, and fields are added by node kind. Margins and alignment
  // appear only when Formats is set. List style, nowrap, colours other than clNone and spans other
  // than one appear only when they differ from the plain case.
  std::string s = Node.ClassName();
  if (const auto* p = NodeAs<TParagraph>(&Node)) {
    if (Formats)
      s += " T" + std::to_string(p->MarginTop) + " B" + std::to_string(p->MarginBottom) + " L" +
           std::to_string(p->MarginLeft) + " R" + std::to_string(p->MarginRight) + " A" +
           std::to_string(p->Alignment);
    if (p->ListStyle) s += " list" + std::to_string(p->ListStyle);
    if (!p->WordWrap) s += " nowrap";
  } else if (const auto* t = NodeAs<TTextItem>(&Node)) {
    // The run's text is converted to UTF-8 and quoted. When the run has a font, its name, size,
    // hex colour and style flags follow.
    s += " \"" + WideToUtf8(t->GetText()) + "\"";
    if (const TZirkFont* f = t->GetFont()) {
      s += " " + f->Name + " " + std::to_string(f->Size) + " #" + ColorToHex(f->Color);
      if (f->Style & fsBold) s += " bold";
      if (f->Style & fsItalic) s += " italic";
      if (f->Underline) s += " underline";
    }
  } else if (const auto* w = NodeAs<TWhiteSpace>(&Node)) {
    s += " " + std::to_string(w->Kind);
  } else if (const auto* tb = NodeAs<TTable>(&Node)) {
    s += " border" + std::to_string(tb->Border) + " pad" + std::to_string(tb->CellPadding) + " spc" +
         std::to_string(tb->CellSpacing);
    if (tb->BackColor != clNone) s += " bg#" + ColorToHex(tb->BackColor);
    // The table's width and each of its columns are printed as value/kind pairs.
    s += " width" + std::to_string(tb->WidthInfo.Value) + "/" + std::to_string(tb->WidthInfo.Kind) + " cols";
    for (const auto& c : tb->Columns) s += " " + std::to_string(c->Value) + "/" + std::to_string(c->Kind);
  } else if (const auto* c = NodeAs<TTableCell>(&Node)) {
    if (c->BackColor != clNone) s += " bg#" + ColorToHex(c->BackColor);
    if (c->ColSpan != 1) s += " span" + std::to_string(c->ColSpan);
    if (Formats) s += " A" + std::to_string(c->Alignment);
  }
  // This check stands apart from the chain above, so any node that is a TSourceItem can add its
  // link target, whatever its kind.
  if (const auto* item = NodeAs<TSourceItem>(&Node)) {
    const WideString link = item->GetExtension(ExtLinkTarget);
    if (!link.empty()) s += " link=" + WideToUtf8(link);
  }
  return s;
}

// Only children are printed, never the node passed in. Each child gets its own line, indented two
// blanks per level, and its subtree follows it depth first.
inline void DumpTo(const TNode& Node, int Level, bool Formats, std::string& Out) {
  for (int i = 0; i < Node.ChildCount(); ++i) {
    const TNode& child = *Node.Child(i);
    Out += std::string(size_t(Level) * 2, ' ') + DumpNode(child, Formats) + "\n";
    DumpTo(child, Level + 1, Formats, Out);
  }
}

inline std::string Dump(const TNode& Root, bool Formats = true) {
  std::string out;
  DumpTo(Root, 0, Formats, out);
  return out;
}

// Counts the edges on the longest path down: a leaf gives 0, and a node with only leaf children
// gives 1.
inline int TreeDepth(const TNode& Node) {
  int deepest = 0;
  for (int i = 0; i < Node.ChildCount(); ++i) deepest = std::max(deepest, 1 + TreeDepth(*Node.Child(i)));
  return deepest;
}

class HtmlFixture : public ::testing::Test {
 protected:
  // Each test starts with the content classes registered and the default font reset.
  void SetUp() override {
    RegisterContentClasses();
    FontManager->ResetDefaultFont();
  }

  // Imports Page into a fresh root; returns what went to standard output.
  std::string Import(std::string_view Page, const std::string& BasePath = "") {
    // Each import starts from a new document and a default page format, so one test can import
    // several pages without one affecting the next.
    Root = std::make_unique<TDocument>();
    Format = TSheetInfo();
    THTMLStreamer streamer(nullptr);
    streamer.BasePath = Utf8ToWide(BasePath);
    TDiagCapture diag;
    streamer.ImportPage(Page, *Root, Format);
    return diag.Text();
  }

  std::string Export(const TNode& From) {
    TMemoryStream stream;
    THTMLStreamer streamer(nullptr);
    // Export uses the Format that the last Import filled in, so page settings read from a page are
    // written back out.
    streamer.ExportPage(stream, From, Format);
    return StreamToString(stream);
  }

  // The paragraph made with the default work font.
  TParagraph* AddParagraph(TNode& To) { return To.AppendChild(std::make_unique<TParagraph>()); }

  // Each Import replaces Root and destroys the old tree, so pointers into an earlier tree do not
  // outlive the next Import.
  std::unique_ptr<TDocument> Root = std::make_unique<TDocument>();
  TSheetInfo Format;
};

}  // namespace zirk::test

/*
 * Builds a text dump of a node and everything under it, one line per node. DumpTree visits Root
 * first, then its first child, then each node that NextNodeWithin(&Root) returns. For each node it
 * fills one TLine with key=value pairs, chosen by which node kinds NodeAs finds. A node that
 * matches several kinds gets each set of fields, always in the same order. Quoted, Digest and Hex
 * format names, text and pictures so that two dumps can be compared as text.
 */
#include "model/tree/zirkdump.h"

#include <cstdio>
#include <string>
#include <vector>

#include "model/base/zirklib.h"
#include "model/base/zirkutf.h"
#include "model/tree/zirkcontainers.h"
#include "model/tree/zirksheetinfo.h"
#include "platform/text/zirkbitmap.h"

namespace zirk {

namespace {

// Wraps S in double quotes and backslash-escapes " and \. Bytes below 32 and byte 127 become \xNN,
// so a tab turns into \x09. Bytes from 128 up pass through unchanged, which keeps UTF-8 text
// readable.
AnsiString Quoted(std::string_view S) {
  AnsiString out = "\"";
  for (char c : S) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 32 || u == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + '"';
}

// FNV-1a: enough to tell two pictures apart in a dump.
uint64_t Digest(const std::vector<uint8_t>& Bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : Bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Sixteen zero-padded uppercase hex digits, so every digest has the same width.
AnsiString Hex(uint64_t V) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(V));
  return buf;
}

// Holds the fields of one node. Each Add writes a leading space, so Text() looks like " key=value
// key=value" and can be appended straight after the class and level.
class TLine {
 public:
  void Add(const char* Key, const AnsiString& Value) {
    FText += ' ';
    FText += Key;
    FText += '=';
    FText += Value;
  }
  void Add(const char* Key, int64_t Value) { Add(Key, std::to_string(Value)); }
  // Joins the values with commas: {10, 20} gives "10,20", and an empty list gives "key=".
  void Add(const char* Key, std::initializer_list<int64_t> Values) {
    AnsiString list;
    for (int64_t v : Values) list += (list.empty() ? "" : ",") + std::to_string(v);
    Add(Key, list);
  }
  // clNone prints as "none" rather than as a hex colour.
  void Colour(const char* Key, TColor C) { Add(Key, C == clNone ? AnsiString("none") : ColorToHex(C)); }
  const AnsiString& Text() const { return FText; }

 private:
  AnsiString FText;
};

void DumpPageFormat(TLine& L, const TSheetInfo& F) {
  L.Add("margins", {F.TopMargin, F.LeftMargin, F.BottomMargin, F.RightMargin});
  L.Colour("page", F.PageColor);
  L.Add("size", {F.PageWidth, F.PageHeight});
  L.Add("dpi", F.Resolution);
  L.Add("paper", F.PaperKind);
  L.Add("web", F.WebLayout);
}

void DumpText(TLine& L, const TTextItem& Run) {
  L.Add("text", Quoted(WideToUtf8(Run.GetText())));
  const TZirkFont* f = Run.GetFont();
  if (!f) {
    L.Add("font", "none");
    return;
  }
  L.Add("font", Quoted(f->Name));
  L.Add("pt", f->Size);
  L.Colour("color", f->Color);
  L.Colour("back", f->BackColor);
  L.Add("style", f->Style);
  L.Add("ul", f->Underline);
  L.Add("cs", f->CharSet);
}

void DumpImage(TLine& L, const TImageItem& Image) {
  L.Add("size", {Image.GetWidth(), Image.GetHeight()});
  L.Add("border", Image.Border);
  L.Add("src", Quoted(Image.Source));
  const TBitmap& b = *Image.Bitmap;
  // An empty bitmap prints "none". Otherwise the value is width, "x", height, "#" and the hash of
  // the BMP encoding, for example "32x16#" followed by 16 hex digits.
  L.Add("picture", b.Empty() ? AnsiString("none")
                             : std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + "#" +
                                   Hex(Digest(b.SaveToBMP())));
}

void DumpContainer(TLine& L, const TContainer& C) {
  L.Add("margins", {C.MarginTop, C.MarginBottom, C.MarginLeft, C.MarginRight});
  L.Add("align", C.Alignment);
  // At most one branch applies, tried in this order: paragraph, table, then cell.
  if (const auto* p = NodeAs<TParagraph>(&C)) {
    L.Add("list", p->ListStyle);
    L.Add("wrap", p->WordWrap ? 1 : 0);
    L.Add("first", p->FirstIndent);
    // A missing tab-stop list prints "none", while an empty list prints "[]", so the two cases
    // stay apart.
    AnsiString tabs = p->TabStops ? "[" : "none";
    if (p->TabStops) {
      for (size_t i = 0; i < p->TabStops->size(); ++i) tabs += (i ? "," : "") + std::to_string((*p->TabStops)[i]);
      tabs += ']';
    }
    L.Add("tabs", tabs);
  } else if (const auto* t = NodeAs<TTable>(&C)) {
    L.Add("border", t->Border);
    L.Colour("back", t->BackColor);
    L.Add("padding", t->CellPadding);
    L.Add("spacing", t->CellSpacing);
    L.Add("width", {t->WidthInfo.Value, t->WidthInfo.Kind});
    AnsiString cols = "[";
    // Each column prints as Value/Kind, for example "50/1".
    for (size_t i = 0; i < t->Columns.size(); ++i)
      cols += (i ? "," : "") + std::to_string(t->Columns[i]->Value) + "/" + std::to_string(t->Columns[i]->Kind);
    L.Add("cols", cols + "]");
  } else if (const auto* cell = NodeAs<TTableCell>(&C)) {
    L.Colour("back", cell->BackColor);
    L.Add("span", cell->ColSpan);
  }
}

}  // namespace

AnsiString DumpTree(const TNode& Root) {
  AnsiString out;
  // Levels are relative to Root: Root prints level 0 with no indent, and its children print level
  // 1 with two spaces.
  const int base = Root.NodeLevel();
  const TNode* node = &Root;
  // The editor's document shows its page format; it is found by its registered name, as
  // the tree knows nothing of the document.
  const TNodeClass editorDocument = FindNodeClass("TZirkDocument");
  while (node) {
    const int level = node->NodeLevel() - base;
    TLine line;
    line.Add("name", Quoted(node->Name));
    // If no class is registered under that name, editorDocument is empty and no node gets
    // page-format fields.
    if (editorDocument && node->InheritsFrom(editorDocument))
      if (const TSheetInfo* format = FindPageFormat(node)) DumpPageFormat(line, *format);
    if (const auto* run = NodeAs<TTextItem>(node)) DumpText(line, *run);
    if (const auto* space = NodeAs<TWhiteSpace>(node)) line.Add("kind", space->Kind);
    if (const auto* image = NodeAs<TImageItem>(node)) DumpImage(line, *image);
    if (const auto* block = NodeAs<TContainer>(node)) DumpContainer(line, *block);
    // The "ext" field is written only when a node has extensions, so nodes without them produce no
    // extra key.
    if (const auto* item = NodeAs<TSourceItem>(node); item && !item->Extensions.empty())
      line.Add("ext", Quoted(item->Extensions));
    out += AnsiString(static_cast<size_t>(level) * 2, ' ') + node->ClassName() + " " + std::to_string(level) +
           line.Text() + "\n";
    // The walk leaves Root through its first child. Each later step calls NextNodeWithin with Root
    // as the bound, and the loop ends when that call yields null.
    node = node == &Root ? Root.FirstChild() : node->NextNodeWithin(&Root);
  }
  return out;
}

}  // namespace zirk

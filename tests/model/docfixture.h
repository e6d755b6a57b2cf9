// Documents for the document, native-format and dump tests: a tree holding every node
// kind and field, hand-made native streams of any version, and temporary files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "model/edit/zirkdocument.h"
#include "model/tree/zirkdump.h"
#include "model/fonts/zirkfontmanager.h"
#include "platform/text/zirkcanvas.h"
#include "platform/text/zirkbitmap.h"

namespace zirk::test {

// What the size limit's messages add after the limit: what it counts.
inline const std::string kSizeCounted =
    " (counted as 150 bytes for each paragraph, run, tab or cell, two for each character and four for each pixel of "
    "a picture)";

// Resets the font manager's default font, writes every attribute into the manager's shared work
// font, then returns whatever GetFont gives for that state. Because the work font is shared, a
// call here replaces what any earlier call left in it.
inline TZirkFont* MakeFont(const char* Name, int32_t Size, TColor Color, TColor Back, TFontStyles Style,
                           int32_t Underline) {
  TZirkFont& work = *FontManager->WorkFont;
  FontManager->ResetDefaultFont();
  work.Name = Name;
  work.Size = Size;
  work.Color = Color;
  work.BackColor = Back;
  work.Style = Style;
  work.Underline = Underline;
  return FontManager->GetFont();
}

// A picture of Width x Height with a coloured square in it.
inline void PaintPicture(TBitmap& B, int Width, int Height, TColor Color) {
  // The filled area is the top-left quarter plus one pixel each way, so even tiny pictures get a
  // visible patch. For 3 x 2 the rectangle is Rect(0, 0, 2, 2).
  B.SetSize(Width, Height);
  B.Canvas().Brush.Color = Color;
  B.Canvas().FillRect(Rect(0, 0, Width / 2 + 1, Height / 2 + 1));
}

// Makes a default T, hands it to Parent as its last child through the unique_ptr, and returns it
// typed for further setting.
template <class T>
T* Add(TNode& Parent) {
  return Parent.AppendChild(std::make_unique<T>());
}

// Every node kind and every stored field with values that differ from a new node's.
inline void BuildRichDocument(TZirkDocument& Doc) {
  // The page format is edited in place through the document's SheetInfo rather than replaced.
  TSheetInfo& f = *Doc.SheetInfo;
  f.TopMargin = 50;
  f.LeftMargin = 70;
  f.BottomMargin = 80;
  f.RightMargin = 90;
  f.PageColor = 0x123456;
  f.PageWidth = 700;
  f.PageHeight = 900;
  f.PaperKind = 2;
  f.WebLayout = 1;
  f.SetZoom(1.0);

  TParagraph* p = Doc.AddParagraph();
  p->MarginTop = 3;
  p->MarginBottom = -4;
  p->MarginLeft = 10;
  p->MarkerWidth = 7;
  p->MarginRight = 12;
  p->Alignment = paCenter;
  p->ListStyle = lsNumbered;
  p->WordWrap = false;
  p->FirstIndent = -15;
  // The stops are not in ascending order, so a store or load that sorted them would show in a
  // comparison.
  p->TabStops = std::vector<int32_t>{300, 100, 200};
  p->SetExtension("30", u"h1");
  // The first and last runs of this paragraph ask MakeFont for identical attributes.
  p->AddText(u"Hello", MakeFont("DejaVu Sans", 14, 0x0000FF, 0x00FFFF, fsBold | fsItalic, 2));
  p->AddTab();
  // The text mixes a Latin-1 letter, a character beyond Latin-1, a double quote and a backslash.
  TTextItem* link = p->AddText(u"w\u00F6rld \u2603 \"q\\", MakeFont("DejaVu Serif", 9, 0x112233, clNone, fsStrikeOut, 0));
  link->SetExtension("10", u"http://example.org/?a=b");
  p->AddLineBreak();
  p->AddBreak();
  // The bitmap is painted at 3 x 2 but the item is then sized 30 x 20, so the stored picture size
  // and the shown size differ.
  auto* image = Add<TImageItem>(*p);
  PaintPicture(*image->Bitmap, 3, 2, 0x0000FF);
  image->SetWidth(30);
  image->SetHeight(20);
  image->Border = 4;
  image->Source = "pic.png";
  image->SetExtension("20", u"anchor");
  Add<TSourceItem>(*p)->SetExtension("40", u"plain");
  p->AddText(u"tail", MakeFont("DejaVu Sans", 14, 0x0000FF, 0x00FFFF, fsBold | fsItalic, 2));

  Doc.AddParagraph();  // an empty paragraph

  auto* table = Add<TTable>(Doc);
  table->Border = 3;
  table->BackColor = 0x00FF00;
  table->CellPadding = 5;
  table->CellSpacing = 6;
  table->WidthInfo.Value = 80;
  table->WidthInfo.Kind = vkPercent;
  table->AddColumn(100, vkPixels);
  table->AddColumn(50, vkPercent);
  table->MarginLeft = 4;
  auto* row = Add<TTableRow>(*table);
  auto* cell = Add<TTableCell>(*row);
  cell->BackColor = 0x0000CC;
  cell->ColSpan = 2;
  cell->MarginTop = 2;
  cell->Alignment = paRight;
  cell->SetExtension("30", u"td");
  // Colour 0, no back colour, no style and underline 1 give this run a font unlike the others.
  cell->AddParagraph()->AddText(u"in cell", MakeFont("DejaVu Sans", 10, 0, clNone, 0, 1));
  auto* second = Add<TTableCell>(*row);
  // The second cell holds a nested table followed by an empty paragraph, so a container ends after
  // a table.
  auto* inner = Add<TTable>(*second);
  Add<TTableCell>(*Add<TTableRow>(*inner))->AddParagraph()->AddText(u"nested");
  second->AddParagraph();

  auto* box = Add<TContainer>(Doc);
  box->MarginRight = 9;
  box->AddParagraph()->AddText(u"boxed");

  // The last run uses the default font, reset here so no attribute set by MakeFont carries over.
  FontManager->ResetDefaultFont();
  Doc.AddParagraph()->AddText(u"last", FontManager->GetFont());
}

// The fonts of every run, in document order.
inline std::vector<TZirkFont*> FontsOf(const TNode& Root) {
  // NextNode walks the whole tree after the first child, so for a Root with following siblings or
  // ancestors the list runs past its own subtree.
  std::vector<TZirkFont*> fonts;
  for (TNode* n = Root.FirstChild(); n; n = n->NextNode())
    if (auto* run = NodeAs<TTextItem>(n)) fonts.push_back(run->GetFont());
  return fonts;
}

// Copies Size bytes from the start of the buffer, whatever the stream's current position is.
inline std::string BytesOf(TMemoryStream& S) {
  return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

// Replaces the whole content and rewinds, so the next read starts at the first byte.
inline void SetBytes(TMemoryStream& S, const std::string& Bytes) {
  S.Clear();
  S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  S.SetPosition(0);
}

// Writes native streams entry by entry, for any version.
class TStreamWriter {
 public:
  // Every stream starts with the "ZIRK" entry and the version. Version also decides which entries
  // Head, Root, ParagraphFields and TextFields write.
  explicit TStreamWriter(int32_t Version = ZirkFileVersion) : Version(Version) {
    P.WriteString("ZIRK");
    P.WriteInteger(Version);
  }
  TStreamWriter& Str(const std::string& S) { return P.WriteString(S), *this; }
  TStreamWriter& Int(int32_t V) { return P.WriteInteger(V), *this; }
  TStreamWriter& Byte(uint8_t V) { return P.WriteByte(V), *this; }
  TStreamWriter& Bool(bool V) { return P.WriteBoolean(V), *this; }
  TStreamWriter& Buf(const void* Data, size_t Size) { return P.WriteBuffer(Data, Size), *this; }
  // Class name, level, name and, from version 6 on, the extensions of a content node.
  TStreamWriter& Head(const char* Class, uint8_t Level, const char* Name, const char* Ext = "") {
    Str(Class).Byte(Level).Str(Name);
    // Level 0 is the root record, which has no extensions in any version.
    if (Version >= 6 && Level > 0) Str(Ext);
    return *this;
  }
  // The root record of a TZirkDocument as Version stores it.
  TStreamWriter& Root(int32_t Resolution, int32_t Left = 60) {
    Str("TZirkDocument").Byte(0).Str("Main");
    // Each threshold adds entries a later version brought. Above 1 it writes five integers, with
    // Left second; above 4 another four, one of them Resolution; above 6 one more.
    if (Version > 1) Int(60).Int(Left).Int(60).Int(60).Int(0xFAFAFA);
    if (Version > 4) Int(794).Int(1123).Int(Resolution).Int(4);
    if (Version > 6) Int(0);
    return *this;
  }
  TStreamWriter& Container(int16_t Top, int16_t Bottom, int16_t Left, int16_t Marker, int16_t Right, uint8_t Align) {
    // All six values, including the 16-bit ones, are written as full integer entries in this
    // order; only the alignment is a byte.
    return Int(Top).Int(Bottom).Int(Left).Int(Marker).Int(Right).Byte(Align);
  }
  // A paragraph record's own entries as Version stores them.
  TStreamWriter& ParagraphFields(uint8_t List, bool Wrap, int32_t First, std::vector<int32_t> Tabs) {
    Byte(List);
    // Before version 6 a filler byte follows the list style. For example, version 4 with tabs
    // {100} writes List, 0xEE, Wrap, First, 1, 100.
    if (Version < 6) Byte(0xEE);
    Bool(Wrap);
    if (Version > 2) Int(First);
    if (Version > 3) {
      Int(static_cast<int32_t>(Tabs.size()));
      for (int32_t t : Tabs) Int(t);
    }
    return *this;
  }
  TStreamWriter& TextFields(const std::string& Text, const char* Font, int32_t Size, TColor Color,
                            uint32_t Style, uint8_t Underline, TColor Back) {
    Str(Text).Str(Font).Int(Size).Int(Color);
    // The style set goes out as a four-byte buffer with only its first byte taken from Style. The
    // back colour follows the underline from version 2 on.
    const uint8_t style[4] = {static_cast<uint8_t>(Style), 0, 0, 0};
    Buf(style, 4).Byte(Underline);
    if (Version > 1) Int(Back);
    return *this;
  }
  std::string Bytes() { return BytesOf(P.Stream()); }

  int32_t Version;
  TMemoryDataPacker P;
};

// Each test gets a new directory. TearDown deletes only the paths handed out by File, then removes
// the directory, which rmdir leaves in place if anything else was put there.
class TTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zirkdocXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
  }
  void TearDown() override {
    for (const auto& f : Made) std::remove(f.c_str());
    rmdir(Dir.c_str());
  }
  // Only names and records the path; nothing is created until something writes to it.
  std::string File(const std::string& Name) {
    Made.push_back(Dir + "/" + Name);
    return Made.back();
  }
  // A failed open ends this function through ASSERT_NE but not the calling test.
  static void Write(const std::string& FileName, const std::string& Bytes) {
    std::FILE* f = std::fopen(FileName.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(Bytes.data(), 1, Bytes.size(), f);
    std::fclose(f);
  }
  static std::string Read(const std::string& FileName) {
    std::string out;
    std::FILE* f = std::fopen(FileName.c_str(), "rb");
    // A file that cannot be opened reads as empty, the same as an empty file.
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
  }
  std::string Dir;
  std::vector<std::string> Made;
};

}  // namespace zirk::test

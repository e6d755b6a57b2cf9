// Fixture of the layout tests: a paged document with an A4 page at 96 dpi, a renderer
// attached to it, DejaVu fonts and builders for paragraphs, runs, images and tables.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/tree/zirkcontainers.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/layout/zirkrendering.h"

namespace zirk::test {

class TLayoutDocument : public TDocument, public TPageFormatOwner {
 public:
  TSheetInfo Format;
  TSheetInfo& GetPageFormat() override { return Format; }
};

inline TZirkFont* DejaVu(int32_t Size = 12, TFontStyles Style = 0) {
  FontManager->ResetDefaultFont();
  FontManager->WorkFont->Name = "DejaVu Sans";
  FontManager->WorkFont->Size = Size;
  FontManager->WorkFont->Style = Style;
  return FontManager->GetFont();
}

inline int32_t WidthOf(TZirkFont* Font, const WideString& Text) { return Font->TextWidth(Text, 1, 0); }

// Where a run's wrap lines end.
inline std::vector<int32_t> LineEnds(const TTextItem& Run) {
  std::vector<int32_t> ends;
  for (const auto& w : Run.Wrap.Wraps) ends.push_back(w.EndPos);
  return ends;
}

class LayoutTest : public ::testing::Test {
 public:
  void SetUp() override {
    Doc = std::make_unique<TLayoutDocument>();
    TSheetInfo& f = Doc->Format;
    f.Resolution = 96;
    f.PageWidth = 794;
    f.PageHeight = 1123;
    f.SetZoom(1.0);
    Renderer.Target = {Doc.get(), &Doc->Format, &Pages};
  }

  TSheetInfo& Sheet() { return Doc->Format; }
  // Width between the page margins.
  int32_t ContentWidth() { return Sheet().ScaledPageWidth - Sheet().ScaledLeftMargin - Sheet().ScaledRightMargin; }
  // Makes the width between the page margins W.
  void SetContentWidth(int32_t W) {
    Sheet().PageWidth = W + Sheet().LeftMargin + Sheet().RightMargin;
    Sheet().SetZoom(1.0);
  }

  TParagraph* Para(TNode* Parent = nullptr) {
    auto p = std::make_unique<TParagraph>();
    return (Parent ? Parent : Doc.get())->AppendChild(std::move(p));
  }
  TTextItem* Run(TParagraph* P, const WideString& Text, TZirkFont* Font = nullptr) {
    return P->AddText(Text, Font ? Font : DejaVu());
  }
  TImageItem* Image(TNode* P, int32_t W, int32_t H) {
    auto img = std::make_unique<TImageItem>();
    img->Rect = TRect{0, 0, W, H};
    return P->AppendChild(std::move(img));
  }
  void Layout() { Renderer.FormatDocument(); }
  // A paragraph holding the run "top" (returned), then Count paragraphs of two lines or
  // so, some numbered and some with an image, with a one-cell table now and then.
  TTextItem* MixedBlocks(int Count) {
    TTextItem* top = Run(Para(), u"top");
    for (int i = 0; i < Count; ++i) {
      TParagraph* p = Para();
      p->ListStyle = i % 7 == 1 ? lsNumbered : lsNone;
      Run(p, u"block " + WideString(1, char16_t(u'a' + i % 26)) + u" with some words to wrap over two lines or so, more or less");
      if (i % 9 == 2) Image(p, 30, 24);
      if (i % 11 == 3) {
        auto* table = Doc->AppendChild(std::make_unique<TTable>());
        auto* row = table->AppendChild(std::make_unique<TTableRow>());
        Run(Para(row->AppendChild(std::make_unique<TTableCell>())), u"cell words and more", DejaVu(16));
      }
    }
    return top;
  }

  std::unique_ptr<TLayoutDocument> Doc;
  int32_t Pages = 0;
  TDefaultRenderer Renderer;
};

}  // namespace zirk::test

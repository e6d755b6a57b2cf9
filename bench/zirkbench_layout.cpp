// Long-document benchmarks: a generator for a document of about 1,000 pages and the
// timing of full and partial layout passes over it.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include "bench/zirkbench.h"
#include "model/zirkcontainers.h"
#include "model/zirkfontmanager.h"
#include "model/zirkrendering.h"

namespace zirk::bench {
namespace {

// A root with an A4 page at 96 dpi, as the editor's document has.
class TBenchDocument : public TDocument, public TPageFormatOwner {
 public:
  TBenchDocument() {
    Format.Resolution = 96;
    Format.PageWidth = 794;
    Format.PageHeight = 1123;
    Format.SetZoom(1.0);
  }
  TSheetInfo& GetPageFormat() override { return Format; }
  TSheetInfo Format;
};

constexpr int64_t TargetCharacters = 3'500'000;

class TGenerator {
 public:
  explicit TGenerator(TDocument& Doc) : Doc_(Doc), Rng_(1000) {}

  int64_t Run() {
    while (Characters_ < TargetCharacters) {
      const int kind = Pick(100);
      if (kind < 3)
        Table();
      else if (kind < 10)
        List(lsNumbered);
      else if (kind < 14)
        List(lsBullets);
      else
        Plain(*AddParagraph(Doc_));
    }
    return Characters_;
  }

 private:
  int Pick(int N) { return std::uniform_int_distribution<int>(0, N - 1)(Rng_); }

  TZirkFont* Font(int Size, TFontStyles Style) {
    FontManager->ResetDefaultFont();
    FontManager->WorkFont->Name = "DejaVu Sans";
    FontManager->WorkFont->Size = Size;
    FontManager->WorkFont->Style = Style;
    return FontManager->GetFont();
  }

  WideString Words(int Count) {
    static const char16_t* const words[] = {
        u"the",     u"layout",  u"of",         u"a",        u"long",     u"document", u"breaks", u"lines",
        u"between", u"words",   u"and",        u"pages",    u"well-known", u"text",   u"runs",   u"in",
        u"several", u"fonts",   u"paragraph",  u"numbers",  u"measured", u"once",     u"per",    u"character",
        u"width",   u"tables",  u"cells",      u"rows",     u"columns",  u"path\\to", u"zoom",   u"editing"};
    WideString out;
    for (int i = 0; i < Count; ++i) {
      if (i) out += u' ';
      out += words[Pick(32)];
    }
    Characters_ += static_cast<int64_t>(out.size());
    return out;
  }

  TParagraph* AddParagraph(TNode& Parent) {
    auto* p = Parent.AppendChild(std::make_unique<TParagraph>());
    p->MarginBottom = 6;
    return p;
  }

  void Plain(TParagraph& P) {
    const int runs = 2 + Pick(5);
    for (int r = 0; r < runs; ++r) {
      const int style = Pick(10);
      TZirkFont* font = style == 0 ? Font(12, fsBold) : style == 1 ? Font(12, fsItalic) : style == 2 ? Font(14, 0) : Font(12, 0);
      P.AddText(Words(10 + Pick(50)) + (r + 1 < runs ? u" " : u""), font);
      if (Pick(30) == 0) P.AddTab();
      if (Pick(40) == 0) P.AddLineBreak();
    }
  }

  void List(int32_t Style) {
    const int items = 3 + Pick(6);
    for (int i = 0; i < items; ++i) {
      TParagraph* p = AddParagraph(Doc_);
      p->ListStyle = Style;
      p->MarginLeft = static_cast<int16_t>(Pick(4) == 0 ? 40 : 0);
      p->AddText(Words(3 + Pick(25)), Font(12, 0));
    }
  }

  void Table() {
    auto* table = Doc_.AppendChild(std::make_unique<TTable>());
    const int cols = 2 + Pick(3);
    for (int r = 0; r < 4; ++r) {
      auto* row = table->AppendChild(std::make_unique<TTableRow>());
      for (int c = 0; c < cols; ++c) {
        auto* cell = row->AppendChild(std::make_unique<TTableCell>());
        AddParagraph(*cell)->AddText(Words(1 + Pick(12)), Font(12, 0));
      }
    }
  }

  TDocument& Doc_;
  std::mt19937 Rng_;
  int64_t Characters_ = 0;
};

void SaveZrk(TDocument& Doc, const std::string& FileName) {
  Doc.SaveDocument();
  Doc.Packer().Compress();
  Doc.Packer().Stream().SaveToFile(FileName);
}

void LoadZrk(TDocument& Doc, const std::string& FileName) {
  RegisterContentClasses();
  Doc.Packer().Stream().LoadFromFile(FileName);
  Doc.Packer().Decompress();
  Doc.LoadDocument();
}

int64_t TextUnits(const TNode& Node) {
  if (auto* run = dynamic_cast<const TTextItem*>(&Node)) return static_cast<int64_t>(run->GetText().size());
  int64_t units = 0;
  for (int i = 0; i < Node.ChildCount(); ++i) units += TextUnits(*Node.Child(i));
  return units;
}

double Millis(std::chrono::steady_clock::duration D) {
  return std::chrono::duration<double, std::milli>(D).count();
}

template <class Fn>
double Time(Fn&& F) {
  const auto start = std::chrono::steady_clock::now();
  F();
  return Millis(std::chrono::steady_clock::now() - start);
}

size_t HeapInUse() { return mallinfo2().uordblks; }

}  // namespace

int GenCommand(const std::vector<std::string>& Args) {
  if (Args.size() != 1) return 2;
  TBenchDocument doc;
  const int64_t characters = TGenerator(doc).Run();
  int32_t pages = 0;
  TDefaultRenderer renderer;
  renderer.Target = {&doc, &doc.Format, &pages};
  renderer.FormatDocument();
  SaveZrk(doc, Args[0]);
  std::printf("gen: %lld characters, %d blocks, %d pages, %d lines -> %s\n", static_cast<long long>(characters),
              doc.ChildCount(), pages, renderer.LineNumber, Args[0].c_str());
  return 0;
}

int LayoutCommand(const std::vector<std::string>& Args) {
  if (Args.size() != 1) return 2;
  const size_t heapBefore = HeapInUse();
  auto doc = std::make_unique<TBenchDocument>();
  const double loadMs = Time([&] { LoadZrk(*doc, Args[0]); });
  doc->Packer().Stream().Clear();
  const size_t heapLoaded = HeapInUse();
  int32_t pages = 0;
  TDefaultRenderer renderer;
  renderer.Target = {doc.get(), &doc->Format, &pages};

  const double firstMs = Time([&] { renderer.FormatDocument(); });
  double fullMs = 1e9;
  for (int i = 0; i < 5; ++i) fullMs = std::min(fullMs, Time([&] { renderer.FormatDocument(); }));
  const int32_t lines = renderer.LineNumber;
  const size_t heapLaidOut = HeapInUse();
  const int64_t units = TextUnits(*doc);

  // An edit near the top that adds a line moves everything after it: every later run is
  // placed again, with its wrapping kept.
  auto* first = dynamic_cast<TParagraph*>(doc->FirstChild());
  double shiftMs = 0, typeMs = 0;
  int64_t replaced = 0, wrapped = 0;
  if (first) {
    shiftMs = 1e9;
    for (int i = 0; i < 5; ++i) {
      first->AddLineBreak();
      renderer.FirstDirty = first;
      shiftMs = std::min(shiftMs, Time([&] { renderer.FormatDocument(); }));
    }
    replaced = renderer.Stats.RunsReplaced;
    wrapped = renderer.Stats.RunsWrapped;
    // Typing a character that keeps the paragraph's lines: the pass stops after it.
    TTextItem* run = dynamic_cast<TTextItem*>(first->FirstChild());
    if (run) {
      run->SetText(run->GetText() + u"x");
      renderer.FirstDirty = first;
      typeMs = Time([&] { renderer.FormatDocument(); });
    }
  }

  const double textBytes = 2.0 * static_cast<double>(units);
  std::printf("layout %s\n", Args[0].c_str());
  std::printf("  text: %lld UTF-16 units (%.1f MB), %d blocks; load %.1f ms\n", static_cast<long long>(units),
              textBytes / 1e6, doc->ChildCount(), loadMs);
  std::printf("  full pass: %.1f ms (first, measuring fonts: %.1f ms), %d pages, %d lines\n", fullMs, firstMs, pages,
              lines);
  std::printf("  relayout after a line added at the top: %.1f ms (%lld runs re-placed, %lld wrapped)\n", shiftMs,
              static_cast<long long>(replaced), static_cast<long long>(wrapped));
  std::printf("  relayout after typing in the first paragraph: %.3f ms\n", typeMs);
  std::printf("  memory: document %.1f MB after load, %.1f MB laid out = %.2fx the text's UTF-16 size\n",
              static_cast<double>(heapLoaded - heapBefore) / 1e6, static_cast<double>(heapLaidOut - heapBefore) / 1e6,
              static_cast<double>(heapLaidOut - heapBefore) / textBytes);
  return 0;
}

}  // namespace zirk::bench

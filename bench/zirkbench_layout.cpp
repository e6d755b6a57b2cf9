// Long-document benchmarks: a generator for a document of about 1,000 pages and the
// timing of full and partial layout passes over it.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include "bench/zirkbench.h"
#include "model/tree/zirkcontainers.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/layout/zirkrendering.h"

namespace zirk::bench {
namespace {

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

int64_t TextUnits(const TNode& Node) {
  if (auto* run = NodeAs<TTextItem>(&Node)) return static_cast<int64_t>(run->GetText().size());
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

// Large blocks are mapped apart from the heap's arena.
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

}  // namespace

int GenCommand(const std::vector<std::string>& Args) {
  if (Args.size() != 1) return 2;
  TZirkDocument doc;
  doc.Clear(false, false);
  const int64_t characters = TGenerator(doc).Run();
  doc.Relayout();
  doc.SaveToFile(Args[0]);
  const auto& renderer = dynamic_cast<const TDefaultRenderer&>(*doc.Renderer);
  std::printf("gen: %lld characters, %d blocks, %d pages, %d lines -> %s\n", static_cast<long long>(characters),
              doc.ChildCount(), doc.PageCount, renderer.LineNumber, Args[0].c_str());
  return 0;
}

int LayoutCommand(const std::vector<std::string>& Args) {
  if (Args.size() != 1) return 2;
  const size_t heapBefore = HeapInUse();
  auto doc = std::make_unique<TZirkDocument>();
  const double loadMs = Time([&] { Load(*doc, Args[0]); });
  doc->Packer().Stream().Clear();
  const size_t heapLoaded = HeapInUse();
  auto& renderer = dynamic_cast<TDefaultRenderer&>(*doc->Renderer);
  const int32_t& pages = doc->PageCount;

  const long residentBefore = ResidentKb();
  const double firstMs = Time([&] { renderer.FormatDocument(); });
  // What the process holds for the first layout, the pages of the marks' mapping included.
  const long residentLaidOut = ResidentKb() - residentBefore;
  double fullMs = 1e9;
  for (int i = 0; i < 5; ++i) fullMs = std::min(fullMs, Time([&] { renderer.FormatDocument(); }));
  const int32_t lines = renderer.LineNumber;
  // The marks are mapped apart from the heap: counted with it, as they always were.
  const size_t heapLaidOut = HeapInUse() + renderer.MappedMarkBytes();
  const int64_t units = TextUnits(*doc);

  // An edit near the top that adds a line moves everything after it: every later run is
  // placed again, with its wrapping kept.
  auto* first = NodeAs<TParagraph>(doc->FirstChild());
  double shiftMs = 0, typeMs = 0;
  int64_t replaced = 0, wrapped = 0, moved = 0, reflowed = 0;
  if (first) {
    shiftMs = 1e9;
    for (int i = 0; i < 5; ++i) {
      first->AddLineBreak();
      renderer.FirstDirty = first;
      shiftMs = std::min(shiftMs, Time([&] { renderer.FormatDocument(); }));
    }
    replaced = renderer.Stats.RunsReplaced;
    wrapped = renderer.Stats.RunsWrapped;
    moved = renderer.Stats.BlocksMoved;
    reflowed = renderer.Stats.BlocksReflowed;
    // Typing a character that keeps the paragraph's lines: the pass stops after it.
    TTextItem* run = NodeAs<TTextItem>(first->FirstChild());
    if (run) {
      run->SetText(WideString(run->GetText()) + u"x");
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
  std::printf(
      "  relayout after a line added at the top: %.1f ms (%lld blocks moved, %lld of them onto other page ends; "
      "%lld runs re-placed, %lld wrapped)\n",
      shiftMs, static_cast<long long>(moved), static_cast<long long>(reflowed), static_cast<long long>(replaced),
      static_cast<long long>(wrapped));
  std::printf("  relayout after typing in the first paragraph: %.3f ms\n", typeMs);
  std::printf("  memory: document %.1f MB after load, %.1f MB laid out = %.2fx the text's UTF-16 size\n",
              static_cast<double>(heapLoaded - heapBefore) / 1e6, static_cast<double>(heapLaidOut - heapBefore) / 1e6,
              static_cast<double>(heapLaidOut - heapBefore) / textBytes);
  std::printf("  resident memory the first pass added: %.1f MB (of it the marks: %.1f MB asked for)\n",
              static_cast<double>(residentLaidOut) / 1024.0, static_cast<double>(renderer.MappedMarkBytes()) / 1048576.0);
  return 0;
}

namespace {

struct TKeyTimes {
  std::vector<double> Ms;
  int64_t Blocks = 0;
  int64_t Moved = 0;
  int64_t Widened = 0;  // keys whose pass chose another web page width and laid out again
  std::vector<double> SettleMs;  // placing afterwards what the key left where it lay
  double Median() {
    if (Ms.empty()) return 0;
    std::sort(Ms.begin(), Ms.end());
    return Ms[Ms.size() / 2];
  }
  double Worst() const { return Ms.empty() ? 0 : *std::max_element(Ms.begin(), Ms.end()); }
};

// Lines of the top-level block that holds Run (a table counts as a whole): up to where
// the next block starts, or from the layout stored in its runs for the last block.
int32_t BlockLines(const TTextItem& Run) {
  const auto* block = NodeAs<TContainer>(Run.AncestorAtLevel(1));
  if (!block) return 0;
  if (const auto* next = NodeAs<TContainer>(block->NextSibling())) return next->StartLine - block->StartLine;
  int32_t last = block->StartLine;
  for (const TNode* n = block->NextNodeWithin(block); n; n = n->NextNodeWithin(block))
    if (const auto* run = NodeAs<TTextItem>(n))
      last = std::max<int32_t>(last, run->LineNo + run->Wrap.GetLineCount() - 1);
  return last - block->StartLine + 1;
}

void PrintKeys(const char* What, TKeyTimes& T) {
  std::printf("  %s: %zu keys, median %.3f ms, worst %.3f ms, %lld blocks laid out, %lld moved, %lld second passes\n",
              What, T.Ms.size(), T.Median(), T.Worst(), static_cast<long long>(T.Blocks),
              static_cast<long long>(T.Moved), static_cast<long long>(T.Widened));
  if (!T.SettleMs.empty())
    std::printf("    then, after the frame, the rest placed: worst %.3f ms\n",
                *std::max_element(T.SettleMs.begin(), T.SettleMs.end()));
}

}  // namespace

namespace {

// One paragraph of about Megabytes million characters of plain words, built in place.
void BuildLongParagraph(TZirkDocument& Doc, double Megabytes) {
  static const char16_t* const words[] = {u"the",   u"layout", u"of",   u"a",     u"long",   u"paragraph",
                                          u"wraps", u"its",    u"text", u"into",  u"many",   u"lines",
                                          u"while", u"typing", u"goes", u"on",    u"quickly"};
  const auto size = static_cast<size_t>(Megabytes * 1e6);
  WideString text;
  text.reserve(size + size / 8 + 16);  // the room SetText keeps for a long text, so that it need not copy
  std::mt19937 rng(7);
  while (text.size() < size) {
    text += words[rng() % (sizeof words / sizeof *words)];
    text += u' ';
  }
  FontManager->ResetDefaultFont();
  TTextItem* run = Doc.AddParagraph()->AddText(u"");
  run->SetText(std::move(text));  // moved: no second copy of a text this long
}

}  // namespace

// FILE, or "paragraph:MB" for a generated single paragraph of MB million characters; with
// "web:" before either, laid out in web layout in a window as wide as the paint command's.
int TypingCommand(const std::vector<std::string>& Args) {
  if (Args.size() != 2) return 2;
  const int keys = std::max(1, std::atoi(Args[1].c_str()));
  TZirkDocument doc;
  const std::string webPrefix = "web:";
  const bool web = Args[0].rfind(webPrefix, 0) == 0;
  const std::string source = web ? Args[0].substr(webPrefix.size()) : Args[0];
  // As the editing control sets it up in web layout before its first pass.
  const auto webLayout = [&] {
    if (!web) return;
    constexpr int32_t viewWidth = 775;
    TSheetInfo& sheet = *doc.SheetInfo;
    sheet.WebLayout = 1;
    if (sheet.PageWidth < viewWidth) sheet.PageWidth = viewWidth;
    sheet.SetZoom(1.0);
    doc.Renderer->ViewWidth = viewWidth;
  };
  const std::string generated = "paragraph:";
  const bool longParagraph = source.rfind(generated, 0) == 0;
  if (longParagraph) {
    BuildLongParagraph(doc, std::atof(source.c_str() + generated.size()));
    if (web) {
      TSheetInfo& sheet = *doc.SheetInfo;
      sheet.LeftMargin = sheet.TopMargin = sheet.RightMargin = sheet.BottomMargin = 10;
      sheet.PageWidth = 0;
    }
    webLayout();
    const long before = PeakRssKb();
    const double ms = Time([&] { doc.Relayout(); });
    std::printf("long paragraph: %zu characters, %d lines laid out in %.1f ms; peak RSS %.1f MB built, %.1f MB laid out\n",
                doc.FirstChild()->FirstChild() ? NodeAs<TTextItem>(doc.FirstChild()->FirstChild())->GetText().size() : 0,
                dynamic_cast<TDefaultRenderer&>(*doc.Renderer).LineNumber, ms, before / 1024.0, PeakRssKb() / 1024.0);
  } else {
    Load(doc, source);
    webLayout();
    doc.Relayout();
  }
  auto& renderer = dynamic_cast<TDefaultRenderer&>(*doc.Renderer);

  std::vector<TTextItem*> runs;
  for (TNode* n = doc.NextNode(); n; n = n->NextNode())
    if (auto* run = NodeAs<TTextItem>(n); run && run->Wrap.TextSize() > 0) runs.push_back(run);
  if (runs.empty()) throw Exception("The document holds no text to type into");

  // Each key is typed by the real command, which records undo and lays out what it marked.
  // Keys whose block keeps its line count and keys that change it are told apart.
  TKeyTimes same, changed;
  const auto typeAt = [&](TTextItem* Run, int32_t Offset, WideChar Ch) {
    doc.Caret->SetPosition(Run, 0, 0);
    doc.Caret->SetOffset(Offset);
    const int32_t linesBefore = BlockLines(*Run);
    // As the editing control types: what follows is placed as far as a 700-pixel view below
    // the line reaches for the frame, and the rest afterwards.
    const double ms = Time([&] {
      {
        const TCustomRenderer::TShiftLater later(renderer);
        doc.InsertChar(Ch);
      }
      renderer.PlaceTo(int64_t{Run->GetRect().Top} + 700);
    });
    TKeyTimes& bucket = BlockLines(*Run) == linesBefore ? same : changed;
    if (renderer.LeftForLater()) bucket.SettleMs.push_back(Time([&] { renderer.PlaceAll(); }));
    bucket.Ms.push_back(ms);
    bucket.Blocks += renderer.Stats.BlocksLaidOut;
    bucket.Moved += renderer.Stats.BlocksMoved;
    bucket.Widened += renderer.Stats.Passes > 1;
  };
  for (int i = 0; i < keys; ++i) {
    TTextItem* run = runs[static_cast<size_t>(i) * runs.size() / static_cast<size_t>(keys)];
    typeAt(run, TextLength(*run) / 2, u'x');
  }
  std::printf("typing %s (%d keys spread through %zu runs, %d pages%s)\n", Args[0].c_str(), keys, runs.size(),
              doc.PageCount, web ? ", web layout" : "");
  PrintKeys("keys keeping their block's lines", same);
  PrintKeys("keys changing the line count", changed);

  // Near the start: a long word typed into the first run until lines change several times.
  TKeyTimes startSame, startChanged;
  std::swap(same, startSame);
  std::swap(changed, startChanged);
  TTextItem* first = runs.front();
  for (int i = 0; i < 400 && changed.Ms.size() < 20; ++i)
    typeAt(first, TextLength(*first), i % 9 == 8 ? u' ' : u'w');
  PrintKeys("near the start, keys keeping the lines", same);
  PrintKeys("near the start, keys changing the line count", changed);

  // Backspace at the start of a paragraph spread through the document: it joins that
  // paragraph to the one before, as the control runs it.
  TKeyTimes joins;
  for (int i = 0; i < keys; ++i) {
    const int count = doc.ChildCount();
    if (count < 2) break;
    auto* paragraph = NodeAs<TParagraph>(doc.Child(1 + static_cast<int>(int64_t{i} * (count - 1) / keys)));
    auto* run = paragraph ? NodeAs<TTextItem>(paragraph->FirstChild()) : nullptr;
    if (!run) continue;
    doc.Caret->SetPosition(run, 0, 0);
    // Processor time: a busy machine's waits are left out.
    const double start = ProcessorMs();
    {
      const TCustomRenderer::TShiftLater later(renderer);
      doc.DeleteBackward();
    }
    renderer.PlaceTo(int64_t{run->GetRect().Top} + 700);
    joins.Ms.push_back(ProcessorMs() - start);
    if (renderer.LeftForLater()) joins.SettleMs.push_back(Time([&] { renderer.PlaceAll(); }));
    joins.Blocks += renderer.Stats.BlocksLaidOut;
    joins.Moved += renderer.Stats.BlocksMoved;
    joins.Widened += renderer.Stats.Passes > 1;
  }
  PrintKeys("Backspace joining a paragraph to the one before (processor time)", joins);
  return 0;
}

}  // namespace zirk::bench

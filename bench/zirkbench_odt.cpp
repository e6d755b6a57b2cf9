// The OpenDocument export's parts, timed on a loaded document: the content part, the
// whole archive, and deflating the content part alone with zlib for comparison; and a long
// run of exports of varied documents in one process.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench/zirkbench.h"
#include "formats/odt/zirkstreamerod.h"
#include "model/base/zirkdiag.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/store/zirkstreamerregistry.h"

namespace zirk::bench {
namespace {

struct TTimes {
  double Wall = 1e300;
  double Cpu = 1e300;
};

// The fastest of Rounds runs of Fn, in wall-clock and processor milliseconds.
template <class F>
TTimes Fastest(int Rounds, F&& Fn) {
  TTimes best;
  for (int i = 0; i < Rounds; ++i) {
    const auto wall = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    Fn();
    best.Cpu = std::min(best.Cpu, (std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC);
    best.Wall = std::min(best.Wall, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count());
  }
  return best;
}

void Print(const char* What, const TTimes& T) { std::fprintf(stderr, "%s: %.1f ms (processor %.1f ms)\n", What, T.Wall, T.Cpu); }

}  // namespace

int OdtCommand(const std::vector<std::string>& Args) {
  // Diagnostic lines (the import's, the export's runs) would only measure the terminal.
  TDiagSink previous = SetDiagSink(DiagToNowhere());
  TZirkDocument doc;
  Print("load", Fastest(1, [&] { Load(doc, Args[0]); }));
  constexpr int Rounds = 5;
  AnsiString content;
  Print("content.xml", Fastest(Rounds, [&] { content = TODStreamer(&doc).ExportContent(); }));
  std::vector<uint8_t> archive;
  Print("archive", Fastest(Rounds, [&] { archive = TODStreamer(&doc).ExportArchive(); }));
  std::vector<uint8_t> deflated(compressBound(content.size()));
  Print("zlib level 6 of content.xml alone", Fastest(Rounds, [&] {
          uLongf size = deflated.size();
          compress2(deflated.data(), &size, reinterpret_cast<const Bytef*>(content.data()), content.size(), 6);
        }));
  SetDiagSink(std::move(previous));
  std::fprintf(stderr, "content.xml %zu bytes, archive %zu bytes\n", content.size(), archive.size());
  return 0;
}

int OdtRunCommand(const std::vector<std::string>& Args) {
  // A long-running converter's view: many documents, each in fonts of its own, exported
  // one after another in one process; a small fixed page exported between them.
  TDiagSink previous = SetDiagSink(DiagToNowhere());
  const long count = std::max(1L, std::atol(Args[0].c_str()));
  const auto font = [](const char* Name, int32_t Size, TColor Color, TFontStyles Style) {
    TZirkFont& work = *FontManager->WorkFont;
    FontManager->ResetDefaultFont();
    work.Name = Name;
    work.Size = Size;
    work.Color = Color;
    work.Style = Style;
    return FontManager->GetFont();
  };
  TZirkDocument page;
  page.AddParagraph()->AddText(u"One paragraph of plain text.", font("helvetica", 12, clBlack, 0));
  const auto probe = [&](const char* When) {
    AnsiString content;
    std::vector<uint8_t> archive;
    const TTimes t = Fastest(5, [&] {
      content = TODStreamer(&page).ExportContent();
      archive = TODStreamer(&page).ExportArchive();
    });
    std::fprintf(stderr, "%s: the page's content.xml %zu bytes, archive %zu bytes, export %.2f ms\n", When,
                 content.size(), archive.size(), t.Wall);
  };
  probe("before");
  static const char* const names[] = {"helvetica", "times", "courier", "DejaVu Sans", "DejaVu Serif", "Nimbus Sans"};
  uint32_t seed = 2024;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  const long slice = std::max(1L, count / 10);
  double sliceMs = 0;
  for (long i = 0; i < count; ++i) {
    TZirkDocument doc;
    for (int p = 0; p < 5; ++p) {
      TParagraph* para = doc.AddParagraph();
      for (int r = 0; r < 4; ++r)
        para->AddText(u"Some words of a run. ", font(names[next() % 6], 6 + static_cast<int32_t>(next() % 60),
                                                      static_cast<TColor>(next() % 0xFFFFFF), next() % 4));
    }
    sliceMs += Milliseconds([&] { TODStreamer(&doc).ExportArchive(); });
    if ((i + 1) % slice == 0) {
      std::fprintf(stderr, "documents %ld-%ld: %.2f ms each, %zu fonts interned\n", i + 2 - slice, i + 1,
                   sliceMs / static_cast<double>(slice), FontManager->Fonts().size());
      sliceMs = 0;
    }
  }
  probe("after");
  SetDiagSink(std::move(previous));
  return 0;
}

}  // namespace zirk::bench

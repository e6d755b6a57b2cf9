// The OpenDocument export's parts, timed on a loaded document: the content part, the
// whole archive, and deflating the content part alone with zlib for comparison.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench/zirkbench.h"
#include "formats/odt/zirkstreamerod.h"
#include "model/base/zirkdiag.h"
#include "model/edit/zirkdocument.h"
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

}  // namespace zirk::bench

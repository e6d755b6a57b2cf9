// The RTF speed measurement: import and export of one RTF file, each timed by the wall clock
// and by the process's processor time (which a busy machine does not inflate), best of five.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/zirkbench.h"
#include "formats/rtf/zirkstreamerrtf.h"
#include "model/base/zirkdiag.h"
#include "model/edit/zirkdocument.h"

namespace zirk::bench {
namespace {

double Now(clockid_t Clock) {
  timespec t{};
  clock_gettime(Clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct TTimes {
  double Wall = 1e300;
  double Cpu = 1e300;
};

template <class Fn>
void Measure(TTimes& Best, Fn&& Run) {
  const double wall = Now(CLOCK_MONOTONIC), cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
  Run();
  Best.Wall = std::min(Best.Wall, Now(CLOCK_MONOTONIC) - wall);
  Best.Cpu = std::min(Best.Cpu, Now(CLOCK_PROCESS_CPUTIME_ID) - cpu);
}

void Report(const char* What, const TTimes& T) {
  std::fprintf(stderr, "%s: %.1f ms wall, %.1f ms processor\n", What, T.Wall, T.Cpu);
}

}  // namespace

int RtfCommand(const std::vector<std::string>& Args) {
  if (Args.size() != 1) throw Exception("rtf takes one file");
  const std::string& name = Args[0];
  // The import's group trace goes to the diagnostic sink: nowhere, or with --diag standard output.
  {
    // Fonts and the first measurements are set up once, outside the timings.
    TZirkDocument warm;
    TRTFStreamer s(&warm);
    TMemoryStream tiny;
    tiny.WriteBuffer("{\\rtf1 x}", 9);
    s.LoadFromStream(tiny);
  }
  TMemoryStream file;
  file.LoadFromFile(name);
  TTimes load, normalize, save;
  size_t bytes = 0;
  for (int round = 0; round < 5; ++round) {
    TZirkDocument doc;
    TRTFStreamer streamer(&doc);
    doc.SetStreamer(&streamer);
    Measure(load, [&] { doc.LoadFromFile(name); });
    Measure(normalize, [&] { doc.Normalize(); });
    TMemoryStream out;
    Measure(save, [&] { doc.SaveToStream(out); });
    bytes = static_cast<size_t>(out.Size());
    doc.SetStreamer(nullptr);
  }
  std::fprintf(stderr, "%s: %lld bytes in, %zu bytes out\n", name.c_str(), static_cast<long long>(file.Size()), bytes);
  Report("import (file to document)", load);
  Report("normalise (after loading)", normalize);
  Report("export (document to RTF in memory)", save);
  return 0;
}

}  // namespace zirk::bench

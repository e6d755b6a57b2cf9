// Benchmark driver: zirkbench [--diag] COMMAND ARGS. Each command prints its timings on
// standard error; a failure prints the error message and exits with 1.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench/zirkbench.h"
#include "model/base/zirkdiag.h"
#include "formats/zirkstreamers.h"

using namespace zirk;

namespace {

using TArgs = std::vector<std::string>;

// One row of the command table: main matches Name exactly against the first argument and accepts
// ArgCount to ArgCount + OptionalCount arguments after it.
struct TCommand {
  const char* Name;
  // Printed after Name and one space, so the argument names come first, then the description.
  const char* Usage;
  size_t ArgCount;
  // Gets only the arguments after the command name; what it returns becomes the process's exit
  // status.
  int (*Run)(const TArgs& Args);
  // For "hostile" (ArgCount 1, OptionalCount 1), one or two arguments are accepted.
  size_t OptionalCount = 0;  // arguments that may follow
};

// Further commands go here.
const TCommand Commands[] = {
    {"dump", "FILE          load FILE (by its extension) and print its tree", 1, zirk::bench::DumpCommand},
    {"load", "FILE N        load FILE N times into fresh documents: the time and memory of each", 2, zirk::bench::LoadCommand},
    {"tree", "FILE          load FILE and show where the tree's memory goes", 1, zirk::bench::TreeCommand},
    {"convert", "IN OUT     load IN and save it as OUT (by their extensions)", 2, zirk::bench::ConvertCommand},
    {"sample", "N OUT       write a generated document of N paragraphs as OUT", 2, zirk::bench::SampleCommand},
    {"gen", "OUT          write a long mixed document (about 1,000 pages) as OUT.zrk", 1, zirk::bench::GenCommand},
    {"layout", "FILE      load FILE and time full and partial layout passes", 1, zirk::bench::LayoutCommand},
    {"page", "KB OUT      write a generated manual-like HTML page of about KB kilobytes as OUT", 2, zirk::bench::PageCommand},
    {"odt", "FILE         load FILE and time the OpenDocument export's parts", 1, zirk::bench::OdtCommand},
    {"odt-run", "N        export N varied documents to OpenDocument in one process: time per export, a page's size",
     1, zirk::bench::OdtRunCommand},
    {"typing", "FILE N    type N characters spread through FILE (or paragraph:MB, a generated paragraph; web:FILE in web layout) and time each keystroke", 2, zirk::bench::TypingCommand},
    {"rtf", "FILE         time the import and export of an RTF file, best of five", 1, zirk::bench::RtfCommand},
    {"hostile", "UNIT [PART] time every reader on generated hostile inputs of 1, 10 and 100 UNITs of elements (the shapes whose name holds PART)", 1,
     zirk::bench::HostileCommand, 1},
    {"threads", "FILE N     convert FILE to every format over and over on 1 and then N threads: conversions done in the same time, and the processor time of a conversion on a thread of its own",
     2, zirk::bench::ThreadsCommand},
    {"history", "FILE N    N Returns in the middle of FILE (or lines:COUNT, a text of one-character lines) in the editing control, then N undos and N redos by their keys: processor time, memory, and whether each brings back what it should",
     2, zirk::bench::HistoryCommand},
    {"paint", "FILE        show FILE in the editing control and time repaints, typing and Page Down", 1,
     zirk::bench::PaintCommand},
#ifdef ZIRK_BENCH_GTK
    {"frames", "FILE       show FILE in a window (under xvfb-run) and its text in a GtkTextView: first frame, key to painted frame with words typed, idle frames; FILE may be text:MB, a generated text of MB megabytes (text:1.3, text:11), and web:FILE shows it in web layout",
     1, zirk::bench::FramesCommand},
    {"first-frame", "SIDE FILE  (run by frames) show FILE in a new window, control, control-web or textview, and print when its first frame ended",
     2, zirk::bench::FirstFrameCommand},
#endif
};

// Lists every compiled-in command on standard error and returns 2, which keeps a usage error apart
// from a command's failure (1).
int Usage() {
  std::fprintf(stderr,
               "usage: zirkbench [--diag] COMMAND ARGS\n"
               "  --diag        also print the diagnostic lines of imports and exports on standard output\n");
  for (const TCommand& c : Commands) std::fprintf(stderr, "  %s %s\n", c.Name, c.Usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The diagnostic lines (megabytes for a large page) would bury the figures and dumps.
  const bool diag = argc > 1 && std::string(argv[1]) == "--diag";
  // Only the first position is checked, so "--diag" after the command name is passed to the
  // command as an ordinary argument.
  if (diag) {
    --argc;
    ++argv;
  }
  // Set before any command runs, so every import and export a command starts writes its
  // diagnostics to this sink.
  SetDiagSink(diag ? DiagToFile(stdout) : DiagToNowhere());
  if (argc < 2) return Usage();
  // Only after a command name is present, and before any command loads or saves by extension.
  RegisterStreamers();
  const std::string name = argv[1];
  // Drops the program and command names: "zirkbench load a.zrk 3" gives {"a.zrk", "3"}.
  const TArgs args(argv + 2, argv + argc);
  // Exact comparison, so "odt" never matches "odt-run"; without ZIRK_BENCH_GTK, "frames" is absent
  // and falls through to the usage.
  for (const TCommand& c : Commands) {
    if (name != c.Name) continue;
    // A wrong count prints the usage and exits with 2 without running the command.
    if (args.size() < c.ArgCount || args.size() > c.ArgCount + c.OptionalCount) return Usage();
    // Only std::exception is caught here; anything else thrown leaves main uncaught.
    try {
      return c.Run(args);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zirkbench %s: %s\n", c.Name, e.what());
      return 1;
    }
  }
  // Unknown command name.
  return Usage();
}

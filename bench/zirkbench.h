// The benchmark driver's subcommands: each module's benchmarks add entries to the table
// in zirkbench.cpp.
#pragma once

#include <string>
#include <vector>

namespace zirk::bench {

struct TBenchCommand {
  const char* Name;
  const char* Usage;  // the arguments after the name
  int (*Run)(const std::vector<std::string>& Args);
};

// Writes a long mixed document (about 1,000 pages) to Args[0] as .zrk.
int GenCommand(const std::vector<std::string>& Args);
// Loads Args[0] and times full and partial layout passes.
int LayoutCommand(const std::vector<std::string>& Args);
// Loads Args[0] by its extension and prints its tree dump.
int DumpCommand(const std::vector<std::string>& Args);
// Loads Args[0] and saves it as Args[1], each by its extension.
int ConvertCommand(const std::vector<std::string>& Args);
// Writes a generated document of Args[0] paragraphs as Args[1].
int SampleCommand(const std::vector<std::string>& Args);

}  // namespace zirk::bench

// zirkbench COMMAND ARGS...: runs one benchmark and prints its figures.
#include "bench/zirkbench.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "formats/zirkstreamers.h"

namespace zirk::bench {
namespace {

const TBenchCommand Commands[] = {
    {"gen", "OUT.zrk", GenCommand},
    {"layout", "FILE.zrk", LayoutCommand},
    {"dump", "FILE (loaded by its extension; prints its tree)", DumpCommand},
    {"convert", "IN OUT (by their extensions)", ConvertCommand},
    {"sample", "N OUT (a generated document of N paragraphs)", SampleCommand},
};

int Usage() {
  std::fprintf(stderr, "usage:\n");
  for (const TBenchCommand& c : Commands) std::fprintf(stderr, "  zirkbench %s %s\n", c.Name, c.Usage);
  return 2;
}

}  // namespace
}  // namespace zirk::bench

int main(int argc, char** argv) {
  using namespace zirk::bench;
  if (argc < 2) return Usage();
  zirk::RegisterStreamers();
  for (const TBenchCommand& c : Commands)
    if (std::strcmp(argv[1], c.Name) == 0) {
      try {
        return c.Run(std::vector<std::string>(argv + 2, argv + argc));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "zirkbench %s: %s\n", c.Name, e.what());
        return 1;
      }
    }
  return Usage();
}

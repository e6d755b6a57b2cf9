// Conversions on several threads at once: each thread loads its own copy of a file, lays it
// out and saves it in every format, again and again for a fixed time. With documents that
// share nothing, N threads on N free cores convert about N times as much as one. Then the
// processor time of a conversion on a thread started for it (as a service that starts a
// thread per request pays), beside that of the same conversions on one thread.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/zirkbench.h"
#include "model/base/zirklib.h"
#include "model/edit/zirkdocument.h"

namespace zirk::bench {
namespace {

constexpr double kSeconds = 4.0;

struct TRun {
  long Conversions = 0;
  double Processor = 0;  // seconds of processor time the run took
};

void ConvertOnce(const std::string& FileName, const std::filesystem::path& Folder) {
  TZirkDocument doc;
  Load(doc, FileName);
  doc.Renderer->FormatDocument();
  for (const char* ext : {".zrk", ".html", ".odt", ".rtf", ".txt"}) Save(doc, (Folder / ("out" + std::string(ext))).string());
}

// Processor milliseconds a conversion takes: Count conversions on one thread, or each on a
// thread started for it once the one before has ended.
double ProcessorMsEach(const std::string& FileName, int Count, bool ThreadEach, const std::filesystem::path& Scratch) {
  const std::filesystem::path mine = Scratch / "each";
  std::filesystem::create_directories(mine);
  std::string error;
  const auto convert = [&] {
    try {
      ConvertOnce(FileName, mine);
    } catch (const std::exception& e) {
      error = e.what();
    }
  };
  const double start = ProcessorMs();
  if (ThreadEach) {
    for (int i = 0; i < Count && error.empty(); ++i) std::thread(convert).join();
  } else {
    std::thread([&] {
      for (int i = 0; i < Count && error.empty(); ++i) convert();
    }).join();
  }
  if (!error.empty()) throw Exception(error);
  return (ProcessorMs() - start) / Count;
}

// Conversions that Threads threads finish in kSeconds, each into its own folder.
TRun ConvertFor(const std::string& FileName, int Threads, const std::filesystem::path& Scratch) {
  const double processor = ProcessorMs() / 1e3;
  std::atomic<long> done{0};
  std::atomic<bool> stop{false};
  std::vector<std::string> errors(static_cast<size_t>(Threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < Threads; ++t)
    workers.emplace_back([&, t] {
      const std::filesystem::path mine = Scratch / std::to_string(t);
      std::filesystem::create_directories(mine);
      try {
        while (!stop.load(std::memory_order_relaxed)) {
          ConvertOnce(FileName, mine);
          done.fetch_add(1, std::memory_order_relaxed);
        }
      } catch (const std::exception& e) {
        errors[static_cast<size_t>(t)] = e.what();
      }
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  stop = true;
  for (auto& w : workers) w.join();
  for (const auto& e : errors)
    if (!e.empty()) throw Exception(e);
  return {done.load(), ProcessorMs() / 1e3 - processor};
}

}  // namespace

int ThreadsCommand(const std::vector<std::string>& Args) {
  const std::string& file = Args[0];
  const int threads = std::stoi(Args[1]);
  if (threads < 1 || threads > 256) throw Exception("The number of threads must be 1 to 256");
  char tmpl[] = "/tmp/zirkbench-threadsXXXXXX";
  if (!mkdtemp(tmpl)) throw Exception("Cannot make a scratch folder");
  const std::filesystem::path scratch = tmpl;
  TRun one, many;
  double pooled = 0, threadEach = 0;
  int each = 0;
  try {
    one = ConvertFor(file, 1, scratch);
    many = ConvertFor(file, threads, scratch);
    // As many as one thread converts in about a second; alternately, so that both see the
    // same load on a busy machine.
    each = static_cast<int>(std::clamp<long>(one.Conversions / static_cast<long>(kSeconds), 10, 200));
    for (int round = 0; round < 2; ++round) {
      pooled += ProcessorMsEach(file, each, false, scratch) / 2;
      threadEach += ProcessorMsEach(file, each, true, scratch) / 2;
    }
  } catch (...) {
    std::filesystem::remove_all(scratch);
    throw;
  }
  std::filesystem::remove_all(scratch);
  std::fprintf(stderr, "%s: load, lay out and save as .zrk .html .odt .rtf .txt, %.0f s each, %u cores\n", file.c_str(),
               kSeconds, std::thread::hardware_concurrency());
  // Per processor second too: on a busy machine the wall-clock share of each run varies, while
  // threads that wait for each other show as fewer conversions per processor second.
  std::fprintf(stderr, "  1 thread:   %6ld conversions (%.1f/s, %.1f per processor second)\n", one.Conversions,
               one.Conversions / kSeconds, one.Conversions / std::max(one.Processor, 1e-9));
  std::fprintf(stderr, "  %d threads: %6ld conversions (%.1f/s, %.1f per processor second), %.2f times one thread\n", threads,
               many.Conversions, many.Conversions / kSeconds, many.Conversions / std::max(many.Processor, 1e-9),
               one.Conversions > 0 ? double(many.Conversions) / double(one.Conversions) : 0.0);
  std::fprintf(stderr, "  %d conversions, each on a thread of its own: %.1f ms of processor time each, %.1f on one thread (%.2f times)\n",
               each, threadEach, pooled, pooled > 0 ? threadEach / pooled : 0.0);
  return 0;
}

}  // namespace zirk::bench

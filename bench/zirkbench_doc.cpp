// The document benchmarks: load, dump, convert and generate documents through the
// streamers. Each prints its timings on standard error.
#include "bench/zirkbench.h"

#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/edit/zirkdocument.h"
#include "model/edit/zirknative.h"
#include "model/tree/zirkdump.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/store/zirkstreamerregistry.h"
#include "model/base/zirkutf.h"

namespace zirk::bench {
namespace {

using TArgs = std::vector<std::string>;

class TStopwatch {
 public:
  // Prints "<what>: <ms> ms" on standard error for the time since the last report.
  void Report(const char* What) {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - FStart).count();
    std::fprintf(stderr, "%s: %.1f ms\n", What, ms);
    FStart = now;
  }

 private:
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

// A name without a format is refused here: the document would read or write it natively.
void CheckFormat(const std::string& FileName, TFileAccess Access) {
  if (!ChooseFormat(FileName, Access).Known()) throw Exception(NoFormatMessage(FileName, Access));
}

}  // namespace

void Load(TZirkDocument& Doc, const std::string& FileName) {
  CheckFormat(FileName, TFileAccess::Load);
  Doc.LoadFromFile(FileName);
}

void Save(TZirkDocument& Doc, const std::string& FileName) {
  CheckFormat(FileName, TFileAccess::Save);
  Doc.SaveToFile(FileName);
}

// The process's resident memory now.
long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Milliseconds(const std::function<void()>& Fn) {
  const auto start = std::chrono::steady_clock::now();
  Fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

namespace {

// The native save against zlib deflating the same uncompressed bytes at the same level,
// best of five each, measured in turn so that the machine's load touches both alike.
void CompareWithDeflate(TZirkDocument& Doc, const std::string& FileName) {
  Doc.SaveDocument();
  TStream& packed = Doc.Packer().Stream();
  std::vector<unsigned char> raw(static_cast<size_t>(packed.Size()));
  packed.SetPosition(0);
  packed.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
  std::vector<unsigned char> out(compressBound(static_cast<uLong>(raw.size())));
  double save = 1e9, deflate = 1e9, write = 1e9, compress = 1e9;
  uLongf outSize = 0;
  for (int i = 0; i < 5; ++i) {
    save = std::min(save, Milliseconds([&] { Save(Doc, FileName); }));
    write = std::min(write, Milliseconds([&] { Doc.SaveDocument(); }));
    compress = std::min(compress, Milliseconds([&] { Doc.Packer().Compress(); }));
    deflate = std::min(deflate, Milliseconds([&] {
                         outSize = static_cast<uLongf>(out.size());
                         if (compress2(out.data(), &outSize, raw.data(), static_cast<uLong>(raw.size()),
                                       Z_DEFAULT_COMPRESSION) != Z_OK)
                           throw Exception("deflate failed");
                       }));
  }
  std::fprintf(stderr,
               "native stream %zu bytes, %lu compressed; best of 5: save %.1f ms (writing the stream %.1f ms, "
               "compressing it %.1f ms), zlib deflate %.1f ms; save / deflate %.2f\n",
               raw.size(), static_cast<unsigned long>(outSize), save, write, compress, deflate, save / deflate);
}

// Inflates Size bytes of zlib data in a loop through a fixed 256 KB buffer, as the
// simplest reader of a zlib stream would; returns the inflated size.
size_t StreamingInflate(const uint8_t* Data, size_t Size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw Exception("inflate failed");
  std::vector<unsigned char> out(256 << 10);
  z.next_in = const_cast<Bytef*>(Data);
  z.avail_in = static_cast<uInt>(Size);
  size_t total = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    total += out.size() - z.avail_out;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw Exception("inflate failed");
  return total;
}

}  // namespace

int DumpCommand(const TArgs& Args) {
  if (Args.size() != 1) throw Exception("dump takes one file");
  TZirkDocument doc;
  TStopwatch clock;
  Load(doc, Args[0]);
  clock.Report("load");
  const AnsiString dump = DumpTree(doc);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  return 0;
}

int LoadCommand(const TArgs& Args) {
  if (Args.size() != 2) throw Exception("load takes a file and a count");
  const long count = std::strtol(Args[1].c_str(), nullptr, 10);
  if (count < 1 || count > 1000) throw Exception("The count must lie in 1 to 1000");
  // A native file's loads are set beside a plain streaming inflate of its bytes, each time
  // in turn, so that the machine's load touches both alike; processor time, not wall time.
  const bool native = FileExtLower(Args[0]) == ".zrk";
  TMemoryStream file;
  if (native) file.LoadFromFile(Args[0]);
  double bestLoad = 1e9, bestInflate = 1e9, bestPaste = 1e9;
  // The first load meets fresh memory and the first font; later ones reuse what the
  // document before them freed.
  for (long i = 1; i <= count; ++i) {
    const long before = ResidentKb();
    double ms = 0, grown = 0;
    {
      // Gone before the inflation below, which would otherwise add to the peak.
      TZirkDocument doc;
      const double cpu = ProcessorMs();
      Load(doc, Args[0]);
      ms = ProcessorMs() - cpu;
      grown = (ResidentKb() - before) / 1024.0;
    }
    bestLoad = std::min(bestLoad, ms);
    if (!native) {
      std::fprintf(stderr, "load %ld: %.1f ms of processor time, resident memory +%.1f MB\n", i, ms, grown);
      continue;
    }
    double cpu = ProcessorMs();
    const size_t inflated = StreamingInflate(file.Memory(), static_cast<size_t>(file.Size()));
    const double inflate = ProcessorMs() - cpu;
    bestInflate = std::min(bestInflate, inflate);
    // The same bytes read as a paste reads a native payload into its clip document.
    double paste = 0;
    {
      const std::string_view bytes(reinterpret_cast<const char*>(file.Memory()), static_cast<size_t>(file.Size()));
      TZirkDocument clip;  // a file's root record is the document's own
      cpu = ProcessorMs();
      LoadNativeTree(clip, bytes);
      paste = ProcessorMs() - cpu;
    }
    bestPaste = std::min(bestPaste, paste);
    std::fprintf(stderr,
                 "load %ld: %.1f ms of processor time, resident memory +%.1f MB; streaming inflate of the file "
                 "(%zu bytes) %.1f ms; read as a paste %.1f ms\n",
                 i, ms, grown, inflated, inflate, paste);
  }
  if (native)
    std::fprintf(stderr,
                 "best of %ld, processor time: load %.1f ms, streaming inflate %.1f ms, read as a paste %.1f ms; "
                 "load / inflate %.2f, paste / inflate %.2f\n",
                 count, bestLoad, bestInflate, bestPaste, bestLoad / bestInflate, bestPaste / bestInflate);
  return 0;
}

int ConvertCommand(const TArgs& Args) {
  if (Args.size() != 2) throw Exception("convert takes two files");
  TZirkDocument doc;
  TStopwatch clock;
  Load(doc, Args[0]);
  clock.Report("load");
  const long loaded = PeakRssKb();
  Save(doc, Args[1]);
  clock.Report("save");
  // What saving takes beyond what the load left, before the comparison below holds a stream of its own.
  std::fprintf(stderr, "peak resident memory: %.1f MB after the load, %.1f MB after the save\n", loaded / 1024.0,
               PeakRssKb() / 1024.0);
  if (FileExtLower(Args[1]) == ".zrk") CompareWithDeflate(doc, Args[1]);
  return 0;
}

// N paragraphs of mixed runs, tabs and line breaks, with a small table every 50.
int SampleCommand(const TArgs& Args) {
  if (Args.size() != 2) throw Exception("sample takes a count and a file");
  const long count = std::strtol(Args[0].c_str(), nullptr, 10);
  if (count < 1 || count > 10000000) throw Exception("The paragraph count must lie in 1 to 10000000");
  TZirkDocument doc;
  TStopwatch clock;
  FontManager->ResetDefaultFont();
  TZirkFont* plain = FontManager->GetFont();
  FontManager->WorkFont->Style = fsBold;
  TZirkFont* bold = FontManager->GetFont();
  for (long i = 0; i < count; ++i) {
    TParagraph* p = doc.AddParagraph();
    p->AddText(u"Paragraph " + Utf8ToWide(std::to_string(i)) + u" holds some plain text, ", plain);
    p->AddText(u"a bold part", bold);
    p->AddTab();
    p->AddText(u"and more words after a tab that wrap on a narrow page.", plain);
    if (i % 7 == 0) p->AddLineBreak();
    if (i % 50 == 49) {
      auto* table = doc.AppendChild(std::make_unique<TTable>());
      auto* row = table->AppendChild(std::make_unique<TTableRow>());
      for (int c = 0; c < 3; ++c)
        row->AppendChild(std::make_unique<TTableCell>())->AddParagraph()->AddText(u"cell", plain);
    }
  }
  clock.Report("build");
  Save(doc, Args[1]);
  clock.Report("save");
  return 0;
}

}  // namespace zirk::bench

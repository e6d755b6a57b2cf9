// Hostile inputs: every reader timed on generated files of the shapes that once made it
// slow or large (blanks, table entries, empty paragraphs, nested groups, attributes, tab
// stops, a long stream of nothing, large pictures packed small, breaks and tabs in a row,
// tiny groups, style rules, links to one style sheet, many fonts), and the plain-text writer
// on runs of empty lines, long characters (a letter under marks, a joined emoji) opened,
// painted and stepped through in the editing control, at 1, 10 and 100 units. Processor time
// per element (which a busy machine does not inflate) that stays flat as the size grows means
// the reader is linear.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "bench/zirkbench.h"
#include "control/zirkcontrol.h"
#include "model/base/zirkutf.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/store/uDataPacker.h"
#include "platform/ui/zirkkeys.h"
#include "tests/fakes/zirkfakehost.h"

namespace zirk::bench {
namespace {

// A larger size is not tried once a load took this long: ten times the size would take
// twenty seconds even for a linear reader, and hours for a quadratic one.
constexpr double SlowMs = 2000;

struct TShape {
  const char* Name;
  const char* Ext;
  // The file's bytes for N elements.
  std::function<std::string(long N)> Make;
  // Set: the loaded document is saved as this kind too, inside the timing.
  const char* SaveExt = nullptr;
  // The loaded document is also opened as the editing control opens one (tidied and laid
  // out), inside the timing.
  bool Open = false;
  // Set: the file is opened in the editing control instead, painted, and the caret stepped
  // left and repainted this many times from the end of the text (below 0: right from its
  // start), inside the timing.
  int Keys = 0;
  // The file is opened in the editing control and painted, as with Keys, without steps.
  bool Paint = false;
};

// Opens Name in an editing control on a window-less host, paints it, and steps the caret
// Keys times to the left from the end (-Keys times to the right from the start), painting
// after each step.
void OpenInControl(const std::string& Name, int Keys) {
  fakes::TFakeHost host(775, 754);
  TZirkControl control(host);
  control.LoadFromFile(Utf8ToWide(Name), true);
  host.PaintAll();
  host.Events->HostKeyDown(Keys < 0 ? VK_HOME : VK_END, ssCtrl);
  for (int i = 0; i < std::abs(Keys); ++i) {
    host.Events->HostKeyDown(Keys < 0 ? VK_RIGHT : VK_LEFT, 0);
    host.PaintAll();
  }
}


std::string Repeat(const std::string& Piece, long N) {
  std::string out;
  out.reserve(Piece.size() * static_cast<size_t>(N));
  for (long i = 0; i < N; ++i) out += Piece;
  return out;
}

// UTF-8 of one letter under N combining acute accents.
std::string LetterUnderMarks(long N) { return "e" + Repeat("\xCC\x81", N); }

// UTF-8 of one emoji joined by ZWJ to N more.
std::string JoinedEmoji(long N) { return "\xF0\x9F\x91\xA8" + Repeat("\xE2\x80\x8D\xF0\x9F\x91\xA9", N); }

// An OpenDocument text archive whose body holds Body, with AutoStyles as its automatic styles.
std::string OdtOf(const std::string& Body, const std::string& AutoStyles = "") {
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" office:version=\"1.2\">"
      "<office:automatic-styles>" +
      AutoStyles + "</office:automatic-styles><office:body><office:text>" + Body +
      "</office:text></office:body></office:document-content>";
  const std::string mimetype = "application/vnd.oasis.opendocument.text";
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) throw Exception("Cannot make an archive");
  zip_source_keep(buffer);
  for (const auto& [name, data, method] : {std::tuple{"mimetype", &mimetype, ZIP_CM_STORE},
                                           std::tuple{"content.xml", &content, ZIP_CM_DEFLATE}}) {
    zip_source_t* s = zip_source_buffer(archive, data->data(), data->size(), 0);
    const zip_int64_t i = zip_file_add(archive, name, s, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(i), method, 0);
  }
  if (zip_close(archive) != 0) throw Exception("Cannot write an archive");
  zip_stat_t st;
  zip_source_stat(buffer, &st);
  std::string bytes(st.size, '\0');
  zip_source_open(buffer);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

std::string Nested(const std::string& Open, const std::string& Inside, const std::string& Close, long N) {
  return Repeat(Open, N) + Inside + Repeat(Close, N);
}

std::string Attributes(const std::string& Prefix, long N) {
  std::string out;
  for (long i = 0; i < N; ++i) out += " " + Prefix + std::to_string(i) + "=\"1\"";
  return out;
}

std::string RtfOf(const std::string& Inside) { return "{\\rtf1\\ansi" + Inside + "x\\par}"; }

// An RTF file of N fonts in its table, a run in each.
std::string RtfFonts(long N) {
  std::string t, runs;
  for (long i = 0; i < N; ++i) {
    t += "{\\f" + std::to_string(i) + " Font" + std::to_string(i) + ";}";
    runs += "\\f" + std::to_string(i) + " text ";
  }
  return RtfOf("{\\fonttbl" + t + "}" + runs);
}

// A page of N spans, each in another family, size or weight of a dozen a desktop has
// installed (bench/gen_hostile_files.py writes the same as spans-6000.html).
std::string SpansOfInstalledFaces(long N) {
  static const char* const families[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Nimbus Sans",
                                         "Nimbus Roman", "Nimbus Mono PS", "C059", "P052", "URW Bookman",
                                         "URW Gothic", "Z003", "WenQuanYi Micro Hei"};
  constexpr long count = std::size(families);
  std::string page = "<html><body><p>";
  for (long i = 0; i < N; ++i)
    page += "<span style=\"font-family:" + std::string(families[i % count]) +
            ";font-size:" + std::to_string(6 + i / count % 250) + "pt;font-weight:" +
            (i / (count * 250) % 2 ? "bold" : "normal") + "\">word " + std::to_string(i) + "</span>\n";
  return page + "</p></body></html>";
}


// An OpenDocument text of N spans in a style whose name is 100,000 letters long: half a
// gigabyte of parts that deflate to a few hundred kilobytes, for a document of a few letters.
std::string SpansOfALongStyleName(long N) {
  const std::string name(100000, 'n');
  return OdtOf("<text:p>" + Repeat("<text:span text:style-name=\"" + name + "\">x</text:span>", N) + "</text:p>",
               "<style:style style:name=\"" + name +
                   "\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>");
}

// A native file of N empty paragraphs, each with its empty run.
std::string NativeParagraphs(long N, const std::string& Scratch) {
  TZirkDocument doc;
  FontManager->ResetDefaultFont();
  for (long i = 0; i < N; ++i) doc.AddParagraph()->AddText(u"", FontManager->GetFont());
  const std::string name = Scratch + "/native.zrk";
  Save(doc, name);
  std::string bytes(std::filesystem::file_size(name), '\0');
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) throw Exception("Cannot read " + name);
  std::fclose(f);
  return bytes;
}

// A paragraph style "P1" of N tab stops.
std::string TabStyle(long N) {
  std::string stops;
  stops.reserve(static_cast<size_t>(N) * 44);
  for (long i = 0; i < N; ++i) stops += "<style:tab-stop style:position=\"" + std::to_string(i % 500) + "pt\"/>";
  return "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:paragraph-properties>"
         "<style:tab-stops>" +
         stops + "</style:tab-stops></style:paragraph-properties></style:style>";
}

// A native file of a short document whose stream goes on with Zeros zero bytes, compressed.
std::string NativeWithZeros(size_t Zeros) {
  TZirkDocument doc;
  for (int i = 0; i < 10; ++i) doc.AddParagraph()->AddText(u"line");
  doc.SaveDocument();
  TMemoryDataPacker packer;
  TMemoryStream& stream = packer.Stream();
  stream.CopyFrom(doc.Packer().Stream(), 0);
  const std::string zeros(size_t(1) << 20, '\0');
  for (size_t left = Zeros; left > 0; left -= std::min(left, zeros.size()))
    stream.WriteBuffer(zeros.data(), static_cast<int64_t>(std::min(left, zeros.size())));
  packer.Compress();
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

void WriteFile(const std::string& Name, const std::string& Bytes);

// Rules of distinct classes up to Size bytes.
std::string StyleSheetOfSize(size_t Size) {
  std::string sheet;
  sheet.reserve(Size + 32);
  for (long i = 0; sheet.size() < Size; ++i) sheet += ".c" + std::to_string(i) + "{color:red}\n";
  sheet.resize(Size, ' ');
  return sheet;
}

// A native file of one paragraph with Count one-bit pictures of 8192 x 8192 pixels: 8 MB
// each as stored, a few kilobytes packed, 256 MB each decoded.
std::string NativePictures(long Count) {
  constexpr uint32_t side = 8192, stride = side / 8, header = 14 + 40 + 8;
  std::string bmp(header + size_t{stride} * side, '\0');
  const auto put = [&bmp](size_t At, uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) bmp[At + static_cast<size_t>(i)] = static_cast<char>(V >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put(2, static_cast<uint32_t>(bmp.size()), 4);
  put(10, header, 4);
  put(14, 40, 4);
  put(18, side, 4);
  put(22, side, 4);
  put(26, 1, 2);
  put(28, 1, 2);  // one bit a pixel
  put(58, 0xFFFFFF, 4);  // the second colour white
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"x");
  doc.SaveDocument();
  TMemoryDataPacker packer;
  packer.Stream().CopyFrom(doc.Packer().Stream(), 0);
  for (long i = 0; i < Count; ++i) {
    packer.WriteString("TImageItem");
    packer.WriteByte(2);
    packer.WriteString("picture");
    packer.WriteString("");  // extensions
    packer.WriteInteger(side);
    packer.WriteInteger(side);
    packer.WriteInteger(0);
    packer.WriteString("");
    packer.WriteBuffer(bmp.data(), bmp.size());
  }
  packer.Compress();
  TMemoryStream& stream = packer.Stream();
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

std::vector<TShape> Shapes(const std::string& Scratch) {
  return {
      {"odt blanks (text:s c=1000)", ".odt",
       [](long N) { return OdtOf("<text:p>" + Repeat("<text:s text:c=\"1000\"/>", N) + "</text:p>"); }},
      {"odt empty paragraphs", ".odt", [](long N) { return OdtOf(Repeat("<text:p/>", N)); }},
      {"odt nested spans", ".odt",
       [](long N) { return OdtOf("<text:p>" + Nested("<text:span>", "x", "</text:span>", N) + "</text:p>"); }},
      {"odt attributes", ".odt", [](long N) { return OdtOf("<text:p" + Attributes("text:a", N) + ">x</text:p>"); }},
      {"rtf font table entries", ".rtf",
       [](long N) {
         std::string t;
         for (long i = 0; i < N; ++i) t += "{\\f" + std::to_string(i) + " Font" + std::to_string(i) + ";}";
         return RtfOf("{\\fonttbl" + t + "}");
       }},
      {"rtf fonts, a run in each", ".rtf", RtfFonts, nullptr, true},
      {"rtf colour table entries", ".rtf",
       [](long N) { return RtfOf("{\\colortbl;" + Repeat("\\red1\\green2\\blue3;", N) + "}"); }},
      {"rtf style sheet entries", ".rtf",
       [](long N) {
         std::string t;
         for (long i = 0; i < N; ++i) t += "{\\s" + std::to_string(i) + " Style" + std::to_string(i) + ";}";
         return RtfOf("{\\stylesheet" + t + "}");
       }},
      {"rtf paragraphs (\\par)", ".rtf", [](long N) { return RtfOf(Repeat("\\par ", N)); }},
      {"rtf nested groups", ".rtf", [](long N) { return RtfOf(Nested("{", "x", "}", N)); }},
      {"rtf long control word", ".rtf",
       [](long N) { return RtfOf("\\" + std::string(static_cast<size_t>(N), 'a') + " x"); }},
      {"html nested tags", ".html", [](long N) { return "<html><body>" + Nested("<b>", "x", "</b>", N); }},
      {"html attributes", ".html", [](long N) { return "<html><body><p" + Attributes("a", N) + ">x</p>"; }},
      {"html empty paragraphs", ".html", [](long N) { return "<html><body>" + Repeat("<p></p>", N); }},
      {"text line feeds", ".txt", [](long N) { return std::string(static_cast<size_t>(N), '\n'); }},
      {"native empty paragraphs", ".zrk", [Scratch](long N) { return NativeParagraphs(N, Scratch); }},
      {"native then KB of zeros", ".zrk", [](long N) { return NativeWithZeros(static_cast<size_t>(N) << 10); }},
      {"native 8192-square pictures", ".zrk", [](long N) { return NativePictures(std::min(N, 24L)); }},
      {"odt tab stops x paragraphs", ".odt",
       [](long N) { return OdtOf(Repeat("<text:p text:style-name=\"P1\">x</text:p>", N), TabStyle(N)); }},
      {"odt tab stops x text nodes", ".odt",
       [](long N) {
         return OdtOf("<text:p text:style-name=\"P1\">" + Repeat("<text:span>x</text:span>", N) + "</text:p>",
                      TabStyle(N));
       }},
      {"odt one text:s of 100 N", ".odt",
       [](long N) { return OdtOf("<text:p>x<text:s text:c=\"" + std::to_string(N * 100) + "\"/>y</text:p>"); }},
      {"text line feeds to text", ".txt", [](long N) { return std::string(static_cast<size_t>(N), '\n') + "x"; },
       ".txt"},
      {"text returns to text", ".txt", [](long N) { return std::string(static_cast<size_t>(N), '\r') + "x"; },
       ".txt"},
      {"rtf paragraphs to text", ".rtf", [](long N) { return RtfOf(Repeat("\\par ", N)); }, ".txt"},
      {"odt line breaks in a row", ".odt",
       [](long N) { return OdtOf("<text:p>" + Repeat("<text:line-break/>", N) + "</text:p>"); }, nullptr, true},
      {"odt tabs in a row", ".odt", [](long N) { return OdtOf("<text:p>" + Repeat("<text:tab/>", N) + "</text:p>"); },
       nullptr, true},
      {"rtf tiny groups ({x)", ".rtf", [](long N) { return RtfOf(Repeat("{x", N)); }, nullptr, true},
      {"html css rules", ".html",
       [](long N) {
         std::string rules;
         for (long i = 0; i < N; ++i) rules += ".c" + std::to_string(i) + "{color:red}";
         return "<html><head><style>" + rules + "</style></head><body><p class=\"c0\">x</p>";
       }},
      {"odt blank counts (c=N)", ".odt",
       [](long N) { return OdtOf("<text:p>x<text:s text:c=\"" + std::to_string(N) + "\"/>y</text:p>"); }},
      {"odt 1000 N letters in a row", ".odt",
       [](long N) { return OdtOf("<text:p>" + std::string(static_cast<size_t>(N) * 1000, 'a') + "</text:p>"); }},
      {"odt blank text between blocks", ".odt",
       [](long N) { return OdtOf("<text:p>x</text:p>" + Repeat(" <!---->", N)); }},
      {"html links to one 1 MB sheet", ".html",
       [Scratch](long N) {
         WriteFile(Scratch + "/sheet.css", StyleSheetOfSize(size_t(1) << 20));
         return "<html><head>" + Repeat("<link rel=\"stylesheet\" href=\"sheet.css\">", N) +
                "</head><body><p class=\"c0\">x</p>";
       }},
      {"text letter under 100 N marks", ".txt", [](long N) { return LetterUnderMarks(N * 100); }, nullptr, false,
       3},
      {"text emoji joined to 50 N", ".txt", [](long N) { return JoinedEmoji(N * 50); }, nullptr, false, 3},
      {"text emoji joined, 100 Right", ".txt", [](long N) { return JoinedEmoji(N * 50); }, nullptr, false, -100},
      {"rtf 3 N fonts, painted", ".rtf", [](long N) { return RtfFonts(3 * N); }, nullptr, false, 0, true},
      {"html 6 N spans of 12 faces", ".html", [](long N) { return SpansOfInstalledFaces(6 * N); }, nullptr, false,
       0, true},
      {"odt 4.6 N spans, long style", ".odt", [](long N) { return SpansOfALongStyleName(N * 46 / 10); }},
  };
}

void WriteFile(const std::string& Name, const std::string& Bytes) {
  std::FILE* f = std::fopen(Name.c_str(), "wb");
  if (!f || std::fwrite(Bytes.data(), 1, Bytes.size(), f) != Bytes.size()) throw Exception("Cannot write " + Name);
  std::fclose(f);
}

}  // namespace

int HostileCommand(const std::vector<std::string>& Args) {
  if (Args.empty() || Args.size() > 2) throw Exception("hostile takes a unit and, if wanted, a part of the shapes' names");
  const long unit = std::strtol(Args[0].c_str(), nullptr, 10);
  if (unit < 1 || unit > 1000000) throw Exception("The unit must lie in 1 to 1000000 elements");
  char folder[] = "/tmp/zirkbench-hostile-XXXXXX";
  if (!mkdtemp(folder)) throw Exception("Cannot make a scratch folder");
  const std::string scratch = folder;
  {
    // Fonts and the first measurements are set up once, outside the timings.
    TZirkDocument warm;
    warm.AddParagraph()->AddText(u"x");
  }
  std::fprintf(stderr, "%-28s %9s %10s %10s %10s %10s %12s  %s\n", "shape", "elements", "file KB", "wall ms",
               "cpu ms", "us/element", "resident MB", "result");
  for (const TShape& shape : Shapes(scratch)) {
    if (Args.size() == 2 && std::string_view(shape.Name).find(Args[1]) == std::string_view::npos) continue;
    for (const long units : {1L, 10L, 100L}) {
      const long n = unit * units;
      const std::string name = scratch + "/hostile" + shape.Ext;
      const std::string bytes = shape.Make(n);
      WriteFile(name, bytes);
      std::string result = "loaded";
      const long before = ResidentKb();
      long grown = 0;
      double ms = 0, cpu = 0;
      {
        TZirkDocument doc;
        cpu = ProcessorMs();
        ms = Milliseconds([&] {
          try {
            if (shape.Keys != 0 || shape.Paint) {
              OpenInControl(name, shape.Keys);
              return;
            }
            Load(doc, name);
            if (shape.Open) {
              doc.Normalize();
              doc.Relayout();
            }
            if (shape.SaveExt) Save(doc, scratch + "/saved" + shape.SaveExt);
          } catch (const std::exception& e) {
            result = e.what();
          }
        });
        cpu = ProcessorMs() - cpu;
        grown = ResidentKb() - before;
        if (result == "loaded") result += ", " + std::to_string(doc.ChildCount()) + " blocks";
        if (result.starts_with("loaded") && shape.SaveExt) result += ", saved";
      }
      std::remove(name.c_str());
      std::fprintf(stderr, "%-28s %9ld %10.1f %10.1f %10.1f %10.3f %12.1f  %s\n", shape.Name, n,
                   bytes.size() / 1024.0, ms, cpu, cpu * 1000.0 / static_cast<double>(n), grown / 1024.0,
                   result.c_str());
      if (ms > SlowMs) {
        std::fprintf(stderr, "%-28s larger sizes skipped: too slow\n", shape.Name);
        break;
      }
    }
  }
  std::filesystem::remove_all(scratch);
  return 0;
}

}  // namespace zirk::bench

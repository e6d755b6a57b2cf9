// Documents on different threads: each thread loads, lays out, saves and reads back its own
// documents, and gets what one thread alone gets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "formats/zirkstreamers.h"
#include "model/base/zirkdiag.h"
#include "model/docfixture.h"
#include "model/edit/zirkdocument.h"
#include "model/manyscripts.h"

using namespace zirk;
using namespace zirk::test;

namespace {

// What a conversion leaves to compare: the text read back and its page count.
struct TOutcome {
  std::string Name;
  std::u16string Text;
  int32_t Pages = 0;
  std::string Error;
  bool operator==(const TOutcome&) const = default;
};

void PrintTo(const TOutcome& O, std::ostream* Os) {
  *Os << O.Name << ": " << O.Text.size() << " units, " << O.Pages << " pages" << (O.Error.empty() ? "" : ", ") << O.Error;
}

void LoadAndLayOut(TZirkDocument& Doc, const std::string& Name) {
  Doc.LoadFromFile(Name);
  Doc.Renderer->FormatDocument();
}

class Threads : public TTempDir {
 protected:
  void SetUp() override {
    TTempDir::SetUp();
    RegisterStreamers();
    const char* root = std::getenv("ZIRK_SOURCE_DIR");
    Source = root ? root : ".";
  }

  // Runs Job(0 .. Count - 1) on Count threads at once; an exception ends up as a failure.
  template <class F>
  static void OnThreads(int Count, F Job) {
    std::vector<std::string> errors(static_cast<size_t>(Count));
    std::vector<std::thread> threads;
    for (int i = 0; i < Count; ++i)
      threads.emplace_back([&, i] {
        try {
          Job(i);
        } catch (const std::exception& e) {
          errors[static_cast<size_t>(i)] = e.what();
        }
      });
    for (auto& t : threads) t.join();
    for (const auto& e : errors) EXPECT_EQ(e, "");
  }

  // Input converted to every format and read back, in files named after Tag.
  std::vector<TOutcome> Convert(const std::string& Input, const std::string& Tag) {
    std::vector<TOutcome> out;
    TZirkDocument doc;
    LoadAndLayOut(doc, Input);
    out.push_back({Input, GetPlainText(doc), doc.PageCount, ""});
    for (const char* ext : {".zrk", ".html", ".odt", ".rtf", ".txt"}) {
      TOutcome o{Input + " as " + ext, {}, 0, ""};
      try {
        const std::string saved = Dir + "/" + Tag + ext;
        doc.SaveToFile(saved);
        TZirkDocument back;
        LoadAndLayOut(back, saved);
        o.Text = GetPlainText(back);
        o.Pages = back.PageCount;
        std::filesystem::remove(saved);
      } catch (const std::exception& e) {
        o.Error = e.what();
      }
      out.push_back(std::move(o));
    }
    return out;
  }

  // Five documents such as a conversion service gets, in files of Dir: a Japanese and a
  // Russian RTF as word processors write them (a font table with character sets, the text
  // in Unicode escapes or in the code page's bytes), a Hebrew OpenDocument text, an English
  // guide with Arabic and emoji in many fonts, and a C header listed as RTF.
  std::vector<std::string> WorldDocuments() {
    const auto rtfText = [](const char* Utf8) {
      std::string out;
      for (const char16_t u : Utf8ToWide(Utf8))
        out += u < 0x80 && u != '\\' && u != '{' && u != '}' ? std::string(1, char(u))
                                                             : "\\u" + std::to_string(int16_t(u)) + "?";
      return out;
    };
    const auto sample = [](const char* Name) {
      for (const auto& s : ScriptSamples())
        if (std::string(s.Name) == Name) return s.Utf8;
      return "";
    };
    const auto fontTable = [](int CharSet) {
      std::string out = "{\\fonttbl";
      for (size_t i = 0; i < ManyFamilies().size(); ++i)
        out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset" + std::to_string(i % 3 ? CharSet : 0) + " " + ManyFamilies()[i] + ";}";
      return out + "}";
    };
    const int families = static_cast<int>(ManyFamilies().size());
    std::vector<std::string> files;

    std::string jp = "{\\rtf1\\ansi\\ansicpg932\\uc1\\deff0" + fontTable(128) + "\n";
    for (int p = 0; p < 60; ++p)
      jp += "\\pard\\f" + std::to_string(p % families) + "\\fs" + std::to_string(16 + 2 * (p % 9)) + (p % 5 ? "" : "\\b") +
            " " + rtfText(sample("japanese")) + " " + rtfText(sample("english")) + "\\b0\\par\n";
    files.push_back(File("japanese.rtf"));
    Write(files.back(), jp + "}");

    // Cyrillic in code page 1251 bytes: U+0410 .. U+044F are 0xC0 .. 0xFF there.
    std::string ru = "{\\rtf1\\ansi\\ansicpg1251\\deff0" + fontTable(204) + "\n";
    for (int p = 0; p < 60; ++p) {
      ru += "\\pard\\f" + std::to_string((p * 5) % families) + "\\fs" + std::to_string(18 + 2 * (p % 7)) + (p % 3 ? "" : "\\i") + " ";
      for (const char16_t u : Utf8ToWide(sample("russian"))) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\'%02x", unsigned(u - 0x410 + 0xC0));
        ru += u >= 0x410 && u <= 0x44F ? std::string(hex) : u < 0x80 ? std::string(1, char(u)) : rtfText(WideToUtf8(std::u16string(1, u)).c_str());
      }
      ru += "\\i0\\par\n";
    }
    files.push_back(File("russian.rtf"));
    Write(files.back(), ru + "}");

    // The Hebrew text is written by this library's OpenDocument export.
    std::string he = "<html><body dir=rtl>";
    for (int p = 0; p < 50; ++p)
      he += std::string("<p style='font-family: ") + ManyFamilies()[p % families] + "; font-size: " + std::to_string(9 + p % 11) +
            "pt'>" + sample("hebrew") + " <b>" + sample("hebrew") + "</b> English " + sample("arabic") + "</p>";
    const std::string heHtml = File("hebrew.html");
    Write(heHtml, he + "</body></html>");
    {
      TZirkDocument doc;
      doc.LoadFromFile(heHtml);
      files.push_back(File("hebrew.odt"));
      doc.SaveToFile(files.back());
    }

    std::string guide = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0" + fontTable(0) + "\n";
    for (int p = 0; p < 80; ++p) {
      const bool heading = p % 10 == 0;
      guide += "\\pard" + std::string(heading ? "\\sb240\\fs36\\b" : "\\fs22") + "\\f" + std::to_string(p % families) + " ";
      guide += heading ? "Chapter " + std::to_string(p / 10 + 1) + "\\b0" : rtfText(sample("english"));
      if (!heading)
        for (const char* other : {"arabic", "emoji", "hebrew"})
          guide += "{\\f" + std::to_string((p + 3) % families) + "\\fs" + std::to_string(16 + p % 12) + " " + rtfText(sample(other)) + "}";
      guide += "\\par\n";
    }
    files.push_back(File("guide.rtf"));
    Write(files.back(), guide + "}");

    std::string header = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}{\\f1\\fmodern DejaVu Sans Mono;}}\\f0\\fs20\n";
    for (int line = 0; line < 300; ++line)
      header += "\\f" + std::to_string(line % 2) + " " + rtfText(line % 7 ? sample("code") : "#define ZIRK_H 1 /* \u00E9t\u00E9 */") + "\\par\n";
    files.push_back(File("header.rtf"));
    Write(files.back(), header + "}");
    return files;
  }

  // Count threads that each load and lay out every file Rounds times, starting with another
  // file each, get what one thread gets.
  void LayOutOnThreads(const std::vector<std::string>& Files, int Count, int Rounds) {
    std::vector<TOutcome> expected;
    for (const std::string& name : Files) {
      TZirkDocument doc;
      LoadAndLayOut(doc, name);
      expected.push_back({name, GetPlainText(doc), doc.PageCount, ""});
      EXPECT_GT(doc.PageCount, 1) << name;
    }
    std::vector<std::vector<TOutcome>> results(static_cast<size_t>(Count));
    OnThreads(Count, [&](int T) {
      for (int r = 0; r < Rounds; ++r)
        for (size_t k = 0; k < Files.size(); ++k) {
          const std::string& name = Files[(k + static_cast<size_t>(T)) % Files.size()];
          TZirkDocument doc;
          LoadAndLayOut(doc, name);
          results[static_cast<size_t>(T)].push_back({name, GetPlainText(doc), doc.PageCount, ""});
        }
    });
    for (size_t t = 0; t < results.size(); ++t) {
      SCOPED_TRACE("thread " + std::to_string(t));
      ASSERT_EQ(results[t].size(), Files.size() * static_cast<size_t>(Rounds));
      for (size_t i = 0; i < results[t].size(); ++i)
        EXPECT_EQ(results[t][i], expected[(i + t) % Files.size()]);
    }
  }

  std::string Source;
};

class ThreadsSystemFonts : public Threads {};

}  // namespace

// Eight threads laying out documents in Hebrew, Arabic, Japanese, Russian and emoji, in many
// fonts, each its own, get what one thread gets: the faces the threads' fonts resolve to are
// the same installed files.
TEST_F(Threads, EightThreadsLayOutDocumentsInManyScriptsAndFonts) { LayOutOnThreads(WorldDocuments(), 8, 2); }

TEST_F(ThreadsSystemFonts, EightThreadsLayOutDocumentsInManyScriptsAndFonts) {
  LayOutOnThreads(WorldDocuments(), 8, 2);
}

// Two threads laying out their own copies of one page over and over share nothing.
TEST_F(Threads, TwoThreadsLayOutTheirOwnDocuments) {
  const std::string page = File("page.html");
  Write(page, "<html><body><h1>Title</h1><p>Some <b>bold</b> and <i>italic</i> text, "
              "<span style='font-family: monospace; font-size: 9pt'>code</span>, "
              "<font face='Courier' size=5>more</font> and a longer sentence that wraps "
              "across more than one line of the page.</p><table border=1><tr><td>a<td>b</table>");
  std::vector<std::vector<int32_t>> pages(2);
  OnThreads(2, [&](int T) {
    for (int i = 0; i < 300; ++i) {
      TZirkDocument doc;
      LoadAndLayOut(doc, page);
      pages[static_cast<size_t>(T)].push_back(doc.PageCount);
    }
  });
  EXPECT_EQ(pages[0], pages[1]);
}

// Eight threads converting their own documents to every format and back get what one
// thread gets.
TEST_F(Threads, EightThreadsConvertAsOneDoes) {
  std::vector<std::string> inputs = {
      (std::filesystem::path(Source) / "tests/formats/data/pandoc-html4.html").string(),
      (std::filesystem::path(Source) / "tests/formats/data/odt/libreoffice.odt").string(),
      (std::filesystem::path(Source) / "tests/formats/data/rtf/libreoffice_sample.rtf").string(),
      File("plain.txt"),
  };
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + " of plain text, \xc3\xa9t\xc3\xa9.\n";
  Write(inputs.back(), text);

  std::vector<TOutcome> expected;
  for (const std::string& input : inputs) {
    const auto got = Convert(input, "one");
    expected.insert(expected.end(), got.begin(), got.end());
  }
  for (const TOutcome& o : expected) EXPECT_EQ(o.Error, "") << o.Name;

  std::vector<std::vector<TOutcome>> results(8);
  OnThreads(8, [&](int T) {
    // Each thread starts with another input, so that different formats run at once.
    std::vector<TOutcome> mine(expected.size());
    for (size_t k = 0; k < inputs.size(); ++k) {
      const size_t i = (k + static_cast<size_t>(T)) % inputs.size();
      const auto got = Convert(inputs[i], "t" + std::to_string(T));
      std::copy(got.begin(), got.end(), mine.begin() + static_cast<std::ptrdiff_t>(i * got.size()));
    }
    results[static_cast<size_t>(T)] = std::move(mine);
  });
  for (size_t t = 0; t < results.size(); ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    ASSERT_EQ(results[t].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(results[t][i], expected[i]);
  }
}

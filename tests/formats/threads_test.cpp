// Documents on different threads: each thread loads, lays out, saves and reads back its own
// documents, and gets what one thread alone gets.
#include <gtest/gtest.h>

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

  std::string Source;
};

}  // namespace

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

// A generated HTML page in the shape of a manual made by a documentation tool: a head with
// a style sheet, headings, paragraphs with inline markup and links, definition lists,
// tables and preformatted blocks, repeated until the page has the size asked for.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/zirkbench.h"
#include "model/base/zirkfileio.h"
#include "platform/zirktypes.h"

namespace zirk::bench {
namespace {

class TPageWriter {
 public:
  // The fixed seed gives the same page for the same size on every run, so timings taken on
  // separate runs see identical input.
  explicit TPageWriter(size_t Bytes) : Target_(Bytes), Rng_(2026) {}

  std::string Run() {
    Out_ += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html>\n<head>\n"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
            "<title>Reference Manual</title>\n<style type=\"text/css\">\n"
            "body { font-family: serif; margin-left: 2em }\n"
            "pre.example { background-color: #f0f0f0; margin-left: 1cm }\n"
            "dt { font-weight: bold }\n"
            "table.cartouche { border: 1px solid black }\n"
            "span.command { font-family: monospace }\n"
            "div.node a { color: #336699 }\n"
            "</style>\n</head>\n<body lang=\"en\" bgcolor=\"#FFFFFF\">\n";
    // The size is checked only before each chapter and section, so the page ends past Target_ by
    // up to one section of ten blocks. A target smaller than the head alone still gets one
    // chapter, since the check comes after the head is written.
    for (int chapter = 1; Out_.size() < Target_; ++chapter) Chapter(chapter);
    Out_ += "</body>\n</html>\n";
    // Out_ is moved out, so one writer serves a single Run.
    return std::move(Out_);
  }

 private:
  // Uniform in 0 to N-1, so N must be at least 1.
  int Pick(int N) { return std::uniform_int_distribution<int>(0, N - 1)(Rng_); }

  std::string Word() {
    static const char* const words[] = {
        "the",     "option",   "file",     "value",   "command", "returns",  "buffer", "when",
        "list",    "default",  "variable", "is",      "set",     "output",   "of",     "each",
        "string",  "function", "argument", "must",    "be",      "given",    "an",     "error",
        "program", "a",        "number",   "to",      "in",      "with",     "&amp;",  "character",
        "line",    "mode",     "table",    "for",     "node",    "caf\xC3\xA9", "&lt;tag&gt;", "see"};
    // Some entries are already HTML entities or a multi-byte UTF-8 word, so the page carries
    // escaped and non-ASCII text without any escaping here.
    return words[Pick(sizeof words / sizeof *words)];
  }

  std::string Words(int Count) {
    std::string s;
    for (int i = 0; i < Count; ++i) {
      // About one separator in twelve is a line break, as in wrapped generated source.
      if (i) s += Pick(12) == 0 ? "\n" : " ";
      s += Word();
    }
    return s;
  }

  // A paragraph's text: words with code, emphasis, variables and cross references.
  std::string Inline(int Count) {
    std::string s;
    // Count is a budget spent six at a time, whatever each piece really uses. Inline(20) thus
    // emits four pieces, and a piece of code or emphasis holds only two or three words.
    for (int i = 0; i < Count; i += 6) {
      switch (Pick(9)) {
        case 0: s += "<code>" + Word() + "-" + Word() + "</code>"; break;
        case 1: s += "<em>" + Words(2) + "</em>"; break;
        case 2: s += "<var>" + Word() + "</var>"; break;
        case 3: s += "<a href=\"#" + Anchor() + "\">" + Words(3) + "</a>"; break;
        case 4: s += "<span class=\"command\">" + Word() + "</span>"; break;
        default: s += Words(6);
      }
      s += Pick(5) == 0 ? ",\n" : " ";
    }
    return s + ".";
  }

  // The number lies between 0 and Section_, so a link points only at a node already written or at
  // the current one.
  std::string Anchor() { return "Node-" + std::to_string(Pick(Section_ + 1)); }

  void Chapter(int Number) {
    // Section_ numbers chapters and sections in one sequence. Chapter 1 is Node-1 and its four
    // sections are Node-2 to Node-5, so chapter 2 starts at Node-6.
    Out_ += "<div class=\"node\">\n<a name=\"Node-" + std::to_string(++Section_) + "\"></a>\n<p>\nNext: <a href=\"#" +
            Anchor() + "\" accesskey=\"n\" rel=\"next\">" + Words(2) + "</a>, Up: <a href=\"#Top\">Top</a>\n</div>\n";
    Out_ += "<h2 class=\"chapter\">" + std::to_string(Number) + " " + Words(3) + "</h2>\n";
    // At most four sections of ten blocks each, stopping early once the target is reached.
    for (int s = 1; s <= 4 && Out_.size() < Target_; ++s) {
      Out_ += "<a name=\"Node-" + std::to_string(++Section_) + "\"></a>\n<h3 class=\"section\">" +
              std::to_string(Number) + "." + std::to_string(s) + " " + Words(4) + "</h3>\n";
      for (int b = 0; b < 10; ++b) Block();
    }
  }

  void Block() {
    // Out of ten picks, two make definition lists and one each a table, an example or a menu. The
    // other five make paragraphs with a budget of 20 to 79 words.
    switch (Pick(10)) {
      case 0:
      case 1: Definitions(); break;
      case 2: Table(); break;
      case 3: Example(); break;
      case 4: Menu(); break;
      default: Out_ += "<p>" + Inline(20 + Pick(60)) + "\n</p>\n";
    }
  }

  void Definitions() {
    Out_ += "<dl>\n";
    for (int i = 0, n = 2 + Pick(5); i < n; ++i)
      Out_ += "<dt><code>--" + Word() + "=<var>" + Word() + "</var></code>\n</dt>\n<dd><p>" + Inline(10 + Pick(30)) +
              "\n</p></dd>\n";
    Out_ += "</dl>\n";
  }

  void Table() {
    Out_ += "<table class=\"cartouche\" border=\"1\" width=\"90%\">\n<tr><th width=\"30%\">" + Word() + "</th><th>" +
            Words(2) + "</th></tr>\n";
    for (int r = 0, n = 3 + Pick(6); r < n; ++r)
      Out_ += "<tr><td><code>" + Word() + "</code></td><td>" + Inline(8 + Pick(12)) + "</td></tr>\n";
    Out_ += "</table>\n";
  }

  void Example() {
    Out_ += "<pre class=\"example\">";
    for (int i = 0, n = 3 + Pick(10); i < n; ++i)
      Out_ += std::string(static_cast<size_t>(Pick(4) * 2), ' ') + Word() + " (" + Word() + ", " + Word() + ");\n";
    Out_ += "</pre>\n";
  }

  void Menu() {
    Out_ += "<ul class=\"menu\">\n";
    for (int i = 0, n = 2 + Pick(6); i < n; ++i)
      Out_ += "<li><a href=\"#" + Anchor() + "\">" + Words(3) + "</a>: " + Words(5) + "\n";
    Out_ += "</ul>\n";
  }

  size_t Target_;
  std::mt19937 Rng_;
  std::string Out_;
  int Section_ = 0;
};

}  // namespace

int PageCommand(const std::vector<std::string>& Args) {
  // Text that is not a number gives 0, which the range check rejects.
  const long kb = std::strtol(Args[0].c_str(), nullptr, 10);
  // The limit of 1000000 KB is 1024000000 bytes, which still fits in a 32-bit size_t after the
  // multiplication below.
  if (kb < 1 || kb > 1000000) throw Exception("The page size must lie in 1 to 1000000 KB");
  const std::string page = TPageWriter(static_cast<size_t>(kb) * 1024).Run();
  SaveFileAtomically(Args[1], page.data(), page.size());
  // The count is the page's real size, which lies above the size asked for because generation
  // overshoots.
  std::fprintf(stderr, "page: %zu bytes -> %s\n", page.size(), Args[1].c_str());
  return 0;
}

}  // namespace zirk::bench

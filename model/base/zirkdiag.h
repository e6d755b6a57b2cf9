// The one sink for diagnostic lines (the CSS selectors, the HTML import's table and text
// lines, the font manager's listing, the OpenDocument export's runs, the RTF import's groups).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zirk {

// Receives one line without its line break. The process's sink may be called from any
// thread that writes a diagnostic, one line at a time.
using TDiagSink = std::function<void(std::string_view Line)>;

// Hands Line to the innermost TDiagCapture of the calling thread, else to the process's
// sink, which drops it unless one was set: a library keeps quiet by default.
void DiagLine(std::string_view Line);

// Writes each line of Text: lines end at a line break; a last one without it is written too.
void DiagLines(std::string_view Text);

// Replaces the process's sink and returns the one it replaces; an empty sink drops every
// line again.
TDiagSink SetDiagSink(TDiagSink Sink);

// A sink that writes each line and its line break to File in one write, so that lines
// of several threads or processes sharing the file never mix (SetDiagSink(DiagToFile(stdout))).
TDiagSink DiagToFile(std::FILE* File);
// A sink that drops every line.
TDiagSink DiagToNowhere();

// Collects the diagnostic lines of the thread that makes it while it lives; lines of other
// threads go where they went. Captures on one thread nest and may end in any order; each
// ends on the thread that made it.
class TDiagCapture {
 public:
  TDiagCapture();
  ~TDiagCapture();
  TDiagCapture(const TDiagCapture&) = delete;
  TDiagCapture& operator=(const TDiagCapture&) = delete;

  const std::vector<std::string>& Lines() const { return FLines; }
  // The lines joined, each followed by a line break.
  std::string Text() const;

 private:
  friend void DiagLine(std::string_view Line);
  std::vector<std::string> FLines;
  TDiagCapture* FOuter = nullptr;  // the capture this one hides on its thread
};

}  // namespace zirk

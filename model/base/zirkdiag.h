// The one sink for diagnostic lines (the CSS selectors, the HTML import's table and text
// lines, the font manager's listing, the OpenDocument export's runs, the RTF import's groups).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zirk {

// Receives one line without its line break.
using TDiagSink = std::function<void(std::string_view Line)>;

// Writes Line to the current sink: standard error unless replaced, so that a program that
// embeds the component keeps its standard output to itself.
void DiagLine(std::string_view Line);

// Writes each line of Text: lines end at a line break; a last one without it is written too.
void DiagLines(std::string_view Text);

// Replaces the sink and returns the one it replaces; an empty sink restores standard error.
TDiagSink SetDiagSink(TDiagSink Sink);

// A sink that writes each line and a line break to File (SetDiagSink(DiagToFile(stdout))).
TDiagSink DiagToFile(std::FILE* File);
// A sink that drops every line.
TDiagSink DiagToNowhere();

// Collects every diagnostic line while it lives, then puts the previous sink back.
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
  std::vector<std::string> FLines;
  TDiagSink FPrevious;
};

}  // namespace zirk

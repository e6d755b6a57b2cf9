#include "model/base/zirkdiag.h"

#include <cstdio>

namespace zirk {

namespace {
TDiagSink& Sink() {
  static TDiagSink sink;
  return sink;
}

void WriteLine(std::FILE* File, std::string_view Line) {
  std::fwrite(Line.data(), 1, Line.size(), File);
  std::fputc('\n', File);
}
}  // namespace

void DiagLine(std::string_view Line) {
  if (const TDiagSink& sink = Sink()) {
    sink(Line);
    return;
  }
  WriteLine(stderr, Line);
}

void DiagLines(std::string_view Text) {
  while (!Text.empty()) {
    const size_t end = Text.find('\n');
    DiagLine(Text.substr(0, end));
    if (end == std::string_view::npos) break;
    Text.remove_prefix(end + 1);
  }
}

TDiagSink SetDiagSink(TDiagSink NewSink) {
  TDiagSink previous = std::move(Sink());
  Sink() = std::move(NewSink);
  return previous;
}

TDiagSink DiagToFile(std::FILE* File) {
  return [File](std::string_view Line) { WriteLine(File, Line); };
}

TDiagSink DiagToNowhere() {
  return [](std::string_view) {};
}

TDiagCapture::TDiagCapture()
    : FPrevious(SetDiagSink([this](std::string_view Line) { FLines.emplace_back(Line); })) {}

TDiagCapture::~TDiagCapture() { SetDiagSink(std::move(FPrevious)); }

std::string TDiagCapture::Text() const {
  std::string text;
  for (const auto& line : FLines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace zirk

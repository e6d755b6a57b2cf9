#include "model/base/zirkdiag.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace zirk {

namespace {

// The process's sink. Lines are handed to a copy taken under the lock, so a sink replaced
// while another thread writes lives until that line is written.
struct TProcessSink {
  std::mutex Lock;
  std::shared_ptr<const TDiagSink> Sink;
};

TProcessSink& ProcessSink() {
  static TProcessSink* const sink = new TProcessSink;  // never destroyed: lines may come from static destructors
  return *sink;
}

std::shared_ptr<const TDiagSink> CurrentSink() {
  TProcessSink& p = ProcessSink();
  const std::lock_guard<std::mutex> hold(p.Lock);
  return p.Sink;
}

// The innermost capture of this thread.
thread_local TDiagCapture* Innermost = nullptr;

void WriteLine(std::FILE* File, std::string_view Line) {
  std::string whole;
  whole.reserve(Line.size() + 1);
  whole.append(Line);
  whole += '\n';
  // What the stream holds goes first; then the line in one system call, which a pipe
  // keeps whole for lines under its atomic size and a file for any length.
  flockfile(File);
  std::fflush(File);
  const int fd = fileno(File);
  size_t done = 0;
  while (fd >= 0 && done < whole.size()) {
    const ssize_t n = ::write(fd, whole.data() + done, whole.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  funlockfile(File);
}

}  // namespace

void DiagLine(std::string_view Line) {
  if (TDiagCapture* capture = Innermost) {
    capture->FLines.emplace_back(Line);
    return;
  }
  if (const auto sink = CurrentSink(); sink && *sink) (*sink)(Line);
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
  auto next = NewSink ? std::make_shared<const TDiagSink>(std::move(NewSink)) : nullptr;
  TProcessSink& p = ProcessSink();
  std::shared_ptr<const TDiagSink> previous;
  {
    const std::lock_guard<std::mutex> hold(p.Lock);
    previous = std::exchange(p.Sink, std::move(next));
  }
  return previous ? *previous : TDiagSink();
}

TDiagSink DiagToFile(std::FILE* File) {
  return [File](std::string_view Line) { WriteLine(File, Line); };
}

TDiagSink DiagToNowhere() {
  return [](std::string_view) {};
}

TDiagCapture::TDiagCapture() : FOuter(Innermost) { Innermost = this; }

TDiagCapture::~TDiagCapture() {
  // Unlinked wherever it stands: a capture made later may still be alive.
  for (TDiagCapture** link = &Innermost; *link; link = &(*link)->FOuter)
    if (*link == this) {
      *link = FOuter;
      break;
    }
}

std::string TDiagCapture::Text() const {
  std::string text;
  for (const auto& line : FLines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace zirk

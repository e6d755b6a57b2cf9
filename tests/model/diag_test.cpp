#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <memory>
#include <mutex>

#include "model/base/zirkdiag.h"

using namespace zirk;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// What DiagLines writes on standard output and on standard error.
struct TOutputs {
  std::string Out, Err;
};

TOutputs Emit(std::string_view Text) {
  CaptureStdout();
  CaptureStderr();
  DiagLines(Text);
  std::fflush(stdout);
  std::fflush(stderr);
  TOutputs result;
  result.Out = GetCapturedStdout();
  result.Err = GetCapturedStderr();
  return result;
}

// Puts the sink that the test found back.
class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override { FPrevious = SetDiagSink(nullptr); }
  void TearDown() override { SetDiagSink(std::move(FPrevious)); }

 private:
  TDiagSink FPrevious;
};

}  // namespace

// A program that embeds the component hears nothing from it unless it asks.
TEST_F(Diagnostics, DefaultSinkDropsTheLinesAndOthersTakeThem) {
  TOutputs o = Emit("h1 { color: red }\ntitle");
  EXPECT_EQ(o.Out + o.Err, "");

  SetDiagSink(DiagToFile(stdout));
  o = Emit("run");
  EXPECT_EQ(o.Out, "run\n");
  EXPECT_EQ(o.Err, "");

  SetDiagSink(DiagToFile(stderr));
  o = Emit("err");
  EXPECT_EQ(o.Out, "");
  EXPECT_EQ(o.Err, "err\n");

  SetDiagSink(DiagToNowhere());
  o = Emit("dropped");
  EXPECT_EQ(o.Out + o.Err, "");

  // An empty sink goes back to dropping them.
  SetDiagSink(DiagToFile(stderr));
  SetDiagSink(nullptr);
  o = Emit("gone");
  EXPECT_EQ(o.Out + o.Err, "");
}

TEST_F(Diagnostics, CaptureTakesTheLinesAndPutsThePreviousSinkBack) {
  SetDiagSink(DiagToNowhere());
  {
    TDiagCapture capture;
    const TOutputs o = Emit("one\n\ntwo\n");
    EXPECT_EQ(o.Out + o.Err, "");
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"one", "", "two"}));
    EXPECT_EQ(capture.Text(), "one\n\ntwo\n");
  }
  EXPECT_EQ(Emit("after").Err, "") << "the sink from before the capture is back";
}

// Captures on one thread hide each other and may end in any order.
TEST_F(Diagnostics, NestedCapturesEndInAnyOrder) {
  std::vector<std::string> process;
  SetDiagSink([&](std::string_view Line) { process.emplace_back(Line); });
  auto outer = std::make_unique<TDiagCapture>();
  DiagLine("a");
  auto inner = std::make_unique<TDiagCapture>();
  DiagLine("b");
  outer.reset();
  DiagLine("c");
  inner.reset();
  DiagLine("d");
  EXPECT_EQ(process, (std::vector<std::string>{"d"}));
}

// Jobs on two threads, each with its own capture, ending in another order than they
// began: each capture holds its own thread's lines, and the process's sink takes the lines
// after both.
TEST_F(Diagnostics, CapturesOnTwoThreadsEndInAnyOrder) {
  std::vector<std::string> process;
  std::mutex lock;
  SetDiagSink([&](std::string_view Line) {
    const std::lock_guard<std::mutex> hold(lock);
    process.emplace_back(Line);
  });
  std::promise<void> firstMade, secondMade, firstEnded;
  std::vector<std::string> first, second;
  std::thread a([&] {
    {
      TDiagCapture capture;
      DiagLine("first");
      firstMade.set_value();
      secondMade.get_future().wait();
      first = capture.Lines();
    }
    firstEnded.set_value();
    DiagLine("after first");
  });
  std::thread b([&] {
    firstMade.get_future().wait();
    {
      TDiagCapture capture;
      DiagLine("second");
      secondMade.set_value();
      firstEnded.get_future().wait();
      DiagLine("second again");
      second = capture.Lines();
    }
    DiagLine("after second");
  });
  a.join();
  b.join();
  DiagLine("main");
  EXPECT_EQ(first, (std::vector<std::string>{"first"}));
  EXPECT_EQ(second, (std::vector<std::string>{"second", "second again"}));
  EXPECT_EQ(std::set<std::string>(process.begin(), process.end()),
            (std::set<std::string>{"after first", "after second", "main"}));
}

// Lines written by many threads at once reach a file each whole, never merged.
TEST_F(Diagnostics, EachLineReachesTheFileWhole) {
  char name[] = "/tmp/zirkdiagXXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::FILE* file = fdopen(fd, "w+");
  ASSERT_NE(file, nullptr);
  SetDiagSink(DiagToFile(file));
  const std::string line(100, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) DiagLine(line);
    });
  for (auto& t : threads) t.join();
  SetDiagSink(nullptr);
  std::fflush(file);
  std::rewind(file);
  int lines = 0, whole = 0;
  char buf[512];
  while (std::fgets(buf, sizeof buf, file)) {
    ++lines;
    if (line + "\n" == buf) ++whole;
  }
  std::fclose(file);
  std::remove(name);
  EXPECT_EQ(lines, 8 * 2000);
  EXPECT_EQ(whole, lines);
}

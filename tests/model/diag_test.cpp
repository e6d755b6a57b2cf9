#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

// A program that embeds the component keeps its standard output to itself.
TEST_F(Diagnostics, DefaultSinkIsStandardErrorNeverStandardOutput) {
  TOutputs o = Emit("h1 { color: red }\ntitle");
  EXPECT_EQ(o.Out, "");
  EXPECT_EQ(o.Err, "h1 { color: red }\ntitle\n");

  SetDiagSink(DiagToFile(stdout));
  o = Emit("run");
  EXPECT_EQ(o.Out, "run\n");
  EXPECT_EQ(o.Err, "");

  SetDiagSink(DiagToNowhere());
  o = Emit("dropped");
  EXPECT_EQ(o.Out + o.Err, "");

  // An empty sink goes back to standard error.
  SetDiagSink(nullptr);
  o = Emit("back");
  EXPECT_EQ(o.Out, "");
  EXPECT_EQ(o.Err, "back\n");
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

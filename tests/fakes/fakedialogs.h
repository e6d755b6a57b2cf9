// Dialogs that answer from a script and record what they were asked.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/zirkdialogs.h"

namespace zirk::test {

class TFakeDialogs : public TDialogs {
 public:
  // The answers, taken in order; an empty queue answers as Cancel would.
  std::deque<std::optional<std::string>> FileAnswers;
  std::deque<std::string> InputAnswers;
  // Answers to the save question; an empty queue answers Cancel.
  std::deque<TSaveChoice> SaveAnswers;

  // What was asked: "open", "save", "picture", "input <caption>|<prompt>", "message <text>",
  // "error <text>", "ask <text>".
  std::vector<std::string> Asked;
  std::vector<TFileFilter> LastFilters;

  std::optional<std::string> OpenFile(const std::vector<TFileFilter>& Filters) override {
    return File("open", Filters);
  }
  std::optional<std::string> SaveFile(const std::vector<TFileFilter>& Filters) override {
    return File("save", Filters);
  }
  std::optional<std::string> OpenPicture() override { return File("picture", {}); }
  std::string InputBox(const std::string& Caption, const std::string& Prompt, const std::string& Value) override {
    Asked.push_back("input " + Caption + "|" + Prompt);
    if (InputAnswers.empty()) return Value;
    std::string answer = InputAnswers.front();
    InputAnswers.pop_front();
    return answer;
  }
  void ShowMessage(const std::string& Text) override { Asked.push_back("message " + Text); }
  void ShowError(const std::string& Text) override { Asked.push_back("error " + Text); }
  TSaveChoice AskSaveChanges(const std::string& Text) override {
    Asked.push_back("ask " + Text);
    if (SaveAnswers.empty()) return TSaveChoice::Cancel;
    const TSaveChoice answer = SaveAnswers.front();
    SaveAnswers.pop_front();
    return answer;
  }

 private:
  std::optional<std::string> File(const char* Kind, const std::vector<TFileFilter>& Filters) {
    Asked.push_back(Kind);
    LastFilters = Filters;
    if (FileAnswers.empty()) return std::nullopt;
    auto answer = FileAnswers.front();
    FileAnswers.pop_front();
    return answer;
  }
};

}  // namespace zirk::test

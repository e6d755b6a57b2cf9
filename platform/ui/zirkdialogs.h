// The dialogs the application asks for: file choosers, a picture chooser, a one-line input
// and message boxes. Declared without GTK types; platform/gtk implements them and tests
// use fakes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zirk {

// One entry of a file chooser's filter list: a label and its patterns ("*.html").
struct TFileFilter {
  std::string Name;
  std::vector<std::string> Patterns;

  bool operator==(const TFileFilter&) const = default;
};

// The file chooser entries of a filter string in the file dialogs' notation: labels and
// pattern lists alternate, separated by "|"; patterns within a list are separated by ";".
// Empty patterns are dropped, and so is a label without a pattern list.
inline std::vector<TFileFilter> ParseFileFilters(std::string_view Filter) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t bar = Filter.find('|', start);
    parts.push_back(Filter.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  std::vector<TFileFilter> filters;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    TFileFilter filter{std::string(parts[i]), {}};
    std::string_view patterns = parts[i + 1];
    for (size_t start = 0;;) {
      const size_t semicolon = patterns.find(';', start);
      const std::string_view pattern =
          patterns.substr(start, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - start);
      if (!pattern.empty()) filter.Patterns.emplace_back(pattern);
      if (semicolon == std::string_view::npos) break;
      start = semicolon + 1;
    }
    if (!filter.Patterns.empty()) filters.push_back(std::move(filter));
  }
  return filters;
}

// The answers to "save the changes first?".
enum class TSaveChoice { Save, Discard, Cancel };

class TDialogs {
 public:
  virtual ~TDialogs() = default;

  // The chosen file's name (UTF-8 path); nothing when the dialog is cancelled. The first
  // filter is selected at first.
  virtual std::optional<std::string> OpenFile(const std::vector<TFileFilter>& Filters) = 0;
  // The same for saving; an existing file is replaced only after the user confirms it.
  virtual std::optional<std::string> SaveFile(const std::vector<TFileFilter>& Filters) = 0;
  // A picture file of a format the picture loader reads.
  virtual std::optional<std::string> OpenPicture() = 0;
  // A one-line input: the entered text, or Value when the dialog is cancelled.
  virtual std::string InputBox(const std::string& Caption, const std::string& Prompt, const std::string& Value) = 0;
  // A message with OK.
  virtual void ShowMessage(const std::string& Text) = 0;
  // An error message with OK to go on.
  virtual void ShowError(const std::string& Text) = 0;
  // Asks whether the changed document is to be saved before it is replaced or closed;
  // closing the dialog answers Cancel.
  virtual TSaveChoice AskSaveChanges(const std::string& Text) = 0;
};

}  // namespace zirk

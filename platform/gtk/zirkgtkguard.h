// Every GTK signal handler runs its work through GuardCall: an exception never unwinds
// through GTK's C frames; it is reported and the handler returns normally.
#pragma once

#include <functional>
#include <string>

namespace zirk {

// Runs Work; an exception it raises goes to the error reporter. Returns false when one did.
bool GuardCall(const std::function<void()>& Work) noexcept;

// What reports a caught exception: by default a modal message box with the message and an
// "OK" button (written to standard error as well when there is no display). Tests install
// their own. Returns the one installed before; an empty function restores the default.
using TErrorReporter = std::function<void(const std::string& Message)>;
TErrorReporter SetErrorReporter(TErrorReporter Reporter);
void ReportError(const std::string& Message) noexcept;

// A modal message box with an "OK" button over the window holding Widget (a GtkWidget*, or
// none); returns when it is closed.
void ShowMessageBox(const std::string& Text, bool IsError, void* Widget = nullptr);

}  // namespace zirk

// The application's dialogs over GTK 3.
#pragma once

#include <memory>

#include "platform/ui/zirkdialogs.h"

namespace zirk {

// Dialogs modal to ParentWindow (a GtkWindow, or nullptr for none); the parent must outlive
// the dialogs.
std::unique_ptr<TDialogs> CreateGtkDialogs(void* ParentWindow);

// A file pattern that matches whatever the case of its letters ("*.pas" also finds
// "UNIT1.PAS"): each ASCII letter becomes a bracket pair.
std::string CaseFreePattern(const std::string& Pattern);

}  // namespace zirk

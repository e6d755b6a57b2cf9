// The one place that registers the format streamers, in the order the file dialogs list
// them and file names are offered to them: HTML, OpenDocument text, RTF, plain text.
#pragma once

namespace zirk {

// Registers every streamer class that is not registered yet; safe to call more than once.
void RegisterStreamers();

}  // namespace zirk

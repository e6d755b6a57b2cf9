// The one place that registers the format streamers, in the order the file dialogs list
// them and file names are offered to them: HTML, OpenDocument text, RTF, plain text.
#pragma once

namespace zirk {

// Registers every streamer class that is not registered yet; safe to call more than once.
// Threads: the registry is the process's, one for every thread, and locked, so any thread
// may call this, also while others convert; one call before the first conversion serves
// them all. A streamer made from a registered class belongs to the one document and the
// one operation it was made for, on that document's thread.
void RegisterStreamers();

}  // namespace zirk

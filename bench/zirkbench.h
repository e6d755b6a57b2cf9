// Subcommands of the benchmark driver that live outside zirkbench.cpp.
#pragma once

#include <time.h>

#include <functional>
#include <string>
#include <vector>

namespace zirk {
class TZirkDocument;
}

namespace zirk::bench {

// Processor time of the whole process so far, every thread's, in milliseconds.
inline double ProcessorMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Loads FileName into Doc by its extension, through the streamer the control would use.
void Load(TZirkDocument& Doc, const std::string& FileName);
// Saves Doc as FileName by its extension.
void Save(TZirkDocument& Doc, const std::string& FileName);
// The process's resident memory now, and its peak so far.
long ResidentKb();
long PeakRssKb();
// How long Fn takes.
double Milliseconds(const std::function<void()>& Fn);

// Writes a long mixed document (about 1,000 pages) to Args[0] as .zrk.
int GenCommand(const std::vector<std::string>& Args);
// Loads Args[0] and times full and partial layout passes.
int LayoutCommand(const std::vector<std::string>& Args);
// Loads Args[0], types Args[1] characters spread through it with the real typing command
// and reports the time per keystroke.
int TypingCommand(const std::vector<std::string>& Args);
// Loads Args[0] by its extension and prints its tree dump.
int DumpCommand(const std::vector<std::string>& Args);
// Loads Args[0] Args[1] times, each into a fresh document, and reports each load's time
// and resident memory growth.
int LoadCommand(const std::vector<std::string>& Args);
// Loads Args[0] and reports where the tree's memory goes: node storage by class and the
// heap blocks the nodes own.
int TreeCommand(const std::vector<std::string>& Args);
// Loads Args[0] and saves it as Args[1], each by its extension.
int ConvertCommand(const std::vector<std::string>& Args);
// Times the import and export of the RTF file Args[0] (wall and processor time).
int RtfCommand(const std::vector<std::string>& Args);
// Writes a generated document of Args[0] paragraphs as Args[1].
int SampleCommand(const std::vector<std::string>& Args);
// Loads Args[0] into the editing control and times full repaints of the view at three
// depths, typed characters with their repaint, and Page Down.
int PaintCommand(const std::vector<std::string>& Args);
// Loads Args[0] (lines:COUNT: a generated text of one-character lines) into the editing
// control, presses Return Args[1] times in its middle, then undo and redo as often by
// their keys, and reports the processor time and memory of each and whether every undo
// and redo brought back the state it should.
int HistoryCommand(const std::vector<std::string>& Args);

// Shows Args[0] in the editing control in a GTK window and its text in a GtkTextView, and
// reports for each the first frame of a new process, the time from a key to its painted
// frame while words are typed, and the idle frames and their processor time 12 s after the
// last key. Needs a display.
int FramesCommand(const std::vector<std::string>& Args);
// Shows Args[1] in a new window, Args[0] naming the side ("control" or "textview"), prints
// the monotonic time in milliseconds at which its first frame ended and leaves.
int FirstFrameCommand(const std::vector<std::string>& Args);

// Writes a generated manual-like HTML page of about Args[0] kilobytes as Args[1].
int PageCommand(const std::vector<std::string>& Args);
// Loads Args[0] and times the OpenDocument export's content part, the whole archive and
// zlib alone on the content part.
int OdtCommand(const std::vector<std::string>& Args);
// Exports Args[0] varied documents to OpenDocument in one process: the time per export
// along the run, and a small page's export before and after.
int OdtRunCommand(const std::vector<std::string>& Args);
// Converts Args[0] (load, lay out, save in every format) on one thread and then on Args[1]
// threads at once for a few seconds each, and reports how many conversions each finished.
int ThreadsCommand(const std::vector<std::string>& Args);
// Times every reader on generated hostile inputs of 1, 10 and 100 times Args[0] elements.
int HostileCommand(const std::vector<std::string>& Args);

}  // namespace zirk::bench

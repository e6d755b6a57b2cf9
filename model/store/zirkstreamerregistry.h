// The registry of streamer classes: which class handles a file name, and the filters of
// the open and save dialogs.
#pragma once

#include <vector>

#include "model/store/zirkstreamer.h"

namespace zirk {

// The registry is the process's: every thread sees the same classes, and each operation
// below is safe from any thread.
// Appends the class (no test for one already present).
void RegisterStreamer(const TStreamerClass* StreamerClass);
// Appends the class unless it is registered already, in one step; true when appended.
bool RegisterStreamerOnce(const TStreamerClass* StreamerClass);
// Removes the first occurrence of the class; nothing when it is absent.
void UnregisterStreamer(const TStreamerClass* StreamerClass);
// The first registered class whose CanHandle accepts FileName; null when none does.
// Neither CanLoad nor CanSave is asked.
const TStreamerClass* FindStreamerClass(const AnsiString& FileName);
// "Documents|*.zrk;<every loadable pattern>|ZRK|*.zrk|<each loadable class's filter>".
AnsiString GetOpenFilter();
// "ZRK|*.zrk|<each savable class's filter>".
AnsiString GetSaveFilter();
// The registered classes in registration order.
std::vector<const TStreamerClass*> RegisteredStreamers();

enum class TFileAccess { Load, Save };

// What a file operation without an attached streamer reads or writes a file with, by the
// file's name. The document's and the editing control's file operations both choose so.
struct TFormatChoice {
  enum TKind {
    Native,    // ".zrk" (case ignored): the document's own format
    Streamer,  // Class handles the name and can load (save)
    Refused,   // Class handles the name but cannot load (save)
    Unknown,   // no registered class handles the name
  };
  TKind Kind = Unknown;
  const TStreamerClass* Class = nullptr;

  // Native or through a streamer: there is a format for the operation.
  bool Known() const { return Kind == Native || Kind == Streamer; }
};
TFormatChoice ChooseFormat(const AnsiString& FileName, TFileAccess Access);
// "No format reads \"NAME\"" ("writes" for saving): the refusal of a name without a format.
AnsiString NoFormatMessage(const AnsiString& FileName, TFileAccess Access);

// Registers a class for the lifetime of the object: a streamer module keeps one at
// namespace scope so that it registers at start-up and leaves the registry at shut-down.
class TStreamerRegistration {
 public:
  explicit TStreamerRegistration(const TStreamerClass* StreamerClass) : FClass(StreamerClass) {
    RegisterStreamer(FClass);
  }
  ~TStreamerRegistration() { UnregisterStreamer(FClass); }
  TStreamerRegistration(const TStreamerRegistration&) = delete;
  TStreamerRegistration& operator=(const TStreamerRegistration&) = delete;

 private:
  const TStreamerClass* FClass;
};

}  // namespace zirk

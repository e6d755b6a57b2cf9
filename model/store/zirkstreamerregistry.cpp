/*
 * Keeps the registered streamer classes in one mutex-guarded list and answers every query from it.
 * Each reading operation copies the list under the lock and then calls the classes' function
 * pointers on the copy without holding the lock. Registration order decides which class
 * FindStreamerClass returns for a name and the order of the dialog entries.
 */
#include "model/store/zirkstreamerregistry.h"

#include <algorithm>
#include <mutex>

namespace zirk {

namespace {

// One list for the process, used from any thread: a worker's save must find the streamers
// the main thread registered. It is never destroyed, so that modules leaving it from static
// destructors still find it.
struct TRegistry {
  std::mutex Lock;
  std::vector<const TStreamerClass*> Classes;
};

TRegistry& Registry() {
  // A function-local static is set up once on first use, even under concurrent calls, so a
  // registration from another file's static constructor finds the list ready.
  static TRegistry* const registry = new TRegistry;
  return *registry;
}

// The classes as they are now; asking them runs outside the lock.
std::vector<const TStreamerClass*> Snapshot() {
  TRegistry& r = Registry();
  const std::lock_guard<std::mutex> hold(r.Lock);
  return r.Classes;
}

}  // namespace

void RegisterStreamer(const TStreamerClass* StreamerClass) {
  if (!StreamerClass) return;
  TRegistry& r = Registry();
  const std::lock_guard<std::mutex> hold(r.Lock);
  r.Classes.push_back(StreamerClass);
}

bool RegisterStreamerOnce(const TStreamerClass* StreamerClass) {
  if (!StreamerClass) return false;
  TRegistry& r = Registry();
  const std::lock_guard<std::mutex> hold(r.Lock);
  // The search and the append share one lock, so two threads registering the same class add it
  // only once.
  if (std::find(r.Classes.begin(), r.Classes.end(), StreamerClass) != r.Classes.end()) return false;
  r.Classes.push_back(StreamerClass);
  return true;
}

void UnregisterStreamer(const TStreamerClass* StreamerClass) {
  TRegistry& r = Registry();
  const std::lock_guard<std::mutex> hold(r.Lock);
  const auto it = std::find(r.Classes.begin(), r.Classes.end(), StreamerClass);
  if (it != r.Classes.end()) r.Classes.erase(it);
}

const TStreamerClass* FindStreamerClass(const AnsiString& FileName) {
  for (const TStreamerClass* c : Snapshot())
    if (c->CanHandle(FileName)) return c;
  return nullptr;
}

AnsiString GetOpenFilter() {
  AnsiString pairs = "ZRK|*.zrk|";
  AnsiString patterns;
  for (const TStreamerClass* c : Snapshot()) {
    if (!c->CanLoad()) continue;
    const AnsiString filter = c->GetFilter();
    const size_t bar = filter.find('|');
    // Keeps what follows the first '|', up to 255 characters, or the whole filter when it has no
    // '|': "Web|*.htm;*.html" gives "*.htm;*.html".
    patterns += filter.substr(bar == AnsiString::npos ? 0 : bar + 1, 255);
    patterns += ';';
    pairs += filter;
    pairs += '|';
  }
  if (!patterns.empty()) patterns.pop_back();
  // Drops the trailing '|'; pairs starts with the native pair, so it is never empty here.
  pairs.pop_back();
  return "Documents|*.zrk;" + patterns + "|" + pairs;
}

AnsiString GetSaveFilter() {
  AnsiString result = "ZRK|*.zrk|";
  for (const TStreamerClass* c : Snapshot()) {
    if (!c->CanSave()) continue;
    result += c->GetFilter();
    result += '|';
  }
  result.pop_back();
  return result;
}

TFormatChoice ChooseFormat(const AnsiString& FileName, TFileAccess Access) {
  // The native extension is tested before any streamer, so no registered class can take a ".zrk"
  // name.
  if (FileExtLower(FileName) == ".zrk") return {TFormatChoice::Native, nullptr};
  const TStreamerClass* c = FindStreamerClass(FileName);
  if (!c) return {TFormatChoice::Unknown, nullptr};
  const bool can = Access == TFileAccess::Load ? c->CanLoad() : c->CanSave();
  return {can ? TFormatChoice::Streamer : TFormatChoice::Refused, c};
}

AnsiString NoFormatMessage(const AnsiString& FileName, TFileAccess Access) {
  return AnsiString(Access == TFileAccess::Load ? "No format reads" : "No format writes") + " \"" + FileName + "\"";
}

std::vector<const TStreamerClass*> RegisteredStreamers() { return Snapshot(); }

}  // namespace zirk

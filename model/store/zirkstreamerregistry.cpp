#include "model/store/zirkstreamerregistry.h"

#include <algorithm>

namespace zirk {

namespace {

// The list lives per thread (only the GUI thread uses it). Streamer modules may leave the
// registry from static destructors, which run after the thread's own objects are gone:
// Gone, which needs no destruction, tells them to do nothing then.
thread_local bool Gone = false;

struct TRegistryHolder {
  std::vector<const TStreamerClass*> Classes;
  ~TRegistryHolder() { Gone = true; }
};

thread_local TRegistryHolder Holder;

}  // namespace

void RegisterStreamer(const TStreamerClass* StreamerClass) {
  if (Gone || !StreamerClass) return;
  Holder.Classes.push_back(StreamerClass);
}

void UnregisterStreamer(const TStreamerClass* StreamerClass) {
  if (Gone) return;
  auto& classes = Holder.Classes;
  const auto it = std::find(classes.begin(), classes.end(), StreamerClass);
  if (it != classes.end()) classes.erase(it);
}

const TStreamerClass* FindStreamerClass(const AnsiString& FileName) {
  if (Gone) return nullptr;
  for (const TStreamerClass* c : Holder.Classes)
    if (c->CanHandle(FileName)) return c;
  return nullptr;
}

AnsiString GetOpenFilter() {
  AnsiString pairs = "ZRK|*.zrk|";
  AnsiString patterns;
  if (!Gone) {
    for (const TStreamerClass* c : Holder.Classes) {
      if (!c->CanLoad()) continue;
      const AnsiString filter = c->GetFilter();
      const size_t bar = filter.find('|');
      patterns += filter.substr(bar == AnsiString::npos ? 0 : bar + 1, 255);
      patterns += ';';
      pairs += filter;
      pairs += '|';
    }
  }
  if (!patterns.empty()) patterns.pop_back();
  pairs.pop_back();
  return "Documents|*.zrk;" + patterns + "|" + pairs;
}

AnsiString GetSaveFilter() {
  AnsiString result = "ZRK|*.zrk|";
  if (!Gone) {
    for (const TStreamerClass* c : Holder.Classes) {
      if (!c->CanSave()) continue;
      result += c->GetFilter();
      result += '|';
    }
  }
  result.pop_back();
  return result;
}

TFormatChoice ChooseFormat(const AnsiString& FileName, TFileAccess Access) {
  if (FileExtLower(FileName) == ".zrk") return {TFormatChoice::Native, nullptr};
  const TStreamerClass* c = FindStreamerClass(FileName);
  if (!c) return {TFormatChoice::Unknown, nullptr};
  const bool can = Access == TFileAccess::Load ? c->CanLoad() : c->CanSave();
  return {can ? TFormatChoice::Streamer : TFormatChoice::Refused, c};
}

AnsiString NoFormatMessage(const AnsiString& FileName, TFileAccess Access) {
  return AnsiString(Access == TFileAccess::Load ? "No format reads" : "No format writes") + " \"" + FileName + "\"";
}

std::vector<const TStreamerClass*> RegisteredStreamers() {
  if (Gone) return {};
  return Holder.Classes;
}

}  // namespace zirk

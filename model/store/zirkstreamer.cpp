/*
 * Gives the streamer base its four file operations, each raising EAbstractError so that a streamer
 * class overrides only those it supports, and the file-name helpers, which read the name as UTF-8
 * bytes split at the last '/'. FileExtLower and HasFileExt look only at the last path component;
 * BasePathOf keeps everything up to that slash.
 */
#include "model/store/zirkstreamer.h"

#include "model/base/zirkutf.h"

namespace zirk {

void TCustomStreamer::LoadFromStream(TStream&) { throw EAbstractError(); }
void TCustomStreamer::LoadFromFile(const WideString&) { throw EAbstractError(); }
void TCustomStreamer::SaveToStream(TStream&) { throw EAbstractError(); }
void TCustomStreamer::SaveToFile(const WideString&) { throw EAbstractError(); }

AnsiString FileExtLower(std::string_view FileName) {
  const size_t slash = FileName.rfind('/');
  const std::string_view last =
      slash == std::string_view::npos ? FileName : FileName.substr(slash + 1);
  // Only the last component is searched, so "docs.v2/readme" has no extension, and "a.tar.GZ"
  // gives ".gz".
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return {};
  AnsiString ext(last.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

WideString BasePathOf(std::string_view FileName) {
  const size_t slash = FileName.rfind('/');
  // A bare name lies in the working directory, as the file itself is opened.
  if (slash == std::string_view::npos) return FileName.empty() ? WideString() : WideString(u"./");
  return Utf8ToWide(FileName.substr(0, slash + 1));
}

bool HasFileExt(std::string_view FileName, std::initializer_list<std::string_view> Extensions) {
  const AnsiString ext = FileExtLower(FileName);
  if (ext.empty()) return false;
  for (std::string_view e : Extensions)
    if (ext == e) return true;
  return false;
}

}  // namespace zirk

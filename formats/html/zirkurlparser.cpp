/*
 * Splits an address into scheme, user information, host, port and path by plain string searches,
 * then the path into leading ".." steps, directory, document name, query and anchor. SetURL fills
 * and clears the first group, and SplitPath reads only Path, so it has to run after SetURL; Parse
 * chains the two and skips the split for mail and script references. Combine and GetBaseURL join
 * the split fields back into addresses, and the type checks read only DocumentName's extension.
 * Nothing is percent-decoded.
 */
#include "formats/html/zirkurlparser.h"

#include <algorithm>

#include "model/base/zirkascii.h"

namespace zirk {

namespace {

constexpr size_t npos = AnsiString::npos;

// The text from i up to the first of stops (or the end); i ends on that separator.
AnsiString TakeUntil(const AnsiString& s, size_t& i, const char* stops) {
  // Clamping start keeps substr from throwing when i is past the end, and a missing stop (npos)
  // becomes the end. Example: s "h:81/a", i 0, stops "/:" gives "h" and leaves i at 1, on the
  // colon.
  const size_t start = std::min(i, s.size());
  const size_t end = std::min(s.find_first_of(stops, start), s.size());
  i = end;
  return s.substr(start, end - start);
}

// Steps over s[i] when it is c.
bool Skip(const AnsiString& s, size_t& i, char c) {
  if (i < s.size() && s[i] == c) {
    ++i;
    return true;
  }
  return false;
}

// Exact, case-sensitive match; callers lower-case the extension and drop its dot first.
bool IsOneOf(const AnsiString& ext, std::initializer_list<const char*> list) {
  for (const char* e : list)
    if (ext == e) return true;
  return false;
}

}  // namespace

void TZirkURLParser::Parse(const AnsiString& Address) {
  if (SetURL(Address)) SplitPath();
}

bool TZirkURLParser::SetURL(const AnsiString& Address) {
  URL = Address;
  AnsiString a = Address;
  // Only the split copy loses a leading "./"; URL keeps the address as given.
  if (a.size() > 1 && a.compare(0, 2, "./") == 0) a.erase(0, 2);
  // The parts SetURL owns are cleared first so a reused parser keeps none of the previous address;
  // the SplitPath fields are left to SplitPath.
  Protocol.clear();
  User.clear();
  UserPassword.clear();
  Host.clear();
  Port.clear();
  Path.clear();
  MailAddress.clear();
  IsMailto = IsJavaScript = IsRelative = IsFile = false;
  // An empty address gives true; SplitPath then returns at once, as Path is shorter than two
  // characters.
  if (a.empty()) return true;

  const size_t sep = a.find("://");
  if (sep != npos) {
    Protocol = a.substr(0, sep);
    IsFile = LowerAscii(Protocol) == "file";
    size_t i = sep + 3;
    if (!IsFile) {
      const size_t at = a.find('@', i), slash = a.find('/', i);
      // An "@" counts as user information only before the first "/"; with no "/" after it, it
      // stays in the host.
      if (at != npos && slash != npos && at < slash) {
        // The user information ends at its "@"; a password is optional.
        const AnsiString info = a.substr(i, at - i);
        const size_t colon = info.find(':');
        User = info.substr(0, colon);
        if (colon != npos) UserPassword = info.substr(colon + 1);
        i = at + 1;
      }
      Host = TakeUntil(a, i, "/:");
      std::replace(Host.begin(), Host.end(), ',', '.');
      if (Skip(a, i, ':')) Port = TakeUntil(a, i, "/");
    }
    Path = a.substr(i);
    return true;
  }
  if (StartsWithAscii(a, "mailto:")) {
    IsMailto = true;
    Protocol = "mailto";
    MailAddress = a.substr(7);
    return false;
  }
  if (StartsWithAscii(a, "javascript:")) {
    IsJavaScript = true;
    Protocol = "javascript";
    return false;
  }
  // Anything else is a reference relative to an http page; Path holds it whole, query and anchor
  // included.
  Protocol = "http";
  IsRelative = true;
  Path = a;
  return true;
}

void TZirkURLParser::SplitPath() {
  Directory.clear();
  DocumentName.clear();
  Query.clear();
  Anchor.clear();
  UpLevels = 0;
  if (Path.size() <= 1) return;
  // Only the part before the query and the anchor holds directories.
  const size_t pathEnd = std::min(Path.find_first_of("?#"), Path.size());
  size_t i = 0;
  // Directories are sought only when a "/" precedes the query or anchor: "a.html?x=/y" gives name
  // "a.html" and query "x=/y".
  if (Path.find('/') < pathEnd) {
    // Each leading ".." is one level up and skips three characters: "../../d/x.htm" gives UpLevels
    // 2, Directory "d", name "x.htm".
    while (i + 1 < Path.size() && Path[i] == '.' && Path[i + 1] == '.') {
      ++UpLevels;
      i = std::min(i + 3, Path.size());
    }
    // Requiring the slash at or after i keeps "../x.htm" from a negative length: no directory,
    // name "x.htm".
    const size_t last = Path.rfind('/', pathEnd - 1);
    if (last != npos && last >= i) {
      Directory = Path.substr(i, last - i);
      i = last + 1;
    }
  }
  DocumentName = TakeUntil(Path, i, "?#");
  if (Skip(Path, i, '?')) Query = TakeUntil(Path, i, "#");
  if (Skip(Path, i, '#')) Anchor = TakeUntil(Path, i, "#");
}

AnsiString TZirkURLParser::Combine(const AnsiString& Base) const {
  if (Base.empty()) return {};
  AnsiString r;
  if (UpLevels > 0) {
    long pos = static_cast<long>(Base.size()) - 1;
    if (Base[pos] == '/') --pos;
    for (int level = 0; level < UpLevels; ++level) {
      const size_t slash = pos < 0 ? npos : Base.rfind('/', static_cast<size_t>(pos));
      pos = slash == npos ? 0 : static_cast<long>(slash);
      if (pos < 8) {
        // Within the scheme and "://" of an address: the climb ends at its host.
        pos = static_cast<long>(std::min(Base.find('/', pos + 1), Base.size()));
        break;
      }
      if (level + 1 < UpLevels) --pos;
    }
    r = Base.substr(0, static_cast<size_t>(pos));
    if (!Directory.empty()) r += "/" + Directory;
  } else if ((!Directory.empty() && Directory[0] == '/') || (Directory.empty() && !URL.empty() && URL[0] == '/')) {
    const size_t sep = Base.find("://");
    if (sep != npos) r = Base.substr(0, std::min(Base.find('/', sep + 3), Base.size()));
    r += Directory;
  } else {
    // Base is not empty here, so back() is defined; dropping its "/" leaves one separator.
    r = Base;
    if (r.back() == '/') r.pop_back();
    if (!Directory.empty()) r += "/" + Directory;
  }
  if (!DocumentName.empty()) r += "/" + DocumentName;
  if (!Query.empty()) r += "?" + Query;
  if (!Anchor.empty()) r += "#" + Anchor;
  return r;
}

AnsiString TZirkURLParser::GetBaseURL() const {
  if (!IsFile && Host.empty()) return {};
  AnsiString r = Protocol + "://";
  if (!User.empty()) {
    r += User;
    if (!UserPassword.empty()) r += ":" + UserPassword;
    r += "@";
  }
  r += Host;
  if (!Port.empty()) r += ":" + Port;
  if (!Directory.empty() && Directory[0] != '/') r += "/";
  r += Directory;
  if (r.back() != '/') r += "/";
  return r;
}

AnsiString TZirkURLParser::GetExtension() const {
  // The last dot counts: "a.tar.gz" gives ".gz".
  const size_t dot = DocumentName.rfind('.');
  return dot == npos ? AnsiString() : DocumentName.substr(dot);
}

bool TZirkURLParser::IsPage() const {
  const AnsiString ext = LowerAscii(GetExtension());
  return !ext.empty() && IsOneOf(ext.substr(1), {"htm", "html", "asp", "php", "cfm"});
}

bool TZirkURLParser::IsImage() const {
  const AnsiString ext = LowerAscii(GetExtension());
  return !ext.empty() && IsOneOf(ext.substr(1), {"gif", "jpg", "jpeg", "png", "bmp"});
}

}  // namespace zirk

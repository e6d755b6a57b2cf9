// Splitting addresses into their parts and resolving references against a base, as text only.
#pragma once

#include "platform/zirktypes.h"

namespace zirk {

class TZirkURLParser {
 public:
  // SetURL, then SplitPath when SetURL gives true.
  void Parse(const AnsiString& Address);
  // Scheme, user information, host, port and path; false for "mailto:" and "javascript:".
  bool SetURL(const AnsiString& Address);
  // Path into UpLevels, Directory, DocumentName, Query and Anchor.
  void SplitPath();
  // The parsed reference resolved against Base, a directory or an address ending in "/".
  AnsiString Combine(const AnsiString& Base) const;
  // Scheme, user information, host, port and directory, ending in "/"; empty without a host
  // unless it is a file address.
  AnsiString GetBaseURL() const;
  // The extension of DocumentName with its ".", or empty.
  AnsiString GetExtension() const;
  bool IsPage() const;
  bool IsImage() const;

  bool IsMailto = false;
  AnsiString MailAddress;
  bool IsJavaScript = false;
  bool IsRelative = false;  // no "://": taken as an http reference
  bool IsFile = false;
  AnsiString Protocol;
  AnsiString User;
  AnsiString UserPassword;
  AnsiString Host;  // "," turned into "."
  AnsiString Port;  // as written
  AnsiString Path;
  int UpLevels = 0;  // leading ".." steps
  AnsiString Directory;
  AnsiString DocumentName;
  AnsiString Query;
  AnsiString Anchor;
  AnsiString URL;  // as given to SetURL
};

}  // namespace zirk

// The interface of the streamers that read and write the non-native file formats.
#pragma once

#include <initializer_list>
#include <memory>
#include <string_view>

#include "model/base/zirkstream.h"
#include "platform/zirktypes.h"

namespace zirk {

class TZirkDocument;

// An operation that a streamer class does not implement.
class EAbstractError : public Exception {
 public:
  EAbstractError() : Exception("Abstract method called") {}
};

// A streamer reads or writes one document for one operation. The four file operations
// raise EAbstractError unless a streamer class implements them.
class TCustomStreamer {
 public:
  // The document read into or written from (not owned).
  TZirkDocument* Document;
  // False: the document hands the file name to LoadFromFile/SaveToFile instead of
  // opening a stream itself.
  bool StreamCapable = true;
  // Directory of the file being read or written, ending with "/", or empty.
  WideString BasePath;

  explicit TCustomStreamer(TZirkDocument* ADocument) : Document(ADocument) {}
  virtual ~TCustomStreamer() = default;
  TCustomStreamer(const TCustomStreamer&) = delete;
  TCustomStreamer& operator=(const TCustomStreamer&) = delete;

  // Reads the whole stream into Document, which the document has just cleared.
  virtual void LoadFromStream(TStream& Stream);
  virtual void LoadFromFile(const WideString& FileName);
  virtual void SaveToStream(TStream& Stream);
  virtual void SaveToFile(const WideString& FileName);
};

// A streamer class: what can be asked of the class without an object, and its
// constructor. Classes are compared by the address of their descriptor.
struct TStreamerClass {
  const char* Name;
  // True when the extension of FileName (FileExtLower) is one of the class's.
  bool (*CanHandle)(const AnsiString& FileName);
  // Dialog filter pair: "Label|*.a;*.b".
  AnsiString (*GetFilter)();
  bool (*CanLoad)();
  bool (*CanSave)();
  std::unique_ptr<TCustomStreamer> (*Create)(TZirkDocument* Document);
};

// The descriptor of streamer class S, which supplies the four class operations as static
// members and a constructor taking the document.
template <class S>
constexpr TStreamerClass MakeStreamerClass(const char* Name) {
  return TStreamerClass{
      Name, &S::CanHandle, &S::GetFilter, &S::CanLoad, &S::CanSave,
      [](TZirkDocument* Document) -> std::unique_ptr<TCustomStreamer> {
        return std::make_unique<S>(Document);
      }};
}

// The extension of the last path component from its last "." on (".htm"), ASCII letters
// lowered; empty when that component has no ".".
AnsiString FileExtLower(std::string_view FileName);
// The directory of FileName ending with "/", as a streamer's BasePath; "./" for a bare name.
WideString BasePathOf(std::string_view FileName);
// True when FileExtLower(FileName) is one of Extensions (given in lower case, with ".").
bool HasFileExt(std::string_view FileName, std::initializer_list<std::string_view> Extensions);

}  // namespace zirk

// Reading and writing RTF files: the import builds paragraphs, runs, tabs and line breaks
// from the tokenizer's tokens, keeping each group's formatting on a stack of frames; the
// export goes through the RTF writer.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "formats/rtf/RTFPars.h"
#include "formats/rtf/zirkrtfcodepage.h"
#include "formats/rtf/zirkrtfwriter.h"
#include "formats/zirkscripts.h"
#include "model/store/zirkstreamer.h"
#include "model/tree/zirkcontainers.h"

namespace zirk {

// A file that is not RTF. A stream error, so that a load names the file it met in.
class ERTFError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

inline constexpr std::string_view NotRtfMessage = "Not an RTF file: it does not begin with \"{\\rtf\"";

// The formatting in force in one open group.
struct TStyleStackInfo {
  AnsiString FontName;  // empty: the document's default font
  int32_t FontSize = 12;
  TFontStyles FontStyle = 0;
  bool Underline = false;
  TColor Color = 0;
  TColor BackColor = clNone;
  int32_t FirstIndent = 0;
  int32_t LeftIndent = 0;
  int32_t RightIndent = 0;
  int32_t SpaceBefore = 0;
  int32_t SpaceAfter = 0;
  int32_t Alignment = paLeft;
  std::vector<int32_t> TabStops;  // pixels from the page's left edge, ascending
  int32_t UnicodeSkip = 1;        // fallback characters after each \u (\uc)
  int32_t FontCodePage = -1;      // of the \f in force: -1 none (the default font's), 0 unnamed
  // What complex-script text takes (\af, \afs, \ab, \ai after \rtlch); unset ones follow
  // the character properties above.
  AnsiString ComplexFontName;
  int32_t ComplexFontSize = 0;
  int8_t ComplexBold = -1;
  int8_t ComplexItalic = -1;
  bool RightToLeftChars = false;  // \rtlch in force
  bool InField = false;           // inside a \field group
  bool Deleted = false;           // a recorded deletion (\deleted): no text of the document
  WideString Link;                // the target of the hyperlink field whose result this is
};

class TRTFStreamer : public TCustomStreamer {
 public:
  // Deeper groups share the innermost kept frame, so nesting costs no memory.
  static constexpr size_t MaxFrameDepth = 512;
  // Tab stops kept per paragraph.
  static constexpr size_t MaxTabStops = 64;

  explicit TRTFStreamer(TZirkDocument* ADocument);
  ~TRTFStreamer() override;

  static bool CanHandle(const AnsiString& FileName);
  static AnsiString GetFilter() { return "RTF|*.rtf"; }
  static bool CanLoad() { return true; }
  static bool CanSave() { return true; }

  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;

  // The clock the export's creation time is read from.
  TRTFClock Clock = LocalRTFClock;

  static int32_t TwipsToPixels(int32_t Twips);

 private:
  void OnGroup();
  void OnText();
  void OnControl();
  void OnUnknown();
  void OnSpecial();
  void OnCharAttr();
  // The associated properties of complex-script text and the words that route them;
  // false for another word.
  bool OnAssociatedAttr(std::string_view Word);
  void OnParAttr();
  void OnDocAttr();
  void OnError(const std::string& Message);
  void OnDestination();
  // Skips an optional destination unless it is part of a field.
  void OnOptionalDestination();
  void EndInstruction();
  // Open groups, frames kept or not.
  size_t Depth() const { return FrameStack.size() + HiddenDepth; }
  int32_t FontCodePage(const TRTFFont& Font) const;
  // The code page escaped bytes are read in; 0: the character set's own table.
  int32_t TextCodePage();
  // A font-table name as UTF-8, read in the font's code page.
  AnsiString FontNameOf(const TRTFFont& Font);
  // Skips the rest of the group and closes it like any other group.
  void SkipGroup(std::string_view Diagnostic);
  void FlushText();
  void NewParagraph();
  void ResetParagraphFrame();
  void FitPageFormat();
  static void CheckSignature(TStream& Stream);
  void DropTrailingParagraph();
  TStyleStackInfo& Top() { return FrameStack.back(); }
  AnsiString DefaultFontName();

  std::unique_ptr<TRTFParser> Parser;
  WideString PendingText;
  TParagraph* CurrentParagraph = nullptr;
  std::vector<TStyleStackInfo> FrameStack;
  size_t HiddenDepth = 0;  // open groups beyond MaxFrameDepth
  uint8_t Charset = rtfAnsiCharSet;
  int32_t DefaultFont = -1;
  bool GroupSeen = false;  // a "{" or "}" has been read
  AnsiString FallbackFontName;
  TScriptKind LastScript = TScriptKind::Weak;  // of the paragraph's text so far
  int32_t SkipCount = 0;  // fallback characters of the last \u still to drop
  int32_t DocCodePage = 0;  // \ansicpg; 0 when not given
  TRTFCodePages CodePages;
  // While a field instruction is read: the depth of its group, and its text collects in
  // PendingText instead of becoming runs.
  size_t InstructionDepth = 0;
};

extern const TStreamerClass RTFStreamerClass;
// Adds the RTF streamer to the registry (once).
void RegisterRtfStreamer();

}  // namespace zirk

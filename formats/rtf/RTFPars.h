// The RTF tokenizer: splits an RTF byte stream into group, text and control tokens, reads
// the document's font, colour and style tables, and routes every other token to handlers
// installed per token class. Without a stream it serves the RTF writer as a routing engine
// and as the table of control-word spellings.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/base/zirkstream.h"

namespace zirk {

inline constexpr int32_t NoParameter = -1000000;
// The end of input, and the pending byte when none is pending.
inline constexpr int32_t rtfEOFChar = -255;

// RTFTokenClass
enum : int32_t { rtfUnknown = 0, rtfGroup = 1, rtfText = 2, rtfControl = 3, rtfEOF = 4, rtfMaxClass = 5 };
// Majors of group tokens.
enum : int32_t { rtfBeginGroup = 0, rtfEndGroup = 1 };

// RTFMajorClass
enum : int32_t {
  rtfVersion = 0, rtfDefFont = 1, rtfCharSet = 2, rtfDestination = 3, rtfFontFamily = 4,
  rtfColorName = 5, rtfSpecialChar = 6, rtfStyleAttr = 7, rtfDocAttr = 8, rtfSectAttr = 9,
  rtfTblAttr = 10, rtfParAttr = 11, rtfCharAttr = 12, rtfPictAttr = 13, rtfNeXTGrAttr = 14,
  rtfFieldAttr = 15, rtfTOCAttr = 16, rtfPosAttr = 17
};

// Minors of the character sets.
enum : int32_t { rtfAnsiCharSet = 0, rtfMacCharSet = 1, rtfPcCharSet = 2, rtfPcaCharSet = 3 };
// Minors of the destinations.
enum : int32_t {
  rtfPict = 0, rtfInfo = 14, rtfStyleSheet = 15, rtfFontTbl = 16, rtfColorTbl = 17, rtfField = 18,
  rtfFieldInst = 19, rtfFieldResult = 20,
  rtfMaxDestination = 38
};
inline constexpr int32_t rtfFontFamilySwiss = 2;
// Minors of the colour components.
enum : int32_t { rtfRed = 0, rtfGreen = 1, rtfBlue = 2 };
// Minors of the special characters.
enum : int32_t {
  rtfNoBrkSpace = 6, rtfNoBrkHyphen = 8, rtfPage = 9, rtfLine = 10, rtfPar = 11, rtfSect = 12, rtfTab = 13, rtfCell = 14, rtfRow = 15,
  rtfOptDest = 23, rtfCreateTime = 25, rtfYear = 30, rtfMonth = 31, rtfDay = 32, rtfHour = 33,
  rtfMinute = 34
};
// Minors of the style links.
enum : int32_t { rtfBasedOn = 0, rtfNext = 1 };
// Minors of the document format.
enum : int32_t {
  rtfPaperWidth = 0, rtfPaperHeight = 1, rtfLeftMargin = 2, rtfRightMargin = 3, rtfTopMargin = 4,
  rtfBottomMargin = 5
};
// Minors of the paragraph format.
enum : int32_t {
  rtfParDef = 0, rtfStyleNum = 1, rtfQuadLeft = 2, rtfQuadRight = 3, rtfQuadJust = 4, rtfQuadCenter = 5,
  rtfFirstIndent = 6, rtfLeftIndent = 7, rtfRightIndent = 8, rtfSpaceBefore = 9, rtfSpaceAfter = 10,
  rtfTabPos = 18
};
// Minors of the character format.
enum : int32_t {
  rtfPlain = 0, rtfBold = 1, rtfItalic = 2, rtfStrikeThru = 3, rtfFontNum = 9, rtfFontSize = 10,
  rtfUnderline = 12, rtfNoUnderline = 16, rtfForeColor = 20, rtfBackColor = 21, rtfCharShading = 23
};
// Minors of the picture attributes.
inline constexpr int32_t rtfBinary = 17;

struct TRTFControlWord {
  int32_t Major;
  int32_t Minor;
  const char* Name;
};

// The 285 control words the tokenizer knows, in table order (the first row of a major
// and minor gives its spelling), ended by a row with an empty name.
extern const TRTFControlWord ControlWordTable[];
// The rows of ControlWordTable before its end row.
int ControlWordCount();
// WordHash: the sum of the name's byte values.
int32_t WordHash(std::string_view Name);

struct TRTFFont {
  std::string Name;
  int32_t Number = 0;
  int32_t Family = 0;
  int32_t Charset = -1;  // \fcharset; -1 when not given
  int32_t CodePage = 0;  // \cpg; 0 when not given
};

struct TRTFColor {
  int32_t Number = 0;
  int32_t Red = -1;
  int32_t Green = -1;
  int32_t Blue = -1;
};

struct TRTFStyleToken {
  int32_t Class;
  int32_t Major;
  int32_t Minor;
  int32_t Param;
  std::string Text;
};

struct TRTFStyle {
  std::string Name;
  int32_t Number = -1;
  int32_t BasedOn = 222;
  int32_t NextPar = -1;
  std::vector<TRTFStyleToken> Tokens;
};

class TRTFParser {
 public:
  using THandler = std::function<void()>;
  using TErrorHandler = std::function<void(const std::string& Message)>;
  static constexpr int MaxTokText = 255;

  // Stream is not owned and may be null.
  explicit TRTFParser(TStream* Stream);
  ~TRTFParser();
  TRTFParser(const TRTFParser&) = delete;
  TRTFParser& operator=(const TRTFParser&) = delete;

  // Clears the handlers, installs the table readers, forgets the tables and rewinds.
  void ResetState();
  // Indices outside the range are ignored.
  void SetClassHandler(int32_t Class, THandler Handler);
  void SetDestinationHandler(int32_t Destination, THandler Handler);
  // Dispatches every token from the stream's start to its end.
  void ReadDocument();
  // The class of the next token; line ends in the text never come out.
  int32_t NextToken();
  void Dispatch();
  // Reads to the end of the group open at the call: its "}" is then the current token.
  void SkipCurrentGroup();
  void SetCurrentToken(int32_t Class, int32_t Major, int32_t Minor, int32_t Param, std::string_view Text);
  // The newest entry with that number (-1: the newest entry); null when none.
  const TRTFFont* FontByNumber(int32_t Number) const;
  const TRTFColor* ColorByNumber(int32_t Number) const;
  // The first row of the table with this major and minor; null when none.
  static const TRTFControlWord* FindSpelling(int32_t Major, int32_t Minor);

  std::string_view Text() const { return std::string_view(TokText.data(), TokTextUsed); }
  // The letters of a control word (also an unknown one), without the backslash.
  std::string_view WordName() const;

  int32_t TokClass = -1;
  int32_t TokMajor = 0;
  int32_t TokMinor = 0;
  int32_t TokParam = NoParameter;
  std::array<char, MaxTokText> TokText{};
  int32_t TokTextUsed = 0;  // bytes kept in TokText
  int32_t TokTextLen = 0;   // bytes read for the token
  int32_t TokKind = 0;      // 3: read as a control word or symbol
  int32_t PendingChar = rtfEOFChar;

  std::array<THandler, rtfMaxClass> ClassHandlers;
  std::array<THandler, rtfMaxDestination> DestinationHandlers;
  TErrorHandler OnParseError;

  // Newest first; a table of any length is read in linear time.
  std::deque<TRTFFont> Fonts;
  std::deque<TRTFColor> Colors;
  std::deque<TRTFStyle> Styles;

 private:
  int ReadByte();
  int RawByte();
  void AppendText(int C);
  void DropLastText();
  void ScanToken();
  void FindControlWord();
  void SkipBinary(int64_t Count);
  // Bytes still unread in the stream and its buffer.
  int64_t BytesLeft();
  void Error(const std::string& Message);
  bool IsGroup(int32_t Major) const { return TokClass == rtfGroup && TokMajor == Major; }
  bool IsText(int32_t Code) const { return TokClass == rtfText && TokMajor == Code; }
  // Dispatches the current token when it closes the group a reader ends on.
  void FinishReader();
  void ReadFontTableGroup();
  void ReadColorTableGroup();
  void ReadStyleSheetGroup();
  void SkipInfoGroup();
  void SkipPictureGroup();

  TStream* FStream;
  // Bytes are taken from the stream a block at a time.
  std::vector<uint8_t> FBuffer;
  size_t FBufferPos = 0;
  size_t FBufferLen = 0;
  bool FStreamEnded = false;
  int32_t FColorCount = 0;
  // Font number to the serial (in reading order) of its newest entry.
  std::unordered_map<int32_t, size_t> FFontSerials;
};

}  // namespace zirk

// The RTF writer: spells tokens out through the tokenizer's handlers and control-word
// table, collecting the header, font table, colour table and body apart so that the tables
// come first although they grow while the body is written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/rtf/RTFPars.h"
#include "model/base/zirkstream.h"
#include "platform/zirktypes.h"

namespace zirk {

class TNode;
class TSheetInfo;

// The creation time written into the header.
struct TRTFTime {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
  int32_t Hour = 0;
  int32_t Minute = 0;
};
using TRTFClock = std::function<TRTFTime()>;
// Today's date and the time of day in local time.
TRTFTime LocalRTFClock();

class TZirkRTFWriter {
 public:
  // Where WriteOut goes.
  enum : uint8_t { ToBody = 0, ToHeader = 1, ToFontTable = 2, ToColorTable = 3 };

  TZirkRTFWriter();
  virtual ~TZirkRTFWriter();
  TZirkRTFWriter(const TZirkRTFWriter&) = delete;
  TZirkRTFWriter& operator=(const TZirkRTFWriter&) = delete;

  virtual void BeginDocument(TStream& AOutput);
  // Writes header, tables and body to the output from its start.
  virtual void EndDocument();
  // One text token per byte.
  virtual void WriteText(std::string_view Text);
  virtual void WriteToken(int32_t Class, int32_t Major, int32_t Minor, int32_t Param, std::string_view Text);
  virtual void WriteControl(int32_t Major, int32_t Minor, int32_t Param = NoParameter);
  // One text token per UTF-16 code unit: above 255 a unit is written as \uN with "?" for
  // readers that do not know \u; a line end (CR, LF or both) and any other control
  // character but a tab as a blank, a line or page tabulation as a line break.
  void WriteWideText(std::u16string_view Text);
  // A control word the tokenizer's table has no row for, spelled like the others.
  void WriteWord(std::string_view Name, int32_t Param = NoParameter);

  void BeginGroup();
  void EndGroup();
  void WriteOut(std::string_view S);
  void WriteLineEnd() { WriteOut("\r\n"); }
  // Name is UTF-8; names are compared without regard to ASCII case.
  int32_t FontIndex(const AnsiString& Name, int32_t Family);
  int32_t ColorIndex(TColor Color);
  void AddFont(const AnsiString& Name, int32_t Family);
  void AddColor(TColor Color);
  // Rounded half to even, product in 64 bits, saturated.
  static int32_t PixelsToTwips(int32_t Pixels);

  // The body is held in memory up to this many bytes; beyond, it goes to the output as it
  // is written and is moved behind the header and tables at the end.
  size_t BodyInMemory = size_t{1} << 20;

  TRTFClock Clock = LocalRTFClock;
  std::unique_ptr<TRTFParser> Parser;
  TStream* Output = nullptr;
  std::string Body;  // the part of the body not yet in the output
  std::string ColorTableText;
  std::string FontTableText;
  std::string HeaderText;
  std::vector<TColor> Colors;
  std::vector<AnsiString> Fonts;
  uint8_t Target = ToBody;

 private:
  // Body to the output, after the part already there.
  void SpillBody();
  // The spilled part moved By bytes further on in the output, from its end backwards.
  void MoveSpilled(int64_t By);
  int64_t FSpilled = 0;  // bytes of the body in the output from its start

  void OnGroup();
  void OnText();
  void OnControl();
};

// Writes Root's tree with its page format through Writer (BeginDocument to EndDocument):
// page size and margins, per paragraph its alignment, indents, spacing and tab stops, per
// run its font, colours, size, bold, italic, underline and strike-out, tabs and line breaks.
void ExportRTF(TZirkRTFWriter& Writer, TStream& Output, const TNode& Root, const TSheetInfo& Format);

}  // namespace zirk

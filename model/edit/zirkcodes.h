// Codes that cross layers: what the toolbar, the ruler, the key table and the demonstration
// pass to the document's commands. The values are fixed; callers use the names.
#pragma once

#include <cstdint>

namespace zirk {

// TZirkDocument::SetParagraphProperty.
enum TParagraphPropertyCode : int32_t {
  ppAlignLeft = 0,
  ppAlignRight = 1,
  ppAlignCenter = 2,
  ppSpaceBefore = 3,
  ppSpaceAfter = 4,
  ppLeftIndent = 5,
  ppRightIndent = 6,
  ppListNone = 7,  // list styles 0 to 3 are ppListNone + style
  ppListStyle1 = 8,
  ppListStyle2 = 9,
  ppListStyle3 = 10,
  ppFirstIndent = 11,
  ppTabStops = 12,
};

// TZirkDocument::ChangeFont mask bits.
enum TFontChangeMask : int32_t {
  fcBoldOn = 0x1,
  fcBoldOff = 0x2,
  fcItalicOn = 0x4,
  fcItalicOff = 0x8,
  fcUnderlineSet = 0x10,  // the underline kind becomes the argument
  fcUnderlineOff = 0x20,
  fcStrikeOn = 0x40,
  fcStrikeOff = 0x80,
  fcName = 0x100,
  fcSize = 0x200,
  fcColor = 0x400,
  fcBackColor = 0x800,
};

}  // namespace zirk

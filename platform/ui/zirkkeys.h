// The key codes and shift states a key press or a mouse event arrives with, shared by the
// window layer and the editing control.
#pragma once

#include <cstdint>

namespace zirk {

// Virtual key codes; letters and digits are their capital letter's and digit's code.
constexpr uint16_t VK_BACK = 8;
constexpr uint16_t VK_TAB = 9;
constexpr uint16_t VK_CLEAR = 12;
constexpr uint16_t VK_RETURN = 13;
constexpr uint16_t VK_SHIFT = 16;
constexpr uint16_t VK_CONTROL = 17;
constexpr uint16_t VK_MENU = 18;  // Alt
constexpr uint16_t VK_PAUSE = 19;
constexpr uint16_t VK_CAPITAL = 20;
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_SPACE = 32;
constexpr uint16_t VK_PRIOR = 33;  // Page Up
constexpr uint16_t VK_NEXT = 34;   // Page Down
constexpr uint16_t VK_END = 35;
constexpr uint16_t VK_HOME = 36;
constexpr uint16_t VK_LEFT = 37;
constexpr uint16_t VK_UP = 38;
constexpr uint16_t VK_RIGHT = 39;
constexpr uint16_t VK_DOWN = 40;
constexpr uint16_t VK_SNAPSHOT = 44;
constexpr uint16_t VK_INSERT = 45;
constexpr uint16_t VK_DELETE = 46;
constexpr uint16_t VK_0 = 48;  // VK_0 + n for digit n
constexpr uint16_t VK_9 = 57;
constexpr uint16_t VK_A = 65;  // VK_A + n for the n-th letter
constexpr uint16_t VK_Z = 90;
constexpr uint16_t VK_LWIN = 91;
constexpr uint16_t VK_RWIN = 92;
constexpr uint16_t VK_APPS = 93;
constexpr uint16_t VK_NUMPAD0 = 96;  // VK_NUMPAD0 + n for keypad digit n
constexpr uint16_t VK_NUMPAD9 = 105;
constexpr uint16_t VK_MULTIPLY = 106;
constexpr uint16_t VK_ADD = 107;
constexpr uint16_t VK_SEPARATOR = 108;
constexpr uint16_t VK_SUBTRACT = 109;
constexpr uint16_t VK_DECIMAL = 110;
constexpr uint16_t VK_DIVIDE = 111;
constexpr uint16_t VK_F1 = 112;  // VK_F1 + n - 1 for Fn, up to F24
constexpr uint16_t VK_F2 = 113;
constexpr uint16_t VK_F3 = 114;
constexpr uint16_t VK_F4 = 115;
constexpr uint16_t VK_F5 = 116;
constexpr uint16_t VK_F6 = 117;
constexpr uint16_t VK_F7 = 118;
constexpr uint16_t VK_F8 = 119;
constexpr uint16_t VK_F9 = 120;
constexpr uint16_t VK_F10 = 121;
constexpr uint16_t VK_F11 = 122;
constexpr uint16_t VK_F12 = 123;
constexpr uint16_t VK_F20 = 131;
constexpr uint16_t VK_F24 = 135;
constexpr uint16_t VK_NUMLOCK = 144;
constexpr uint16_t VK_SCROLL = 145;
constexpr uint16_t VK_OEM_1 = 186;       // ;:
constexpr uint16_t VK_OEM_PLUS = 187;    // =+
constexpr uint16_t VK_OEM_COMMA = 188;   // ,<
constexpr uint16_t VK_OEM_MINUS = 189;   // -_
constexpr uint16_t VK_OEM_PERIOD = 190;  // .>
constexpr uint16_t VK_OEM_2 = 191;       // /?
constexpr uint16_t VK_OEM_3 = 192;       // `~
constexpr uint16_t VK_OEM_4 = 219;       // [{
constexpr uint16_t VK_OEM_5 = 220;       // \|
constexpr uint16_t VK_OEM_6 = 221;       // ]}
constexpr uint16_t VK_OEM_7 = 222;       // '"

// The modifier keys and mouse buttons held, as a set of bits. Comparisons take the whole
// set: Ctrl+Alt+B is not Ctrl+B.
using TShiftState = uint32_t;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
constexpr TShiftState ssLeft = 8;
constexpr TShiftState ssRight = 16;
constexpr TShiftState ssMiddle = 32;
constexpr TShiftState ssDouble = 64;

}  // namespace zirk

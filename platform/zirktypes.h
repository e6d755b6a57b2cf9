// Basic types shared by the model, the formats and the control.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zirk {

// Document text is UTF-16; byte strings carry names, file contents and 8-bit text.
using WideChar = char16_t;
using WideString = std::u16string;
using AnsiString = std::string;

// Red in the low byte, then green, then blue.
using TColor = int32_t;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

inline TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }

// Base of the system's own errors; the message is what the user sees.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that does not convert to a number or colour.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A file or stream that cannot be opened, read or written.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace zirk

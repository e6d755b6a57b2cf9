// UTF-8 <-> UTF-16 conversions that never reject input.
#pragma once

#include <string_view>

#include "platform/zirktypes.h"

namespace zirk {

// Ill-formed sequences (bad lead or continuation bytes, overlong forms, surrogates,
// values above U+10FFFF) decode to U+FFFD, one per maximal bad subpart.
WideString Utf8ToWide(std::string_view s);

// Surrogate pairs join; a lone surrogate becomes U+FFFD.
AnsiString WideToUtf8(std::u16string_view s);

// Appends one code point as UTF-16 (U+FFFD for values that are not scalar values).
void AppendCodePoint(WideString& out, uint32_t cp);

}  // namespace zirk

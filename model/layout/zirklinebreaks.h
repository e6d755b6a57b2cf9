// Where the layout may break a line inside a run, besides its break characters: between
// characters of scripts written without blanks, where Unicode line breaking allows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/fonts/zirkfontmanager.h"
#include "platform/text/zirktextbreaks.h"

namespace zirk {

// The first character that BreaksWithinWords answers for.
inline constexpr WideChar kFirstWithinWords = 0x0E00;

// Whether unit I of Text belongs to a character of a script written without blanks.
template <class TText>
bool WithinWordsAt(const TText& Text, size_t I) {
  if (Text[I] < kFirstWithinWords) return false;
  return BreaksWithinWords(CodePointOf(Text, SplitsPair(Text, I) ? I - 1 : I));
}

// Whether a character begins at unit I of Text.
template <class TText>
bool StartsCharacter(const TText& Text, size_t I) {
  if (SplitsPair(Text, I)) return false;
  size_t first = I, end = I;
  return !MayJoin(Text, I) || !ClusterAt(Text, I, first, end) || first == I;
}

// Where Pango lets a line break in a run's text, asked a stretch at a time with some text
// on both sides for context: only runs of scripts written without blanks ask at all.
template <class TText>
class TBreakOpportunities {
 public:
  explicit TBreakOpportunities(const TText& Text) : Text_(Text) {}
  // A line may break before unit I (0 < I < the text's size) next to a character of a
  // script written without blanks. Other text is answered without asking Pango.
  bool Before(size_t I) {
    return (Text_[I - 1] >= kFirstWithinWords || Text_[I] >= kFirstWithinWords) &&
           (WithinWordsAt(Text_, I - 1) || WithinWordsAt(Text_, I)) && At(I);
  }

 private:
  // What Pango says of offset I.
  bool At(size_t I) {
    const size_t n = Text_.size();
    const bool loaded = To_ > From_ && I >= From_ && I <= To_ && (From_ == 0 || I >= From_ + kContext) &&
                        (To_ == n || I + kContext <= To_);
    if (!loaded) {
      From_ = I > kContext ? I - kContext : 0;
      if (SplitsPair(Text_, From_)) --From_;
      To_ = std::min(n, I + kStretch);
      if (SplitsPair(Text_, To_)) ++To_;
      const std::vector<uint8_t>& flags = TextBoundaries(UnitsOf(Text_, From_, To_));
      Flags_.assign(flags.begin(), flags.end());
    }
    return (Flags_[I - From_] & kLineBreakBefore) != 0;
  }

  static constexpr size_t kContext = 16, kStretch = 256;
  const TText& Text_;
  size_t From_ = 0, To_ = 0;
  std::vector<uint8_t> Flags_;
};

}  // namespace zirk

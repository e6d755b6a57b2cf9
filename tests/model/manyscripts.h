// Text in many scripts and fonts for the tests that lay out documents on several threads:
// right-to-left, CJK and emoji text reaches fallback faces and shaping that Latin text never
// does, and many families and sizes make many faces.
#pragma once

#include <string>
#include <vector>

#include "model/base/zirkutf.h"
#include "model/docfixture.h"

namespace zirk::test {

struct TScriptSample {
  const char* Name;
  const char* Utf8;
};

inline const std::vector<TScriptSample>& ScriptSamples() {
  static const std::vector<TScriptSample> samples = {
      {"hebrew", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, \u05D6\u05D4\u05D5 \u05DE\u05E1\u05DE\u05DA "
                 "\u05D1\u05E2\u05D1\u05E8\u05D9\u05EA \u05E2\u05DD \u05E0\u05B4\u05E7\u05BC\u05D5\u05BC\u05D3 "
                 "\u05D5-123 \u05DE\u05E1\u05E4\u05E8\u05D9\u05DD."},
      {"arabic", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\u060C \u0647\u0630\u0627 "
                 "\u0646\u0635 \u0639\u0631\u0628\u064A \u0645\u0639 \u0627\u0644\u062A\u0634\u0643\u064A\u0644 "
                 "\u0643\u064E\u062A\u064E\u0628\u064E \u0648 456."},
      {"japanese", "\u65E5\u672C\u8A9E\u306E\u6587\u66F8\u3067\u3059\u3002\u3072\u3089\u304C\u306A\u3001"
                   "\u30AB\u30BF\u30AB\u30CA\u3001\u6F22\u5B57\u3068\uFF21\uFF22\uFF23\u3092\u542B\u307F\u307E"
                   "\u3059\u3002\u6771\u4EAC\u90FD\u5343\u4EE3\u7530\u533A\u3002"},
      {"russian", "\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 \u044D\u0442\u0438\u0445 "
                  "\u043C\u044F\u0433\u043A\u0438\u0445 \u0444\u0440\u0430\u043D\u0446\u0443\u0437\u0441\u043A"
                  "\u0438\u0445 \u0431\u0443\u043B\u043E\u043A, \u0434\u0430 \u0432\u044B\u043F\u0435\u0439 "
                  "\u0447\u0430\u044E. \u0401\u043B\u043A\u0430!"},
      {"emoji", "Emoji \U0001F600 \U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469\u200D\U0001F467 \u2764\uFE0F "
                "\U0001F1EF\U0001F1F5 done."},
      {"english", "The quick brown fox jumps over the lazy dog; fi fl ffi, caf\u00E9 na\u00EFve \u2014 "
                  "\u201Cquoted\u201D text."},
      {"code", "static inline int zirk_measure(const char *text, size_t length) { return (int)length; }"},
  };
  return samples;
}

// Families installed under the system's fonts or the pinned ones, aliases, and families
// that are installed nowhere and fall back.
inline const std::vector<const char*>& ManyFamilies() {
  static const std::vector<const char*> families = {
      "helvetica",   "times",        "courier",          "DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono",
      "Nimbus Sans", "Nimbus Roman", "WenQuanYi Micro Hei", "Noto Color Emoji", "MS Mincho", "Arial",
      "URW Gothic",  "C059",         "Z003",             "No Such Family"};
  return families;
}

// Paragraphs of runs in every sample script, each run in another family, size and style.
inline void AddManyScripts(TZirkDocument& Doc, int Paragraphs) {
  const auto& samples = ScriptSamples();
  const auto& families = ManyFamilies();
  int k = 0;
  for (int p = 0; p < Paragraphs; ++p) {
    TParagraph* para = Doc.AddParagraph();
    for (size_t s = 0; s < samples.size(); ++s, ++k) {
      const char* family = families[static_cast<size_t>(k) % families.size()];
      para->AddText(Utf8ToWide(std::string(samples[(s + p) % samples.size()].Utf8) + " "),
                    MakeFont(family, 8 + k % 13, clBlack, clNone, static_cast<TFontStyles>(k % 4), 0));
    }
  }
}

}  // namespace zirk::test

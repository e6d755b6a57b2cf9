#include <gtest/gtest.h>

#include <string>

#include "model/fonts/zirkfontfinder.h"
#include "model/fonts/zirkfontmanager.h"

using namespace zirk;

namespace {

// Installed families as GetFontList would give them: sorted without regard to case.
const std::vector<AnsiString> kInstalled = {"Arial",           "DejaVu Sans",     "DejaVu Sans Mono",
                                            "DejaVu Serif",    "Foo",             "helvetica",
                                            "Liberation Sans", "Liberation Serif"};

std::vector<AnsiString> Without(const AnsiString& Family) {
  std::vector<AnsiString> list;
  for (const auto& f : kInstalled)
    if (f != Family) list.push_back(f);
  return list;
}

}  // namespace

TEST(FontFinder, StartsWithListsAliasesAndGenericFamilies) {
  TFontFinder finder(kInstalled);
  EXPECT_EQ(finder.FamilyList(), kInstalled);
  ASSERT_EQ(finder.LowerFamilyList().size(), kInstalled.size());
  EXPECT_EQ(finder.LowerFamilyList()[1], "dejavu sans");
  EXPECT_EQ(finder.SansFamily(), "helvetica");
  EXPECT_EQ(finder.SerifFamily(), "times");
  EXPECT_EQ(finder.MonoFamily(), "courier");
  EXPECT_EQ(finder.DefaultFamily(), "times");
  const std::vector<std::pair<AnsiString, AnsiString>> aliases = {
      {"arial", "helvetica"},      {"times new roman", "times"}, {"courier new", "courier"},
      {"sans-serif", "helvetica"}, {"serif", "times"},           {"monospace", "courier"}};
  EXPECT_EQ(finder.Aliases(), aliases);
}

TEST(FontFinder, ResolvesFamilyListsPassByPass) {
  struct Case {
    std::vector<AnsiString> Installed;
    AnsiString List;
    AnsiString Expected;
  };
  const Case cases[] = {
      // Exact match, in the installed spelling, whatever the case asked for.
      {kInstalled, "Arial, sans-serif", "Arial"},
      {kInstalled, "HELVETICA", "helvetica"},
      {kInstalled, "  dejavu SANS mono\t", "DejaVu Sans Mono"},
      // Without Arial the alias of the first name answers, installed or not.
      {Without("Arial"), "Arial, sans-serif", "helvetica"},
      {Without("Foo"), "Foo, Times New Roman", "times"},
      {kInstalled, "Foo, Times New Roman", "Foo"},
      // An exact match of a later name beats an alias of an earlier one,
      {kInstalled, "serif, dejavu serif", "DejaVu Serif"},
      // and an alias of a later name a partial match of an earlier one.
      {kInstalled, "Liberation Mono, monospace", "courier"},
      // The first word of the name, found anywhere in the first installed family.
      {kInstalled, "Liberation Mono", "Liberation Sans"},
      {kInstalled, "sans", "DejaVu Sans"},
      {kInstalled, "Mono Whatever", "DejaVu Sans Mono"},
      // Quotes are part of the name: no exact match, no alias, and the opening quote
      // travels into the partial pass.
      {kInstalled, "\"DejaVu Sans\"", "times"},
      {kInstalled, "'Arial'", "times"},
      // Nothing at all.
      {kInstalled, "", "times"},
      {kInstalled, "   ", "times"},
      {kInstalled, ",,", "times"},
      {kInstalled, "Nothing, Nowhere", "times"},
      {{}, "Arial", "helvetica"},
      {{}, "DejaVu Sans", "times"},
  };
  for (const auto& c : cases) EXPECT_EQ(TFontFinder(c.Installed).FindFontFamily(c.List, ','), c.Expected) << c.List;
}

TEST(FontFinder, SplitsAtTheGivenSeparator) {
  TFontFinder finder(kInstalled);
  EXPECT_EQ(finder.FindFontFamily("nothing; foo", ';'), "Foo");
  EXPECT_EQ(finder.FindFontFamily("nothing, foo", ';'), "times");
}

TEST(FontFinder, PassesAnswerEmptyWhenTheyFindNothing) {
  TFontFinder finder(kInstalled);
  struct Case {
    AnsiString Name, Exact, Alias, Partial, Font;
  };
  const Case cases[] = {
      {"Arial", "Arial", "helvetica", "Arial", "Arial"},
      {" monospace ", "", "courier", "", "courier"},
      {"liberation", "", "", "Liberation Sans", "Liberation Sans"},
      {"serif", "", "times", "DejaVu Serif", "times"},
      {"Nothing", "", "", "", "times"},
      {"", "", "", "", "times"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(finder.FindExact(c.Name), c.Exact) << c.Name;
    EXPECT_EQ(finder.FindAlias(c.Name), c.Alias) << c.Name;
    EXPECT_EQ(finder.FindPartial(c.Name), c.Partial) << c.Name;
    EXPECT_EQ(finder.FindFont(c.Name), c.Font) << c.Name;
  }
  EXPECT_EQ(finder.FindInList({}), "");
}

TEST(FontFinder, CutsLongNamesAt255Characters) {
  const AnsiString family = AnsiString(254, 'x') + "y";
  TFontFinder finder({family});
  EXPECT_EQ(finder.FindExact(family + "tail"), family);
  EXPECT_EQ(finder.FindFont(family + " tail"), family);
  EXPECT_EQ(finder.FindFontFamily(AnsiString(300, ',') + "Arial", ','), "times");
}

TEST(FontFinder, ReadsTheInstalledFamiliesWhenMadeWithoutAList) {
  TFontFinder finder;
  EXPECT_EQ(finder.FamilyList(), GetFontList());
  EXPECT_EQ(finder.FindFontFamily("dejavu sans, sans-serif", ','), "DejaVu Sans");
  EXPECT_EQ(finder.FindFontFamily("no such font, courier new", ','), "courier");
  // Pango lists its generic families too, so they match exactly before any alias.
  EXPECT_EQ(finder.FindFontFamily("no such font, monospace", ','), "Monospace");
  AnsiString firstDejaVu;
  for (const auto& f : finder.FamilyList())
    if (firstDejaVu.empty() && f.find("DejaVu") != AnsiString::npos) firstDejaVu = f;
  EXPECT_EQ(finder.FindFont("DEJAVU Unknown"), firstDejaVu);
}

TEST(FontFinder, KnowsTheKindOfAFamily) {
  TFontFinder finder(kInstalled);
  const std::pair<const char*, TFontKind> cases[] = {
      {"helvetica", TFontKind::Sans},        {"Arial", TFontKind::Sans},
      {" SANS-SERIF ", TFontKind::Sans},     {"times", TFontKind::Serif},
      {"Times New Roman", TFontKind::Serif}, {"serif", TFontKind::Serif},
      {"Courier", TFontKind::Mono},          {"courier new", TFontKind::Mono},
      {"monospace", TFontKind::Mono},        {"DejaVu Sans", TFontKind::Sans},
      {"DejaVu Serif", TFontKind::Serif},    {"DejaVu Sans Mono", TFontKind::Mono},
      {"Nimbus Roman", TFontKind::Serif},    {"Nimbus Mono PS", TFontKind::Mono},
      {"Foo", TFontKind::Unknown},           {"Sansation", TFontKind::Unknown},
      {"", TFontKind::Unknown},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(finder.FontKind(name), kind) << name;
}

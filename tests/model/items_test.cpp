/*
 * Tests the document items: source items' name=value extension lines, the wrap-line lists and
 * gap-holding text of text runs, run and block geometry, cloning and assignment, saving and
 * loading item records across file versions, and the vertical extent of a line made of several
 * segments. Each test builds items directly or through small stream helpers and compares what the
 * item reports against a plain model such as a std::u16string or a hand-worked table. Fonts come
 * from the thread's global FontManager, so a run's font pointer can be compared for identity.
 * Extension text, run text and wrap lines are stored outside the items themselves, so several
 * tests free and recreate items to check that no item sees another's data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "contenttest.h"
#include "model/tree/zirkitems.h"
#include "platform/text/zirkcanvas.h"
#include "platform/text/zirkbitmap.h"
#include "platform/text/zirkbmpcodec.h"

using namespace zirk;
using namespace zirk::test;

namespace {

// Resets the work font before setting the four attributes so that nothing left by an earlier
// caller leaks into the interned font. GetFont then returns the manager's one interned font equal
// to the work font, so two calls with the same arguments return the same pointer.
TZirkFont* InternedFont(const char* Name, int Size, TColor Color, TFontStyles Style = 0) {
  FontManager->ResetDefaultFont();
  FontManager->WorkFont->Name = Name;
  FontManager->WorkFont->Size = Size;
  FontManager->WorkFont->Color = Color;
  FontManager->WorkFont->Style = Style;
  return FontManager->GetFont();
}

}  // namespace

// ---- extensions ----

TEST(SourceItemExtensions, SetReplacesAndAppendsLast) {
  // One SetExtension call: the extension text before it, the name and value passed in, and the
  // exact text expected after it.
  struct Case {
    const char* before;
    const char* name;
    const char16_t* value;
    const char* after;
  };
  // Setting a name drops every line with that name and appends the new line last, so
  // "10=a\n20=b\n" set to 10=x gives "20=b\n10=x\n". Lines ended by CR LF come back ended by LF
  // alone, and an empty name is stored as a line starting with "=".
  const Case cases[] = {
      {"", "10", u"x", "10=x\n"},
      {"10=a\n20=b\n", "10", u"x", "20=b\n10=x\n"},
      {"20=b\n", "10", u"a=b=c", "20=b\n10=a=b=c\n"},      // equals signs in a value are kept
      {"Ab=1\n", "aB", u"2", "aB=2\n"},                    // names ignore ASCII case
      {"10=a\n10=b\n20=c\n", "10", u"x", "20=c\n10=x\n"},  // no stale duplicate stays
      {"10=a\r\n20=b\r\n", "30", u"h1", "10=a\n20=b\n30=h1\n"},
      {"", "", u"v", "=v\n"},
  };
  // A fresh item for each case, so extension text from one case cannot reach the next.
  for (const auto& c : cases) {
    TSourceItem item;
    item.Extensions = c.before;
    item.SetExtension(c.name, c.value);
    EXPECT_EQ(item.Extensions, c.after) << c.before << " + " << c.name;
  }
}

// GetExtension returns the value of the first line whose name matches and an empty string when
// none does, so a missing name and an empty value read the same.
TEST(SourceItemExtensions, GetFindsFirstLineByName) {
  struct Case {
    const char* text;
    const char* name;
    const char16_t* value;
  };
  // "100=a" does not match "10": the whole name before "=" is compared, not a prefix. A line
  // without "=" is skipped, so in "10\n10=z\n" the second line answers.
  const Case cases[] = {
      {"", "30", u""},
      {"10=a\n20=b\n", "20", u"b"},
      {"10=a\n20=b", "20", u"b"},             // no last line end
      {"10=a\r\n20=b\r\n", "20", u"b"},       // lines ended by CR LF
      {"10=a\r20=b\r", "20", u"b"},           // or by CR alone
      {"ABC=1\n", "abc", u"1"},
      {"10\n10=z\n", "10", u"z"},             // a line without "=" has no name
      {"10=a\n10=b\n", "10", u"a"},
      {"10=C:\\new\\x\n", "10", u"C:\\new\\x"},  // stored text is not unescaped beyond line breaks
      {"100=a\n", "10", u""},
      {"10=\n", "10", u""},
  };
  for (const auto& c : cases) {
    TSourceItem item;
    item.Extensions = c.text;
    EXPECT_EQ(item.GetExtension(c.name), c.value) << c.text << " / " << c.name;
  }
}

// Values that hold line breaks, CR LF pairs, control units and "=" must come back unchanged
// through SetExtension and GetExtension.
TEST(SourceItemExtensions, ValuesRoundTripExactly) {
  // The "\n20=evil" value would add a line named 20 if it were stored as written; the loop below
  // checks that the real "20" line survives it.
  const std::u16string values[] = {
      u"",
      u"http://example.org/a?b=c",
      u"\u00e9t\u00e9 \u65e5\u672c \U0001F600",
      u"line1\nline2",
      u"a\r\nb\rc\n",
      u"\n20=evil",
      u"\x10n literal escape byte \x10\x10",
      u"#anchor",
  };
  // Setting "20" first gives a line that a badly stored "10" value could overwrite or shadow.
  for (const auto& v : values) {
    TSourceItem item;
    item.SetExtension("20", u"keep");
    item.SetExtension("10", v);
    EXPECT_EQ(item.GetExtension("10"), v);
    EXPECT_EQ(item.GetExtension("20"), u"keep") << "another extension was overwritten";
  }
}

// One value holding LF, CR and CR LF must stay on its own line and must not add lines named 20 or
// 30.
TEST(SourceItemExtensions, LineBreaksInValuesCannotInjectLines) {
  TSourceItem item;
  item.SetExtension("20", u"target");
  item.SetExtension("10", u"x\n20=evil\r30=h1\r\n");
  EXPECT_EQ(item.GetExtension("20"), u"target");
  EXPECT_EQ(item.GetExtension("30"), u"");
  // Two LF units in the whole text, one ending each extension line, and no CR anywhere: every
  // break inside the value is encoded on the value's own line.
  EXPECT_EQ(std::count(item.Extensions.str().begin(), item.Extensions.str().end(), '\n'), 2);
  EXPECT_EQ(item.Extensions.str().find('\r'), std::string::npos);
  // Deleting the value's line takes everything it held with it.
  item.DeleteExtension("10");
  // Only the "20" line remains, so the encoded breaks went with the "10" line and left nothing
  // behind.
  EXPECT_EQ(item.Extensions, "20=target\n");
}

// Many items' lines, set, replaced and dropped in a scattered order, stay each with its own
// item: the items' lines are kept apart from them, in a table of their own.
TEST(SourceItemExtensions, EveryItemKeepsItsOwnLinesAmongMany) {
  // 3000 items, each given its own extension text, replaced or cleared in random order over four
  // steps.
  std::vector<std::unique_ptr<TSourceItem>> items;
  for (int i = 0; i < 3000; ++i) items.push_back(std::make_unique<TSourceItem>());
  // Each item and step gets a distinct line, so reading another item's text, or an older step's,
  // fails the comparison below.
  const auto line = [](int i, int round) { return "n=" + std::to_string(i * 7 + round) + "\n"; };
  // A fixed seed makes the shuffle and the clear-or-set choices the same on every run.
  std::mt19937 random(58);
  std::vector<int> order(items.size());
  for (int i = 0; i < static_cast<int>(order.size()); ++i) order[i] = i;
  // The step whose line each item should now hold, or -1 for an empty text.
  std::vector<int> round(items.size(), -1);  // -1: no lines
  for (int step = 0; step < 4; ++step) {
    std::shuffle(order.begin(), order.end(), random);
    for (int i : order) {
      // About one item in three is cleared by assigning an empty AnsiString; the rest get the
      // current step's line.
      if (random() % 3 == 0) {
        items[i]->Extensions = AnsiString();
        round[i] = -1;
      } else {
        items[i]->Extensions = line(i, step);
        round[i] = step;
      }
    }
    // Some items go with their lines.
    for (int i = step; i < static_cast<int>(items.size()); i += 97) {
      // An item that replaces a freed one must start with empty extension text even if its storage
      // reuses the freed item's.
      items[i] = std::make_unique<TSourceItem>();
      round[i] = -1;
    }
    // After every step all 3000 items are checked, not only those touched in it.
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
      ASSERT_EQ(items[i]->Extensions.str(), round[i] < 0 ? "" : line(i, round[i])) << "item " << i << ", step " << step;
  }
}

// A name with "=" or a line break is refused with an Exception whose message is given for each
// case.
TEST(SourceItemExtensions, BadNamesAreRefused) {
  struct Case {
    const char* name;
    const char* message;
  };
  // A name with "=" would make a line whose name ends at the first "=", and a break would split
  // the line in two.
  const Case cases[] = {
      {"a=b", "A Extension name may not contain \"=\""},
      {"=", "A Extension name may not contain \"=\""},
      {"10\n20", "A Extension name may not contain a line break"},
      {"10\r", "A Extension name may not contain a line break"},
  };
  // Each case starts from "10=a\n" and, after the refusal, expects the text unchanged byte for
  // byte.
  for (const auto& c : cases) {
    TSourceItem item;
    item.Extensions = "10=a\n";
    ExpectMessage<Exception>([&] { item.SetExtension(c.name, u"v"); }, c.message);
    EXPECT_EQ(item.Extensions, "10=a\n");
  }
}

// A new TTextItem has empty extension text, and that text compares equal to "".
TEST(SourceItemExtensions, CopiesAreApartAndAnEmptyTextIsNone) {
  TTextItem item;
  EXPECT_TRUE(item.Extensions.empty());
  EXPECT_EQ(item.Extensions, "");
  item.SetExtension("10", u"a");
  // The copy holds the text as it was; the later SetExtension on the item does not change it.
  TExtensionText copy = item.Extensions;
  item.SetExtension("10", u"b");
  EXPECT_EQ(copy, "10=a\n");
  EXPECT_EQ(item.Extensions, "10=b\n");
  item.DeleteExtension("10");
  // Deleting the only line leaves the text empty, not a lone line end.
  EXPECT_TRUE(item.Extensions.empty());
  // Assigning through a reference to itself must keep the text intact.
  const auto& self = copy;  // a self-assignment the compiler does not see as one
  copy = self;
  EXPECT_EQ(copy, "10=a\n");
  // Assigning an empty AnsiString makes the extension text empty.
  copy = AnsiString();
  EXPECT_TRUE(copy.empty());
}

// DeleteExtension removes all lines of a name, compared without regard to ASCII case.
TEST(SourceItemExtensions, DeleteRemovesEveryLineOfTheName) {
  struct Case {
    const char* before;
    const char* name;
    const char* after;
  };
  // When no line matches, the text is left exactly as it was, even one without a final line end.
  const Case cases[] = {
      {"10=a\n20=b\n10=c\n", "10", "20=b\n"},
      {"10=a\n20=b\n", "20", "10=a\n"},
      {"10=a\n20=b", "30", "10=a\n20=b"},  // nothing to remove: the text stays as it is
      {"", "10", ""},
      {"X=1\n", "x", ""},
  };
  for (const auto& c : cases) {
    TSourceItem item;
    item.Extensions = c.before;
    item.DeleteExtension(c.name);
    EXPECT_EQ(item.Extensions, c.after) << c.before;
  }
}

// ---- wrap lines ----

TEST(WrapString, LinesFollowTheirEnds) {
  // SetText leaves a single line ending at the text's length (6) whose rectangle is still empty.
  TTextItem run;
  run.SetText(u"abcdef");
  ASSERT_EQ(run.Wrap.GetLineCount(), 1);
  EXPECT_EQ(run.Wrap.Wraps[0].EndPos, 6);
  EXPECT_EQ(run.Wrap.GetLineRect(0), TRect{});

  // ClearWraps removes all lines, so the two AddWrap calls below make the only two.
  run.Wrap.ClearWraps();
  run.Wrap.AddWrap(6);
  // AddWrap inserts by end position, so an end of 3 added after 6 goes first, and the returned
  // pointer is to that inserted line.
  TWrapInfo* added = run.Wrap.AddWrap(3);
  EXPECT_EQ(added->EndPos, 3);
  EXPECT_EQ(&run.Wrap.Wraps[0], added) << "lines are kept sorted";
  struct Case {
    int index;
    const char16_t* text;
  };
  const Case cases[] = {{0, u"abc"}, {1, u"def"}, {2, u""}, {-1, u""}};
  for (const auto& c : cases) EXPECT_EQ(run.Wrap.GetLine(c.index), c.text) << c.index;
  EXPECT_EQ(run.Wrap.GetLineRect(2), TRect{});
  // Line geometry getters given an index outside the lines return 0 instead of failing.
  EXPECT_EQ(run.Wrap.GetLineHeight(5), 0);
  EXPECT_EQ(run.Wrap.GetLineWidth(-1), 0);

  // GetCurrentLineText reads the line chosen by CurrentLine; at 2 there is no such line and the
  // text is empty.
  run.CurrentLine = 1;
  EXPECT_EQ(run.GetCurrentLineText(), u"def");
  run.CurrentLine = 2;
  EXPECT_EQ(run.GetCurrentLineText(), u"");

  // With the line ending at 3 deleted, the remaining line starts at 0 and holds "abcdef". Index 7
  // lies outside and is ignored.
  run.Wrap.DeleteWrap(0);
  run.Wrap.DeleteWrap(7);  // outside: ignored
  ASSERT_EQ(run.Wrap.GetLineCount(), 1);
  EXPECT_EQ(run.Wrap.GetLine(0), u"abcdef");

  // ResetWraps goes back to one line ending at the text's end whatever lines there were.
  run.Wrap.AddWrap(2);
  run.Wrap.ResetWraps();
  ASSERT_EQ(run.Wrap.GetLineCount(), 1);
  EXPECT_EQ(run.Wrap.Wraps[0].EndPos, 6);
}

// One line is held in the run itself, more in memory of their own; copies and moves
// keep every line whichever way they are held.
TEST(WrapLines, GrowShrinkCopyAndMoveAcrossTheLineHeldInside) {
  // Each line's rectangle is derived from its end, so the check in ends can tell whether a
  // rectangle travelled with its line through every copy and move.
  const auto line = [](int32_t End) {
    TWrapInfo info;
    info.EndPos = End;
    info.Rect = {End, End + 1, End + 2, End + 3};
    return info;
  };
  const auto ends = [](const TWrapLines& Lines) {
    std::vector<int32_t> out;
    for (const TWrapInfo& w : Lines) {
      EXPECT_EQ(w.Rect, (TRect{w.EndPos, w.EndPos + 1, w.EndPos + 2, w.EndPos + 3}));
      out.push_back(w.EndPos);
    }
    return out;
  };
  // Counts from none to 40 cover both the single line held in the run itself and lines held in
  // storage of their own.
  for (const int count : {0, 1, 2, 5, 40}) {
    SCOPED_TRACE(count);
    TWrapLines lines;
    std::vector<int32_t> expected;
    for (int i = 0; i < count; ++i) {
      lines.push_back(line(10 * i));
      expected.push_back(10 * i);
    }
    ASSERT_EQ(ends(lines), expected);
    EXPECT_EQ(lines.size(), static_cast<size_t>(count));
    EXPECT_EQ(lines.empty(), count == 0);
    if (count > 0) {
      EXPECT_EQ(lines.back().EndPos, expected.back());
    }
    const std::vector<int32_t> all = expected;

    // Copy construction, assignment over a list that already holds a line, and self-assignment
    // through a reference must each end with the source's lines.
    TWrapLines copy = lines;
    TWrapLines assigned;
    assigned.push_back(line(999));
    assigned = lines;
    const auto& self = assigned;
    assigned = self;
    EXPECT_EQ(ends(copy), expected);
    EXPECT_EQ(ends(assigned), expected);

    // A moved-from list is empty and still takes new lines.
    TWrapLines moved = std::move(copy);
    EXPECT_EQ(ends(moved), expected);
    EXPECT_TRUE(copy.empty());
    copy.push_back(line(7));  // a moved-from list is usable
    EXPECT_EQ(ends(copy), std::vector<int32_t>{7});
    TWrapLines target;
    for (int i = 0; i < 3; ++i) target.push_back(line(1000 + i));
    // Move assignment replaces the three lines the target held with the source's.
    target = std::move(moved);
    EXPECT_EQ(ends(target), expected);
    EXPECT_TRUE(moved.empty());

    if (count > 0) {
      // Erasing the first line shifts the others down; the model erases the same line.
      target.erase(target.begin());
      expected.erase(expected.begin());
      EXPECT_EQ(ends(target), expected);
    }
    // Reserving room must keep the lines and their rectangles.
    target.reserve(100);
    EXPECT_EQ(ends(target), expected);
    target.clear();
    EXPECT_TRUE(target.empty());
    // After every copy, move and edit above, the original list still holds all of its lines.
    EXPECT_EQ(ends(lines), all);  // the source is untouched
  }
}

// The mark belongs to the lines' owner: copied, moved or regrown lines never carry it
// from one owner to another.
TEST(WrapLines, TheMarkStaysWithItsOwner) {
  // One line, pushed count times, so lists can be built both inside the run and outside it.
  TWrapInfo line;
  line.EndPos = 5;
  for (const int count : {0, 1, 40}) {
    SCOPED_TRACE(count);
    TWrapLines marked;
    for (int i = 0; i < count; ++i) marked.push_back(line);
    marked.SetMarked(true);
    TWrapLines plain;
    plain.push_back(line);

    // Copy construction and copy assignment give unmarked lists, whatever the source's mark.
    TWrapLines copy = marked;
    EXPECT_FALSE(copy.Marked());
    plain = marked;
    EXPECT_FALSE(plain.Marked());
    // Move construction takes the lines but not the mark: the new list is unmarked and the emptied
    // source stays marked.
    TWrapLines moved = std::move(marked);
    EXPECT_FALSE(moved.Marked());
    EXPECT_TRUE(marked.Marked());
    EXPECT_TRUE(marked.empty());
    // Move assignment keeps each side's own mark: marked stays marked, and moved, left empty,
    // stays unmarked.
    marked = std::move(moved);
    EXPECT_TRUE(marked.Marked());
    EXPECT_FALSE(moved.Marked());
    EXPECT_EQ(marked.size(), static_cast<size_t>(count));
    // Moving into plain gives it the lines but not the mark; marked keeps its mark although it
    // loses its lines.
    plain = std::move(marked);
    EXPECT_FALSE(plain.Marked());
    EXPECT_TRUE(marked.Marked());

    marked.reserve(100);
    // marked is empty after the move above, so the 301 lines checked below come from the splice
    // adding 300 and one push_back; growing this far must keep the mark.
    marked.Splice(0, 0, 300);
    marked.push_back(line);
    EXPECT_TRUE(marked.Marked());
    EXPECT_EQ(marked.size(), 301u);
    // Clearing removes the lines but not the mark; only SetMarked(false) drops it.
    marked.clear();
    EXPECT_TRUE(marked.Marked());
    marked.SetMarked(false);
    EXPECT_FALSE(marked.Marked());
    EXPECT_TRUE(marked.empty());
  }
}

// Runs keep their reuse records and extension lines outside themselves: each run sees
// its own, and a run made where a freed one lay sees none of the freed run's.
TEST(TextItem, ReuseRecordsAndExtensionsBelongToTheirRun) {
  // Two runs that each get a reuse record with a distinct key and, for a, an extension, to show
  // that neither sees the other's.
  auto a = std::make_unique<TTextItem>();
  auto b = std::make_unique<TTextItem>();
  // A new run has no reuse record: the pointer is null and tests false.
  EXPECT_FALSE(a->Wrap.Reuse);
  EXPECT_EQ(a->Wrap.Reuse.get(), nullptr);
  a->Wrap.Reuse = std::make_unique<TWrapString::TReuse>();
  a->Wrap.Reuse->Key = 7;
  b->Wrap.Reuse = std::make_unique<TWrapString::TReuse>();
  b->Wrap.Reuse->Key = 8;
  a->SetExtension("10", u"a");
  EXPECT_TRUE(b->Extensions.empty());
  ASSERT_TRUE(a->Wrap.Reuse);
  EXPECT_EQ(a->Wrap.Reuse->Key, 7u);
  EXPECT_EQ((*b->Wrap.Reuse).Key, 8u);

  // The text changes: the lines move into the record, which stays the run's.
  a->Wrap.SetText(u"abc");
  // Changing the text keeps the record and its key of 7 and sets its Changed flag.
  ASSERT_TRUE(a->Wrap.Reuse);
  EXPECT_TRUE(a->Wrap.Reuse->Changed);
  EXPECT_EQ(a->Wrap.Reuse->Key, 7u);
  // Freeing b's record leaves a's in place.
  b->Wrap.Reuse.reset();
  EXPECT_FALSE(b->Wrap.Reuse);
  EXPECT_TRUE(a->Wrap.Reuse);

  // b gets a copy of a's extension text, which survives a's deletion of the line; assigning b's
  // text to itself keeps it.
  b->Extensions = a->Extensions;
  a->DeleteExtension("10");
  EXPECT_TRUE(a->Extensions.empty());
  EXPECT_EQ(b->Extensions, "10=a\n");
  b->Extensions = b->Extensions;
  EXPECT_EQ(b->GetExtension("10"), u"a");

  // Three times a run is freed and a new one made, possibly at the same address; each new run must
  // start with no extension text and no reuse record.
  for (int i = 0; i < 3; ++i) {
    b.reset();
    b = std::make_unique<TTextItem>();  // where the freed run lay, when nodes come from slabs
    EXPECT_TRUE(b->Extensions.empty());
    EXPECT_FALSE(b->Wrap.Reuse);
    b->SetExtension("10", u"again");
    b->Wrap.Reuse = std::make_unique<TWrapString::TReuse>();
  }
  a.reset();
  // Freeing a must not disturb the extension held by the newest b.
  EXPECT_EQ(b->GetExtension("10"), u"again");
}

TEST(WrapString, StaleLineEndsNeverReadPastTheText) {
  TWrapString wrap;
  wrap.SetText(u"abc");
  wrap.AddWrap(10);
  wrap.AddWrap(-4);
  ASSERT_EQ(wrap.GetLineCount(), 3);
  EXPECT_EQ(wrap.GetLine(0), u"");
  EXPECT_EQ(wrap.GetLine(1), u"abc");
  EXPECT_EQ(wrap.GetLine(2), u"");
}

// Keys typed into a long text leave a gap at the last key. Every way of reading the text
// sees the text without it, whatever mix of replacements, reads and views came before,
// including replacements too long for the gap, the gap running full and pieces of the
// text itself put back into it.
TEST(WrapString, AGapLeftByKeysIsNeverSeen) {
  std::mt19937 rng(11);
  // pick(N) returns a value from 0 to N inclusive.
  const auto pick = [&rng](size_t N) { return static_cast<size_t>(rng() % (N + 1)); };
  WideString model;
  // 70000 units make the long form of the text that keeps a gap after edits.
  for (size_t i = 0; i < 70000; ++i) model += static_cast<char16_t>(u'a' + i % 26);
  TWrapString wrap;
  wrap.SetText(model);
  // Edits start in the middle, and the place then drifts as typing would.
  size_t at = model.size() / 2;
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Mostly near the last place, as typing goes; now and then anywhere.
    at = step % 50 == 0 ? pick(model.size()) : std::min(model.size(), at + pick(6) - std::min<size_t>(at, 3));
    // On every fourth step up to three units are removed, never more than remain after at.
    const size_t count = step % 4 == 0 ? std::min(pick(3), model.size() - at) : 0;
    // On every 97th step 40000 units are inserted, more than any gap holds; on other steps
    // divisible by 3 nothing is inserted; otherwise 1 to 3 units. The 97 test comes first, so step
    // 0 inserts 40000.
    WideString with(step % 97 == 0 ? 40000 : step % 3 == 0 ? 0 : 1 + pick(2), static_cast<char16_t>(u'A' + step % 26));
    // On steps that leave 1 when divided by 7, ten units are copied from the text itself through a
    // view, which may overlap the place where the gap moves.
    if (step % 7 == 1) {
      // A piece of the text itself, put back elsewhere in it.
      const size_t source = std::min(at + step % 3, model.size() - 10);  // where the gap moves over it
      with = model.substr(source, 10);
      wrap.ReplaceText(at, count, wrap.TextView(source, 10));
    } else {
      wrap.ReplaceText(at, count, with);
    }
    // The plain string gets the same edit, so it always holds what the run's text should read.
    model.replace(at, count, with);
    ASSERT_EQ(wrap.TextSize(), model.size());
    const TTextReader reader = wrap.Reader();
    // Units are probed at the start, at the edit point, just after the inserted units, at the end
    // and at a random place, each only when inside the text.
    for (size_t probe : {size_t{0}, at, at + with.size(), model.size() - 1, pick(model.size() - 1)}) {
      if (probe < model.size()) {
        ASSERT_EQ(reader[probe], model[probe]) << probe;
      }
    }
    // A 45-unit window starting up to 20 units before the edit point crosses the gap when one is
    // there.
    const size_t from = at > 20 ? at - 20 : 0;
    ASSERT_EQ(reader.substr(from, 45), model.substr(from, 45));
    // The costlier reads, a view, the whole first line and the whole text, are checked less often
    // to keep the test fast.
    if (step % 5 == 0) {
      ASSERT_EQ(WideString(wrap.TextView(from, 45)), model.substr(from, 45));
    }
    if (step % 10 == 0) {
      ASSERT_EQ(wrap.GetLine(0), model);
    }
    if (step % 200 == 0) {
      ASSERT_EQ(wrap.GetText(), model);
    }
  }
  EXPECT_EQ(wrap.GetText(), model);
}

// Characters appended in place follow the text whatever form it had: short, long, or long
// with a gap left by a key; the text ends as one line.
TEST(WrapString, RepeatedCharactersAppendInPlace) {
  WideString model;
  TWrapString wrap;
  // After each append, the text must equal the model and be one line ending at the model's size.
  const auto append = [&](size_t Count, char16_t C) {
    wrap.AppendRepeated(Count, C);
    model.append(Count, C);
    ASSERT_EQ(wrap.GetText(), model);
    ASSERT_EQ(wrap.GetLineCount(), 1);
    EXPECT_EQ(wrap.GetWrap(0)->EndPos, static_cast<int32_t>(model.size()));
  };
  // Appending zero units changes nothing but still leaves one line.
  append(0, u'x');
  append(3, u' ');
  // 70000 units move the text to its long form.
  append(70000, u'a');
  // A replacement inside the long text leaves a gap, which HasGap confirms before appending past
  // it.
  wrap.ReplaceText(100, 1, u"key");
  model.replace(100, 1, u"key");
  ASSERT_TRUE(wrap.HasGap());
  append(5, u'b');
  append(100000, u' ');
}

// A piece of a long text put back into it, longer than the room the text keeps: the text
// moves to a larger block, and the piece must be taken before it does.
TEST(WrapString, APieceOfItsOwnTextGoesBackIn) {
  WideString text;
  for (size_t i = 0; i < 70000; ++i) text += static_cast<char16_t>(u'a' + i % 26);
  TWrapString wrap;
  wrap.SetText(text);
  // 20000 units read from the text's own storage are inserted at 100; they must be read before the
  // text moves to a larger block.
  wrap.ReplaceText(100, 0, wrap.TextView(5, 20000));
  text.insert(100, text.substr(5, 20000));
  EXPECT_EQ(wrap.GetText(), text);
  // A piece read past a gap, which setting the text closes.
  wrap.ReplaceText(50000, 0, u"key");
  ASSERT_TRUE(wrap.HasGap());
  text.insert(50000, u"key");
  // Setting the text from a view of itself closes the gap, and the result must still be the 1000
  // units the view showed.
  wrap.SetText(wrap.TextView(60000, 1000));
  EXPECT_EQ(wrap.GetText(), text.substr(60000, 1000));
}

// Random edits keep a run's text equal to a plain string's, as it moves between the
// units held inside the run and a block, and when a piece of itself is put back.
TEST(RunText, EditsMatchAStringAcrossBothForms) {
  std::mt19937 random(11);
  // below(N) returns a value from 0 to N-1, and 0 when N is 0, so an empty text can still be
  // picked from.
  const auto below = [&](size_t N) { return N ? random() % N : 0; };
  TRunText text;
  WideString model;
  const auto some = [&](size_t Count) {
    WideString s;
    for (size_t i = 0; i < Count; ++i) s += static_cast<char16_t>(u'a' + random() % 26);
    return s;
  };
  for (int step = 0; step < 20000; ++step) {
    const size_t size = model.size();
    // Lengths from none to 300, so edits cross between the units held inside the run and a block.
    const size_t lengths[] = {0, 1, 6, 7, 8, 15, 40, 300};
    const size_t length = lengths[below(std::size(lengths))];
    switch (below(5)) {
      case 0: {  // a new text, sometimes with room to spare
        const WideString next = some(length);
        // In one case out of three the new text asks for spare room of up to 49 units, and the
        // capacity must reach it.
        const size_t room = below(3) == 0 ? length + below(50) : 0;
        text.assign(next, room);
        model = next;
        EXPECT_GE(text.capacity(), room);
        break;
      }
      case 1: {  // a piece of itself
        const size_t at = below(size + 1);
        const size_t count = below(size - at + 1);
        // Assigning a view of the text's own units must read them before the old storage is
        // replaced.
        text.assign(std::u16string_view(text).substr(at, count));
        model = model.substr(at, count);
        break;
      }
      case 2: {
        const size_t at = below(size + 1);
        const size_t count = below(size - at + 1);
        const WideString with = some(length);
        text.replace(at, count, with);
        model.replace(at, count, with);
        break;
      }
      case 3: {
        // Resizing up to 19 units past the end; growth must fill like std::u16string::resize does,
        // or the comparison fails.
        const size_t to = below(size + 20);
        text.resize(to);
        model.resize(to);
        break;
      }
      default:
        // Reserve must keep the text and give at least the room asked for.
        text.reserve(size + length);
        EXPECT_GE(text.capacity(), size + length);
    }
    ASSERT_EQ(std::u16string_view(text), model) << "step " << step;
    ASSERT_EQ(text.empty(), model.empty());
  }
  // A short assign after any earlier growth must return to the inside storage, so the capacity
  // equals InsideUnits.
  text.assign(u"short");
  EXPECT_EQ(text.capacity(), TRunText::InsideUnits) << "a text that fits inside gives its block back";
}

// A load's budget holds what the text holds, two bytes a unit, however the text got there:
// texts that grow (each in a new block), shrink back inside, edits and resizes.
TEST(RunText, LoadBudgetCountsExactlyWhatTheTextHolds) {
  // held() is the number of bytes the budget has given out since the text was made.
  TNodeBudget budget(1000000);
  const int64_t start = budget.Left();
  const auto held = [&] { return start - budget.Left(); };
  {
    TRunText text;
    for (size_t n = 10; n <= 100; n += 10) {
      // Each new length costs two bytes a unit, 20 for 10 units up to 200 for 100, with nothing
      // left over from the block it replaced.
      text.assign(WideString(n, u'g'));
      ASSERT_EQ(held(), int64_t(n * 2)) << n << " units";
    }
    // Four units cost 8 bytes even when they fit inside the run.
    text.assign(u"tiny");
    EXPECT_EQ(held(), 8);
    // Replacing 2 of 4 units with 50 gives 52 units, so 104 bytes.
    text.replace(1, 2, WideString(50, u'r'));
    EXPECT_EQ(held(), int64_t(text.size() * 2));
    // Resizing to 500 units holds 1000 bytes, and the 200-unit piece assigned from itself holds
    // 400.
    text.resize(500);
    EXPECT_EQ(held(), 1000);
    text.assign(std::u16string_view(text).substr(3, 200));
    EXPECT_EQ(held(), 400);
  }
  // Destroying the text at the end of the block returns every byte it held to the budget.
  EXPECT_EQ(held(), 0) << "a text that goes gives back all it held";
}

// Assign copies the source's text but not its lines: the target ends with one line ending at 11
// with an empty rectangle, and returns a pointer to that line.
TEST(WrapString, AssignCopiesTextButNotLines) {
  TWrapString source;
  source.SetText(u"hello world");
  source.AddWrap(6);
  source.SetLineRect(0, {1, 2, 3, 4});
  TWrapString target;
  target.SetText(u"x");
  target.AddWrap(0);
  TWrapInfo* line = target.Assign(source);
  EXPECT_EQ(target.GetText(), u"hello world");
  ASSERT_EQ(target.GetLineCount(), 1);
  EXPECT_EQ(line, &target.Wraps[0]);
  EXPECT_EQ(line->EndPos, 11);
  EXPECT_EQ(line->Rect, TRect{});
}

TEST(WrapString, LineGeometry) {
  TWrapString wrap;
  wrap.SetText(u"ab");
  // From {10, 20, 40, 35} the corner is (10, 20), the width 40 - 10 = 30 and the height 35 - 20 =
  // 15.
  wrap.SetLineRect(0, {10, 20, 40, 35});
  EXPECT_EQ(wrap.GetLineTopLeft(0), (TPoint{10, 20}));
  EXPECT_EQ(wrap.GetLineWidth(0), 30);
  EXPECT_EQ(wrap.GetLineHeight(0), 15);
  // Moving the corner keeps the size: (100, 200) with width 30 and height 15 gives {100, 200, 130,
  // 215}.
  wrap.SetLineTopLeft(0, {100, 200});
  EXPECT_EQ(wrap.GetLineRect(0), (TRect{100, 200, 130, 215}));
  // Width and height set the right and bottom from the corner: {100, 200, 105, 207}.
  wrap.SetLineWidth(0, 5);
  wrap.SetLineHeight(0, 7);
  EXPECT_EQ(wrap.GetLineRect(0), (TRect{100, 200, 105, 207}));
  // Setters outside the lines do nothing, except the corner, which needs a line.
  wrap.SetLineRect(1, {1, 1, 1, 1});
  wrap.SetLineWidth(1, 9);
  wrap.SetLineHeight(-1, 9);
  EXPECT_EQ(wrap.GetLineCount(), 1);
  // SetLineTopLeft on a missing line raises EListError with the index in its message, unlike the
  // other setters.
  ExpectMessage<EListError>([&] { wrap.SetLineTopLeft(1, {0, 0}); }, "List index (1) out of bounds");
  // Sizes that do not fit saturate.
  wrap.SetLineRect(0, {INT_MIN, 0, INT_MAX, 0});
  // INT_MAX minus INT_MIN does not fit in 32 bits; the width saturates to INT_MAX.
  EXPECT_EQ(wrap.GetLineWidth(0), INT_MAX);
  // A corner at INT_MAX - 1 plus a width of INT_MAX would overflow; the right edge saturates to
  // INT_MAX.
  wrap.SetLineTopLeft(0, {INT_MAX - 1, 0});
  EXPECT_EQ(wrap.GetLineRect(0).Right, INT_MAX);
}

// A run's geometry methods act on the wrap line chosen by CurrentLine and leave the other lines
// alone.
TEST(TextItem, GeometryWorksOnTheCurrentLine) {
  TTextItem run;
  run.SetText(u"abcdef");
  run.Wrap.ClearWraps();
  run.Wrap.AddWrap(3)->Rect = {0, 0, 30, 12};
  run.Wrap.AddWrap(6)->Rect = {0, 12, 25, 26};
  run.CurrentLine = 1;
  EXPECT_EQ(run.GetRect(), (TRect{0, 12, 25, 26}));
  EXPECT_EQ(run.GetWidth(), 25);
  EXPECT_EQ(run.GetHeight(), 14);
  run.SetTopLeft({5, 40});
  run.SetWidth(10);
  run.SetHeight(3);
  EXPECT_EQ(run.Wrap.GetLineRect(1), (TRect{5, 40, 15, 43}));
  EXPECT_EQ(run.Wrap.GetLineRect(0), (TRect{0, 0, 30, 12}));
  // CurrentLine 4 lies outside the two lines: GetRect gives an empty rectangle and SetTopLeft
  // raises EListError.
  run.CurrentLine = 4;
  EXPECT_EQ(run.GetRect(), TRect{});
  EXPECT_THROW(run.SetTopLeft({0, 0}), EListError);
}

// Line numbers go on past 65535: every line of a long document has its own.
TEST(TextItem, LineNumberGoesOnPast65535) {
  // GetLineNo is LineNo plus CurrentLine in 32 bits, so 65534 + 5 gives 65539 and does not wrap at
  // 65535.
  struct Case {
    int32_t lineNo;
    int32_t currentLine;
    int32_t expected;
  };
  const Case cases[] = {{0, 0, 0}, {7, 2, 9}, {65535, 0, 65535}, {65535, 1, 65536}, {65534, 5, 65539}, {99998, 3, 100001}};
  for (const auto& c : cases) {
    TTextItem run;
    run.LineNo = c.lineNo;
    run.CurrentLine = c.currentLine;
    EXPECT_EQ(run.GetLineNo(), c.expected) << c.lineNo << " + " << c.currentLine;
  }
}

// A new run has no text, no lines and no font.
TEST(TextItem, SetTextLeavesOneLine) {
  TTextItem run;
  EXPECT_EQ(run.GetText(), u"");
  EXPECT_EQ(run.Wrap.GetLineCount(), 0);
  EXPECT_EQ(run.GetFont(), nullptr);
  run.SetText(u"abc");
  run.Wrap.AddWrap(1);
  // SetText drops the extra line added above and leaves one line ending at the new length of 2.
  run.SetText(u"\u00e9\u00e9");
  ASSERT_EQ(run.Wrap.GetLineCount(), 1);
  EXPECT_EQ(run.Wrap.Wraps[0].EndPos, 2);
}

// SetFont stores the manager's interned font equal to the one passed, never the passed pointer
// itself.
TEST(TextItem, SetFontStoresTheInternedEqual) {
  TZirkFont loose;  // not interned
  loose.Name = "DejaVu Sans";
  loose.Size = 17;
  loose.Color = 0x112233;
  loose.Style = fsBold;
  TTextItem a;
  TTextItem b;
  // Both runs get the same interned pointer for the same loose font, and it comes with a cache
  // entry.
  a.SetFont(&loose);
  b.SetFont(&loose);
  ASSERT_NE(a.GetFont(), nullptr);
  EXPECT_NE(a.GetFont(), &loose);
  EXPECT_EQ(a.GetFont(), b.GetFont());
  EXPECT_TRUE(a.GetFont()->Equal(loose));
  EXPECT_NE(a.GetFont()->CachedFont, nullptr);
  TZirkFont* interned = a.GetFont();
  // An interned font is stored as it is, and nullptr clears the run's font.
  b.SetFont(interned);
  EXPECT_EQ(b.GetFont(), interned);
  b.SetFont(nullptr);
  EXPECT_EQ(b.GetFont(), nullptr);
}

// A text run takes no children: AppendChild raises a DocException with code 4, and the run still
// has none.
TEST(TextItem, RefusesChildren) {
  TParagraph paragraph;
  TTextItem* run = paragraph.AddText(u"a");
  ASSERT_NE(run, nullptr);
  auto child = std::make_unique<TTextItem>();
  try {
    run->AppendChild(std::move(child));
    FAIL() << "a text run took a child";
  } catch (const DocException& e) {
    EXPECT_EQ(e.Code, 4);
  }
  EXPECT_EQ(run->ChildCount(), 0);
}

// ---- block items ----

TEST(BlockItem, GeometryOnItsRectangle) {
  // A block item's geometry works on its Rect field; a new image's Rect is empty.
  TImageItem image;
  EXPECT_EQ(image.GetRect(), TRect{});
  image.Rect = {1, 2, 11, 22};
  // LineNo 65535 is returned as it is.
  image.LineNo = 65535;
  EXPECT_EQ(image.GetLineNo(), 65535);
  // From {1, 2, 11, 22}: corner (1, 2), width 10, height 20.
  EXPECT_EQ(image.GetTopLeft(), (TPoint{1, 2}));
  EXPECT_EQ(image.GetWidth(), 10);
  EXPECT_EQ(image.GetHeight(), 20);
  // Moving the corner keeps the size: (-5, 7) with 10 by 20 gives {-5, 7, 5, 27}.
  image.SetTopLeft({-5, 7});
  EXPECT_EQ(image.Rect, (TRect{-5, 7, 5, 27}));
  // Width 3 and height 4 from the corner (-5, 7) give right -2 and bottom 11.
  image.SetWidth(3);
  image.SetHeight(4);
  EXPECT_EQ(image.Rect, (TRect{-5, 7, -2, 11}));
  // A right edge 100 past INT_MAX - 5 would overflow, so it saturates to INT_MAX.
  image.Rect = {INT_MAX - 5, 0, INT_MAX, 0};
  image.SetWidth(100);
  EXPECT_EQ(image.Rect.Right, INT_MAX);
}

// ---- assignment and cloning ----

TEST(ItemCloning, ImageCloneHasPictureBorderSourceAndSizeAtOrigin) {
  // A deep clone of an image copies its name, extensions, picture, border and source.
  TImageItem image;
  image.Name = "pic";
  image.SetExtension("10", u"http://x");
  image.Bitmap->SetSize(3, 2);
  image.Bitmap->Canvas().Brush.Color = 0x0000FF;
  image.Bitmap->Canvas().FillRect({0, 0, 1, 1});
  image.Border = 4;
  image.Source = "pics/a.png";
  image.Rect = {50, 60, 80, 100};
  image.LineNo = 9;
  std::unique_ptr<TNode> node = image.CloneNode(true);
  auto* clone = NodeAs<TImageItem>(node.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Name, "pic");
  EXPECT_EQ(clone->GetExtension("10"), u"http://x");
  // The cloned picture has the same size, pixels and BMP bytes, in a bitmap of its own.
  EXPECT_EQ(clone->Bitmap->Width(), 3);
  EXPECT_EQ(clone->Bitmap->Pixel(0, 0), 0x0000FF);
  EXPECT_EQ(clone->Bitmap->SaveToBMP(), image.Bitmap->SaveToBMP());
  EXPECT_NE(clone->Bitmap.get(), image.Bitmap.get());
  EXPECT_EQ(clone->Border, 4);
  EXPECT_EQ(clone->Source, "pics/a.png");
  // The clone's rectangle is moved to the origin with the original's size: {50, 60, 80, 100}
  // becomes {0, 0, 30, 40}.
  EXPECT_EQ(clone->Rect, (TRect{0, 0, 30, 40}));
}

TEST(ItemCloning, WhiteSpaceCloneKeepsKind) {
  // Each of the three white-space kinds survives a shallow clone, together with the name.
  for (int32_t kind : {wsLineBreak, wsBreak, wsTab}) {
    TWhiteSpace space;
    space.Kind = kind;
    space.Name = "nd_1_2";
    auto clone = Downcast<TWhiteSpace>(space.CloneNode(false));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Kind, kind);
    EXPECT_EQ(clone->Name, "nd_1_2");
  }
}

// A text clone shares the run's interned font pointer and copies its text, LineNo and extensions.
TEST(ItemCloning, TextCloneSharesTheInternedFont) {
  TTextItem run;
  run.SetText(u"hello");
  run.SetFont(InternedFont("DejaVu Serif", 14, 0x0000FF, fsItalic));
  run.Wrap.AddWrap(2);
  run.Wrap.SetLineRect(0, {1, 1, 2, 2});
  run.LineNo = 12;
  run.CurrentLine = 1;
  run.SetExtension("10", u"#top");
  auto clone = Downcast<TTextItem>(run.CloneNode(true));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetText(), u"hello");
  EXPECT_EQ(clone->GetFont(), run.GetFont());
  ASSERT_EQ(clone->Wrap.GetLineCount(), 1);
  EXPECT_EQ(clone->Wrap.Wraps[0].EndPos, 5);
  EXPECT_EQ(clone->Wrap.GetLineRect(0), TRect{});
  EXPECT_EQ(clone->LineNo, 12);
  EXPECT_EQ(clone->CurrentLine, 0);
  EXPECT_EQ(clone->GetExtension("10"), u"#top");
}

TEST(ItemCloning, AssignRefusesOtherClassesAndCopiesNothing) {
  // Each case names the assigning class, the class of the source it refuses, and the message. An
  // image refusing a document reports the TSourceItem message.
  const AssignRefusal cases[] = {
      {TTextItem::StaticClass(), TParagraph::StaticClass(), "Cannot assign other than TTextItem to TTextItem"},
      {TTextItem::StaticClass(), TWhiteSpace::StaticClass(), "Cannot assign other than TTextItem to TTextItem"},
      {TSourceItem::StaticClass(), TNode::StaticClass(), "Cannot assign other than TSourceItem to TSourceItem"},
      {TImageItem::StaticClass(), TDocument::StaticClass(), "Cannot assign other than TSourceItem to TSourceItem"},
  };
  for (const auto& c : cases) ExpectAssignRefused(c);
}

// A source item's Assign accepts any item and copies its extension lines, here from a white space
// into an image.
TEST(ItemCloning, SourceItemAssignCopiesExtensionsFromAnyItem) {
  TWhiteSpace space;
  space.SetExtension("20", u"anchor");
  TImageItem image;
  image.Assign(space, false);
  EXPECT_EQ(image.GetExtension("20"), u"anchor");
}

// ---- records ----

TEST(ItemRecords, TextRunRoundTrip) {
  // Saving and loading a run keeps its name, its extension, a value with a line break, its text
  // with a surrogate pair, and its font.
  TPagedDocument doc;
  TTextItem run;
  run.Name = "nd_1_1";
  run.SetExtension("10", u"http://a\nb");
  run.SetText(u"\u00e9t\u00e9 \U0001F600");
  FontManager->ResetDefaultFont();
  FontManager->WorkFont->Name = "DejaVu Sans Mono";
  FontManager->WorkFont->Size = 11;
  FontManager->WorkFont->Color = 0x00FF00;
  FontManager->WorkFont->BackColor = 0xABCDEF;
  FontManager->WorkFont->Underline = 2;
  FontManager->WorkFont->Style = fsBold | fsStrikeOut;
  run.SetFont(FontManager->GetFont());
  auto loaded = RoundTrip(run, doc);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Name, "nd_1_1");
  EXPECT_EQ(loaded->Extensions, run.Extensions);
  EXPECT_EQ(loaded->GetText(), run.GetText());
  // Loading interns the stored attributes, so the loaded run's font is the same pointer as the
  // saved run's.
  EXPECT_EQ(loaded->GetFont(), run.GetFont()) << "the loaded run holds the same interned font";
  EXPECT_EQ(loaded->Wrap.GetLineCount(), 1);
}

// Older record versions lack fields: extensions are read from version 6, and the background colour
// from version 2.
TEST(ItemRecords, TextRunOfEachVersion) {
  struct Case {
    int32_t version;
    bool hasExtensions;
    bool hasBackColor;
  };
  const Case cases[] = {{1, false, false}, {2, false, true}, {5, false, true}, {6, true, true}, {7, true, true}};
  for (const auto& c : cases) {
    TDocument doc;
    // Each record is written by hand in the layout of its version and then loaded through
    // LoadRecord.
    TDocDataPacker& packer = StartStream(doc, c.version);
    WriteItemHead(packer, "TTextItem", "run", c.version, "10=x\n");
    packer.WriteString("abc\xC3\xA9");
    packer.WriteString("DejaVu Sans");
    packer.WriteInteger(9);
    packer.WriteInteger(0x0000FF);
    // The style is written as four bytes with the style in the first, and the byte after it is
    // read back as the underline, 1.
    const uint8_t style[4] = {fsItalic, 0, 0, 0};
    packer.WriteBuffer(style, 4);
    packer.WriteByte(1);
    if (c.hasBackColor) packer.WriteInteger(0x00FF00);
    // Attributes the record lacks come from the work font as it stands.
    FontManager->ResetDefaultFont();
    // Version 1 records have no background colour, so the run gets the work font's, set here to
    // 0x123456 after the reset.
    FontManager->WorkFont->BackColor = 0x123456;
    auto run = Downcast<TTextItem>(LoadRecord(doc));
    ASSERT_NE(run, nullptr) << c.version;
    EXPECT_EQ(run->Name, "run");
    EXPECT_EQ(run->GetText(), u"abc\u00e9");
    EXPECT_EQ(run->Extensions, c.hasExtensions ? "10=x\n" : "") << c.version;
    const TZirkFont* font = run->GetFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Name, "DejaVu Sans");
    EXPECT_EQ(font->Size, 9);
    EXPECT_EQ(font->Color, 0x0000FF);
    EXPECT_EQ(font->Style, fsItalic);
    EXPECT_EQ(font->Underline, 1);
    EXPECT_EQ(font->BackColor, c.hasBackColor ? 0x00FF00 : 0x123456) << c.version;
  }
}

// A run saved without a font is loaded with a new font whose name is empty and whose background is
// clNone.
TEST(ItemRecords, TextRunWithoutFontStoresANewFont) {
  TDocument doc;
  TTextItem run;
  run.SetText(u"x");
  auto loaded = RoundTrip(run, doc);
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->GetFont(), nullptr);
  EXPECT_EQ(loaded->GetFont()->Name, "");
  EXPECT_EQ(loaded->GetFont()->BackColor, clNone);
}

// White space keeps its kind and extensions through saving and loading.
TEST(ItemRecords, WhiteSpaceRoundTripAndVersions) {
  TDocument doc;
  for (int32_t kind : {wsLineBreak, wsBreak, wsTab}) {
    TWhiteSpace space;
    space.Kind = kind;
    space.SetExtension("20", u"a");
    auto loaded = RoundTrip(space, doc);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Kind, kind);
    EXPECT_EQ(loaded->GetExtension("20"), u"a");
  }
  // A hand-written record for versions 1, 5 and 6 whose kind byte is 3 loads as wsTab in each.
  for (int32_t version : {1, 5, 6}) {
    TDocDataPacker& packer = StartStream(doc, version);
    WriteItemHead(packer, "TWhiteSpace", "ws", version);
    packer.WriteByte(3);
    auto loaded = Downcast<TWhiteSpace>(LoadRecord(doc));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Kind, wsTab) << version;
  }
}

// An image keeps its border, source and picture pixels through a round trip, and its rectangle
// comes back at the origin: {7, 8, 47, 38} gives {0, 0, 40, 30}.
TEST(ItemRecords, ImageRoundTripKeepsPicture) {
  TDocument doc;
  TImageItem image;
  image.Bitmap->SetSize(4, 3);
  image.Bitmap->Canvas().Brush.Color = 0xFF0000;
  image.Bitmap->Canvas().FillRect({1, 1, 2, 2});
  image.Rect = {7, 8, 47, 38};
  image.Border = 2;
  image.Source = "a b.png";
  auto loaded = RoundTrip(image, doc);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Rect, (TRect{0, 0, 40, 30}));
  EXPECT_EQ(loaded->Border, 2);
  EXPECT_EQ(loaded->Source, "a b.png");
  EXPECT_EQ(loaded->Bitmap->Width(), 4);
  EXPECT_EQ(loaded->Bitmap->Pixel(1, 1), 0xFF0000);
}

// An image saved without a picture must still write entries whose reading leaves the stream just
// before the next record.
TEST(ItemRecords, EmptyPictureKeepsTheFollowingEntriesInPlace) {
  TDocument doc;
  TImageItem image;
  image.Rect = {0, 0, 5, 6};
  TDocDataPacker& packer = StartStream(doc, ZirkFileVersion);
  image.SaveToPacker(packer);
  // A marker after the image record; reading it next shows the image read exactly what it wrote.
  packer.WriteInteger(1234);  // the next record starts here
  packer.Stream().SetPosition(0);
  RegisterContentClasses();
  // The class name and the byte after it are read by hand, so LoadFromPacker starts at the image's
  // own fields.
  ASSERT_EQ(packer.ReadString(), "TImageItem");
  packer.ReadByte();
  TImageItem loaded;
  loaded.LoadFromPacker(packer);
  EXPECT_TRUE(loaded.Bitmap->Empty());
  EXPECT_EQ(loaded.GetWidth(), 5);
  EXPECT_EQ(loaded.GetHeight(), 6);
  EXPECT_EQ(packer.ReadInteger(), 1234);
}

// Loaded lengths are scaled from the stored resolution to the screen's, width and height clamped
// to 0 to MaxPictureSide and the border to 0 to 255.
TEST(ItemRecords, ImageLengthsAreConvertedAndClamped) {
  struct Case {
    int32_t stored;  // resolution in the page format
    int32_t width, height, border;
    int32_t wantWidth, wantHeight;
    uint8_t wantBorder;
  };
  // The screen has 96 pixels per inch in tests.
  const Case cases[] = {
      {96, 100, 50, 3, 100, 50, 3},
      {120, 150, 300, 5, 120, 240, 4},
      {0, 10, 20, 1, 10, 20, 1},         // an unknown resolution leaves lengths alone
      {96, 10, 10, 1000, 10, 10, 255},   // the border field holds 8 bits: clamped, not wrapped
      {96, 10, 10, 256, 10, 10, 255},
      {96, 10, 10, -3, 10, 10, 0},
      {48, INT_MAX, 1, 200, MaxPictureSide, 2, 255},  // cut to the largest picture
      {96, -5, 40000, 1, 0, MaxPictureSide, 1},
  };
  for (const auto& c : cases) {
    TPagedDocument doc;
    // The document's resolution is set before the record is written and loaded, so loading scales
    // by it.
    doc.Format.Resolution = c.stored;
    TDocDataPacker& packer = StartStream(doc, ZirkFileVersion);
    WriteItemHead(packer, "TImageItem", "img", ZirkFileVersion);
    packer.WriteInteger(c.width);
    packer.WriteInteger(c.height);
    packer.WriteInteger(c.border);
    // An empty source and an empty picture buffer complete the record after the three lengths.
    packer.WriteString("");
    packer.WriteBuffer(nullptr, 0);
    auto image = Downcast<TImageItem>(LoadRecord(doc));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), c.wantWidth) << c.stored << " " << c.width;
    EXPECT_EQ(image->GetHeight(), c.wantHeight);
    EXPECT_EQ(image->Border, c.wantBorder) << c.border;
  }
}

// A bare source item record keeps its extension text only from version 6 on; older versions read
// it as empty.
TEST(ItemRecords, SourceItemExtensionsFromVersion6) {
  for (int32_t version : {1, 2, 3, 4, 5, 6, 7}) {
    TDocument doc;
    TDocDataPacker& packer = StartStream(doc, version);
    WriteItemHead(packer, "TSourceItem", "s", version, "30=h1\n");
    auto item = Downcast<TSourceItem>(LoadRecord(doc));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetExtension("30"), version >= 6 ? u"h1" : u"") << version;
  }
}

// ---- line extents ----

TEST(LineExtent, TakesTheHighestSegmentOfTheLine) {
  TParagraph paragraph;
  TTextItem* a = paragraph.AddText(u"aaaa");
  TImageItem* image = paragraph.AppendChild(std::make_unique<TImageItem>());
  TTextItem* b = paragraph.AddText(u"bbbb");
  // a: two wrap lines on lines 1 and 2; the image on line 2, taller; b on lines 2 and 3.
  a->LineNo = 1;
  a->Wrap.ClearWraps();
  a->Wrap.AddWrap(2)->Rect = {0, 0, 20, 10};
  a->Wrap.AddWrap(4)->Rect = {0, 14, 20, 24};
  image->LineNo = 2;
  image->Rect = {20, 10, 40, 24};
  b->LineNo = 2;
  b->Wrap.ClearWraps();
  b->Wrap.AddWrap(2)->Rect = {40, 12, 60, 24};
  b->Wrap.AddWrap(4)->Rect = {0, 30, 20, 40};
  struct Case {
    TVisibleItem* item;
    int line;
    int32_t top, bottom;
  };
  const Case cases[] = {
      {a, 0, 0, 10}, {a, 1, 10, 24}, {image, 0, 10, 24}, {b, 0, 10, 24}, {b, 1, 30, 40},
  };
  for (const auto& c : cases) {
    // Starting at -1 shows that GetSegmentLineExtent writes both values.
    int32_t top = -1;
    int32_t bottom = -1;
    GetSegmentLineExtent(c.item, c.line, top, bottom);
    EXPECT_EQ(top, c.top) << c.item->ClassName() << " " << c.line;
    EXPECT_EQ(bottom, c.bottom);
  }
}

/*
 * Checks the packer's entry encoding, reading, searching, error handling and compression against
 * fixed byte layouts and round trips. Each test builds a TMemoryDataPacker, or a TFileDataPacker
 * on a temporary file, writes entries, rewinds the stream and reads them back or compares the raw
 * stream bytes. The helpers below copy or reload the stream contents and show bytes as hex. Errors
 * are caught through ErrorOf and compared by message text. Several tests also check where the
 * stream position ends up after a call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "errorof.h"
#include "model/base/zirkutf.h"
#include "model/store/uDataPacker.h"

using namespace zirk;

namespace {

// Copies the whole stream from Memory() for Size() bytes, whatever the current position is.
std::string Bytes(TMemoryStream& s) { return std::string(reinterpret_cast<const char*>(s.Memory()), s.Size()); }

// Replaces the packer's content with raw bytes and rewinds, so the next read or scan starts at the
// first byte.
void Fill(TMemoryDataPacker& p, const std::string& bytes) {
  p.Stream().Clear();
  p.Stream().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  p.Stream().SetPosition(0);
}

// Each byte becomes two hex digits and a space; buf holds those three characters plus the
// terminator. A failed comparison then shows readable bytes.
std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

}  // namespace

// Each case writes one entry into a fresh packer and checks its exact bytes. It also checks the
// length size and parameter flag that the packer reports for that entry.
TEST(DataPacker, WritesGoldenEntryBytes) {
  const std::string s300(300, 'a'), s70000(70000, 'b');
  struct Case {
    const char* what;
    std::function<void(TMemoryDataPacker&)> write;
    std::string head;  // expected bytes before the data
    std::string data;
    int lengthSize;
    bool hasParams;
  };
  // Lengths up to 255 take one byte; 256 to 65535 take 0x40 and two little-endian bytes, so 300 =
  // 0x012C gives 2C 01. Larger lengths take 0xC0 and four bytes, so 70000 = 0x11170 gives 70 11 01
  // 00. A name's length leads the head and only ASCII letters are lowered, so 0xC4 stays.
  // Parameters add 0x20 and a two-byte length.
  const Case cases[] = {
      {"integer 7", [](auto& p) { p.WriteInteger(7); }, std::string("\x00\x04", 2), std::string("\x07\0\0\0", 4), 0, false},
      {"integer -2", [](auto& p) { p.WriteInteger(-2); }, std::string("\x00\x04", 2), "\xFE\xFF\xFF\xFF", 0, false},
      {"byte", [](auto& p) { p.WriteByte(0xAB); }, std::string("\x00\x01", 2), "\xAB", 0, false},
      {"boolean", [](auto& p) { p.WriteBoolean(true); }, std::string("\x00\x01", 2), "\x01", 0, false},
      {"double 1.0", [](auto& p) { p.WriteDouble("", "", 1.0); }, std::string("\x00\x08", 2),
       std::string("\0\0\0\0\0\0\xF0\x3F", 8), 0, false},
      {"buffer", [](auto& p) { p.WriteBuffer("\x01\x02\x03", 3); }, std::string("\x00\x03", 2), "\x01\x02\x03", 0, false},
      {"empty string", [](auto& p) { p.WriteString(""); }, std::string("\x00\x00", 2), "", 0, false},
      {"255 bytes", [](auto& p) { p.WriteString(std::string(255, 'c')); }, std::string("\x00\xFF", 2),
       std::string(255, 'c'), 0, false},
      {"256 bytes", [](auto& p) { p.WriteString(std::string(256, 'c')); }, std::string("\x40\x00\x01", 3),
       std::string(256, 'c'), 1, false},
      {"300 bytes", [&](auto& p) { p.WriteString(s300); }, "\x40\x2C\x01", s300, 1, false},
      {"65535 bytes", [](auto& p) { p.WriteString(std::string(65535, 'd')); }, "\x40\xFF\xFF", std::string(65535, 'd'),
       1, false},
      {"65536 bytes", [](auto& p) { p.WriteString(std::string(65536, 'd')); }, std::string("\xC0\x00\x00\x01\x00", 5),
       std::string(65536, 'd'), 2, false},
      {"70000 bytes", [&](auto& p) { p.WriteString(s70000); }, std::string("\xC0\x70\x11\x01\x00", 5), s70000, 2, false},
      {"name lowered", [](auto& p) { p.WriteString("x", "Width"); }, "\x05width\x01", "x", 0, false},
      {"only ASCII lowered", [](auto& p) { p.WriteString("x", "A\xC4Z"); }, "\x03" "a\xC4z\x01", "x", 0, false},
      {"parameters", [](auto& p) { p.WriteString("x", "", "pq"); }, std::string("\x20\x02\x00pq\x01", 6), "x", 0, true},
      {"name and parameters", [](auto& p) { p.WriteInteger(1, "N", "p"); }, std::string("\x21n\x01\x00p\x04", 6),
       std::string("\x01\0\0\0", 4), 0, true},
  };
  for (const auto& c : cases) {
    TMemoryDataPacker p;
    c.write(p);
    // Both sides are compared as hex so that a mismatch prints the differing bytes.
    EXPECT_EQ(Hex(Bytes(p.Stream())), Hex(c.head + c.data)) << c.what;
    // LengthSize is 0, 1 or 2 for the one-, two- and four-byte length forms, as the table's
    // lengthSize column pairs them.
    EXPECT_EQ(p.LengthSize(), c.lengthSize) << c.what;
    EXPECT_EQ(p.HasParams(), c.hasParams) << c.what;
  }
}

// Round trip of every entry type in write order, including a string over 65535 bytes and a stream
// entry.
TEST(DataPacker, ReadsBackEveryTypeInOrder) {
  TMemoryDataPacker p;
  const std::string big(70000, 'z');
  p.WriteString("hello");
  p.WriteInteger(-123456, "", "prm");
  p.WriteByte(200);
  p.WriteBoolean(true);
  p.WriteBoolean(false);
  p.WriteDouble("", "", -2.5e-300);
  p.WriteBuffer("\x09\x08\x07\x06", 4);
  p.WriteString(big);
  TMemoryStream src;
  src.WriteBuffer("stream!", 7);
  p.WriteStream(src);
  // WriteStream leaves the source stream at position 0 after copying it.
  EXPECT_EQ(src.Position(), 0);
  p.Stream().SetPosition(0);

  EXPECT_EQ(p.ReadString(), "hello");
  std::string params;
  EXPECT_EQ(p.ReadInteger("", params), -123456);
  EXPECT_EQ(params, "prm");
  // HasParams describes the entry just read, so it turns false again after the byte entry at the
  // next check.
  EXPECT_TRUE(p.HasParams());
  EXPECT_EQ(p.ReadByte(), 200);
  EXPECT_FALSE(p.HasParams());
  EXPECT_TRUE(p.ReadBoolean());
  EXPECT_FALSE(p.ReadBoolean());
  EXPECT_EQ(p.ReadDouble(), -2.5e-300);
  unsigned char buf[4] = {};
  // ReadBuffer returns the count it copied, which here must equal the stored entry length.
  EXPECT_EQ(p.ReadBuffer(buf, 4), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "\x09\x08\x07\x06");
  EXPECT_EQ(p.ReadString(), big);
  // The 70000-byte string used the four-byte length form.
  EXPECT_EQ(p.LengthSize(), 2);
  TMemoryStream target;
  target.WriteBuffer("old content that is longer", 26);
  // ReadStream replaces the target's longer old content rather than overwriting its start. It
  // returns the 7 bytes read and leaves the target rewound.
  EXPECT_EQ(p.ReadStream(target), 7);
  EXPECT_EQ(Bytes(target), "stream!");
  EXPECT_EQ(target.Position(), 0);
}

// Named reads match names case-insensitively, starting at the current position.
TEST(DataPacker, FindsNamedEntriesWithoutRegardToCase) {
  TMemoryDataPacker p;
  p.WriteString("x", "Width");
  p.WriteInteger(5, "Height", "hp");
  p.WriteString("tail", "Last");
  p.Stream().SetPosition(0);

  EXPECT_EQ(p.ReadString("WIDTH"), "x");
  std::string params;
  EXPECT_EQ(p.ReadInteger("height", params), 5);
  EXPECT_EQ(params, "hp");
  // Behind the position: found by the second scan from the start.
  EXPECT_EQ(p.ReadString("width"), "x");
  // The entry "tail" named Last is 10 bytes: a head byte, 4 name bytes, a length byte and 4 data
  // bytes. FindEntry therefore returns Size()-5, the offset just past its name.
  EXPECT_EQ(p.FindEntry("LAST"), p.Stream().Size() - 5);
  // A name that is not found makes FindEntry return the stream size.
  EXPECT_EQ(p.FindEntry("nothing"), p.Stream().Size());
  EXPECT_EQ(ErrorOf<EPackerError>([&] { p.ReadString("Missing"); }), "TCustomDataPacker: Name Missing not found");
}

// Limits are 31 name characters and 65535 parameter bytes. A refused write leaves the stream and
// the entry count unchanged.
TEST(DataPacker, RefusesOverlongNamesAndParameters) {
  TMemoryDataPacker p;
  p.WriteString("a", std::string(31, 'n'));
  p.WriteString("b", "", std::string(65535, 'p'));
  const std::string before = Bytes(p.Stream());
  EXPECT_EQ(ErrorOf<EPackerError>([&] { p.WriteString("c", std::string(32, 'n')); }),
            "TCustomDataPacker: Name length exceeds 31 chars");
  EXPECT_EQ(ErrorOf<EPackerError>([&] { p.WriteInteger(1, "", std::string(65536, 'p')); }),
            "TCustomDataPacker: Parameters length exceeds 65535 bytes");
  EXPECT_EQ(Bytes(p.Stream()), before);
  EXPECT_EQ(p.EntryCount(), 2);
}

// Fixed-size readers refuse entries of another length. ReadBuffer also needs the exact size,
// whether the entry is shorter (3) or longer (8).
TEST(DataPacker, FixedSizeReadersCheckTheLength) {
  struct Case {
    std::function<void(TMemoryDataPacker&)> write;
    std::function<void(TMemoryDataPacker&)> read;
    const char* message;
  };
  const Case cases[] = {
      {[](auto& p) { p.WriteByte(1); }, [](auto& p) { p.ReadInteger(); }, "TCustomDataPacker: Integer expected"},
      {[](auto& p) { p.WriteInteger(1); }, [](auto& p) { p.ReadByte(); }, "TCustomDataPacker: Byte expected"},
      {[](auto& p) { p.WriteInteger(1); }, [](auto& p) { p.ReadBoolean(); }, "TCustomDataPacker: Boolean expected"},
      {[](auto& p) { p.WriteInteger(1); }, [](auto& p) { p.ReadDouble(); }, "TCustomDataPacker: Double expected"},
      {[](auto& p) { p.WriteString("abc"); },
       [](auto& p) {
         char b[4];
         p.ReadBuffer(b, 4);
       },
       "TCustomDataPacker: Buffer of 4 bytes expected, the entry holds 3"},
      {[](auto& p) { p.WriteString("abcdefgh"); },
       [](auto& p) {
         char b[4];
         p.ReadBuffer(b, 4);
       },
       "TCustomDataPacker: Buffer of 4 bytes expected, the entry holds 8"},
  };
  for (const auto& c : cases) {
    TMemoryDataPacker p;
    c.write(p);
    p.Stream().SetPosition(0);
    EXPECT_EQ(ErrorOf<EPackerError>([&] { c.read(p); }), c.message);
  }
}

// Truncated heads, names, lengths, parameters and data must each raise a specific message rather
// than read beyond the stream.
TEST(DataPacker, MalformedStreamsRaiseClearErrors) {
  const std::string kTruncated = "TCustomDataPacker: Stream ends inside an entry";
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"empty stream", "", "TCustomDataPacker: No entry left to read at the end of the stream"},
      {"header only", std::string("\x00", 1), kTruncated},
      {"name cut short", "\x05" "ab", kTruncated},
      {"one-byte length missing", "\x02" "ab", kTruncated},
      {"two-byte length cut short", "\x40\x01", kTruncated},
      {"four-byte length cut short", std::string("\x80\x01\x00\x00", 4), kTruncated},
      {"parameter length cut short", "\x20\x01", kTruncated},
      {"data beyond the end", std::string("\x00\x05" "abc", 5),
       "TCustomDataPacker: Entry data of 5 bytes runs past the end of the stream"},
      {"huge declared data", "\x80\xFF\xFF\xFF\xFF" "a",
       "TCustomDataPacker: Entry data of 4294967295 bytes runs past the end of the stream"},
      {"parameters beyond the end", std::string("\x20\x10\x00" "ab\x00", 6),
       "TCustomDataPacker: Parameters of 16 bytes run past the end of the stream"},
  };
  // Each malformed stream is tried three ways: a plain read, a count, and a named search. All
  // three must report the same error.
  for (const auto& c : cases) {
    TMemoryDataPacker p;
    Fill(p, c.bytes);
    EXPECT_EQ(ErrorOf<EPackerError>([&] { p.ReadString(); }), c.message) << c.what;
    // The empty stream is tried only with the plain read.
    if (!c.bytes.empty()) {
      Fill(p, c.bytes);
      EXPECT_EQ(ErrorOf<EPackerError>([&] { p.EntryCount(); }), c.message) << c.what;
      // EntryCount restores the position to 0 even when its scan throws.
      EXPECT_EQ(p.Stream().Position(), 0) << c.what;
      EXPECT_EQ(ErrorOf<EPackerError>([&] { p.ReadString("name"); }), c.message) << c.what;
    }
  }
}

// Unnamed reads stop at the end instead of restarting from the first entry.
TEST(DataPacker, ReadingPastTheLastEntryDoesNotWrapAround) {
  TMemoryDataPacker p;
  p.WriteString("first");
  p.WriteInteger(2);
  p.Stream().SetPosition(0);
  EXPECT_EQ(p.ReadString(), "first");
  EXPECT_EQ(p.ReadInteger(), 2);
  EXPECT_EQ(ErrorOf<EPackerError>([&] { p.ReadString(); }), "TCustomDataPacker: No entry left to read at the end of the stream");
  // A position beyond the end counts as the end too.
  p.Stream().SetPosition(p.Stream().Size() + 10);
  EXPECT_EQ(ErrorOf<EPackerError>([&] { p.ReadInteger(); }), "TCustomDataPacker: No entry left to read at the end of the stream");
}

// EntryCount and EntryName scan from the start, so they work from a mid-entry position such as 3
// and then restore it. Out-of-range indexes, 3 and -1 here, give an empty name.
TEST(DataPacker, CountsAndNamesEntriesKeepingThePosition) {
  TMemoryDataPacker p;
  p.WriteString("a", "First");
  p.WriteInteger(1);
  p.WriteString("c", "third", "prm");
  TMemoryStream empty;
  p.WriteStream(empty);  // writes nothing
  p.Stream().SetPosition(3);
  EXPECT_EQ(p.EntryCount(), 3);
  const std::pair<int, std::string> names[] = {{0, "first"}, {1, ""}, {2, "third"}, {3, ""}, {-1, ""}};
  for (const auto& [index, name] : names) EXPECT_EQ(p.EntryName(index), name) << index;
  EXPECT_EQ(p.Stream().Position(), 3);
}

TEST(DataPacker, CustomPackerCannotBeMade) {
  EXPECT_EQ(ErrorOf<EPackerError>([] { TCustomDataPacker p; }), "Do not instatiate this class directly");
}

// The default threshold is 80 bytes: only content longer than that is compressed. Sizes on both
// sides of it, and empty content, are tried.
TEST(DataPacker, CompressesAboveTheThresholdOnly) {
  for (int size : {0, 1, 79, 80, 81, 5000, 200000}) {
    TMemoryDataPacker p;
    std::string content;
    // A fixed, varied byte pattern, so the same content is produced on every run.
    for (int i = 0; i < size; ++i) content.push_back(static_cast<char>((i * 7) % 251));
    Fill(p, content);
    // The position is moved mid-stream to show that Compress works on the whole content and
    // rewinds to 0.
    p.Stream().SetPosition(size / 2);
    const bool compressed = p.Compress();
    EXPECT_EQ(compressed, size > 80) << size;
    EXPECT_EQ(p.Stream().Position(), 0) << size;
    EXPECT_EQ(p.IsCompressed(), compressed) << size;
    if (!compressed) {
      EXPECT_EQ(Bytes(p.Stream()), content) << size;
      continue;
    }
    // A compressed stream starts with the zlib default-compression header 78 9C.
    EXPECT_EQ(Bytes(p.Stream()).substr(0, 2), "\x78\x9C") << size;
    p.Decompress();
    EXPECT_EQ(p.Stream().Position(), 0) << size;
    EXPECT_TRUE(Bytes(p.Stream()) == content) << size;
  }
}

// Written a piece at a time, however the pieces fall, the bytes are those Compress
// leaves, on both sides of the threshold.
TEST(DataPacker, PackedWriterWritesWhatCompressLeaves) {
  // Seeded generator: every third byte is a small random value, so the content varies yet still
  // compresses, and is the same on every run.
  std::mt19937 random(7);
  for (int size : {0, 1, 80, 81, 5000, 3 << 20}) {
    std::string content;
    for (int i = 0; i < size; ++i)
      content.push_back(static_cast<char>(i % 3 ? (i * 7) % 251 : static_cast<int>(random() % 16)));
    TMemoryDataPacker p;
    Fill(p, content);
    p.Compress();
    const std::string expected = Bytes(p.Stream());
    // Piece sizes include single bytes, a piece crossing 64 KiB, and the whole content in one
    // piece via content.size() + 1.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{81}, size_t{65537}, content.size() + 1}) {
      // Byte-at-a-time writing is only tried for sizes up to 5000.
      if (piece == 1 && size > 5000) continue;
      TMemoryStream out;
      TPackedWriter writer(out);
      for (size_t at = 0; at < content.size(); at += piece)
        writer.Write(reinterpret_cast<const uint8_t*>(content.data()) + at, std::min(piece, content.size() - at));
      writer.Finish();
      EXPECT_TRUE(Bytes(out) == expected) << size << " in pieces of " << piece;
    }
  }
  // The threshold is the packer's.
  TMemoryStream out;
  // The second argument sets the threshold, so 11 bytes written as 5 then 6 exceed 10 and are
  // compressed.
  TPackedWriter writer(out, 10);
  const std::string eleven(11, 'q');
  writer.Write(reinterpret_cast<const uint8_t*>(eleven.data()), 5);
  writer.Write(reinterpret_cast<const uint8_t*>(eleven.data()) + 5, 6);
  writer.Finish();
  EXPECT_EQ(Bytes(out).substr(0, 2), "\x78\x9C");
}

// The constructor argument becomes CompressThreshold; 11 bytes then exceed it.
TEST(DataPacker, ThresholdIsAdjustable) {
  TMemoryDataPacker p(10);
  EXPECT_EQ(p.CompressThreshold, 10);
  Fill(p, std::string(11, 'q'));
  EXPECT_TRUE(p.Compress());
}

TEST(DataPacker, RecognisesOnlyTheDefaultZlibHeader) {
  const std::pair<std::string, bool> cases[] = {
      {"", false}, {"\x78", false}, {"\x78\x9C", true}, {"\x78\x01rest", false}, {"\x9C\x78", false}};
  for (const auto& [bytes, expected] : cases) {
    TMemoryDataPacker p;
    Fill(p, bytes);
    EXPECT_EQ(p.IsCompressed(), expected) << Hex(bytes);
  }
  TMemoryDataPacker plain;
  // Decompress leaves content without the 78 9C header untouched, so it still reads back.
  plain.WriteString("not compressed");
  plain.Decompress();
  plain.Stream().SetPosition(0);
  EXPECT_EQ(plain.ReadString(), "not compressed");
}

TEST(DataPacker, BadCompressedDataRaisesAndKeepsTheContent) {
  TMemoryDataPacker good;
  Fill(good, std::string(500, 'k'));
  ASSERT_TRUE(good.Compress());
  const std::string packed = Bytes(good.Stream());
  std::string flipped = packed;
  flipped[flipped.size() - 1] ^= 0x55;  // Adler-32 no longer matches
  const std::pair<std::string, std::string> cases[] = {
      {packed.substr(0, packed.size() / 2), "Compressed data ends too early"},
      {std::string("\x78\x9C\xFF\xFF\xFF", 5), "Compressed data is corrupt"},
      {flipped, "Compressed data is corrupt"},
  };
  for (const auto& [bytes, message] : cases) {
    TMemoryDataPacker p;
    Fill(p, bytes);
    const std::string error = ErrorOf<EDecompressionError>([&] { p.Decompress(); });
    // Only the message's start is compared, as the full text may carry more.
    EXPECT_EQ(error.substr(0, message.size()), message) << Hex(bytes.substr(0, 8));
    // A failed Decompress leaves the stream's bytes as they were.
    EXPECT_EQ(Bytes(p.Stream()), bytes);
  }
}

TEST(DataPacker, FilePackerWritesAndReadsAFile) {
  const std::string path = testing::TempDir() + "/zirk_packer_test.bin";
  {
    // The block ends the writing packer before the same path is opened for reading.
    TFileDataPacker p(path, TFileMode::fmCreate);
    p.WriteString("on disk", "Title");
    p.WriteInteger(42);
  }
  TFileDataPacker p(path, TFileMode::fmOpenRead);
  EXPECT_EQ(p.EntryCount(), 2);
  EXPECT_EQ(p.ReadString("title"), "on disk");
  EXPECT_EQ(p.ReadInteger(), 42);
  EXPECT_EQ(ErrorOf<EPackerError>([&] { p.ReadInteger(); }), "TCustomDataPacker: No entry left to read at the end of the stream");
  std::remove(path.c_str());
  // Opening a removed file for reading throws EStreamError.
  EXPECT_THROW(TFileDataPacker(path, TFileMode::fmOpenRead), EStreamError);
}

// Random entries of every type, with optional names and parameters, are written to both packers.
// The two outputs must be byte-identical and report the same length size and parameter flag per
// entry.
TEST(DataPacker, EntriesBuiltInMemoryMatchTheStreamedForm) {
  // The memory packer builds entries in place and grows its stream many times over; a file
  // packer writes the same entries piece by piece through its stream.
  const std::string path = testing::TempDir() + "/zirk_packer_inplace.bin";
  TMemoryDataPacker memory;
  std::string fileBytes;
  {
    TFileDataPacker file(path, TFileMode::fmCreate);
    std::mt19937 rng(11);
    const auto pick = [&rng](int N) { return std::uniform_int_distribution<int>(0, N - 1)(rng); };
    const size_t lengths[] = {0, 1, 4, 255, 256, 65535, 65536};
    for (int i = 0; i < 4000; ++i) {
      const std::string name = pick(4) == 0 ? "Name" + std::to_string(i % 7) : "";
      const std::string params = pick(8) == 0 ? std::string(static_cast<size_t>(pick(300)), 'p') : "";
      switch (pick(5)) {
        case 0:
          memory.WriteInteger(i, name, params);
          file.WriteInteger(i, name, params);
          break;
        case 1:
          memory.WriteByte(static_cast<uint8_t>(i), name, params);
          file.WriteByte(static_cast<uint8_t>(i), name, params);
          break;
        case 2: {
          // Only every 50th entry can pick the 65535 or 65536 lengths; the others use 0, 1, 4, 255
          // or 256.
          const std::string value(lengths[pick(i % 50 == 0 ? 7 : 5)], static_cast<char>('a' + i % 26));
          memory.WriteString(value, name, params);
          file.WriteString(value, name, params);
          break;
        }
        case 3: {
          // Bytes taken from the memory stream itself, which may move while the entry is made.
          TMemoryStream& own = memory.Stream();
          // At most 400 bytes and never more than the stream holds, so the first such entry on an
          // empty stream copies 0 bytes.
          const size_t size = std::min<size_t>(static_cast<size_t>(own.Size()), 1 + static_cast<size_t>(pick(400)));
          // The file packer gets a copy taken before the write, because the memory packer's source
          // pointer may move while it grows.
          const std::string copy(reinterpret_cast<const char*>(own.Memory()), size);
          memory.WriteBuffer(own.Memory(), size, name, params);
          file.WriteBuffer(copy.data(), copy.size(), name, params);
          break;
        }
        default: {
          // 300 lone high surrogates each become EF BF BD, so 900 bytes, which needs the two-byte
          // length form.
          const std::u16string text = i % 3 ? u"pl\u00E9in \u20AC \U0001F600" : std::u16string(300, u'\xD800');
          memory.WriteUtf8String(text, name, params);
          file.WriteUtf8String(text, name, params);
          break;
        }
      }
      ASSERT_EQ(memory.LengthSize(), file.LengthSize()) << i;
      ASSERT_EQ(memory.HasParams(), file.HasParams()) << i;
    }
  }
  {
    TMemoryStream read;
    read.LoadFromFile(path);
    fileBytes = Bytes(read);
  }
  std::remove(path.c_str());
  // Over 512 KiB, so the memory stream has grown many times.
  ASSERT_GT(fileBytes.size(), size_t{1} << 19);
  EXPECT_TRUE(Bytes(memory.Stream()) == fileBytes);
  // After writing, the memory packer's position is at the end of its stream.
  EXPECT_EQ(memory.Stream().Position(), memory.Stream().Size());
}

TEST(DataPacker, WritesTextAsUtf8Strings) {
  // A lone low surrogate and a trailing high surrogate each become U+FFFD, EF BF BD.
  const std::u16string lone = {u'a', u'\xDC00', u'b', u'\xD800'};
  const struct {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9\u07FF\u0800\uFFFF", "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {u"\U0001F600x", "\xF0\x9F\x98\x80x"},
      {lone, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {std::u16string(127, u'\u00E9') + u"x", std::string(127 * 2, '\0') + "x"},  // 255 bytes: short length
      {std::u16string(128, u'\u00E9'), std::string(128 * 2, '\0')},              // 256 bytes: word length
  };
  for (const auto& c : cases) {
    std::string utf8 = c.utf8;
    // Each leading zero pair stands for é and is replaced by C3 A9. The 127 é plus x give 255
    // bytes; 128 é give 256. Strings starting with a nonzero byte stay as written.
    for (size_t i = 0; i + 1 < utf8.size() && utf8[i] == '\0'; i += 2) utf8.replace(i, 2, "\xC3\xA9");
    TMemoryDataPacker p;
    p.WriteUtf8String(c.text, "T");
    TMemoryDataPacker expected;
    expected.WriteString(utf8, "T");
    EXPECT_EQ(Hex(Bytes(p.Stream())), Hex(Bytes(expected.Stream()))) << utf8.size();
    // Utf8Length must predict the byte count that WideToUtf8 produces.
    EXPECT_EQ(Utf8Length(c.text), utf8.size());
    EXPECT_EQ(WideToUtf8(c.text), utf8);
  }
}

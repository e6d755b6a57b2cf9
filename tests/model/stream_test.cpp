/*
 * Tests the memory and file streams: position and size bookkeeping, short Read versus throwing
 * ReadBuffer, seeking from each origin, zero-filled growth, truncation, CopyFrom, file modes, and
 * the message given for files that cannot be opened.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "model/base/zirklib.h"
#include "model/base/zirkstream.h"

using namespace zirk;

namespace {

// Sizes the buffer from Size, rewinds, and reads exactly that many bytes, leaving the position at
// the end.
std::string ReadAll(TStream& s) {
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.SetPosition(0);
  s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

class TempFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp fills in the XXXXXX and creates the file. The descriptor is closed at once because
    // tests reopen it by name, and TearDown deletes it.
    char tmpl[] = "/tmp/zirkstreamXXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    Name = tmpl;
  }
  void TearDown() override { std::remove(Name.c_str()); }
  std::string Name;
};

}  // namespace

TEST(MemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream s;
  s.WriteBuffer("hello", 5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Size(), 5);
  s.SetPosition(1);
  char buf[8] = {};
  // Read returns how many bytes it got, 4 from position 1 of 5, and 0 at the end. ReadBuffer
  // throws when it cannot fill the request.
  EXPECT_EQ(s.Read(buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), "ello");
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_THROW(s.ReadBuffer(buf, 1), EStreamError);

  // From size 5, soEnd -2 lands at 3, and soCurrent +1 then lands at 4. A negative absolute
  // position throws.
  EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 3);
  EXPECT_EQ(s.Seek(1, TSeekOrigin::soCurrent), 4);
  EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);

  s.SetPosition(7);  // writing past the end fills the gap with zeros
  s.WriteBuffer("!", 1);
  EXPECT_EQ(ReadAll(s), std::string("hello\0\0!", 8));

  s.SetPosition(6);
  // Shrinking to 2 pulls position 6 back to 2.
  s.SetSize(2);  // a position past the new end comes back to it
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(ReadAll(s), "he");
  EXPECT_THROW(s.SetSize(-1), EStreamError);

  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, CopyFrom) {
  TMemoryStream a, b;
  StringToStream("abcdef", &a);
  a.SetPosition(4);
  // With count 0 the source position 4 is ignored, and all 6 bytes are copied from the start.
  EXPECT_EQ(b.CopyFrom(a, 0), 6);  // 0: all of the source
  EXPECT_EQ(ReadAll(b), "abcdef");
  a.SetPosition(1);
  TMemoryStream c;
  // A nonzero count copies from the source's current position: 3 bytes from 1 give "bcd". Asking
  // for 10 throws.
  c.CopyFrom(a, 3);
  EXPECT_EQ(ReadAll(c), "bcd");
  EXPECT_THROW(c.CopyFrom(a, 10), EStreamError);
}

TEST_F(TempFile, FileStreamRoundTrip) {
  {
    TFileStream f(Name, TFileMode::fmCreate);
    f.WriteBuffer("0123456789", 10);
    f.SetPosition(2);
    char buf[3];
    // One handle mixes reads and writes. "xy" lands at 5, after the 3 bytes read from 2, giving
    // "01234xy789", which SetSize(8) cuts to "01234xy7".
    f.ReadBuffer(buf, 3);  // reading right after writing
    EXPECT_EQ(std::string(buf, 3), "234");
    f.WriteBuffer("xy", 2);  // and writing right after reading
    EXPECT_EQ(f.Size(), 10);
    f.SetSize(8);
    EXPECT_EQ(f.Size(), 8);
    f.Close();
    // A closed stream throws on any position query.
    EXPECT_THROW(f.Position(), EStreamError);
  }
  TMemoryStream m;
  m.LoadFromFile(Name);
  EXPECT_EQ(StreamToString(m), "01234xy7");
  {
    TFileStream f(Name, TFileMode::fmOpenReadWrite);
    // fmOpenReadWrite keeps the contents, so seeking to the end appends.
    f.Seek(0, TSeekOrigin::soEnd);
    f.WriteBuffer("Z", 1);
  }
  TFileStream r(Name, TFileMode::fmOpenRead);
  EXPECT_EQ(ReadAll(r), "01234xy7Z");
  // On a read-only stream, Write reports 0 bytes while WriteBuffer throws.
  EXPECT_EQ(r.Write("q", 1), 0);
  EXPECT_THROW(r.WriteBuffer("q", 1), EStreamError);
}

TEST_F(TempFile, SaveAndMissingFiles) {
  TMemoryStream m;
  // The zero and 0xFF bytes must survive the round trip through the file unchanged.
  StringToStream(std::string("\0\xFF", 2), &m);
  m.SaveToFile(Name);
  TMemoryStream back;
  back.LoadFromFile(Name);
  EXPECT_EQ(StreamToString(back), std::string("\0\xFF", 2));

  // The parent directory does not exist, so every mode fails, fmCreate included.
  const std::string missing = Name + ".missing/x";
  EXPECT_THROW(TFileStream(missing, TFileMode::fmOpenRead), EStreamError);
  EXPECT_THROW(TFileStream(missing, TFileMode::fmOpenWrite), EStreamError);
  EXPECT_THROW(TFileStream(missing, TFileMode::fmCreate), EStreamError);
  EXPECT_THROW(back.LoadFromFile(missing), EStreamError);
  try {
    TFileStream f(missing, TFileMode::fmOpenRead);
  } catch (const EStreamError& e) {
    // The message quotes the path and ends with the system's error text.
    EXPECT_EQ(std::string(e.what()), "Unable to open file \"" + missing + "\": No such file or directory");
  }
}

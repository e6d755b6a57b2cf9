/*
 * Tests the Base64 routines. Decoding skips any byte outside the alphabet, including line breaks,
 * spaces and padding anywhere, and a lone leftover character yields no byte. Encoding pads to
 * whole groups of four. Also covered: alphabets given as strings, decoding into a stream, and
 * source text for a string constant.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "control/zirkbase64.h"
#include "model/base/zirklib.h"

using namespace zirk;

TEST(Base64, Decode) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TWE", "Ma"},
      {"TQ==", "M"},
      {"TQ", "M"},
      {"T", ""},
      {"", ""},
      {"TW\r\nFu\n", "Man"},
      {" T W E = ", "Ma"},
      {"TWFuTWFu", "ManMan"},
      {"TW=Fu", "Man"},                   // padding inside is skipped too
      {"TW\x80\xFF" "Fu*", "Man"},        // bytes outside the alphabet
      {"////", "\xFF\xFF\xFF"},
      {"AAAA", std::string(3, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.in), c.out) << c.in;
}

TEST(Base64, Encode) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"Ma", "TWE="},
      {"M", "TQ=="},
      {"", ""},
      {"Man", "TWFu"},
      {std::string("\xFF\xFE\xFD\x00", 4), "//79AA=="},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.in), c.out) << c.out;
}

TEST(Base64, RoundTripOfEveryByteAndLength) {
  std::string data;
  for (int i = 0; i < 300; ++i) {
    const std::string enc = Base64Encode(data);
    // Length rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    EXPECT_EQ(enc.size(), (data.size() + 2) / 3 * 4);
    EXPECT_EQ(Base64Decode(enc), data);
    // Seven and 256 share no factor, so the first 256 pushes give every byte value once.
    data.push_back(static_cast<char>(i * 7));
  }
}

TEST(Base64, OtherAlphabets) {
  const std::string urlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";
  const std::string data = "\xFB\xFF\xBF";
  EXPECT_EQ(Base64Encode(data, urlSafe), "-_-_");
  // The alphabet's 65th character, '.', is the padding.
  EXPECT_EQ(Base64Encode("M", urlSafe), "TQ..");
  EXPECT_EQ(Base64Decode("-_-_", MakeBase64Reverse(urlSafe)), data);
  // Neither '+' nor '/' is in this alphabet, so both are skipped and nothing decodes.
  EXPECT_EQ(Base64Decode("+/+/", MakeBase64Reverse(urlSafe)), "");
  EXPECT_THROW(Base64Encode("x", "ABC"), Exception);
}

TEST(Base64, ToStream) {
  TMemoryStream s;
  StringToStream("old and longer content", &s);
  Base64ToStream("TWFu", s);
  // The old, longer content is replaced, and the position returns to 0.
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(StreamToString(s), "Man");
}

TEST(Base64, ConstSource) {
  EXPECT_EQ(MakeConstSource("TWFu"), "Const TestC='TWFu';\r\n");
  EXPECT_EQ(MakeConstSource(""), "Const TestC='';\r\n");
  // 164 characters split as 79 on the first line, then 80 and 5, joined by '+' and CRLF.
  const std::string text(79 + 80 + 5, 'A');
  const std::string expected = "Const TestC='" + std::string(79, 'A') + "'+\r\n'" + std::string(80, 'A') +
                               "'+\r\n'" + std::string(5, 'A') + "';\r\n";
  EXPECT_EQ(MakeConstSource(text), expected);
  EXPECT_EQ(MakeConstSource(std::string(79, 'B')), "Const TestC='" + std::string(79, 'B') + "';\r\n");
}

TEST(Base64, ConstSourceFromFile) {
  char name[] = "/tmp/zirkb64XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "Man", 3), 3);
  close(fd);
  EXPECT_EQ(MakeConstSourceFromFile(name), "Const TestC='TWFu';\r\n");
  std::remove(name);
  EXPECT_THROW(MakeConstSourceFromFile(name), EStreamError);
}

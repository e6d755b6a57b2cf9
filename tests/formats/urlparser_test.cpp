#include <gtest/gtest.h>

#include "formats/html/zirkurlparser.h"

using namespace zirk;

namespace {
TZirkURLParser Parsed(const AnsiString& address) {
  TZirkURLParser p;
  p.Parse(address);
  return p;
}
}  // namespace

TEST(UrlParser, FullAddressFillsEveryField) {
  const auto p = Parsed("http://joe:secret@www,example,com:8080/docs/sub/page.html?x=1&y=2#top");
  EXPECT_EQ(p.Protocol, "http");
  EXPECT_EQ(p.User, "joe");
  EXPECT_EQ(p.UserPassword, "secret");
  EXPECT_EQ(p.Host, "www.example.com");
  EXPECT_EQ(p.Port, "8080");
  EXPECT_EQ(p.Path, "/docs/sub/page.html?x=1&y=2#top");
  EXPECT_EQ(p.Directory, "/docs/sub");
  EXPECT_EQ(p.DocumentName, "page.html");
  EXPECT_EQ(p.Query, "x=1&y=2");
  EXPECT_EQ(p.Anchor, "top");
  EXPECT_EQ(p.UpLevels, 0);
  EXPECT_FALSE(p.IsRelative || p.IsFile || p.IsMailto || p.IsJavaScript);
  EXPECT_EQ(p.GetBaseURL(), "http://joe:secret@www.example.com:8080/docs/sub/");
  EXPECT_EQ(p.GetExtension(), ".html");
  EXPECT_TRUE(p.IsPage());
  EXPECT_FALSE(p.IsImage());
}

TEST(UrlParser, SplitCases) {
  struct Case { AnsiString url, user, host, port, path, dir, doc, query, anchor; int up; };
  const Case cases[] = {
      {"http://host/a@b/c.html", "", "host", "", "/a@b/c.html", "/a@b", "c.html", "", "", 0},
      {"ftp://anon@ftp.example.org/pub/x.txt", "anon", "ftp.example.org", "", "/pub/x.txt", "/pub", "x.txt", "", "", 0},
      {"http://host:81", "", "host", "81", "", "", "", "", "", 0},
      {"http://host/", "", "host", "", "/", "", "", "", "", 0},
      {"file:///home/me/a.html", "", "", "", "/home/me/a.html", "/home/me", "a.html", "", "", 0},
      {"./css/site.css", "", "", "", "css/site.css", "css", "site.css", "", "", 0},
      {"../../css/a.css", "", "", "", "../../css/a.css", "css", "a.css", "", "", 2},
      {"../x.css", "", "", "", "../x.css", "", "x.css", "", "", 1},
      {"../..", "", "", "", "../..", "", "", "", "", 2},
      {"a.php?path=1/2#x#y", "", "", "", "a.php?path=1/2#x#y", "", "a.php", "path=1/2", "x", 0},
      {"#frag", "", "", "", "#frag", "", "", "", "frag", 0},
      {"/site.css", "", "", "", "/site.css", "", "site.css", "", "", 0},
      {"x", "", "", "", "x", "", "", "", "", 0},
  };
  for (const auto& c : cases) {
    const auto p = Parsed(c.url);
    EXPECT_EQ(p.URL, c.url);
    EXPECT_EQ(p.User, c.user) << c.url;
    EXPECT_EQ(p.Host, c.host) << c.url;
    EXPECT_EQ(p.Port, c.port) << c.url;
    EXPECT_EQ(p.Path, c.path) << c.url;
    EXPECT_EQ(p.Directory, c.dir) << c.url;
    EXPECT_EQ(p.DocumentName, c.doc) << c.url;
    EXPECT_EQ(p.Query, c.query) << c.url;
    EXPECT_EQ(p.Anchor, c.anchor) << c.url;
    EXPECT_EQ(p.UpLevels, c.up) << c.url;
  }
  EXPECT_TRUE(Parsed("file:///a/b.png").IsFile);
  EXPECT_TRUE(Parsed("FILE:///a/b.png").IsImage());
  EXPECT_EQ(Parsed("file:///a/b.png").GetBaseURL(), "file:///a/");
  EXPECT_TRUE(Parsed("css/a.css").IsRelative);
  EXPECT_EQ(Parsed("css/a.css").Protocol, "http");
  EXPECT_EQ(Parsed("css/a.css").GetBaseURL(), "");
}

TEST(UrlParser, MailtoAndJavaScriptKeepThePreviousPath) {
  TZirkURLParser p;
  p.Parse("dir/page.html?q#a");
  p.Parse("MailTo:joe@example.com");
  EXPECT_TRUE(p.IsMailto);
  EXPECT_EQ(p.Protocol, "mailto");
  EXPECT_EQ(p.MailAddress, "joe@example.com");
  EXPECT_EQ(p.Path, "");
  EXPECT_EQ(p.DocumentName, "page.html");
  EXPECT_FALSE(p.SetURL("javascript:void(0)"));
  EXPECT_TRUE(p.IsJavaScript);
  EXPECT_FALSE(p.IsMailto);
  EXPECT_EQ(p.Protocol, "javascript");
  EXPECT_TRUE(p.SetURL(""));
  EXPECT_EQ(p.Protocol, "");
}

TEST(UrlParser, CombineCases) {
  struct Case { AnsiString ref, base, result; };
  const Case cases[] = {
      {"../../css/a.css", "/directory1/directory2/directory3/", "/directory1/css/a.css"},
      {"../../../../a.css", "/ab/directory2/directory3/directory4/", "/ab/directory2/a.css"},
      {"../x.css", "http://host/dir/", "http://host/x.css"},
      {"../../../x.css", "http://host/a/b/", "http://host/x.css"},
      {"../x.css", "/home/user/docs", "/home/user/x.css"},
      {"/css/a.css", "http://www.example.com/docs/", "http://www.example.com/css/a.css"},
      {"/css/a.css", "http://www.example.com", "http://www.example.com/css/a.css"},
      {"/css/a.css", "/home/me/", "/css/a.css"},
      {"/a.css", "http://h/x/", "http://h/a.css"},
      {"a.css", "/home/me/", "/home/me/a.css"},
      {"a.css", "/home/me", "/home/me/a.css"},
      {"css/a.css", "/home/me/", "/home/me/css/a.css"},
      {"css/a.css", "/home/me", "/home/me/css/a.css"},
      {"./a.css?v=2#x", "/home/me/", "/home/me/a.css?v=2#x"},
      {"http://other.org/x/y.css", "/home/me/", "/x/y.css"},
      {"", "/home/me/", "/home/me"},
      {"a.css", "", ""},
      {"../a.css", "/", "//a.css"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.ref).Combine(c.base), c.result) << c.ref << " @ " << c.base;
}

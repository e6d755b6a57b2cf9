// Saving replaces a file only when everything was written; opening takes only regular files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "docfixture.h"
#include "inchild.h"
#include "formats/html/zirkstreamerhtml.h"
#include "model/base/zirkfileio.h"
#include "model/base/zirkscope.h"
#include "model/base/zirkstream.h"
#include "model/store/zirkstreamerregistry.h"

using namespace zirk;
using namespace zirk::test;

namespace {

// Writes part of a page, then fails as a full disk would.
struct THalfStreamer : TCustomStreamer {
  explicit THalfStreamer(TZirkDocument* D) : TCustomStreamer(D) {}
  void SaveToStream(TStream& S) override {
    S.WriteBuffer("<html><body>half", 16);
    throw EStreamError("Stream write error");
  }
};

// A document whose native file is a few hundred kilobytes even when compressed.
void BuildBigDocument(TZirkDocument& Doc) {
  uint32_t seed = 12345;
  for (int p = 0; p < 200; ++p) {
    std::u16string text;
    for (int i = 0; i < 2000; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += static_cast<char16_t>(u'a' + (seed >> 16) % 26);
    }
    Doc.AddParagraph()->AddText(text);
  }
}

class FileSafety : public TTempDir {
 protected:
  // Names in Dir, to see that no temporary file is left behind.
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    DIR* d = opendir(Dir.c_str());
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  mode_t Mode(const std::string& Name) {
    struct stat st {};
    stat(Name.c_str(), &st);
    return st.st_mode & 07777;
  }
};

}  // namespace

TEST_F(FileSafety, AFailingWriterLeavesTheOldFileAndNoTemporary) {
  const std::string name = File("page.html");
  Write(name, "old page");
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"new");
  THalfStreamer half(&doc);
  doc.SetStreamer(&half);
  EXPECT_THROW(doc.SaveToFile(name), EStreamError);
  EXPECT_EQ(Read(name), "old page");
  EXPECT_EQ(Listing(), std::vector<std::string>{"page.html"});

  const std::string fresh = Dir + "/fresh.html";
  EXPECT_THROW(doc.SaveToFile(fresh), EStreamError);
  EXPECT_EQ(Listing(), std::vector<std::string>{"page.html"}) << "no new file either";

  EXPECT_THROW(SaveFileAtomically(name, [](TStream& Out) {
                 Out.WriteBuffer("partial", 7);
                 throw Exception("stop");
               }),
               Exception);
  EXPECT_EQ(Read(name), "old page");
  EXPECT_EQ(Listing(), std::vector<std::string>{"page.html"});
}

// A file-size limit makes the writes themselves fail partway, as a full disk does.
TEST_F(FileSafety, AWriteErrorPartwayKeepsTheOldNativeFileLoadable) {
  const std::string name = File("doc.zrk");
  TZirkDocument old;
  BuildRichDocument(old);
  old.SaveToFile(name);
  const std::string oldBytes = Read(name);
  ASSERT_LT(oldBytes.size(), 16384u);

  TZirkDocument big;
  BuildBigDocument(big);
  const int saved = InChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);  // a failing write instead of a killed process
    rlimit limit{32768, 32768};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      big.SaveToFile(name);
      return 0;
    } catch (const EStreamError&) {
      return 1;
    }
  });
  EXPECT_EQ(saved, 1) << "the save reports the error";
  EXPECT_TRUE(Read(name) == oldBytes) << "the old file is untouched";
  EXPECT_EQ(Listing(), std::vector<std::string>{"doc.zrk"});
  TZirkDocument back;
  back.LoadFromFile(name);
  EXPECT_EQ(DumpTree(back), DumpTree(old));

  const int memorySaved = InChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    TMemoryStream bytes;
    const std::string many(100000, 'x');
    bytes.WriteBuffer(many.data(), static_cast<int64_t>(many.size()));
    try {
      bytes.SaveToFile(name);
      return 0;
    } catch (const EStreamError&) {
      return 1;
    }
  });
  EXPECT_EQ(memorySaved, 1);
  EXPECT_TRUE(Read(name) == oldBytes) << "the old file is untouched";
  EXPECT_EQ(Listing(), std::vector<std::string>{"doc.zrk"});
}

TEST_F(FileSafety, ASaveKeepsModeAndSymbolicLinks) {
  const std::string name = File("a.zrk");
  Write(name, "old");
  ASSERT_EQ(chmod(name.c_str(), 0640), 0);
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"x");
  doc.SaveToFile(name);
  EXPECT_EQ(Mode(name), 0640u);
  TZirkDocument back;
  back.LoadFromFile(name);
  EXPECT_EQ(DumpTree(back), DumpTree(doc));

  const std::string link = File("link.zrk");
  ASSERT_EQ(symlink("a.zrk", link.c_str()), 0);
  doc.FirstChild()->AppendChild(std::make_unique<TTextItem>());
  doc.SaveToFile(link);
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(Read(link), Read(name));

  const std::string fresh = File("new.zrk");
  const mode_t mask = umask(022);
  doc.SaveToFile(fresh);
  umask(mask);
  EXPECT_EQ(Mode(fresh), 0644u);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.zrk", "link.zrk", "new.zrk"}));
}

// Opening or saving anything but a regular file is refused at once with a clear error,
// through every way a document file is opened.
TEST_F(FileSafety, OnlyRegularFilesAreOpened) {
  const std::string fifo = File("pipe.zrk");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string dir = Dir + "/folder.zrk";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string device = "/dev/null";

  for (const std::string& name : {fifo, dir, device}) {
    SCOPED_TRACE(name);
    const int code = InChild([&] {
      int refused = 0;
      const auto expect = [&](const std::function<void()>& Open, const std::string& Message) {
        try {
          Open();
        } catch (const EStreamError& e) {
          if (std::string(e.what()).find(Message) != std::string::npos) ++refused;
        }
      };
      const std::string notRegular = "\"" + name + "\": not a regular file";
      TZirkDocument doc;
      doc.AddParagraph()->AddText(u"kept");
      expect([&] { doc.LoadFromFile(name); }, notRegular);
      expect([&] { CheckRegularFile(name); }, notRegular);
      TMemoryStream m;
      expect([&] { m.LoadFromFile(name); }, notRegular);
      expect([&] { TFileStream f(name, TFileMode::fmOpenReadWrite); }, "");
      THTMLStreamer html(&doc);
      doc.SetStreamer(&html);
      expect([&] { doc.LoadFromFile(name); }, notRegular);
      html.StreamCapable = false;  // a streamer that opens the file itself
      expect([&] { doc.LoadFromFile(name); }, notRegular);
      doc.SetStreamer(nullptr);
      expect([&] { doc.SaveToFile(name); }, "");
      expect([&] { m.SaveToFile(name); }, "");
      if (doc.ChildCount() != 1) return 10;
      return refused;
    });
    EXPECT_EQ(code, 8) << "every open refused with the message, none blocked (-1)";
  }
  struct stat st {};
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "a failed save replaced the FIFO";
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  rmdir(dir.c_str());
}

// Past a file-size limit the save fails with the target's name and the system's reason;
// the process lives on and removes its temporary file, whatever the program's start-up
// did with SIGXFSZ.
TEST_F(FileSafety, AFileSizeLimitFailsTheSaveWithItsReasonAndLeavesNoTemporary) {
  const std::string name = File("doc.zrk");
  Write(name, "old");
  TZirkDocument big;
  BuildBigDocument(big);
  const std::string many(100000, 'x');
  const std::vector<std::pair<const char*, std::function<void()>>> saves = {
      {"a document", [&] { big.SaveToFile(name); }},
      {"bytes", [&] { SaveFileAtomically(name, many.data(), many.size()); }},
  };
  for (const auto& entry : saves) {
    SCOPED_TRACE(entry.first);
    const auto& save = entry.second;
    const int code = InChild([&] {
      rlimit limit{8192, 8192};
      setrlimit(RLIMIT_FSIZE, &limit);
      try {
        save();
        return 0;
      } catch (const EStreamError& e) {
        return std::string(e.what()) == "Unable to write file \"" + name + "\": File too large" ? 1 : 2;
      }
    });
    EXPECT_EQ(code, 1) << "-1: killed by the signal; 2: another message";
    EXPECT_EQ(Read(name), "old");
    EXPECT_EQ(Listing(), std::vector<std::string>{"doc.zrk"});
  }
  // The signal is let through again afterwards.
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGXFSZ));
}

TEST_F(FileSafety, ASaveThroughADanglingLinkWritesTheLinksTarget) {
  const std::string link = File("link.zrk");
  const std::string target = File("target.zrk");
  ASSERT_EQ(symlink("target.zrk", link.c_str()), 0);
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"x");
  doc.SaveToFile(link);
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  TZirkDocument back;
  back.LoadFromFile(target);
  EXPECT_EQ(DumpTree(back), DumpTree(doc));

  // Links that lead round in a circle are refused, and stay links.
  const std::string a = File("a.zrk"), b = File("b.zrk");
  ASSERT_EQ(symlink("b.zrk", a.c_str()), 0);
  ASSERT_EQ(symlink("a.zrk", b.c_str()), 0);
  try {
    doc.SaveToFile(a);
    ADD_FAILURE() << "saved through a loop of links";
  } catch (const EStreamError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write file \"" + a + "\": Too many levels of symbolic links");
  }
  ASSERT_EQ(lstat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.zrk", "b.zrk", "link.zrk", "target.zrk"}));
}

// Saving as root over another user's file leaves it that user's.
TEST_F(FileSafety, ASaveKeepsTheOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const std::string name = File("theirs.zrk");
  Write(name, "old");
  ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(name.c_str(), 0600), 0);
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"x");
  doc.SaveToFile(name);
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// In a folder that others may write, the folder would let anyone replace any file in it:
// a save replaces only a file its user may write, whoever owns it, and a refusal names
// the file. Root writes what root may.
TEST_F(FileSafety, ASaveOverAFileTheUserMayNotWriteIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may act as another user";
  ASSERT_EQ(chmod(Dir.c_str(), 0777), 0);
  const uid_t user = 65534;
  struct TCase {
    std::string Name;
    uid_t Owner;
    mode_t Mode;
    bool Refused;
  };
  const std::vector<TCase> cases = {
      {File("roots.txt"), 0, 0644, true},
      {File("own-read-only.txt"), user, 0444, true},
      {File("own.txt"), user, 0644, false},
      {File("others-writable.txt"), 0, 0666, false},
  };
  for (const TCase& c : cases) {
    Write(c.Name, "old");
    ASSERT_EQ(chown(c.Name.c_str(), c.Owner, c.Owner), 0);
    ASSERT_EQ(chmod(c.Name.c_str(), c.Mode), 0);
  }
  const std::string fresh = File("new.txt");
  const int code = InChild([&] {
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) return 9;
    int right = 0;
    for (const TCase& c : cases) {
      try {
        SaveFileAtomically(c.Name, "new", 3);
        right += !c.Refused;
      } catch (const EStreamError& e) {
        right += c.Refused && std::string(e.what()) == "Unable to write file \"" + c.Name + "\": Permission denied";
      }
    }
    SaveFileAtomically(fresh, "new", 3);
    return right;
  });
  EXPECT_EQ(code, int(cases.size()));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Read(c.Name), c.Refused ? "old" : "new");
    struct stat st {};
    ASSERT_EQ(stat(c.Name.c_str(), &st), 0);
    if (c.Refused) {
      EXPECT_EQ(st.st_uid, c.Owner);
    }
    EXPECT_EQ(st.st_mode & 07777, c.Mode);
  }
  EXPECT_EQ(Read(fresh), "new");
  // Root itself saves over a read-only file, as root may write it.
  SaveFileAtomically(cases[1].Name, "root", 4);
  EXPECT_EQ(Read(cases[1].Name), "root");
  EXPECT_EQ(Listing().size(), cases.size() + 1) << "no temporary file is left";
}

// The temporary file has no name while it is written, so that nobody can swap it for
// another file before the rename, and a save killed midway leaves nothing in the folder.
TEST_F(FileSafety, ASaveKilledMidwayLeavesNoTraceAndNoNameToSwap) {
  const std::string name = File("doc.rtf");
  Write(name, "old");
  std::vector<std::string> seen;
  SaveFileAtomically(name, [&](TStream& Out) {
    Out.WriteBuffer("new", 3);
    seen = Listing();
  });
  EXPECT_EQ(seen, std::vector<std::string>{"doc.rtf"}) << "a name another process could replace";
  EXPECT_EQ(Read(name), "new");

  const std::string chunk(1 << 20, 'x');
  const int code = InChild([&] {
    SaveFileAtomically(name, [&](TStream& Out) {
      for (int i = 0; i < 4; ++i) Out.WriteBuffer(chunk.data(), static_cast<int64_t>(chunk.size()));
      raise(SIGKILL);
    });
    return 0;
  });
  EXPECT_EQ(code, -1);
  EXPECT_EQ(Read(name), "new");
  EXPECT_EQ(Listing(), std::vector<std::string>{"doc.rtf"});
}

// A worker thread's save finds the streamers the main thread registered.
TEST_F(FileSafety, AWorkerThreadSavesInTheFormatOfTheName) {
  const std::vector<const TStreamerClass*> before = RegisteredStreamers();
  const bool had = std::find(before.begin(), before.end(), &HTMLStreamerClass) != before.end();
  RegisterHtmlStreamer();
  auto leave = ScopeExit([&] {
    if (!had) UnregisterStreamer(&HTMLStreamerClass);
  });
  const std::string name = File("x.html");
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"from a worker");
  std::thread([&] { doc.SaveToFile(name); }).join();
  const std::string saved = Read(name);
  EXPECT_NE(saved.find("from a worker"), std::string::npos) << "not the native format";
  EXPECT_NE(saved.find("<html"), std::string::npos);
}

// Where an unnamed temporary cannot be given a name (no /proc, and a kernel that lets
// only privileged users link a descriptor), the save goes through a named one, keeping
// the file's mode and leaving nothing behind; so do the process's later saves.
TEST_F(FileSafety, ASaveWhoseUnnamedFileCannotBeNamedUsesANamedOne) {
  SetSaveTemporariesForTest(TSaveTemporaries::UnnamedCannotBeLinked);
  auto normal = ScopeExit([] { SetSaveTemporariesForTest(TSaveTemporaries::AsTheSystemAllows); });
  const std::string name = File("kept.zrk"), fresh = File("fresh.txt");
  Write(name, "old");
  ASSERT_EQ(chmod(name.c_str(), 0640), 0);
  TZirkDocument doc;
  BuildBigDocument(doc);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    doc.SaveToFile(name);
    TZirkDocument back;
    back.LoadFromFile(name);
    EXPECT_EQ(DumpTree(back), DumpTree(doc));
    EXPECT_EQ(Mode(name), 0640u);
    SaveFileAtomically(fresh, "new", 3);
    EXPECT_EQ(Read(fresh), "new");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"fresh.txt", "kept.zrk"}));
  }
}

// A link in a shared folder (sticky, writable by all) is followed only where the kernel's
// guard for such folders would follow it: when it belongs to the user or to the folder's
// owner. A link another user planted there is refused and left as it is, with its target.
TEST_F(FileSafety, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a link to another user";
  const uid_t other = 65534;
  struct TCase {
    const char* What;
    mode_t FolderMode;
    uid_t FolderOwner, LinkOwner;
    bool Followed;
  };
  const TCase cases[] = {
      {"another user's link in a shared folder", 01777, 0, other, false},
      {"the user's own link", 01777, 0, 0, true},
      {"the folder owner's link", 01777, other, other, true},
      {"a folder that is not sticky", 0777, 0, other, true},
      {"a sticky folder only its owner writes", 01755, 0, other, true},
  };
  const std::string target = File("ours.zrk"), link = File("planted.zrk");
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"new");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_EQ(chown(Dir.c_str(), c.FolderOwner, c.FolderOwner), 0);
    ASSERT_EQ(chmod(Dir.c_str(), c.FolderMode), 0);
    Write(target, "ours");
    unlink(link.c_str());
    ASSERT_EQ(symlink("ours.zrk", link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.LinkOwner, c.LinkOwner), 0);
    try {
      doc.SaveToFile(link);
      EXPECT_TRUE(c.Followed);
      EXPECT_NE(Read(target), "ours");
    } catch (const EStreamError& e) {
      EXPECT_FALSE(c.Followed) << e.what();
      EXPECT_EQ(std::string(e.what()), "Unable to write file \"" + link + "\": the link \"" + link +
                                           "\" belongs to another user in a shared folder and is not followed");
      EXPECT_EQ(Read(target), "ours");
    }
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(st.st_uid, c.LinkOwner);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"ours.zrk", "planted.zrk"}));
  }
}

// Where files have names from the start, a save killed midway leaves its hidden
// temporary: the next save into the folder removes the user's own that nothing has written
// to for a while, and nothing else.
TEST_F(FileSafety, ASaveRemovesTheStaleTemporariesOfKilledSaves) {
  SetSaveTemporariesForTest(TSaveTemporaries::Named);
  auto normal = ScopeExit([] { SetSaveTemporariesForTest(TSaveTemporaries::AsTheSystemAllows); });
  const std::string name = File("doc.rtf");
  Write(name, "old");
  const int code = InChild([&] {
    SaveFileAtomically(name, [&](TStream& Out) {
      Out.WriteBuffer("partial", 7);
      raise(SIGKILL);
    });
    return 0;
  });
  ASSERT_EQ(code, -1);
  std::vector<std::string> left = Listing();
  ASSERT_EQ(left.size(), 2u) << "the killed save's temporary";
  const std::string killed = left[0];
  EXPECT_TRUE(killed.starts_with(".zirk-save-")) << killed;

  const auto age = [&](const std::string& Name, long Seconds) {
    const timespec times[2] = {{time(nullptr) - Seconds, 0}, {time(nullptr) - Seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (Dir + "/" + Name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  struct TCase {
    std::string Name;
    long Age;
    bool Removed;
  };
  std::vector<TCase> cases = {
      {killed, 2 * StaleTemporaryAge, true},
      {".zirk-scratch-Ab3xY9", StaleTemporaryAge + 60, true},
      {".zirk-save-Rcnt01", 60, false},              // a save may still be writing it
      {".zirk-save-other-name", 2 * StaleTemporaryAge, false},  // not a name a save makes
      {"zirk-save-Ab3xY9", 2 * StaleTemporaryAge, false},
  };
  if (geteuid() == 0) cases.push_back({".zirk-save-Theirs", 2 * StaleTemporaryAge, false});  // another user's
  for (const TCase& c : cases) {
    if (c.Name != killed) Write(Dir + "/" + c.Name, "x");
    age(c.Name, c.Age);
  }
  if (geteuid() == 0) {
    ASSERT_EQ(chown((Dir + "/.zirk-save-Theirs").c_str(), 65534, 65534), 0);
  }

  SaveFileAtomically(name, "new", 3);
  EXPECT_EQ(Read(name), "new");
  left = Listing();
  for (const TCase& c : cases) {
    EXPECT_EQ(std::find(left.begin(), left.end(), c.Name) == left.end(), c.Removed) << c.Name;
    unlink((Dir + "/" + c.Name).c_str());
  }
}

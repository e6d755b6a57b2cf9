// Saving OpenDocument files: the content part's scratch lies in the target's folder, and
// every failure names the file.
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "errorof.h"
#include "inchild.h"
#include "odttest.h"

namespace zirk::test {
namespace {

using OdtSave = OdtFixture;

// Content of a few hundred kilobytes.
void BuildLongDocument(TZirkDocument& Doc) {
  const std::u16string words(700, u'w');
  for (int i = 0; i < 400; ++i) Doc.AddParagraph()->AddText(words + u" " + char16_t(u'a' + i % 26));
}

// With /tmp full (a small file system of its own in a mount namespace of the child's),
// a save into another folder still works.
TEST_F(OdtSave, AFullTemporaryFolderDoesNotFailASaveElsewhere) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may mount";
  BuildLongDocument(Doc);
  char folder[] = "zirk-odt-save-XXXXXX";  // in the working folder, not under /tmp
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string name = std::string(folder) + "/long.odt";
  const int code = InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, "size=64k") != 0)
      return 10;
    std::FILE* fill = std::fopen("/tmp/fill", "wb");
    if (!fill) return 11;
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), fill) == block.size() && std::fflush(fill) == 0) {
    }
    std::fclose(fill);
    SaveOdt(Doc, name);
    return 0;
  });
  if (code == 10) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "no mount namespace here";
  }
  EXPECT_EQ(code, 0);
  TZirkDocument loaded;
  LoadOdt(loaded, name);
  EXPECT_TRUE(DumpBody(loaded) == DumpBody(Doc));
  std::filesystem::remove_all(folder);
}

// A scratch that cannot be written fails the save with the file's name and the system's
// reason, and leaves the old file.
TEST_F(OdtSave, AScratchThatCannotBeWrittenFailsWithTheFilesName) {
  BuildLongDocument(Doc);
  TScratchDir dir;
  const std::string name = dir.File("long.odt");
  WriteFile(name, "old", 3);
  const int code = InChild([&] {
    rlimit limit{65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string message = ErrorOf<EStreamError>([&] { SaveOdt(Doc, name); });
    return message.starts_with("Unable to write file \"" + name + "\": ") && message.ends_with("File too large") ? 1
                                                                                                                 : 2;
  });
  EXPECT_EQ(code, 1) << "-1: killed by the signal; 2: another message";
  EXPECT_EQ(ReadFile(name), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), {}), 1) << "no scratch is left";
}

}  // namespace
}  // namespace zirk::test

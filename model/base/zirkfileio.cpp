#include "model/base/zirkfileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "model/base/zirkscope.h"

namespace zirk {

void CheckRegularFile(const std::string& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0)
    throw EStreamError("Unable to open file \"" + FileName + "\": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    throw EStreamError("Unable to open file \"" + FileName + "\": not a regular file");
}

namespace {

// The file a save really replaces: a symlink is followed so that the link stays a link.
std::string SaveTarget(const std::string& FileName) {
  struct stat st {};
  if (::lstat(FileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(FileName.c_str(), resolved)) return resolved;
  }
  return FileName;
}

std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

[[noreturn]] void Fail(const std::string& FileName, const char* What) {
  throw EStreamError("Unable to write file \"" + FileName + "\": " + What);
}

}  // namespace

void SaveFileAtomically(const std::string& FileName, const std::function<void(TStream&)>& Write) {
  const std::string target = SaveTarget(FileName);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) Fail(FileName, "not a regular file");

  std::string temp = FolderOf(target) + "/.zirk-save-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) Fail(FileName, std::strerror(errno));
  ::close(fd);
  bool renamed = false;
  auto removeTemp = ScopeExit([&] {
    if (!renamed) ::unlink(temp.c_str());
  });

  mode_t mode = 0;
  if (exists) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::chmod(temp.c_str(), mode) != 0) Fail(FileName, std::strerror(errno));

  {
    TFileStream out(temp, TFileMode::fmOpenReadWrite);
    Write(out);
    out.Close();
  }
  const int syncFd = ::open(temp.c_str(), O_RDONLY);
  if (syncFd < 0) Fail(FileName, std::strerror(errno));
  const int synced = ::fsync(syncFd);
  const int syncErr = errno;
  ::close(syncFd);
  if (synced != 0) Fail(FileName, std::strerror(syncErr));

  if (::rename(temp.c_str(), target.c_str()) != 0) Fail(FileName, std::strerror(errno));
  renamed = true;
}

void SaveFileAtomically(const std::string& FileName, const void* Data, size_t Size) {
  SaveFileAtomically(FileName, [&](TStream& Out) {
    Out.WriteBuffer(Data, static_cast<int64_t>(Size));
  });
}

}  // namespace zirk

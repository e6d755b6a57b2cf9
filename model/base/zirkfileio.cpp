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

void SyncFile(const std::string& FileName, const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(FileName, std::strerror(errno));
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (synced != 0) Fail(FileName, std::strerror(err));
}

}  // namespace

void SaveFileAtomically(const std::string& FileName, const std::function<void(TStream&)>& Write) {
  const std::string target = SaveTarget(FileName);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) Fail(FileName, "not a regular file");

  const std::string folder = FolderOf(target);
  std::string temp = folder + "/.zirk-save-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw EStreamError("Unable to create file \"" + FileName + "\"");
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
  const bool modeSet = ::fchmod(fd, mode) == 0;
  const int modeErr = errno;
  ::close(fd);
  if (!modeSet) Fail(FileName, std::strerror(modeErr));

  {
    TFileStream out(temp, TFileMode::fmOpenReadWrite);
    Write(out);
    out.Close();
  }
  SyncFile(FileName, temp);
  if (::rename(temp.c_str(), target.c_str()) != 0) Fail(FileName, std::strerror(errno));
  renamed = true;
  // The rename reaches the disk with the folder's entry; the file is saved either way, so
  // a folder that cannot be synced is not reported.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

void SaveFileAtomically(const std::string& FileName, const void* Data, size_t Size) {
  SaveFileAtomically(FileName, [&](TStream& Out) {
    Out.WriteBuffer(Data, static_cast<int64_t>(Size));
  });
}

}  // namespace zirk

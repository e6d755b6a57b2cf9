#include "model/base/zirkfileio.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "model/base/zirkscope.h"

namespace zirk {

void CheckRegularFile(const std::string& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0)
    throw EStreamError("Unable to open file \"" + FileName + "\": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    throw EStreamError("Unable to open file \"" + FileName + "\": not a regular file");
}

// Failures are told in the user's terms: the file they save and the system's reason.
void FailSave(const std::string& FileName, const std::string& What) {
  throw EStreamError("Unable to write file \"" + FileName + "\": " + What);
}

namespace {

std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

std::string Reason(int Err) { return Err != 0 ? std::strerror(Err) : "the data could not be written"; }

// The file a save really replaces: symbolic links are followed, also to a target that
// does not exist yet, so that a link stays a link.
std::string SaveTarget(const std::string& FileName) {
  std::string path = FileName;
  // The system's own limit on links in one path.
  for (int links = 0; links < 40; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char to[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
    if (n < 0) FailSave(FileName, std::strerror(errno));
    if (static_cast<size_t>(n) == sizeof to) FailSave(FileName, std::strerror(ENAMETOOLONG));
    const std::string next(to, static_cast<size_t>(n));
    path = next.starts_with('/') ? next : FolderOf(path) + "/" + next;
  }
  FailSave(FileName, std::strerror(ELOOP));
}

void SyncFile(const std::string& FileName, const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FailSave(FileName, std::strerror(errno));
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (synced != 0) FailSave(FileName, std::strerror(err));
}

// A write past the file-size limit raises SIGXFSZ, whose default action ends the process
// before the temporary file is removed. While a save writes, the signal is held back on
// its thread, so that the write fails with "File too large" instead; the signal it raised
// is taken off before the old mask comes back. Nothing changes for the rest of the process.
class THoldFileSizeSignal {
 public:
  THoldFileSizeSignal() {
    sigemptyset(&FSignal);
    sigaddset(&FSignal, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &FSignal, &FOld);
  }
  ~THoldFileSizeSignal() {
    if (!sigismember(&FOld, SIGXFSZ)) {
      const timespec now{};
      while (sigtimedwait(&FSignal, nullptr, &now) == SIGXFSZ) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  THoldFileSizeSignal(const THoldFileSizeSignal&) = delete;
  THoldFileSizeSignal& operator=(const THoldFileSizeSignal&) = delete;

 private:
  sigset_t FSignal;
  sigset_t FOld;
};

// The temporary file, whose errors name the file being saved and give the system's reason.
class TSaveStream final : public TStream {
 public:
  TSaveStream(const std::string& Temp, const std::string& FileName) : FFileName(FileName) {
    Checked([&] { FFile = std::make_unique<TFileStream>(Temp, TFileMode::fmOpenReadWrite); });
  }

  int64_t Read(void* Buffer, int64_t Count) override { return FFile->Read(Buffer, Count); }
  int64_t Write(const void* Buffer, int64_t Count) override {
    errno = 0;
    const int64_t written = FFile->Write(Buffer, Count);
    if (written < Count) FailSave(FFileName, Reason(errno));
    return written;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    return Checked([&] { return FFile->Seek(Offset, Origin); });
  }
  void SetSize(int64_t NewSize) override {
    Checked([&] { FFile->SetSize(NewSize); });
  }
  void Close() {
    Checked([&] { FFile->Close(); });
  }

 private:
  template <class Op>
  auto Checked(Op&& Do) -> decltype(Do()) {
    errno = 0;
    try {
      return Do();
    } catch (const EStreamError&) {
      FailSave(FFileName, Reason(errno));
    }
  }

  std::unique_ptr<TFileStream> FFile;
  std::string FFileName;
};

}  // namespace

void SaveFileAtomically(const std::string& FileName, const std::function<void(TStream&)>& Write) {
  const std::string target = SaveTarget(FileName);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) FailSave(FileName, "not a regular file");
  // The folder's write permission lets the rename replace any file in it; the file's own
  // decides. The effective ids are asked, so root may write what root may.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) FailSave(FileName, std::strerror(errno));

  const std::string folder = FolderOf(target);
  std::string temp = folder + "/.zirk-save-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw EStreamError("Unable to create file \"" + FileName + "\": " + std::strerror(errno));
  bool renamed = false;
  auto removeTemp = ScopeExit([&] {
    if (!renamed) ::unlink(temp.c_str());
  });

  mode_t mode = 0;
  if (exists) {
    // The owner keeps the file where the process may give it back (a save as root over
    // another user's file); otherwise at least its group. The mode follows, because a
    // change of owner clears the set-id bits.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
      static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), old.st_gid));  // else the file becomes the saver's
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const bool modeSet = ::fchmod(fd, mode) == 0;
  const int modeErr = errno;
  ::close(fd);
  if (!modeSet) FailSave(FileName, std::strerror(modeErr));

  {
    THoldFileSizeSignal holdSignal;
    TSaveStream out(temp, FileName);
    Write(out);
    out.Close();
  }
  SyncFile(FileName, temp);
  if (::rename(temp.c_str(), target.c_str()) != 0) FailSave(FileName, std::strerror(errno));
  renamed = true;
  // The rename reaches the disk with the folder's entry; the file is saved either way, so
  // a folder that cannot be synced is not reported.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

std::FILE* OpenSaveScratch(const std::string& FileName) {
  std::string folder;
  try {
    folder = FolderOf(SaveTarget(FileName));
  } catch (const EStreamError&) {
    return nullptr;
  }
  std::string name = folder + "/.zirk-scratch-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return nullptr;
  ::unlink(name.c_str());
  std::FILE* file = ::fdopen(fd, "w+b");
  if (!file) ::close(fd);
  return file;
}

void SaveFileAtomically(const std::string& FileName, const void* Data, size_t Size) {
  SaveFileAtomically(FileName, [&](TStream& Out) {
    Out.WriteBuffer(Data, static_cast<int64_t>(Size));
  });
}

}  // namespace zirk

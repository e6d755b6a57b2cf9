#include "model/base/zirkfileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "model/base/zirkscope.h"

namespace zirk {

void CheckRegularFile(const std::string& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0)
    throw EStreamError("Unable to open file \"" + FileName + "\": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    throw EStreamError("Unable to open file \"" + FileName + "\": not a regular file");
}

std::string ReadFailure(const std::string& FileName, const std::string& What) {
  return "Unable to read file \"" + FileName + "\": " + What;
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

// Whether the kernel, guarding shared folders (fs.protected_symlinks), would follow the link
// Path of status Link for this process: not when the link lies in a sticky, world-writable
// folder and belongs to neither the process's user nor the folder's owner. Such a link may
// have been planted by another user to make the save replace a file of ours.
bool MayFollowLink(const std::string& FileName, const std::string& Path, const struct stat& Link) {
  struct stat folder {};
  if (::stat(FolderOf(Path).c_str(), &folder) != 0) FailSave(FileName, std::strerror(errno));
  constexpr mode_t shared = S_ISVTX | S_IWOTH;
  if (!S_ISDIR(folder.st_mode) || (folder.st_mode & shared) != shared) return true;
  return Link.st_uid == ::geteuid() || Link.st_uid == folder.st_uid;
}

// The file a save really replaces: symbolic links are followed, also to a target that
// does not exist yet, so that a link stays a link; a link the kernel would not follow is
// refused.
std::string SaveTarget(const std::string& FileName) {
  std::string path = FileName;
  // The system's own limit on links in one path.
  for (int links = 0; links < 40; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (!MayFollowLink(FileName, path, st))
      FailSave(FileName, "the link \"" + path + "\" belongs to another user in a shared folder and is not followed");
    char to[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
    if (n < 0) FailSave(FileName, std::strerror(errno));
    if (static_cast<size_t>(n) == sizeof to) FailSave(FileName, std::strerror(ENAMETOOLONG));
    const std::string next(to, static_cast<size_t>(n));
    path = next.starts_with('/') ? next : FolderOf(path) + "/" + next;
  }
  FailSave(FileName, std::strerror(ELOOP));
}

// Six letters or digits, different for every call, for a hidden name nobody else picks.
std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's randomness, the time and a counter: O_EXCL still keeps names apart.
    static std::atomic<uint64_t> counter{0};
    uint64_t v = static_cast<uint64_t>(std::time(nullptr)) * 1000003u + counter++ + static_cast<uint64_t>(::getpid());
    for (auto& b : bytes) {
      b = static_cast<unsigned char>(v);
      v = v * 6364136223846793005u + 1442695040888963407u;
    }
  }
  std::string out;
  for (unsigned char b : bytes) out += kChars[b % (sizeof kChars - 1)];
  return out;
}

std::atomic<TSaveTemporaries> TemporariesForTest{TSaveTemporaries::AsTheSystemAllows};
// Set once an unnamed temporary could not be given a name: later saves make named ones.
std::atomic<bool> UnnamedCannotBeLinked{false};

constexpr const char* kSavePrefix = ".zirk-save-";
constexpr const char* kScratchPrefix = ".zirk-scratch-";

// A new file in Folder under a fresh hidden name starting with Prefix (Name gets it),
// made with O_EXCL so that no file of another process is ever opened.
int CreateNamedIn(const std::string& Folder, const char* Prefix, mode_t Mode, std::string& Name) {
  for (int tries = 0; tries < 100; ++tries) {
    Name = Folder + "/" + Prefix + RandomSuffix();
    const int fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
    if (fd >= 0 || errno != EEXIST) {
      if (fd < 0) Name.clear();
      return fd;
    }
  }
  Name.clear();
  errno = EEXIST;
  return -1;
}

// A new file in Folder that no other process can reach: without a name where the file
// system can make one (nothing is left if the process dies), else under a fresh hidden
// name starting with Prefix (Name gets it). Mode is a created file's, the umask applying.
// -1 with errno when neither can be made. LinkedLater: the file must get a name once written.
int CreateFileIn(const std::string& Folder, const char* Prefix, mode_t Mode, std::string& Name, bool LinkedLater) {
  Name.clear();
#ifdef O_TMPFILE
  const bool named = TemporariesForTest == TSaveTemporaries::Named || (LinkedLater && UnnamedCannotBeLinked);
  if (!named) {
    const int unnamed = ::open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, Mode);
    if (unnamed >= 0) return unnamed;
  }
#endif
  return CreateNamedIn(Folder, Prefix, Mode, Name);
}

// Gives the unnamed file Fd the name Name: through its /proc link, or where /proc is not
// there, directly (which needs the right to reach any file). 0 or an errno.
int LinkUnnamed(int Fd, const std::string& Name) {
  if (TemporariesForTest == TSaveTemporaries::UnnamedCannotBeLinked) return ENOENT;
  const std::string proc = "/proc/self/fd/" + std::to_string(Fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int err = errno;
  if (err == EEXIST) return err;
  if (::linkat(Fd, "", AT_FDCWD, Name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return err;
}

// Copies the whole content of From to To, which is empty. 0 or an errno.
int CopyContent(int From, int To) {
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(From, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(To, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
    at += n;
  }
}

// Whether Name is one of the hidden temporaries a save makes: a prefix and six letters or
// digits.
bool IsTemporaryName(std::string_view Name) {
  for (std::string_view prefix : {std::string_view(kSavePrefix), std::string_view(kScratchPrefix)}) {
    if (!Name.starts_with(prefix) || Name.size() != prefix.size() + 6) continue;
    const std::string_view suffix = Name.substr(prefix.size());
    return std::all_of(suffix.begin(), suffix.end(), [](char C) { return std::isalnum(static_cast<unsigned char>(C)); });
  }
  return false;
}

// Removes the temporaries of this user in Folder that nothing has written to for
// StaleTemporaryAge: what saves killed midway left where files have names from the start.
// A folder is looked through at most once in a while, so that many saves into a large
// folder do not read it each time.
void RemoveStaleTemporaries(const std::string& Folder) {
  {
    static std::mutex lock;
    static std::map<std::string, std::time_t> lastLooked;
    const std::lock_guard<std::mutex> hold(lock);
    if (lastLooked.size() > 4096) lastLooked.clear();
    const std::time_t now = std::time(nullptr);
    std::time_t& last = lastLooked[Folder];
    if (last != 0 && now >= last && now - last < StaleTemporaryAge / 6) return;
    last = now;
  }
  const int dirFd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return;
  }
  const std::time_t oldest = std::time(nullptr) - StaleTemporaryAge;
  while (const dirent* e = ::readdir(dir)) {
    if (!IsTemporaryName(e->d_name)) continue;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_mtime < oldest)
      ::unlinkat(dirFd, e->d_name, 0);
  }
  ::closedir(dir);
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
// It writes through a copy of the descriptor that made the file, never opening it by name.
class TSaveStream final : public TStream {
 public:
  TSaveStream(int Fd, const std::string& FileName) : FFileName(FileName) {
    const int copy = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
    std::FILE* handle = copy >= 0 ? ::fdopen(copy, "w+b") : nullptr;
    if (!handle) {
      const int err = errno;
      if (copy >= 0) ::close(copy);
      FailSave(FileName, Reason(err));
    }
    FFile = std::make_unique<TFileStream>(handle, FileName);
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

void SetSaveTemporariesForTest(TSaveTemporaries How) {
  TemporariesForTest = How;
  UnnamedCannotBeLinked = false;
}

void SaveFileAtomically(const std::string& FileName, const std::function<void(TStream&)>& Write) {
  const std::string target = SaveTarget(FileName);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) FailSave(FileName, "not a regular file");
  // The folder's write permission lets the rename replace any file in it; the file's own
  // decides. The effective ids are asked, so root may write what root may.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) FailSave(FileName, std::strerror(errno));

  const std::string folder = FolderOf(target);
  RemoveStaleTemporaries(folder);
  // Made with the mode a plainly created file gets, so that the umask is read by the kernel
  // and never changed here (other threads create files too).
  std::string temp;
  int fd = CreateFileIn(folder, kSavePrefix, 0666, temp, true);
  if (fd < 0) throw EStreamError("Unable to create file \"" + FileName + "\": " + std::strerror(errno));
  bool renamed = false;
  auto removeTemp = ScopeExit([&] {
    if (!renamed && !temp.empty()) ::unlink(temp.c_str());
    ::close(fd);
  });

  const auto takeOwnerAndMode = [&](int Fd) {
    if (!exists) return;
    // The owner keeps the file where the process may give it back (a save as root over
    // another user's file); otherwise at least its group. The mode follows, because a
    // change of owner clears the set-id bits.
    if (::fchown(Fd, old.st_uid, old.st_gid) != 0)
      static_cast<void>(::fchown(Fd, static_cast<uid_t>(-1), old.st_gid));  // else the file becomes the saver's
    if (::fchmod(Fd, old.st_mode & 07777) != 0) FailSave(FileName, std::strerror(errno));
  };
  takeOwnerAndMode(fd);

  {
    THoldFileSizeSignal holdSignal;
    TSaveStream out(fd, FileName);
    Write(out);
    out.Close();
  }
  if (::fsync(fd) != 0) FailSave(FileName, std::strerror(errno));
  if (temp.empty()) {
    // The file is complete: only now does it get a name, which the rename then moves.
    int err = EEXIST;
    for (int tries = 0; tries < 100 && err == EEXIST; ++tries) {
      const std::string name = folder + "/" + kSavePrefix + RandomSuffix();
      err = LinkUnnamed(fd, name);
      if (err == 0) temp = name;
    }
    if (err != 0 && err != EEXIST) {
      // The system cannot name it (no /proc, and linking by descriptor is not allowed):
      // its content goes to a named temporary, as where files are named from the start,
      // and so do the process's later saves.
      if (err == ENOENT || err == EPERM) UnnamedCannotBeLinked = true;
      const int named = CreateNamedIn(folder, kSavePrefix, 0666, temp);
      if (named < 0) throw EStreamError("Unable to create file \"" + FileName + "\": " + std::strerror(errno));
      const int unnamed = fd;
      fd = named;  // removed and closed on failure from here
      const auto closeUnnamed = ScopeExit([&] { ::close(unnamed); });
      takeOwnerAndMode(fd);
      THoldFileSizeSignal holdSignal;
      err = CopyContent(unnamed, fd);
      if (err == 0 && ::fsync(fd) != 0) err = errno;
    }
    if (err != 0) FailSave(FileName, std::strerror(err));
  }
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
  std::string name;
  const int fd = CreateFileIn(folder, kScratchPrefix, 0600, name, false);
  if (fd < 0) return nullptr;
  if (!name.empty()) ::unlink(name.c_str());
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

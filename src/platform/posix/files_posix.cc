#include "platform/posix/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/posix/errno_failure.h"

namespace platform {
namespace {

constexpr mode_t kFileMode = 0644;

// The descriptor, or -1 with errno telling why.
int OpenRaw(const std::string& path, int flags) {
  // The system would see only the part before the NUL: another file.
  if (path.find('\0') != std::string::npos) {
    throw Failure(failure::kBadFileName, "open: a file name holds a NUL byte");
  }
  for (;;) {
    // Never waits: a FIFO without its other end would block the open.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, kFileMode);
    if (fd >= 0 || errno != EINTR) {
      return fd;
    }
  }
}

int OpenOrThrow(const std::string& path, int flags) {
  if (path.empty()) {
    throw FailureForPath(ENOENT, path, "open");
  }
  int fd = OpenRaw(path, flags);
  if (fd < 0) {
    throw FailureForPath(errno, path, "open");
  }
  return fd;
}

// Closes on every way out of the function that opened it.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  // Closes now so that a late write error (network file systems report some
  // only here) still reaches the caller.
  void Close(const std::string& path) {
    int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close fails, so no retry.
    if (::close(fd) != 0 && errno != EINTR) {
      throw FailureForPath(errno, path, "close");
    }
  }

 private:
  int fd_;
};

void WriteAll(int fd, const std::string& path, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw FailureForPath(errno, path, "write");
    }
    if (n == 0) {
      throw FailureForPath(ENOSPC, path, "write");
    }
    done += static_cast<std::size_t>(n);
  }
}

// Waits until the data (and the length) written through `fd` is on the disk.
void SyncData(int fd, const std::string& path) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) {
      throw FailureForPath(errno, path, "sync");
    }
  }
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A rename or a new name is on the disk only once its folder is; file
// systems that cannot sync a folder keep their names by other means.
void SyncFolderOf(const std::string& path) {
  std::string folder = FolderOf(path);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  FdGuard guard(fd);
  while (::fsync(fd) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno == EINVAL || errno == EROFS) {
      return;
    }
    throw FailureForPath(errno, path, "sync");
  }
}

// Never a FIFO or a device: they would block or never hold records.
void RequireRegular(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Failure(failure::kPathAccess, "open \"" + path + "\": not a regular file");
  }
}

off_t CheckedOffset(std::uint64_t offset, std::size_t length, const std::string& path,
                    const char* op) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (offset > kMax || length > kMax - offset) {
    throw FailureForPath(EINVAL, path, op);
  }
  return static_cast<off_t>(offset);
}

}  // namespace

PosixRecordFile::PosixRecordFile(const std::string& path)
    : PosixRecordFile(path, OpenOrThrow(path, O_RDWR | O_CREAT)) {}

PosixRecordFile::PosixRecordFile(const std::string& path, int fd) : path_(path), fd_(fd) {
  RequireRegular(fd_, path_);
}

bool PosixRecordFile::Lock(FileLock kind) {
  struct flock lock {};
  lock.l_type = static_cast<short>(kind == FileLock::kShared      ? F_RDLCK
                                   : kind == FileLock::kExclusive ? F_WRLCK
                                                                  : F_UNLCK);
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  if (::fcntl(fd_, F_SETLKW, &lock) == 0) {
    return true;
  }
  if (errno == EINTR) {
    return false;
  }
  throw FailureForPath(errno, path_, "lock");
}

PosixRecordFile::~PosixRecordFile() {
  ::close(fd_);
}

std::uint64_t PosixRecordFile::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    throw FailureForPath(errno, path_, "stat");
  }
  return static_cast<std::uint64_t>(st.st_size);
}

std::string PosixRecordFile::ReadAt(std::uint64_t offset, std::size_t length) {
  std::string bytes;
  ReadInto(offset, length, bytes);
  return bytes;
}

void PosixRecordFile::ReadInto(std::uint64_t offset, std::size_t length, std::string& bytes) {
  off_t at = CheckedOffset(offset, length, path_, "read");
  bytes.resize(length);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd_, bytes.data() + done, length - done, at + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw FailureForPath(errno, path_, "read");
    }
    if (n == 0) {
      throw Failure(failure::kPastEnd, "read \"" + path_ + "\": input past end of file");
    }
    done += static_cast<std::size_t>(n);
  }
}

void PosixRecordFile::WriteAt(std::uint64_t offset, const std::string& bytes) {
  off_t at = CheckedOffset(offset, bytes.size(), path_, "write");
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw FailureForPath(errno, path_, "write");
    }
    if (n == 0) {
      throw FailureForPath(ENOSPC, path_, "write");
    }
    done += static_cast<std::size_t>(n);
  }
}

void PosixRecordFile::Truncate(std::uint64_t length) {
  off_t at = CheckedOffset(length, 0, path_, "truncate");
  while (::ftruncate(fd_, at) != 0) {
    if (errno != EINTR) {
      throw FailureForPath(errno, path_, "truncate");
    }
  }
}

void PosixRecordFile::Sync() {
  SyncData(fd_, path_);
}

#if defined(__linux__)
namespace {
void SyncRange(int fd, const std::string& path, std::uint64_t offset, std::size_t length,
               unsigned how) {
  while (::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), how) != 0) {
    if (errno != EINTR) {
      throw FailureForPath(errno, path, "sync");
    }
  }
}
}  // namespace
#endif

void PosixRecordFile::WriteBack(std::uint64_t offset, std::size_t length) {
#if defined(__linux__)
  SyncRange(fd_, path_, offset, length,
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
#else
  // No way to write a range back alone: the whole wait, which is sure too.
  (void)offset;
  (void)length;
  SyncData(fd_, path_);
#endif
}

void PosixRecordFile::StartWriteBack(std::uint64_t offset, std::size_t length) {
#if defined(__linux__)
  SyncRange(fd_, path_, offset, length, SYNC_FILE_RANGE_WRITE);
#else
  // The wait that follows does all of it.
  (void)offset;
  (void)length;
#endif
}

bool PosixRecordFile::Replaced() {
  struct stat open_file {};
  if (::fstat(fd_, &open_file) != 0) {
    throw FailureForPath(errno, path_, "stat");
  }
  struct stat named {};
  if (::stat(path_.c_str(), &named) != 0) {
    if (errno == ENOENT) {
      return true;
    }
    throw FailureForPath(errno, path_, "stat");
  }
  return named.st_dev != open_file.st_dev || named.st_ino != open_file.st_ino;
}

namespace {

// Large enough that an export of a million records takes a few thousand
// writes, small enough to stay out of the way of the caller's line.
constexpr std::size_t kReplacementBuffer = std::size_t{256} * 1024;

// The file a link points to, so that replacing a linked listing replaces
// what the link names instead of the link itself.
std::string ReplacementTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string target = real;
      std::free(real);
      return target;
    }
  }
  return path;
}

std::string TempNameFor(const std::string& target) {
  return target + "." + std::to_string(::getpid()) + ".tmp";
}

// The named temporary files of `target` ("<name>.<pid>.tmp") whose process
// is gone: left by a writer killed between naming and renaming them, or on
// a file system without unnamed files.
void RemoveTempsOfGoneProcesses(const std::string& target) {
  std::string folder = FolderOf(target);
  std::string name =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  std::string prefix = name + ".";
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view entry_name = entry->d_name;
    if (entry_name.size() <= prefix.size() + 4 || entry_name.substr(0, prefix.size()) != prefix ||
        entry_name.substr(entry_name.size() - 4) != ".tmp") {
      continue;
    }
    std::string_view digits =
        entry_name.substr(prefix.size(), entry_name.size() - prefix.size() - 4);
    long pid = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc{} || end != digits.data() + digits.size() || pid <= 0 ||
        pid > std::numeric_limits<pid_t>::max()) {
      continue;
    }
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::string gone = (folder == "." && target.find('/') == std::string::npos)
                             ? std::string(entry_name)
                             : folder + "/" + std::string(entry_name);
      ::unlink(gone.c_str());
    }
  }
  ::closedir(dir);
}

}  // namespace

PosixReplacementFile::PosixReplacementFile(const std::string& path)
    : path_(path), target_(ReplacementTarget(path)) {
  if (path.find('\0') != std::string::npos) {
    throw Failure(failure::kBadFileName, "create: a file name holds a NUL byte");
  }
  if (path.empty()) {
    throw FailureForPath(ENOENT, path, "create");
  }
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0 && !S_ISREG(old.st_mode)) {
    // Never rename over a device, a FIFO or a directory.
    throw FailureForPath(S_ISDIR(old.st_mode) ? EISDIR : EINVAL, path_, "replace");
  }
  // Beside the final name, so the rename stays on one file system; the
  // process number keeps two nodes exporting at once apart.
  temp_ = TempNameFor(target_);
  RemoveTempsOfGoneProcesses(target_);
  // Unnamed until it is whole: a process killed while it writes leaves
  // nothing behind. Where the file system has no unnamed files, a named one,
  // which the next writer removes should this process die.
  if (::access("/proc/self/fd", X_OK) == 0) {
    do {
      fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      throw FailureForPath(errno, path_, "create");
    }
    unnamed_ = fd_ >= 0;
  }
  while (fd_ < 0) {
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    if (fd_ >= 0 || errno == EINTR) {
      continue;
    }
    if (errno == EEXIST && ::unlink(temp_.c_str()) == 0) {
      continue;  // left by a process of the same number that died
    }
    throw FailureForPath(errno, path_, "create");
  }
  if (old.st_mode != 0) {
    // Keep the permissions the sysop set on the old listing, but never the
    // setuid and setgid bits: a listing is no program to run as its owner.
    ::fchmod(fd_, old.st_mode & 0777);
  }
  buffer_.reserve(kReplacementBuffer);
}

PosixReplacementFile::~PosixReplacementFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    if (!unnamed_) {
      ::unlink(temp_.c_str());
    }
  }
}

void PosixReplacementFile::Flush() {
  WriteAll(fd_, path_, buffer_);
  buffer_.clear();
}

void PosixReplacementFile::Write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kReplacementBuffer) {
    Flush();
  }
  if (bytes.size() >= kReplacementBuffer) {
    WriteAll(fd_, path_, bytes);
    return;
  }
  buffer_.append(bytes);
}

void PosixReplacementFile::Commit() {
  Flush();
  // On the disk before the name leads to it, or a power loss could leave
  // the name on an empty file.
  SyncData(fd_, path_);
  if (unnamed_) {
    // A name of its own first (a link cannot replace a name), for as long
    // as the rename takes.
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    ::unlink(temp_.c_str());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      int err = errno;
      ::close(fd_);
      fd_ = -1;
      throw FailureForPath(err, path_, "create");
    }
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    int err = errno;
    ::unlink(temp_.c_str());
    throw FailureForPath(err, path_, "write");
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    throw FailureForPath(err, path_, "replace");
  }
  SyncFolderOf(target_);
}

std::string PosixFiles::ReadFile(const std::string& path, std::size_t limit) {
  FdGuard fd(OpenOrThrow(path, O_RDONLY));
  // A FIFO or a device never ends, and a directory holds no text.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    throw FailureForPath(errno, path, "stat");
  }
  if (!S_ISREG(st.st_mode)) {
    throw FailureForPath(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path, "read");
  }
  std::string bytes;
  char chunk[8192];
  while (bytes.size() < limit) {
    std::size_t want = std::min(sizeof chunk, limit - bytes.size());
    ssize_t n = ::read(fd.get(), chunk, want);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw FailureForPath(errno, path, "read");
    }
    if (n == 0) {
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

void PosixFiles::WriteFile(const std::string& path, const std::string& bytes) {
  FdGuard fd(OpenOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC));
  WriteAll(fd.get(), path, bytes);
  fd.Close(path);
}

namespace {

// An existing file as it is, links followed; a missing one created, but not
// through a link that points nowhere (someone else's idea of where it goes).
int OpenForAppend(const std::string& path) {
  if (path.empty()) {
    throw FailureForPath(ENOENT, path, "open");
  }
  if (path.find('\0') != std::string::npos) {
    throw Failure(failure::kBadFileName, "open: a file name holds a NUL byte");
  }
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK;
  // Another process may create the file between the two opens: then again.
  for (int attempt = 0; attempt < 3;) {
    int fd = ::open(path.c_str(), kFlags);
    if (fd >= 0) {
      return fd;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != ENOENT) {
      throw FailureForPath(errno, path, "open");
    }
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL | O_NOFOLLOW, kFileMode);
    if (fd >= 0) {
      return fd;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EEXIST) {
      throw FailureForPath(errno, path, "create");
    }
    ++attempt;
  }
  throw Failure(failure::kPathAccess,
                "create \"" + path + "\": a symbolic link to no file stands there");
}

}  // namespace

void PosixFiles::AppendFile(const std::string& path, const std::string& bytes) {
  FdGuard fd(OpenForAppend(path));
  WriteAll(fd.get(), path, bytes);
  fd.Close(path);
}

void PosixFiles::AppendLocked(const std::string& path, const std::string& bytes) {
  FdGuard fd(OpenForAppend(path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    throw FailureForPath(errno, path, "stat");
  }
  if (!S_ISREG(st.st_mode)) {
    // A FIFO or a device would block or swallow the lines.
    throw FailureForPath(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path, "append");
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd.get(), F_SETLKW, &lock) != 0 && errno != EINTR) {
    throw FailureForPath(errno, path, "lock");
  }
  // Cut short by a signal, the one write at the end of the file (O_APPEND)
  // still lands whole: the line is not lost for want of the lock.
  WriteAll(fd.get(), path, bytes);
  fd.Close(path);  // releases the lock
}

std::unique_ptr<RecordFile> PosixFiles::OpenRecordFile(const std::string& path) {
  return std::make_unique<PosixRecordFile>(path);
}

std::unique_ptr<RecordFile> PosixFiles::OpenRecordFileWith(const std::string& path,
                                                           OpenOptions options) {
  int flags = O_RDWR | (options.create ? O_CREAT : 0) | (options.follow_links ? 0 : O_NOFOLLOW);
  int fd = path.empty() ? -1 : OpenRaw(path, flags);
  if (fd < 0) {
    int err = path.empty() ? ENOENT : errno;
    if (err == ENOENT && !options.create) {
      return nullptr;
    }
    if (err == ELOOP && !options.follow_links) {
      throw Failure(
          failure::kPathAccess,
          "open \"" + path + "\": a symbolic link stands at the name; it is not followed");
    }
    throw FailureForPath(err, path, "open");
  }
  return std::make_unique<PosixRecordFile>(path, fd);
}

namespace {

// An unnamed file in `folder`, or -1 where the file system has none (or
// /proc, through which it is named, is missing).
int OpenUnnamedIn(const std::string& folder) {
  if (::access("/proc/self/fd", X_OK) != 0) {
    return -1;
  }
  int fd = -1;
  do {
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Gives the unnamed file `fd` the name `path`; false (errno set) when that
// fails, EEXIST when the name is taken.
bool NameUnnamed(int fd, const std::string& path) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

bool PosixFiles::CreateNewFile(const std::string& path, const std::string& bytes) {
  if (path.empty()) {
    throw FailureForPath(ENOENT, path, "create");
  }
  if (path.find('\0') != std::string::npos) {
    throw Failure(failure::kBadFileName, "create: a file name holds a NUL byte");
  }
  // Written unnamed and named once whole and on the disk: a process killed
  // meanwhile leaves nothing, and the name is taken in one step or not at
  // all.
  if (int unnamed = OpenUnnamedIn(FolderOf(path)); unnamed >= 0) {
    FdGuard guard(unnamed);
    WriteAll(unnamed, path, bytes);
    SyncData(unnamed, path);
    if (!NameUnnamed(unnamed, path)) {
      if (errno == EEXIST) {
        return false;
      }
      throw FailureForPath(errno, path, "create");
    }
    guard.Close(path);
    SyncFolderOf(path);
    return true;
  }
  int fd = OpenRaw(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == EEXIST) {
      return false;
    }
    throw FailureForPath(errno, path, "create");
  }
  FdGuard guard(fd);
  try {
    WriteAll(fd, path, bytes);
    SyncData(fd, path);
    guard.Close(path);
  } catch (const Failure&) {
    ::unlink(path.c_str());  // half a file would pass for the whole one
    throw;
  }
  SyncFolderOf(path);
  return true;
}

void PosixFiles::RemoveFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    throw Failure(failure::kBadFileName, "remove: a file name holds a NUL byte");
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw FailureForPath(errno, path, "remove");
  }
  SyncFolderOf(path);
}

void PosixFiles::KeepCopy(const std::string& path, const std::string& copy) {
  // Left by a copy of a process that is gone (see below).
  RemoveTempsOfGoneProcesses(copy);
  // A second name made in one step, so that a process killed meanwhile
  // leaves no temporary name behind: the old copy goes first, which for that
  // moment leaves none, and `path` is untouched throughout.
  int linked = ::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, copy.c_str(), AT_SYMLINK_FOLLOW);
  for (int attempt = 0; linked != 0 && errno == EEXIST && attempt < 3; ++attempt) {
    if (::unlink(copy.c_str()) != 0 && errno != ENOENT) {
      throw FailureForPath(errno, copy, "remove");
    }
    linked = ::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, copy.c_str(), AT_SYMLINK_FOLLOW);
  }
  if (linked == 0) {
    SyncFolderOf(copy);
    return;
  }
  // No second names here (another file system, a FAT share): a copy, under
  // a name of its own first so that `copy` never stands half made; the
  // next copy removes it should this process die before the rename.
  if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP) {
    throw FailureForPath(errno, copy, "link");
  }
  std::string temp = TempNameFor(copy);
  ::unlink(temp.c_str());
  {
    FdGuard in(OpenOrThrow(path, O_RDONLY));
    FdGuard out(OpenOrThrow(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW));
    try {
      char chunk[64 * 1024];
      for (;;) {
        ssize_t n = ::read(in.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
          continue;
        }
        if (n < 0) {
          throw FailureForPath(errno, path, "read");
        }
        if (n == 0) {
          break;
        }
        WriteAll(out.get(), copy, std::string_view(chunk, static_cast<std::size_t>(n)));
      }
      SyncData(out.get(), copy);
      out.Close(copy);
    } catch (const Failure&) {
      ::unlink(temp.c_str());
      throw;
    }
  }
  if (::rename(temp.c_str(), copy.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw FailureForPath(err, copy, "rename");
  }
  SyncFolderOf(copy);
}

std::string PosixFiles::RealPath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    return path;
  }
  // Files beside a path that is no link are beside the file itself, links
  // among its folders or not; one look settles the usual case.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    return path;
  }
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    return path;
  }
  std::string resolved = real;
  std::free(real);
  return resolved;
}

std::unique_ptr<ReplacementFile> PosixFiles::CreateReplacement(const std::string& path) {
  return std::make_unique<PosixReplacementFile>(path);
}

std::optional<std::string> PosixFiles::FindCaseInsensitive(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::size_t slash = path.rfind('/');
  std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = path.substr(prefix.size());
  if (name.empty() || name == "." || name == "..") {
    return std::nullopt;
  }
  std::string folder = prefix.empty() ? std::string(".") : prefix;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> best;
  bool exact = false;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      break;
    }
    std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == ".." || !SameIgnoringAsciiCase(entry_name, name)) {
      continue;
    }
    if (entry_name == name) {
      exact = true;
      best = entry_name;
      break;
    }
    if (!best || entry_name < *best) {
      best = entry_name;
    }
  }
  // A listing cut short by an error may have missed the right entry.
  bool failed = !exact && errno != 0;
  ::closedir(dir);
  if (failed || !best) {
    return std::nullopt;
  }
  return prefix + *best;
}

}  // namespace platform

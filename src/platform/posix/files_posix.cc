#include "platform/posix/files_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/posix/errno_failure.h"

namespace platform {
namespace {

constexpr mode_t kFileMode = 0644;

int OpenOrThrow(const std::string& path, int flags) {
  if (path.empty()) {
    throw FailureForPath(ENOENT, path, "open");
  }
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
      return fd;
    }
    if (errno != EINTR) {
      throw FailureForPath(errno, path, "open");
    }
  }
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

void WriteAll(int fd, const std::string& path, const std::string& bytes) {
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
    : path_(path), fd_(OpenOrThrow(path, O_RDWR | O_CREAT)) {}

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
  off_t at = CheckedOffset(offset, length, path_, "read");
  std::string bytes(length, '\0');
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
  return bytes;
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

std::string PosixFiles::ReadFile(const std::string& path, std::size_t limit) {
  FdGuard fd(OpenOrThrow(path, O_RDONLY));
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

void PosixFiles::AppendFile(const std::string& path, const std::string& bytes) {
  FdGuard fd(OpenOrThrow(path, O_WRONLY | O_APPEND | O_CREAT));
  WriteAll(fd.get(), path, bytes);
  fd.Close(path);
}

std::unique_ptr<RecordFile> PosixFiles::OpenRecordFile(const std::string& path) {
  return std::make_unique<PosixRecordFile>(path);
}

}  // namespace platform

// Files as the door uses them. Every failure is a Failure with the number of
// its kind (53 not found, 61 disk full, 64 bad name, 70 permission denied,
// 75 access error, 76 path not found).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace platform {

// Equal but for the case of ASCII letters; other bytes (CP437 letters, UTF-8)
// compare exactly.
inline bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

// Advisory locks on a whole record file, shared between the processes that
// open it (the nodes of one BBS).
enum class FileLock { kShared, kExclusive, kNone };

// A file of fixed-size records opened for reading and writing.
class RecordFile {
 public:
  virtual ~RecordFile() = default;  // closes, releasing any lock
  // Waits for the lock (kNone releases it). False when a signal cut the wait
  // short, so the caller can see whether it was told to hang up.
  virtual bool Lock(FileLock kind) = 0;
  virtual std::uint64_t Size() = 0;
  // Exactly `length` bytes at `offset`; Failure (62) when the file is shorter.
  virtual std::string ReadAt(std::uint64_t offset, std::size_t length) = 0;
  // The same into `bytes`, which ends `length` long; a buffer used again for
  // reads of one size costs no allocation and no clearing.
  virtual void ReadInto(std::uint64_t offset, std::size_t length, std::string& bytes) {
    bytes = ReadAt(offset, length);
  }
  // All of `bytes` at `offset`, in one write where the system allows it, so
  // a reader holding a shared lock never sees part of it.
  virtual void WriteAt(std::uint64_t offset, const std::string& bytes) = 0;
  // Cuts the file back to `length` bytes; cutting needs no room on the disk.
  virtual void Truncate(std::uint64_t /*length*/) {
    throw Failure(failure::kPathAccess, "this file cannot be cut short");
  }
  // Returns once what was written (and the length) is on the disk, so that
  // a power loss after it keeps it; Failure when the disk reports an error.
  virtual void Sync() {}
  // True when the file's name no longer leads to this open file: another
  // was renamed into its place, or it was removed. The lock taken on this
  // one then guards nothing that other processes see.
  virtual bool Replaced() { return false; }
};

// How OpenRecordFileWith opens.
struct OpenOptions {
  // Missing files are created empty; otherwise a missing file is no error
  // but an empty result.
  bool create = true;
  // A file the door keeps for itself is never opened through a symbolic
  // link that someone else may have planted at its name.
  bool follow_links = true;
};

// A file being written under a temporary name beside its final one; nobody
// sees it under the final name until Commit, and a file dropped before Commit
// leaves whatever stood there before untouched.
class ReplacementFile {
 public:
  virtual ~ReplacementFile() = default;  // without Commit: the temporary file is removed
  // Buffered; large pieces reach the system as they fill.
  virtual void Write(std::string_view bytes) = 0;
  // Hands what is buffered to the system (readers of the temporary file see
  // it); nothing reaches the disk for sure until Commit.
  virtual void Flush() {}
  // Writes what is buffered, waits until it is on the disk, renames it into
  // place and waits until the rename is on the disk as well: after a power
  // loss the name holds either the old file or the whole new one.
  virtual void Commit() = 0;
};

class Files {
 public:
  virtual ~Files() = default;
  // The whole file, or its first `limit` bytes when it is longer.
  virtual std::string ReadFile(const std::string& path, std::size_t limit) = 0;
  // Creates or replaces the file with `bytes`.
  virtual void WriteFile(const std::string& path, const std::string& bytes) = 0;
  // Appends `bytes`, creating the file when missing; closed again at once.
  virtual void AppendFile(const std::string& path, const std::string& bytes) = 0;
  // Appends `bytes` in one write under an exclusive lock on the file, so
  // that several processes appending to one file never interleave; creates
  // the file when missing, but never through a symbolic link (a link to a
  // file that exists is followed). Waits for the lock; a signal that cuts
  // the wait short leaves the write to the append position alone.
  virtual void AppendLocked(const std::string& path, const std::string& bytes) {
    AppendFile(path, bytes);
  }
  // Opens for reading and writing, creating an empty file when missing.
  virtual std::unique_ptr<RecordFile> OpenRecordFile(const std::string& path) = 0;
  // The same as `options` says; nullptr when the file is missing and not to
  // be created. Failure for anything else (a link where none is followed).
  virtual std::unique_ptr<RecordFile> OpenRecordFileWith(const std::string& path,
                                                         OpenOptions options) {
    if (options.create && options.follow_links) {
      return OpenRecordFile(path);
    }
    throw Failure(failure::kPathAccess, "open \"" + path + "\": not supported here");
  }
  // Writes `bytes` to a new file at `path` and waits until they are on the
  // disk. False (nothing written) when the name is taken, by a link too.
  virtual bool CreateNewFile(const std::string& path, const std::string& /*bytes*/) {
    throw Failure(failure::kPathAccess, "create \"" + path + "\": not supported here");
  }
  // Removes the name `path` (a link there, not what it points to); a name
  // that is not there is no error.
  virtual void RemoveFile(const std::string& path) {
    throw Failure(failure::kPathAccess, "remove \"" + path + "\": not supported here");
  }
  // Makes `copy` hold what the file at `path` holds now (a second name for
  // it where the file system allows, else a copy on the disk), replacing
  // whatever stood at `copy`; a link at `copy` is replaced, not followed.
  virtual void KeepCopy(const std::string& path, const std::string& copy) {
    WriteFile(copy, ReadFile(path, static_cast<std::size_t>(-1)));
  }
  // A path of the file itself, for files to be kept beside it: `path` when
  // it is no symbolic link (links among its folders lead to the same folder
  // anyway), else with every link resolved; `path` itself when it cannot be
  // resolved (it is missing, say).
  virtual std::string RealPath(const std::string& path) { return path; }
  // Starts replacing `path`; failures carry the numbers writing `path`
  // itself would have given (a missing folder, a bad name, no permission).
  virtual std::unique_ptr<ReplacementFile> CreateReplacement(const std::string& path) = 0;
  // The entry of path's folder whose name equals path's last part ignoring
  // ASCII case, as folder + that name: BBS packages disagree on the case of
  // the files they write. The exact case wins, then the first name in byte
  // order. nullopt when nothing matches or the folder cannot be read; a file
  // system that cannot list its folders finds nothing.
  virtual std::optional<std::string> FindCaseInsensitive(const std::string& /*path*/) {
    return std::nullopt;
  }
};

}  // namespace platform

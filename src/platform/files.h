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

// Every operation below is pure: a machine implements each one with its own
// meaning, for a default would quietly weaken the promise (a lock that is no
// lock, a sync that is no sync). A stand-in that changes only a few
// operations derives from FilesWrapper.

// A file of fixed-size records opened for reading and writing.
class RecordFile {
 public:
  virtual ~RecordFile() = default;  // closes, releasing any lock
  // Waits for the lock (kNone releases it) and returns true once it is held
  // (released). False when a signal cut the wait short, so the caller can
  // see whether it was told to hang up; the lock is then as it was. Failure
  // when the system refuses the lock.
  virtual bool Lock(FileLock kind) = 0;
  // The file's length now; Failure when it cannot be told.
  virtual std::uint64_t Size() = 0;
  // Exactly `length` bytes at `offset`; Failure (62) when the file is
  // shorter, another Failure when it cannot be read.
  virtual std::string ReadAt(std::uint64_t offset, std::size_t length) = 0;
  // The same into `bytes`, which ends `length` long; a buffer used again for
  // reads of one size costs no allocation and no clearing. On a Failure
  // `bytes` holds nothing to go by.
  virtual void ReadInto(std::uint64_t offset, std::size_t length, std::string& bytes) = 0;
  // All of `bytes` at `offset` (a file shorter than `offset` grows by zeros
  // first), in one write where the system allows it, so a reader holding a
  // shared lock never sees part of it. Failure (61 when the disk is full)
  // when not all of it could be written; a first part of it may be in the
  // file then.
  virtual void WriteAt(std::uint64_t offset, const std::string& bytes) = 0;
  // Makes the file `length` bytes long: cut back, which needs no room on the
  // disk, or grown by zeros. Failure when it cannot be; the file is then as
  // it was.
  virtual void Truncate(std::uint64_t length) = 0;
  // Returns once what was written (and the length) is on the disk, so that
  // a power loss after it keeps it; Failure when the disk reports an error.
  virtual void Sync() = 0;
  // Returns once the `length` bytes written at `offset` have been handed to
  // the disk, without waiting for the disk's own cache nor for the file's
  // length or blocks. Bytes written over blocks that an earlier Sync made
  // sure of are then on the disk for sure after the next Sync of any file
  // on the same file system, which empties that cache: one wait where two
  // would be. Failure when the disk reports an error.
  virtual void WriteBack(std::uint64_t offset, std::size_t length) = 0;
  // Starts handing those bytes to the disk and returns at once, so that
  // the writes of two files go on together; WriteBack or Sync then waits
  // for them. Failure when the system refuses.
  virtual void StartWriteBack(std::uint64_t offset, std::size_t length) = 0;
  // True when the file's name no longer leads to this open file: another
  // was renamed into its place, or it was removed. The lock taken on this
  // one then guards nothing that other processes see. Failure when the name
  // cannot be looked at.
  virtual bool Replaced() = 0;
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
  // Buffered; large pieces reach the system as they fill. Failure when what
  // reaches the system cannot be written (61 when the disk is full); only
  // dropping the file is left to do then.
  virtual void Write(std::string_view bytes) = 0;
  // Hands what is buffered to the system (readers of the temporary file see
  // it); nothing reaches the disk for sure until Commit. Failure as Write.
  virtual void Flush() = 0;
  // Writes what is buffered, waits until it is on the disk, renames it into
  // place and waits until the rename is on the disk as well: after a power
  // loss the name holds either the old file or the whole new one. Failure
  // when a step fails: until the rename the name holds the old file (and
  // dropping this one removes the temporary file); only the last wait
  // failing leaves the new file in place, not sure to be on the disk.
  virtual void Commit() = 0;
};

class Files {
 public:
  virtual ~Files() = default;
  // The whole file, or its first `limit` bytes when it is longer. Failure
  // when it is missing (53, 76 for a missing folder), no regular file, or
  // cannot be read.
  virtual std::string ReadFile(const std::string& path, std::size_t limit) = 0;
  // Creates or replaces the file with `bytes`. Failure when it cannot be
  // created or written; the file then holds its old bytes or a first part
  // of `bytes`.
  virtual void WriteFile(const std::string& path, const std::string& bytes) = 0;
  // Appends `bytes`, creating the file when missing, but never through a
  // symbolic link (a link to a file that exists is followed: a link to none
  // is Failure 75); closed again at once. Failure as WriteFile, with a first
  // part of `bytes` perhaps appended.
  virtual void AppendFile(const std::string& path, const std::string& bytes) = 0;
  // Appends `bytes` in one write under an exclusive lock on the file, so
  // that several processes appending to one file never interleave; creates
  // the file when missing, but never through a symbolic link (a link to a
  // file that exists is followed: a link to none is Failure 75). Waits for
  // the lock; a signal that cuts the wait short leaves the write to the
  // append position alone. Failure when the file cannot be opened, is no
  // regular file, is refused the lock, or cannot be written.
  virtual void AppendLocked(const std::string& path, const std::string& bytes) = 0;
  // Opens for reading and writing, creating an empty file when missing;
  // never nullptr. Failure when it cannot be opened or created, or is no
  // regular file (75).
  virtual std::unique_ptr<RecordFile> OpenRecordFile(const std::string& path) = 0;
  // The same as `options` says; nullptr when the file is missing and not to
  // be created. Failure for anything else (75 for a link where none is
  // followed).
  virtual std::unique_ptr<RecordFile> OpenRecordFileWith(const std::string& path,
                                                         OpenOptions options) = 0;
  // Writes `bytes` to a new file at `path` and waits until they are on the
  // disk; true then. False (nothing written) when the name is taken, by a
  // link too. Failure when it cannot be created, written or made sure on
  // the disk; a file not written whole is removed again.
  virtual bool CreateNewFile(const std::string& path, const std::string& bytes) = 0;
  // Removes the name `path` (a link there, not what it points to); a name
  // that is not there is no error.
  virtual void RemoveFile(const std::string& path) = 0;
  // Makes `copy` hold what the file at `path` holds now (a second name for
  // it where the file system allows, else a copy on the disk), replacing
  // whatever stood at `copy`; a link at `copy` is replaced, not followed.
  // Returns once the copy and its name are on the disk. Failure when `path`
  // cannot be read or `copy` cannot be written; until the copy takes the
  // name `copy` holds what it held before.
  virtual void KeepCopy(const std::string& path, const std::string& copy) = 0;
  // A path of the file itself, for files to be kept beside it: `path` when
  // it is no symbolic link (links among its folders lead to the same folder
  // anyway), else with every link resolved; `path` itself when it cannot be
  // resolved (it is missing, say). Never fails.
  virtual std::string RealPath(const std::string& path) = 0;
  // Starts replacing `path`; never nullptr. Failures carry the numbers
  // writing `path` itself would have given (a missing folder, a bad name,
  // no permission).
  virtual std::unique_ptr<ReplacementFile> CreateReplacement(const std::string& path) = 0;
  // The entry of path's folder whose name equals path's last part ignoring
  // ASCII case, as folder + that name: BBS packages disagree on the case of
  // the files they write. The exact case wins, then the first name in byte
  // order. nullopt when nothing matches or the folder cannot be read; never
  // fails.
  virtual std::optional<std::string> FindCaseInsensitive(const std::string& path) = 0;
};

// Files that hands every operation to `target`, unchanged. A stand-in that
// changes a few operations (to count them, or to fail one) derives from it
// and overrides just those; the rest keep the target's meaning, locks and
// all.
class FilesWrapper : public Files {
 public:
  explicit FilesWrapper(Files& target) : target_(target) {}
  Files& target() const { return target_; }

  std::string ReadFile(const std::string& path, std::size_t limit) override {
    return target_.ReadFile(path, limit);
  }
  void WriteFile(const std::string& path, const std::string& bytes) override {
    target_.WriteFile(path, bytes);
  }
  void AppendFile(const std::string& path, const std::string& bytes) override {
    target_.AppendFile(path, bytes);
  }
  void AppendLocked(const std::string& path, const std::string& bytes) override {
    target_.AppendLocked(path, bytes);
  }
  std::unique_ptr<RecordFile> OpenRecordFile(const std::string& path) override {
    return target_.OpenRecordFile(path);
  }
  std::unique_ptr<RecordFile> OpenRecordFileWith(const std::string& path,
                                                 OpenOptions options) override {
    return target_.OpenRecordFileWith(path, options);
  }
  bool CreateNewFile(const std::string& path, const std::string& bytes) override {
    return target_.CreateNewFile(path, bytes);
  }
  void RemoveFile(const std::string& path) override { target_.RemoveFile(path); }
  void KeepCopy(const std::string& path, const std::string& copy) override {
    target_.KeepCopy(path, copy);
  }
  std::string RealPath(const std::string& path) override { return target_.RealPath(path); }
  std::unique_ptr<ReplacementFile> CreateReplacement(const std::string& path) override {
    return target_.CreateReplacement(path);
  }
  std::optional<std::string> FindCaseInsensitive(const std::string& path) override {
    return target_.FindCaseInsensitive(path);
  }

 private:
  Files& target_;
};

}  // namespace platform

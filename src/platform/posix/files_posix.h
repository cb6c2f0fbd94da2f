// Files on a POSIX file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

class PosixRecordFile : public RecordFile {
 public:
  // Opens `path` for reading and writing, creating it when missing.
  explicit PosixRecordFile(const std::string& path);
  // An open descriptor of a regular file, which it takes over.
  PosixRecordFile(const std::string& path, int fd);
  ~PosixRecordFile() override;
  PosixRecordFile(const PosixRecordFile&) = delete;
  PosixRecordFile& operator=(const PosixRecordFile&) = delete;

  bool Lock(FileLock kind) override;
  std::uint64_t Size() override;
  std::string ReadAt(std::uint64_t offset, std::size_t length) override;
  void ReadInto(std::uint64_t offset, std::size_t length, std::string& bytes) override;
  void WriteAt(std::uint64_t offset, const std::string& bytes) override;
  void Truncate(std::uint64_t length) override;
  void Sync() override;
  void WriteBack(std::uint64_t offset, std::size_t length) override;
  void StartWriteBack(std::uint64_t offset, std::size_t length) override;
  bool Replaced() override;

 private:
  std::string path_;
  int fd_ = -1;
};

class PosixReplacementFile : public ReplacementFile {
 public:
  explicit PosixReplacementFile(const std::string& path);
  ~PosixReplacementFile() override;
  PosixReplacementFile(const PosixReplacementFile&) = delete;
  PosixReplacementFile& operator=(const PosixReplacementFile&) = delete;

  void Write(std::string_view bytes) override;
  void Flush() override;
  void Commit() override;

 private:
  std::string path_;    // as given, for messages
  std::string target_;  // what is replaced: the file a link points to, or path_
  std::string temp_;    // its name while it is renamed into place
  std::string buffer_;
  int fd_ = -1;
  bool unnamed_ = false;  // no name until Commit
};

class PosixFiles : public Files {
 public:
  std::string ReadFile(const std::string& path, std::size_t limit) override;
  void WriteFile(const std::string& path, const std::string& bytes) override;
  void AppendFile(const std::string& path, const std::string& bytes) override;
  void AppendLocked(const std::string& path, const std::string& bytes) override;
  std::unique_ptr<RecordFile> OpenRecordFile(const std::string& path) override;
  std::unique_ptr<RecordFile> OpenRecordFileWith(const std::string& path,
                                                 OpenOptions options) override;
  bool CreateNewFile(const std::string& path, const std::string& bytes) override;
  void RemoveFile(const std::string& path) override;
  void KeepCopy(const std::string& path, const std::string& copy) override;
  std::string RealPath(const std::string& path) override;
  std::unique_ptr<ReplacementFile> CreateReplacement(const std::string& path) override;
  std::optional<std::string> FindCaseInsensitive(const std::string& path) override;
};

}  // namespace platform

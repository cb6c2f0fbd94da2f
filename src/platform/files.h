// Files as the door uses them. Every failure is a Failure with the number of
// its kind (53 not found, 61 disk full, 64 bad name, 70 permission denied,
// 75 access error, 76 path not found).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A file of fixed-size records opened for reading and writing.
class RecordFile {
 public:
  virtual ~RecordFile() = default;  // closes
  virtual std::uint64_t Size() = 0;
  // Exactly `length` bytes at `offset`; Failure (62) when the file is shorter.
  virtual std::string ReadAt(std::uint64_t offset, std::size_t length) = 0;
  virtual void WriteAt(std::uint64_t offset, const std::string& bytes) = 0;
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
  // Opens for reading and writing, creating an empty file when missing.
  virtual std::unique_ptr<RecordFile> OpenRecordFile(const std::string& path) = 0;
};

}  // namespace platform

// Failures raised by the platform layer and the door, each with a fixed number.
// The numbers are the door's log vocabulary (door.ERR); the README lists them.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

namespace failure {
inline constexpr int kNoChoice = 39;           // a value for which no choice exists
inline constexpr int kBadChannel = 52;         // bad file name or number
inline constexpr int kFileNotFound = 53;       // file not found
inline constexpr int kDeviceIo = 57;           // device I/O error (the caller's line)
inline constexpr int kDiskFull = 61;           // disk full
inline constexpr int kPastEnd = 62;            // input past end of file
inline constexpr int kBadFileName = 64;        // bad file name
inline constexpr int kDeviceUnavailable = 68;  // the serial port cannot be opened
inline constexpr int kPermissionDenied = 70;   // permission denied
inline constexpr int kShellUnavailable = 73;   // the command interpreter cannot be started
inline constexpr int kPathAccess = 75;         // path/file access error
inline constexpr int kPathNotFound = 76;       // path not found
}  // namespace failure

// A run-time failure. Every routine that cannot go on throws one; the door's
// single handler catches it, logs the number and hands the caller back.
class Failure : public std::runtime_error {
 public:
  Failure(int number, const std::string& detail) : std::runtime_error(detail), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

}  // namespace platform

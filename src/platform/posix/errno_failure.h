// Turns an errno value from a file operation into the door's Failure numbers.
#pragma once

#include <string>

#include "platform/failure.h"

namespace platform {

// For an operation without a path: ENOENT is "file not found".
Failure FailureFromErrno(int err, const std::string& what);

// For an operation `op` ("open", "read", ...) on `path`. ENOENT becomes "path
// not found" instead of "file not found" when the file's directory is missing,
// and an empty path is a bad file name whatever the error.
Failure FailureForPath(int err, const std::string& path, const char* op);

}  // namespace platform

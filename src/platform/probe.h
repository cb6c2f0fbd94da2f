// What a setup check may learn of the machine without opening or changing
// anything: what a path is and what this account may do with it, whether
// the door's way of opening a file would succeed, and what a serial line
// would take and who holds it. A check must not open a serial
// device (closing one can drop DTR under a live call) nor leave anything
// behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/serial.h"

namespace platform {

enum class PathKind { kMissing, kDirectory, kCharacterDevice, kRegularFile, kOther };

struct PathFacts {
  PathKind kind = PathKind::kMissing;
  // For this process's effective ids; a folder counts as writable when files
  // can be made in it (write and search permission).
  bool readable = false;
  bool writable = false;
  std::uint64_t size = 0;
  // Which file it is, for telling two names of one file apart (0 when missing).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Why the path could not be looked at, when it is there but that failed
  // (kind is then kMissing); empty otherwise.
  std::string error;
};

// The ways the door opens a file of its own (platform/files.h), each with
// its rules for links, kinds and permissions.
enum class OpenWay {
  // OpenRecordFileWith, links followed (the list file): a plain file read
  // and written; when missing, made where the name (or a link to nothing
  // there) leads.
  kFollowingLinks,
  // OpenRecordFileWith, links not followed (the journal, the listings'
  // lock): the same, but any symbolic link at the name is refused.
  kRefusingLinks,
  // AppendFile and AppendLocked (door.ERR, the log of visits): written at
  // its end, a link to a file followed; when missing, made at the name, but
  // never through a link to nothing. AppendLocked takes plain files only,
  // and so does this.
  kAppending,
  // CreateReplacement (the listings): written beside the file, or beside
  // the file a link names, and renamed over it; a link to nothing is
  // replaced itself. What stands there must be a plain file.
  kReplacing,
};

// What opening a file one of those ways would come to.
enum class OpenVerdict {
  kOpens,          // it is there and opens
  kMade,           // it is not there, and would be made in `folder`
  kFolderTrouble,  // `folder`, where it is made or written beside, is missing,
                   // no folder, or no place this account may make files in
  kLinkRefused,    // a symbolic link stands at the name, which this way refuses
  kDanglingLink,   // a symbolic link to nothing, which this way makes no file through
  kNotPlain,       // what stands there (or where the link leads) is no plain file
  kNoAccess,       // this account may not read or write it as this way needs
  kUnknown,        // it could not be looked at: `error` says why
};

struct OpenFacts {
  OpenVerdict verdict = OpenVerdict::kUnknown;
  // The folder it would be made in (kMade, kFolderTrouble) or written
  // beside (kReplacing: kOpens too), as the path or the link names it, "."
  // for a bare name; empty otherwise.
  std::string folder;
  std::string error;
};

class PathProbe {
 public:
  virtual ~PathProbe() = default;
  // Follows symbolic links. Never fails: what went wrong is in `error`.
  virtual PathFacts Probe(const std::string& path) = 0;
  // What opening `path` `way` would come to for this process, found without
  // opening, making or changing anything. Never fails.
  virtual OpenFacts WouldOpen(const std::string& path, OpenWay way) = 0;
  // The working directory's path, empty when it cannot be told.
  virtual std::string WorkingDirectory() = 0;
};

class LineProbe {
 public:
  virtual ~LineProbe() = default;
  // Whether the system can set a line as `settings` ask (above all, whether
  // it knows the rate).
  virtual bool Takes(const SerialSettings& settings) = 0;
  // The live process that holds the lock file of the line at `device`, the
  // way opening the line would find it; nullopt when none does.
  virtual std::optional<long> LockHolder(const std::string& device) = 0;
};

}  // namespace platform

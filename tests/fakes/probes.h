// In-memory stand-ins for what a setup check looks at: paths as the
// in-memory files have them, and serial lines that take a set of rates.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "fakes/fakes.h"
#include "platform/probe.h"
#include "platform/serial.h"

namespace fakes {

// A file of `files` is a plain file this account may read and write; a
// folder is the working directory (""), any path a file lies under, or one
// of `folders`; `entries` says what any other path is (a device, a file or
// a folder with other permissions) and wins over both. Paths are taken
// without "." parts, ".." parts and doubled '/', so two names of one path
// are one file. A symbolic link is one of files.links, as MemFiles has it:
// it leads to the file at its own path, or to nothing.
class MemPaths : public platform::PathProbe {
 public:
  explicit MemPaths(const MemFiles& files) : files_(files) {}

  std::set<std::string> folders;
  std::map<std::string, platform::PathFacts> entries;
  std::string working_directory = "/bbs/node1";
  // Every path looked at, in order.
  std::vector<std::string> probed;

  platform::PathFacts Probe(const std::string& path) override;
  // As the door's files would open in MemFiles, with the kinds and
  // permissions Probe gives; nothing is looked at past the link itself.
  platform::OpenFacts WouldOpen(const std::string& path, platform::OpenWay way) override;
  std::string WorkingDirectory() override { return working_directory; }

  // `path` the way this probe compares paths.
  static std::string Normal(const std::string& path);
  // Facts of a path that is there: `kind`, read and write as given.
  static platform::PathFacts Facts(platform::PathKind kind, bool readable = true,
                                   bool writable = true);

 private:
  std::uint64_t InodeOf(const std::string& normal);
  platform::OpenFacts MadeIn(const std::string& folder, platform::OpenVerdict verdict);
  const MemFiles& files_;
  std::map<std::string, std::uint64_t> inodes_;
};

// A line takes the rates in `rates`; a device in `holders` is locked by
// that process.
class FakeLineProbe : public platform::LineProbe {
 public:
  std::set<long> rates = {300, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};
  std::map<std::string, long> holders;

  bool Takes(const platform::SerialSettings& settings) override {
    return rates.count(settings.rate) != 0;
  }
  std::optional<long> LockHolder(const std::string& device) override {
    auto it = holders.find(device);
    return it == holders.end() ? std::nullopt : std::optional<long>(it->second);
  }
};

}  // namespace fakes

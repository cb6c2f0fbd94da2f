// What the tests of the sysop program share: a scratch folder holding a list
// file, records to put in it, and the program run in the test's process with
// its output and messages caught.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/posix/files_posix.h"
#include "platform/posix/path_probe.h"
#include "platform/posix/serial_posix.h"
#include "platform/reach.h"
#include "store/record.h"
#include "sysop/commands.h"
#include "sysop/formats.h"

namespace sysop_test {

inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A record from its fields as stored (CP437 bytes), each padded to its width.
inline store::BbsRecord Stored(std::vector<std::string_view> fields) {
  store::BbsRecord record;
  for (std::size_t i = 0; i < sysop::kFieldNames.size(); ++i) {
    std::string value(i < fields.size() ? fields[i] : "");
    value.resize(sysop::FieldWidth(i), ' ');
    sysop::FieldOf(record, i) = value;
  }
  return record;
}

// A clock standing at one moment, so a moved tail has a name a test knows;
// the UTC clock stands at 2026-02-01T13:04:05Z until a test moves it.
class FixedClock : public platform::Clock {
 public:
  std::string TimeText() override { return "13:04:05"; }
  std::string DateText() override { return "02-01-2026"; }
  std::chrono::milliseconds Monotonic() override { return std::chrono::milliseconds(0); }
  std::int64_t UtcSeconds() override { return utc; }
  std::int64_t utc = kStampUtc;
  static constexpr std::int64_t kStampUtc = 1769951045;
};
inline constexpr const char* kStamp = "20260201-130405";

// Boards reached by script: each target's result by "host:port" (timed
// out when none is given), every call kept.
class FakeReacher : public platform::Reacher {
 public:
  std::map<std::string, platform::Reached> results;
  struct Call {
    std::vector<platform::ReachTarget> targets;
    std::chrono::milliseconds timeout{0};
    int jobs = 0;
  };
  std::vector<Call> calls;
  // Runs before the results are given, as a board's slow answer would let
  // another program change the list meanwhile.
  std::function<void()> meanwhile;

  void ReachAll(const std::vector<platform::ReachTarget>& targets,
                std::chrono::milliseconds timeout, int jobs,
                const std::function<void(std::size_t, const platform::Reached&)>& done) override {
    calls.push_back({targets, timeout, jobs});
    if (meanwhile) {
      meanwhile();
    }
    // Last first: the lines must come out in record order all the same.
    for (std::size_t i = targets.size(); i-- > 0;) {
      auto found = results.find(targets[i].host + ":" + targets[i].port);
      done(i, found == results.end() ? platform::Reached{} : found->second);
    }
  }
};

inline store::BbsRecord Entry(const std::string& name, const std::string& phone = "555-0100") {
  store::BbsRecord record;
  record.BbsName = name;
  record.Phone = phone;
  record.BaudRate = "2400";
  record.SysopName = "Sysop of " + name;
  record.BbsType = "Wildcat!";
  record.Hours = "24 hours";
  record.Notes = "files, doors and echomail";
  return record;
}

inline std::string Bytes(const std::vector<store::BbsRecord>& records) {
  std::string bytes;
  for (const store::BbsRecord& record : records) {
    bytes += store::EncodeRecord(record);
  }
  return bytes;
}

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class SysopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "sysop.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    list_ = (dir_ / "DIALALM.DAT").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  const std::string& list() const { return list_; }

  void WriteFile(const std::string& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) {
      bytes << in.rdbuf();
    }
    return bytes.str();
  }
  void WriteList(const std::string& bytes) const { WriteFile(list_, bytes); }
  std::string ListBytes() const { return ReadFile(list_); }

  // The program on the scratch list: `--file LIST` goes before `args`.
  Result Sysop(std::vector<std::string> args, const std::string& in = "") {
    args.insert(args.begin(), {"--file", list_});
    return Bare(args, in);
  }
  // The program with exactly `args`.
  Result Bare(const std::vector<std::string>& args, const std::string& in = "") {
    std::istringstream input(in);
    std::ostringstream out;
    std::ostringstream err;
    sysop::Host machine{files_, clock_, paths_, lines_, input, out, err};
    machine.reacher = reacher_ ? reacher_ : &fake_reacher_;
    Result run;
    run.status = sysop::RunSysop(args, machine);
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  std::filesystem::path dir_;
  std::string list_;
  platform::PosixFiles files_;
  FixedClock clock_;
  platform::PosixPathProbe paths_;
  platform::PosixLineProbe lines_;
  FakeReacher fake_reacher_;
  // The real one, for the tests that reach servers of their own.
  platform::Reacher* reacher_ = nullptr;
};

}  // namespace sysop_test

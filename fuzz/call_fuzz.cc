// Plays a whole call from arbitrary caller bytes: a remote DOOR.SYS caller
// with ANSI codes on the scripted line, a small listing, and the door's own
// start-up, title, menu and actions. The bytes are what the caller types; a
// caller who pauses lets the idle time-out and the time limit come round,
// and one who hangs up drops the carrier. Whatever the caller types, the
// call ends in order, no sysop action runs, and the list file only ever
// grows by whole records that line input could have typed.
//
// Input: one byte of options, then the caller's bytes. The byte 0 (which
// line input ignores, as it does every control code but BS, BEL and CR) is
// not typed: with the byte after it, it stands for a pause of 4 to 1020
// seconds, or with 255 for a hang-up, after which nothing more arrives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/startup.h"
#include "fuzz/fuzz_door.h"
#include "listing/listfile.h"
#include "listing/menu.h"

namespace {

using store::kRecordSize;

constexpr unsigned char kMarker = 0;
constexpr unsigned char kHangUp = 255;
constexpr double kPauseUnit = 4;
// Once the caller has stopped typing, each wait of the door lets this much
// time pass, so an unanswered prompt reaches the idle time-out in a few waits.
constexpr double kIdleStep = 60;
constexpr std::size_t kPlainBlock = 369;
constexpr std::size_t kAnsiBlock = 519;
// The colour reset the ANSI listing ends with.
constexpr std::size_t kAnsiTail = 4;
constexpr std::size_t kAnsiHead = 4;

struct Options {
  const char* minutes;
  int records;
  const char* graphics;
  const char* start;
};

Options OptionsOf(unsigned char byte) {
  static const char* const kMinutes[] = {"30", "6", "3", "1"};
  static const int kRecords[] = {0, 2, 6, 11};
  return {kMinutes[byte & 3], kRecords[(byte >> 2) & 3], (byte & 16) != 0 ? "NG" : "GR",
          (byte & 32) != 0 ? "23:57:30" : "12:00:00"};
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

std::string DoorSys(const Options& options) {
  std::vector<std::string> lines(52, "");
  lines[0] = "COM1:";
  lines[1] = "2400";
  lines[2] = "8";
  lines[9] = "Fuzz Caller";
  lines[18] = options.minutes;
  lines[19] = options.graphics;
  return Lines(lines);
}

// Entries with area codes the search can tell apart, 021 and 21- alike.
std::string ListOf(int count) {
  static const char* const kPhones[] = {"203-555-0100", "021-555-0101", "21-555-0102",
                                        "415-555-0103", "   -555-0104"};
  static const char* const kRates[] = {"300 ", "2400", "14.4", "19.2", "Othr"};
  std::string bytes;
  for (int n = 0; n < count; ++n) {
    store::BbsRecord record;
    record.BbsName = "Listed BBS " + std::to_string(n + 1);
    record.Phone = kPhones[n % 5];
    record.BaudRate = kRates[n % 5];
    record.SysopName = "Sysop " + std::to_string(n + 1);
    record.BbsType = "Wildcat";
    record.Hours = "24 hours";
    record.Notes = "Entry " + std::to_string(n + 1);
    bytes += store::EncodeRecord(record);
  }
  return bytes;
}

// The caller's bytes on the line, each group at its own moment.
struct Script {
  std::vector<long long> moments;  // ms of the clock, ascending
  bool hang_up = false;
  long long hang_up_at = 0;
};

Script TypeCaller(fuzz::FakeDoor& machine, const std::string& bytes) {
  Script script;
  double at = 0;
  std::string group;
  auto flush = [&] {
    if (!group.empty()) {
      machine.serial.Type(group, at);
      script.moments.push_back(machine.clock.now_ms() + static_cast<long long>(at * 1000));
      group.clear();
    }
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte != kMarker || i + 1 == bytes.size()) {
      group += bytes[i];
      continue;
    }
    flush();
    auto next = static_cast<unsigned char>(bytes[++i]);
    if (next == kHangUp) {
      script.hang_up = true;
      script.hang_up_at = machine.clock.now_ms() + static_cast<long long>(at * 1000);
      return script;
    }
    at += kPauseUnit * (next + 1);
  }
  flush();
  return script;
}

// The door waits only when nothing has arrived: time jumps to the caller's
// next bytes, or the hang-up, or on towards the idle time-out.
void PaceWaits(fuzz::FakeDoor& machine, const Script& script) {
  machine.clock.on_wait = [&machine, &script, next = std::size_t{0}]() mutable {
    long long now = machine.clock.now_ms();
    while (next < script.moments.size() && script.moments[next] <= now) {
      ++next;
    }
    if (next < script.moments.size()) {
      machine.clock.Advance(static_cast<double>(script.moments[next] - now) / 1000);
    } else if (script.hang_up) {
      if (script.hang_up_at > now) {
        machine.clock.Advance(static_cast<double>(script.hang_up_at - now) / 1000);
      }
      machine.serial.HangUp();
    } else {
      machine.clock.Advance(kIdleStep);
    }
  };
}

bool Typeable(const std::string& record) {
  for (char c : record) {
    auto code = static_cast<unsigned char>(c);
    if (code < 32 || c == ';') {
      return false;
    }
  }
  return true;
}

void CheckListing(fuzz::FakeDoor& machine, const std::string& before) {
  const std::string& after = machine.files.files[store::kListFileName];
  fuzz::Expect(after.size() % kRecordSize == 0, "DIALALM.DAT stays whole records");
  fuzz::Expect(after.size() >= before.size() && after.compare(0, before.size(), before) == 0,
               "the listing is only appended to");
  for (std::size_t at = before.size(); at < after.size(); at += kRecordSize) {
    fuzz::Expect(Typeable(after.substr(at, kRecordSize)),
                 "an added entry holds only what line input can store");
  }
  std::size_t count = after.size() / kRecordSize;
  auto& files = machine.files.files;
  if (auto plain = files.find("plain.txt"); plain != files.end()) {
    fuzz::Expect(plain->second.size() == kPlainBlock * count, "the plain export has every entry");
  }
  if (auto ansi = files.find("ansi.txt"); ansi != files.end()) {
    fuzz::Expect(ansi->second.size() == kAnsiHead + kAnsiBlock * count + kAnsiTail,
                 "the ANSI export has every entry");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::string input = fuzz::Input(data, size);
  Options options = OptionsOf(static_cast<unsigned char>(input[0]));

  fuzz::FakeDoor machine;
  machine.clock.Set(options.start);
  const std::string list = ListOf(options.records);
  machine.files.files["door.cfg"] =
      Lines({"Fuzz BBS", "", "", "DOOR.SYS", "DOOR.SYS", "plain.txt", "ansi.txt", "NO"});
  machine.files.files["DOOR.SYS"] = DoorSys(options);
  machine.files.files[store::kListFileName] = list;
  machine.door.startup.command_line = "door.cfg";
  Script script = TypeCaller(machine, input.substr(1));
  PaceWaits(machine, script);

  door::ExitReason reason = door::ExitReason::kNoArgument;
  try {
    door::StartDoor(machine.door, listing::RunListing);
  } catch (const door::DoorExit& exit) {
    reason = exit.reason;
  }
  machine.clock.on_wait = nullptr;
  // For a finding: what the caller saw and how the call ended.
  if (std::getenv("DOOR_FUZZ_TRANSCRIPT") != nullptr) {
    std::fprintf(stderr, "%s\n-- exit reason %d, %zu records, %s\n", machine.serial.Sent().c_str(),
                 static_cast<int>(reason),
                 machine.files.files[store::kListFileName].size() / kRecordSize,
                 machine.clock.TimeText().c_str());
  }

  fuzz::Expect(reason == door::ExitReason::kQuit || reason == door::ExitReason::kTimeUp ||
                   reason == door::ExitReason::kCarrierLost ||
                   reason == door::ExitReason::kInactivity,
               "the call ends by quitting, the time limit, the carrier or the idle time-out");
  fuzz::Expect(machine.shell.runs == 0, "the caller cannot reach the command shell");
  fuzz::Expect(machine.files.files.count("door.ERR") == 0, "a caller's keys fail nothing");
  CheckListing(machine, list);
  return 0;
}

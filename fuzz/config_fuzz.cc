// Feeds arbitrary bytes to the configuration-file parser, then starts a whole
// call from them as the door does: the drop-file reader the type line picks,
// the port, the clock, the ANSI question, and a door program that leaves at
// once. Valid drop files wait under the usual names, so a configuration that
// names one gets past the reader; one that names anything else takes the
// failure path. Either way the call ends in order, never in a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/startup.h"
#include "fuzz/fuzz_door.h"
#include "platform/failure.h"
#include "setup/config.h"

namespace {

// What the catch-all of start-up makes of anything thrown that is not one of
// the door's own failures: a fault of the door, not of the file.
constexpr int kInternalFailure = 51;

std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string PcBoardRecord() {
  std::string record(128, ' ');
  record[11] = 'Y';
  record.replace(13, 5, "2400 ");
  record.replace(84, 11, "Fuzz Caller");
  record[109] = 45;
  record[110] = 0;
  record[125] = '1';
  return record;
}

void PlantDropFiles(fakes::MemFiles& files) {
  std::string wildcat =
      "Fuzz Caller\n0\nx\nx\n45\nCOLOR\n" + std::string(20, '\n') + "8\nREMOTE\nCOM1\n";
  files.files["CALLINFO.BBS"] = wildcat;
  files.files["DOOR.SYS"] =
      Lines({"COM1:", "2400", "8", "1", "Y", "Y", "Y", "Y", "City", "Fuzz Caller",
             "",      "",     "",  "",  "",  "",  "",  "",  "45",   "GR"});
  files.files["PCBOARD.SYS"] = PcBoardRecord();
  files.files["DORINFO1.DEF"] = Lines({"Fuzz RBBS", "Sysop", "Name", "COM2", "2400 BAUD,N,8,1", "0",
                                       "FUZZ", "CALLER", "City", "1", "10", "45"});
}

void Leave(door::DoorContext&) {}

// The parser alone: exactly eight lines, none with its line end.
void ParseAlone(const std::string& bytes) {
  setup::ConfigFacts config;
  try {
    config = setup::ParseConfig(bytes, "door.cfg");
  } catch (const platform::Failure& failure) {
    fuzz::Expect(failure.number() > 0, "a failure carries its number");
    return;
  }
  std::string no_rate;
  for (const std::string* line :
       {&config.host_bbs_name, &config.free_line_2, &config.free_line_3, &config.drop_file_path,
        &config.drop_file_type, &config.plain_export_path, &config.ansi_export_path,
        config.locked_rate ? &*config.locked_rate : &no_rate}) {
    fuzz::Expect(line->find_first_of("\r\n") == std::string::npos,
                 "a line end is never part of a configuration line");
  }
}

void StartCall(const std::string& bytes) {
  fuzz::FakeDoor machine;
  PlantDropFiles(machine.files);
  machine.files.files["door.cfg"] = bytes;
  machine.door.startup.command_line = "door.cfg";
  machine.keyboard.Type("Y\r");
  door::ExitReason reason = door::ExitReason::kNoArgument;
  try {
    door::StartDoor(machine.door, Leave);
  } catch (const door::DoorExit& exit) {
    reason = exit.reason;
  }
  // For a finding: how the call ended, and why when it failed.
  if (std::getenv("DOOR_FUZZ_TRANSCRIPT") != nullptr) {
    std::fprintf(stderr, "exit reason %d, failure %d (%s), port %s\n", static_cast<int>(reason),
                 machine.door.failure.number, machine.door.failure.detail.c_str(),
                 machine.serial.settings().c_str());
  }
  fuzz::Expect(reason == door::ExitReason::kQuit || reason == door::ExitReason::kFailure ||
                   reason == door::ExitReason::kTimeUp,
               "the call is handed back, refused, or out of time");
  fuzz::Expect(machine.door.failure.number != kInternalFailure,
               "nothing but the door's own failures reaches the failure path");
  fuzz::Expect(machine.shell.runs == 0, "no sysop action without the sysop");
  auto log = machine.files.files.find("door.ERR");
  if (reason == door::ExitReason::kFailure) {
    fuzz::Expect(log != machine.files.files.end(), "a failure is logged");
    const std::string& text = log->second;
    fuzz::Expect(text.size() > 2 && text.find("\r\n") == text.size() - 2,
                 "a failure is logged as one line");
  } else {
    fuzz::Expect(log == machine.files.files.end(), "only a failure is logged");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes = fuzz::Input(data, size);
  ParseAlone(bytes);
  StartCall(bytes);
  return 0;
}

// Feeds arbitrary bytes to every drop-file reader and on through the rest of
// what start-up does with them: the port opened from the settings they give,
// then the clock started and the status lines drawn from the caller's name,
// rate and minutes. None may crash, read out of bounds or loop, whatever the
// BBS wrote; a refused file ends with a numbered failure.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/clock.h"
#include "door/dropfile.h"
#include "fuzz/fuzz_door.h"
#include "platform/failure.h"
#include "platform/serial.h"

namespace {

bool PortPair(const door::CallerInfo& caller) {
  auto pair = [&](int control, int status) {
    return caller.ModemControlPort == control && caller.ModemStatusPort == status;
  };
  return pair(0, 0) || pair(1020, 1022) || pair(764, 766);
}

void RunReader(const std::string& bytes, const char* type) {
  fuzz::FakeDoor machine;
  door::DoorContext& door = machine.door;
  machine.files.files["drop"] = bytes;
  door.startup.drop_file_path = "drop";
  try {
    door::ReadDropFile(door, type);
    fuzz::Expect(PortPair(door.caller), "modem registers of COM1 or COM2, or none");
    if (!door.caller.local_call) {
      door::OpenCommPort(door);
    }
    door::StartClock(door);
  } catch (const platform::Failure& failure) {
    // The failure path reports it by number and words.
    fuzz::Expect(failure.number() > 0, "a failure carries its number");
    fuzz::Expect(*failure.what() != '\0', "a failure says what failed");
  } catch (const door::DoorExit& exit) {
    // No minutes left (none, 0 or fewer): the time is up at the first line.
    fuzz::Expect(exit.reason == door::ExitReason::kTimeUp, "only the time limit ends start-up");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes = fuzz::Input(data, size);
  for (const char* type : {"WILDCAT", "DOOR.SYS", "PCBOARD", "RBBS", "DOOR32.SYS", "CHAIN.TXT"}) {
    RunReader(bytes, type);
  }
  platform::ParseSerialSettings(bytes);
  platform::PortMap().DeviceFor(bytes);
  return 0;
}

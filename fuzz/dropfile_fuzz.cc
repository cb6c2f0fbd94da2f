// Feeds arbitrary bytes to every drop-file reader and the settings parser:
// none may crash, read out of bounds or loop, whatever the BBS wrote.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/dropfile.h"
#include "fakes/fakes.h"
#include "platform/failure.h"
#include "platform/serial.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const char* type : {"WILDCAT", "DOOR.SYS", "PCBOARD", "RBBS"}) {
    fakes::FakeClock clock;
    fakes::FakeConsole console;
    fakes::FakeKeyboard keyboard(clock);
    fakes::ScriptedSerial serial(clock);
    fakes::MemFiles files;
    fakes::FakeShell shell;
    fakes::FakeSignals signals;
    door::DoorContext door({console, keyboard, serial, files, clock, shell, signals});
    files.files["drop"] = bytes;
    door.DropFilePath = "drop";
    door.LockedRate = "NO";
    try {
      door::ReadDropFile(door, type);
      if (door.caller.LocalCall == 0) {
        door::OpenCommPort(door);
      }
    } catch (const platform::Failure&) {
      // A drop file the door refuses ends the call through the failure path.
    }
  }
  platform::ParseSerialSettings(bytes);
  return 0;
}

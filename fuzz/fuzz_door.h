// What the fuzz targets share: a door over the in-memory machine, the bound
// on the input a run uses, and the check that turns a broken promise into a
// finding libFuzzer reports with its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/door_context.h"
#include "fakes/fakes.h"

namespace fuzz {

// Longer inputs only slow a run down; nothing the door reads needs more.
inline constexpr std::size_t kMaxInput = 4096;

// Members in dependency order: the context refers to all the others.
struct FakeDoor {
  fakes::FakeClock clock;
  fakes::FakeConsole console;
  fakes::FakeKeyboard keyboard{clock};
  fakes::ScriptedSerial serial{clock};
  fakes::MemFiles files;
  fakes::FakeShell shell;
  fakes::FakeSignals signals;
  door::DoorContext door{{console, keyboard, serial, files, clock, shell, signals}};
};

inline std::string Input(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size < kMaxInput ? size : kMaxInput);
}

inline void Expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

}  // namespace fuzz

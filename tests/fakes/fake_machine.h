// A door context over the in-memory machine, for programs that are no
// GoogleTest fixture (fuzz targets, benchmarks, child processes of a test).
// The files are the fakes' by default, or the real ones where processes
// share them.
#pragma once

#include "door/door_context.h"
#include "fakes/fakes.h"

namespace fakes {

template <typename Files = MemFiles>
struct FakeMachine {
  // Members in dependency order: the context refers to all the others.
  FakeClock clock;
  FakeConsole console;
  FakeKeyboard keyboard{clock};
  ScriptedSerial serial{clock};
  Files files;
  FakeShell shell;
  FakeSignals signals;
  door::DoorContext door{{console, keyboard, serial, files, clock, shell, signals, clock}};
};

}  // namespace fakes

// A door context over the in-memory machine, for tests that need a fresh
// one per case and for programs that are no GoogleTest fixture (fuzz
// targets, benchmarks, child processes of a test). The files are the fakes'
// by default, or the real ones where processes share them.
#pragma once

#include "door/door_context.h"
#include "door/output.h"
#include "fakes/fakes.h"
#include "platform/caller_line.h"

namespace fakes {

// A remote caller on an open line, with the ANSI table filled or empty, and
// a deadline days away.
inline void MakeRemoteCaller(door::DoorContext& door, platform::CallerLine& serial,
                             bool ansi = true) {
  door.caller.local_call = false;
  door.caller.add_line_feed = true;
  door.caller.UserName = "Test Caller";
  door.caller.RateText = "2400";
  door.caller.HostBbsName = "Test BBS";
  door.caller.MinutesLeft = "30";
  door.caller.ansi = ansi;
  if (ansi) {
    door::EnableAnsi(door);
  }
  serial.Open("COM1:2400,N,8,1,CS,DS,CD");
  door.clock.deadline = 86400 * 3;
  door.clock.started = true;
  door.out.bright = true;
  door.out.foreground = 15;
}

template <typename Files = MemFiles>
struct FakeMachine {
  // Members in dependency order: the context refers to all the others.
  FakeClock clock;
  FakeConsole console;
  FakeKeyboard keyboard{clock};
  ScriptedLine serial{clock};
  Files files;
  FakeShell shell;
  FakeSignals signals;
  door::DoorContext door{{console, keyboard, serial, files, clock, shell, signals, clock}};

  // A remote caller at 2400 on an open line, the clock running; the ANSI
  // table filled unless `ansi` is false.
  void MakeRemote(bool ansi = true) { MakeRemoteCaller(door, serial, ansi); }

  // A call at the local keyboard, the clock running.
  void MakeLocal() {
    door.caller.local_call = true;
    door.caller.started_local = true;
    door.caller.UserName = "Sysop";
    door.caller.RateText = "Local";
    door.caller.HostBbsName = "DOS";
    door.caller.MinutesLeft = "999";
    StartTheClock();
  }

 private:
  void StartTheClock() {
    door.clock.deadline = 86400 * 3;
    door.clock.started = true;
    door.out.bright = true;
    door.out.foreground = 15;
  }
};

}  // namespace fakes

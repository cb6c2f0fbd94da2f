// A door context over fakes, and helpers to run a routine to its end.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "door/door_context.h"
#include "fakes/fakes.h"

namespace fakes {

// A door program for tests of the kit: it waits for one answer and returns,
// so the kit hands the caller back.
void AnswerOnce(door::DoorContext& door);

class DoorTest : public ::testing::Test {
 protected:
  // Members in dependency order: the context refers to all the others.
  FakeClock clock_;
  FakeConsole console_;
  FakeKeyboard keyboard_{clock_};
  ScriptedSerial serial_{clock_};
  MemFiles files_;
  FakeShell shell_;
  FakeSignals signals_;
  door::DoorContext door_{{console_, keyboard_, serial_, files_, clock_, shell_, signals_, clock_}};

  // A remote caller on an open line with the ANSI table filled.
  void MakeRemote(bool ansi = true);
  // A call at the local keyboard.
  void MakeLocal();

  // Runs `body`; returns the exit reason when it ended the program.
  std::optional<door::ExitReason> RunToExit(const std::function<void()>& body);

  std::string Row(int row) { return console_.screen().RowText(row); }
  // The row with trailing blanks removed.
  std::string Text(int row);
};

}  // namespace fakes

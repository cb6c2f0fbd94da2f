// A door context over fakes, and helpers to run a routine to its end.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "door/door_context.h"
#include "fakes/fake_machine.h"
#include "fakes/fakes.h"

namespace fakes {

// A door program for tests of the kit: it waits for one answer and returns,
// so the kit hands the caller back.
void AnswerOnce(door::DoorContext& door);

// Row `row` of a local screen without its trailing blanks.
std::string Trimmed(const platform::ScreenBuffer& screen, int row);

// A line file (a drop file) of `count` lines, each ending in CR LF: the
// lines in `used` (numbered from 1) as given, every other one "x".
std::string LineFile(const std::map<int, std::string>& used, int count);

class DoorTest : public ::testing::Test {
 protected:
  FakeMachine<> machine_;
  FakeClock& clock_ = machine_.clock;
  FakeConsole& console_ = machine_.console;
  FakeKeyboard& keyboard_ = machine_.keyboard;
  ScriptedLine& serial_ = machine_.serial;
  MemFiles& files_ = machine_.files;
  FakeShell& shell_ = machine_.shell;
  FakeSignals& signals_ = machine_.signals;
  door::DoorContext& door_ = machine_.door;

  // A remote caller on an open line with the ANSI table filled.
  void MakeRemote(bool ansi = true) { machine_.MakeRemote(ansi); }
  // A call at the local keyboard.
  void MakeLocal() { machine_.MakeLocal(); }

  // Runs `body`; returns the exit reason when it ended the program.
  static std::optional<door::ExitReason> RunToExit(const std::function<void()>& body);

  std::string Row(int row) { return console_.screen().RowText(row); }
  // The row with trailing blanks removed.
  std::string Text(int row) { return Trimmed(console_.screen(), row); }
};

}  // namespace fakes

/*
 * Runs door routines inside a test: AnswerOnce uses up one line of input, and RunToExit turns the
 * DoorExit exception that ends a program into a returned reason.
 */
#include "fakes/door_fixture.h"

#include "door/input.h"
#include "door/output.h"
#include "fakes/fake_machine.h"

namespace fakes {

void AnswerOnce(door::DoorContext& door) {
  door::ReadLine(door);
}

void DoorTest::MakeRemote(bool ansi) {
  MakeRemoteCaller(door_, serial_, ansi);
}

void DoorTest::MakeLocal() {
  door_.caller.LocalCall = 1;
  door_.caller.StartedLocal = 1;
  door_.caller.UserName = "Sysop";
  door_.caller.RateText = "Local";
  door_.caller.HostBbsName = "DOS";
  door_.caller.MinutesLeft = "999";
  door_.TimeDeadline = 86400 * 3;
  door_.clock_started = true;
  door_.BrightMode = 1;
  door_.ForeColor = 15;
}

// Only DoorExit is caught; any other exception, such as the logic_error of a wait nothing can end,
// passes through to the test.
std::optional<door::ExitReason> DoorTest::RunToExit(const std::function<void()>& body) {
  try {
    body();
  } catch (const door::DoorExit& e) {
    return e.reason;
  }
  return std::nullopt;
}

std::string DoorTest::Text(int row) {
  std::string text = Row(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace fakes

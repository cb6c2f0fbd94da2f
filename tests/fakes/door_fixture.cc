#include "fakes/door_fixture.h"

#include "door/input.h"
#include "door/output.h"

namespace fakes {

void AnswerOnce(door::DoorContext& door) {
  door::ReadLine(door);
}

std::string LineFile(const std::map<int, std::string>& used, int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    auto it = used.find(n);
    text += (it == used.end() ? std::string("x") : it->second) + "\r\n";
  }
  return text;
}

void DoorTest::MakeRemote(bool ansi) {
  door_.caller.LocalCall = 0;
  door_.caller.AddLineFeed = 1;
  door_.caller.UserName = "Test Caller";
  door_.caller.RateText = "2400";
  door_.caller.HostBbsName = "Test BBS";
  door_.caller.MinutesLeft = "30";
  door_.caller.AnsiOn = ansi ? 1 : 0;
  if (ansi) {
    door::EnableAnsi(door_);
  }
  serial_.Open("COM1:2400,N,8,1,CS,DS,CD");
  door_.TimeDeadline = 86400 * 3;
  door_.clock_started = true;
  door_.BrightMode = 1;
  door_.ForeColor = 15;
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

/*
 * Small helpers that build drop files, read screen rows and turn a door's exit exception into a
 * value.
 */
#include "fakes/door_fixture.h"

#include "door/input.h"

namespace fakes {

void AnswerOnce(door::DoorContext& door) {
  door::ReadLine(door, {}, door::kLongestAnswer);
}

std::string LineFile(const std::map<int, std::string>& used, int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    auto it = used.find(n);
    text += (it == used.end() ? std::string("x") : it->second) + "\r\n";
  }
  return text;
}

// An exception other than DoorExit passes through to the test.
std::optional<door::ExitReason> DoorTest::RunToExit(const std::function<void()>& body) {
  try {
    body();
  } catch (const door::DoorExit& e) {
    return e.reason;
  }
  return std::nullopt;
}

std::string Trimmed(const platform::ScreenBuffer& screen, int row) {
  std::string text = screen.RowText(row);
  // On a blank row the search gives npos, and npos + 1 is 0, so everything goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace fakes

#include "door/input.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "door/clock.h"
#include "door/output.h"
#include "door/sysop_keys.h"

namespace door {

namespace {

long IdleSeconds(const DoorContext& door) {
  return static_cast<long>(std::chrono::seconds(door.in.idle_limit).count());
}

// One key from type-ahead, the keyboard, or the caller; "" when none.
std::string NextKey(DoorContext& door) {
  std::string& typeahead = door.in.typeahead;
  if (!typeahead.empty()) {
    std::string key(1, typeahead[0]);
    typeahead.erase(0, 1);
    return key;
  }
  CheckCarrier(door);
  std::string key = door.machine.keyboard.ReadKey();
  if (key.empty() && !door.caller.local_call && door.machine.line.IsOpen() &&
      door.machine.line.Waiting() > 0) {
    key = std::string(1, static_cast<char>(door.machine.line.ReadChar()));
  }
  return key;
}

void WritePieces(DoorContext& door, std::initializer_list<std::pair<int, const char*>> pieces) {
  for (const auto& [colour, text] : pieces) {
    SetColor(door, colour, text);
  }
}

}  // namespace

std::string ReadLine(DoorContext& door, std::string_view prompt, std::size_t max_length) {
  // The prompt is pending at the poll point, as any routine's text is.
  door.out.pending_text.assign(prompt);
  PollSysopKeys(door);
  SendLine(door, std::exchange(door.out.pending_text, {}), LineEnd::kOpen);
  std::string& answer = door.in.answer;
  answer.clear();
  door.clock.idle_deadline = SecondsOfDay(door) + IdleSeconds(door);
  std::size_t limit = std::min(max_length, kLongestAnswer);

  while (true) {
    PollPoint point(door);
    if (point.now().SecondsOfDay() > door.clock.idle_deadline && !door.caller.local_call) {
      AnnounceBoth(door, "No input in " + std::to_string(door.in.idle_limit.count()) +
                             " minutes! You will now be returned to the BBS.");
      ExitDoor(door, ExitReason::kInactivity);
    }
    std::string key = NextKey(door);
    if (key.empty()) {
      // Nothing to do before a key, a hang-up, or the idle deadline of a
      // remote call; a local call has none.
      WaitForKeys(door, !door.caller.local_call ? std::optional<long>(door.clock.idle_deadline)
                                                : std::nullopt);
      continue;
    }
    unsigned char first = static_cast<unsigned char>(key[0]);
    if (key.size() == 1 && first == 13) {
      door.out.line_open = false;
      SendLine(door);
      break;
    }
    // DEL is what most terminals send for Backspace today.
    if (key.size() == 1 && (first == 8 || first == 7 || first == 127)) {
      if (!answer.empty()) {
        answer.pop_back();
        door.screen().Write(LocalErase);
        SendToCaller(door, RemoteErase);
      }
      continue;
    }
    if (first < 32 || key.size() != 1) {
      continue;  // control characters, ESC, and the two-character special keys
    }
    if (answer.size() >= limit) {
      continue;
    }
    door.screen().Write(key);
    SendToCaller(door, key);
    if (door.caller.local_call || door.machine.line.Waiting() == 0) {
      // The last key typed so far: its echo goes now, not after the looks
      // at both keyboards that come before the next wait.
      FlushOutput(door);
    }
    answer += key;
    // The open line leaves its last character pending, so a sysop action
    // that writes mid-line shows it again.
    door.out.pending_text = key;
    door.out.line_open = true;
    CheckCarrier(door);
  }

  std::size_t semicolon = answer.find(';');
  if (semicolon != std::string::npos) {
    std::string& typeahead = door.in.typeahead;
    typeahead.append(answer, semicolon + 1);
    answer.resize(semicolon);
    for (char& c : typeahead) {
      if (c == ';') {
        c = static_cast<char>(CR);
      }
    }
    typeahead.push_back(CR);
  }
  door.out.line_open = false;
  door.out.pending_text.clear();
  door.out.pending_code.clear();
  return std::exchange(answer, {});
}

void PauseForEnter(DoorContext& door) {
  PollSysopKeys(door);
  WritePieces(door, {{14, "                       --> Press "},
                     {15, "["},
                     {12, "ENTER"},
                     {15, "]"},
                     {14, " to continue <--"}});
  SendLine(door);
  SendLine(door, {}, LineEnd::kOpen);
  ReadLine(door, {}, 0);
}

std::string PromptContinueOrQuit(DoorContext& door) {
  PollSysopKeys(door);
  WritePieces(door, {{14, "       --> Press "},
                     {15, "["},
                     {12, "ENTER"},
                     {15, "]"},
                     {14, " to Continue or "},
                     {15, "<"},
                     {12, "Q"},
                     {15, ">"},
                     {14, " to quit <--"}});
  return ReadLine(door, {}, 1);
}

}  // namespace door

#include "door/sysop_keys.h"

#include <algorithm>
#include <string>

#include "door/clock.h"
#include "door/input.h"
#include "door/output.h"
#include "door/text.h"

namespace door {

namespace {

constexpr int kStatusRow = 24;
constexpr int kKeysRow = 25;
constexpr int kMinutesColumn = 76;
constexpr int kRateColumn = 60;
constexpr std::size_t kLongestName = 39;

long FloorDiv60(long value) {
  return value >= 0 ? value / 60 : -((-value + 59) / 60);
}

void At(platform::ScreenBuffer& screen, int row, int column, std::string_view text) {
  screen.MoveCursor(row, column);
  screen.Write(text);
}

// A field as the status row shows it: the screen acts on a line end, a
// cursor-left or a bell, which would move the drawing off its row.
std::string Shown(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (c == CR || c == 29 || c == 7) {
      c = ' ';
    }
  }
  return shown;
}

// The minutes field has five columns, 76-80: a number too long for them is
// shown as the nearest one that fits, rather than cut to wrong digits.
std::string MinutesText(long minutes) {
  return NumberText(std::clamp(minutes, -9999L, 9999L));
}

void ChatEcho(DoorContext& door, unsigned char ch) {
  // DEL is what most terminals send for Backspace today.
  if (ch == 8 || ch == 127) {
    door.screen().Write(LocalErase);
    SendToCaller(door, RemoteErase);
    return;
  }
  std::string one(1, static_cast<char>(ch));
  door.screen().Write(one);
  SendToCaller(door, one);
  if (ch == 13) {
    SendToCaller(door, std::string(1, LF));
  }
}

}  // namespace

long MinutesLeftNow(DoorContext& door, ClockReading& now) {
  return FloorDiv60(door.clock.deadline - now.SecondsOfDay());
}

long MinutesLeftNow(DoorContext& door) {
  ClockReading now(door);
  return MinutesLeftNow(door, now);
}

void DrawStatusLines(DoorContext& door) {
  platform::ScreenBuffer& screen = door.screen();
  screen.SetViewport(1, platform::kScreenRows);
  screen.ClearScreen();
  screen.MoveCursor(kStatusRow, 1);
  screen.ShowCursor(false);
  screen.SetColor(15, 1);
  screen.Write(std::string(79, ' '));
  door.status.minutes_shown = MinutesText(MinutesLeftNow(door));

  std::string title = std::string(ProgramName) + " " + std::string(ProgramVersion);
  int title_column = (79 - static_cast<int>(title.size())) / 2;
  // Longer names and rates are cut so that every field stays on row 24.
  std::string name = Shown(door.caller.UserName.substr(0, kLongestName));
  At(screen, kStatusRow, 2, name);
  int next_free = 2 + static_cast<int>(name.size());
  if (next_free > title_column) {
    title_column = next_free + 1;
  }
  At(screen, kStatusRow, title_column, title);
  At(screen, kStatusRow, kRateColumn,
     Shown("(" + door.caller.RateText + ")").substr(0, kMinutesColumn - kRateColumn));
  std::string minutes = (door.status.minutes_shown + " ").substr(0, 5);
  At(screen, kStatusRow, kMinutesColumn, minutes);
  screen.WriteLine("");

  screen.MoveCursor(kKeysRow, 1);
  screen.SetColor(15, 1);
  screen.Write(std::string(79, ' '));
  At(screen, kKeysRow, 2, "[ALT-D]=Drop to DOS");
  At(screen, kKeysRow, 24, "[F10]=Return to BBS    ");
  At(screen, kKeysRow, 49, "[F7]=Chat   ");
  At(screen, kKeysRow, 63, std::string(18, ' '));
  // The blank that makes the bar reach column 80, unless the minutes field
  // already does.
  if (minutes.size() < 5) {
    At(screen, kStatusRow, 80, " ");
  }
  screen.SetViewport(1, 23);
  screen.MoveCursor(1, 1);

  // The caller's screen gets a line of 79 blanks in yellow.
  SetColor(door, 14, std::string(79, ' '));
  SendLine(door);
  screen.MoveCursor(1, 1);
  screen.ShowCursor(true);
}

void RefreshMinutesField(DoorContext& door, ClockReading& now) {
  if (!door.clock.started) {
    return;
  }
  std::string text = MinutesText(MinutesLeftNow(door, now));
  if (text == door.status.minutes_shown) {
    return;
  }
  platform::ScreenBuffer& screen = door.screen();
  int row = screen.cursor_row();
  int column = screen.cursor_column();
  screen.SetViewport(1, kStatusRow);
  screen.MoveCursor(kStatusRow, kMinutesColumn);
  screen.ShowCursor(false);
  screen.SetColor(0, 15);
  screen.Write("    ");
  screen.MoveCursor(kStatusRow, kMinutesColumn);
  screen.Write(text);
  screen.SetViewport(1, 23);
  screen.MoveCursor(row, column);
  screen.ShowCursor(true);
  door.status.minutes_shown = text;
  screen.SetColor(11, 0);
}

void ArmSysopKeys(DoorContext& door) {
  door.machine.keyboard.ArmSysopKeys(!door.caller.local_call, true, true);
  door.status.keys_armed = true;
}

bool PollSysopKeys(DoorContext& door, ClockReading& now) {
  if (!door.status.keys_armed || !door.call.Lets(CallEvent::kPollKeys)) {
    return false;
  }
  platform::SysopKey key = door.machine.keyboard.TakeSysopKeyAt(now);
  // A key whose action is running is dropped, not queued.
  switch (key) {
    case platform::SysopKey::kNone:
      return false;
    case platform::SysopKey::kChat:
      if (door.call.Lets(CallEvent::kChatKey) && !door.caller.local_call) {
        SysopChat(door);
      }
      return true;
    case platform::SysopKey::kKickBack:
      if (door.call.Lets(CallEvent::kKickBackKey)) {
        KickBack(door);
      }
      return true;
    case platform::SysopKey::kShell:
      if (door.call.Lets(CallEvent::kShellKey)) {
        SysopShell(door);
      }
      return true;
  }
  return false;
}

void PollSysopKeys(DoorContext& door) {
  ClockReading now(door);
  PollSysopKeys(door, now);
}

PollPoint::PollPoint(DoorContext& door) : now_(door) {
  if (PollSysopKeys(door, now_)) {
    now_ = ClockReading(door);
  }
}

void SysopChat(DoorContext& door) {
  PhaseScope phase(door.call, CallPhase::kChatting);
  long time_left = door.clock.deadline - SecondsOfDay(door);
  // What was pending follows chat as a line of its own; a line being typed
  // is ended first.
  std::string saved = door.out.pending_text;
  door.out.line_open = false;
  SendLine(door);
  SendLine(door);
  platform::ScreenBuffer& screen = door.screen();
  screen.SetColor(15, 0);
  screen.Write("Sysop, press ");
  screen.SetColor(14, 0);
  screen.Write("ESC ");
  screen.SetColor(15, 0);
  screen.WriteLine("to exit.");
  SetColor(door, 11, "Hello " + UpperCase(door.caller.UserName));
  SendLine(door);
  SendLine(door);
  screen.SetColor(11, 0);
  screen.MoveCursor(screen.cursor_row(), 1);
  CheckCarrier(door);

  while (true) {
    PollSysopKeys(door);
    if (door.machine.line.IsOpen() && door.machine.line.Waiting() > 0) {
      unsigned char ch = door.machine.line.ReadChar();
      if (ch == 27) {
        break;
      }
      ChatEcho(door, ch);
      continue;
    }
    CheckCarrier(door);
    std::string key = door.machine.keyboard.ReadKey();
    if (key.empty()) {
      WaitForKeys(door, std::nullopt);  // chat has no deadline of its own
      continue;
    }
    if (key == "\x1b") {
      break;
    }
    if (key.size() == 1) {
      ChatEcho(door, static_cast<unsigned char>(key[0]));
    } else {
      door.screen().Write(key);
      SendToCaller(door, key);
    }
  }

  door.clock.deadline = SecondsOfDay(door) + time_left;
  door.clock.idle_deadline = SecondsOfDay(door) + 240;
  SendLine(door);
  door.in.answer.clear();  // what was typed before chat is dropped
  SetColor(door, 10, "I'll type at you again...");
  SendLine(door);
  SendLine(door);
  SendLine(door, saved);
}

void KickBack(DoorContext& door) {
  door.call.Enter(CallPhase::kSendingBack);
  ClearScreen(door);
  platform::ScreenBuffer& screen = door.screen();
  screen.SetColor(10, 0);
  screen.WriteLine("Kicking back " + door.caller.UserName + "...");
  SendLine(door);
  SendLine(door);
  SetColor(door, 12, "A CRITICAL error has occured!!!!!");
  SendLine(door);
  SetColor(door, 11, "Returning you to ");
  SetColor(door, 14, door.caller.HostBbsName);
  SendLine(door);
  ReturnToBbs(door, ExitReason::kKickBack);
}

void SysopShell(DoorContext& door) {
  PhaseScope phase(door.call, CallPhase::kInShell);
  SendLine(door);
  SendLine(door);
  SetColor(door, 14, "Sysop has dropped to DOS.  Please wait a sec...");
  SendLine(door);

  platform::ScreenBuffer& screen = door.screen();
  screen.ClearViewport();
  screen.MoveCursor(1, (54 - static_cast<int>(ProgramName.size())) / 2);
  screen.SetColor(14, 1);
  screen.Write(" Type");
  screen.SetColor(15, 1);
  screen.Write(" EXIT ");
  screen.SetColor(14, 1);
  screen.WriteLine("to return to " + std::string(ProgramName) + " ");
  // Both sides see all of it before the shell holds the door up.
  FlushOutput(door);
  door.machine.shell.RunInteractive(" Type EXIT to return to " + std::string(ProgramName) + " ");

  screen.SetColor(14, 0);
  screen.ClearViewport();
  DrawStatusLines(door);
  CheckCarrier(door);
  SendLine(door);
  SetColor(door, 14, "Sysop has returned from DOS, You may now continue...");
  SendLine(door);
  SendLine(door, " ");
}

}  // namespace door

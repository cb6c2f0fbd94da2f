#include "door/output.h"

#include <string>

#include "door/clock.h"
#include "door/sysop_keys.h"
#include "door/text.h"

namespace door {

namespace {

bool Remote(const DoorContext& door) {
  return !door.caller.local_call;
}

constexpr const char* kForeCodes[] = {"\x1b[34;40m", "\x1b[32;40m", "\x1b[36;40m", "\x1b[31;40m",
                                      "\x1b[35;40m", "\x1b[33;40m", "\x1b[37;40m"};
constexpr const char* kCursorHome = "\x1b[H";
constexpr const char* kBackCodes[] = {"\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
                                      "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};

void Present(DoorContext& door) {
  door.machine.console.Present();
  door.presented = true;
  door.presented_ms = SteadyMs(door);
}

// A full batch for the caller goes out; the local screen shows it only when
// it has not been shown for a while. Drawing the screen again for every
// batch of a long listing would cost more than the listing.
void FlushBatch(DoorContext& door) {
  door.gathered_bytes = 0;
  if (!door.presented || SteadyMs(door) - door.presented_ms >= kPresentInterval.count()) {
    Present(door);
  }
  if (door.line_state != LineState::kGivenUp && door.machine.line.IsOpen()) {
    door.machine.line.Flush();
    MarkLineUnasked(door);
  }
}

}  // namespace

void SendToCaller(DoorContext& door, std::string_view bytes) {
  if (!Remote(door) || door.line_state == LineState::kGivenUp || bytes.empty() ||
      !door.machine.line.IsOpen()) {
    return;
  }
  door.machine.line.Send(bytes);
  door.gathered_bytes += bytes.size();
  if (door.gathered_bytes >= kOutputBatch) {
    FlushBatch(door);
  }
}

void MarkLineUnasked(DoorContext& door) {
  if (door.line_state == LineState::kCarrierSeen) {
    door.line_state = LineState::kUnasked;
  }
}

void FlushOutput(DoorContext& door) {
  auto flush_line = [&door] {
    if (Remote(door) && door.line_state != LineState::kGivenUp && door.machine.line.IsOpen()) {
      door.machine.line.Flush();
      MarkLineUnasked(door);
    }
  };
  // A few bytes (the echo of a key) reach the caller first; a screenful lets
  // the sysop's screen go first, since a slow line may take a while over it.
  bool caller_first = door.gathered_bytes <= kEchoBytes;
  door.gathered_bytes = 0;
  if (caller_first) {
    flush_line();
  }
  Present(door);
  if (!caller_first) {
    flush_line();
  }
}

void SendText(DoorContext& door) {
  PollPoint point(door);
  bool normal = door.BrightMode == 0;
  if (normal) {
    door.ForeColor -= 8;
    SendToCaller(door, door.AnsiCodes[kAnsiReset]);
  }
  door.screen().SetColor(door.ForeColor, door.BackColor);
  SendToCaller(door, door.AnsiPrefix);
  SendToCaller(door, door.OutText);
  door.screen().Write(door.OutText);
  if (normal) {
    door.ForeColor += 8;
    door.BrightMode = 1;
    SendToCaller(door, door.AnsiCodes[kAnsiBold]);
  }
  door.AnsiPrefix.clear();
  door.OutText.clear();
  CheckCarrier(door);
}

void SendLine(DoorContext& door) {
  PollPoint point(door);
  RefreshMinutesField(door, point.now());
  if (door.NoNewline == 1) {
    door.NoNewline = 0;
    door.screen().Write(door.OutText);
    if (Remote(door)) {
      SendToCaller(door, door.AnsiPrefix);
      door.AnsiPrefix.clear();
      SendToCaller(door, door.OutText);
      CheckCarrier(door);
    }
  } else {
    door.screen().WriteLine(door.OutText);
    if (Remote(door)) {
      SendToCaller(door, door.AnsiPrefix);
      door.AnsiPrefix.clear();
      SendToCaller(door, door.OutText + std::string(1, CR));
      if (door.caller.add_line_feed) {
        SendToCaller(door, std::string(1, LF));
      }
      CheckCarrier(door);
    }
  }
  CheckTimeLimit(door, point.now());
  WarnTimeLeft(door, point.now());
  door.OutText.clear();
  door.NoNewline = 0;
}

void AnnounceBoth(DoorContext& door) {
  door.screen().WriteLine(door.AnnounceText);
  if (Remote(door)) {
    SendToCaller(door, door.AnnounceText + std::string(1, CR));
    if (door.caller.add_line_feed) {
      SendToCaller(door, std::string(1, LF));
    }
  }
}

void ClearScreen(DoorContext& door) {
  PollPoint point(door);
  door.screen().ClearViewport();
  door.AnsiPrefix = door.AnsiCodes[kAnsiClear];
  if (!door.AnsiPrefix.empty()) {
    // Erasing the display leaves the cursor where it was on most terminals;
    // the screens that follow are written from the top.
    door.AnsiPrefix += kCursorHome;
  }
  SendText(door);
  DrawStatusLines(door);
}

void SetColor(DoorContext& door, int foreground) {
  PollPoint point(door);
  if (foreground < 9 || foreground > 15) {
    foreground = 15;
  }
  door.ForeColor = foreground;
  door.AnsiPrefix = door.AnsiCodes[kAnsiFore9 + static_cast<std::size_t>(foreground - 9)];
  SendText(door);
}

void SetBackground(DoorContext& door, int background) {
  PollPoint point(door);
  if (background < 0 || background > 7) {
    background = 0;
  }
  door.BackColor = background;
  door.AnsiPrefix = door.AnsiCodes[kAnsiBack0 + static_cast<std::size_t>(background)];
  SendText(door);
}

void EnableAnsi(DoorContext& door) {
  PollPoint point(door);
  door.AnsiCodes[kAnsiBold] = "\x1b[1m";
  door.AnsiCodes[kAnsiReset] = "\x1b[0m";
  door.AnsiCodes[kAnsiClear] = "\x1b[2J";
  for (std::size_t i = 0; i < 7; ++i) {
    door.AnsiCodes[kAnsiFore9 + i] = kForeCodes[i];
  }
  for (std::size_t i = 0; i < 8; ++i) {
    door.AnsiCodes[kAnsiBack0 + i] = kBackCodes[i];
  }
}

void DisableAnsi(DoorContext& door) {
  PollPoint point(door);
  for (std::string& code : door.AnsiCodes) {
    code.clear();
  }
}

void PositionCursor(DoorContext& door) {
  PollPoint point(door);
  if (!door.caller.ansi) {
    return;
  }
  int row = static_cast<int>(NumericValue(door.CursorRow));
  int column = static_cast<int>(NumericValue(door.CursorColumn));
  door.screen().MoveCursor(row, column);
  door.AnsiPrefix = "\x1b[" + door.CursorRow + ";" + door.CursorColumn + "H";
  SendToCaller(door, door.AnsiPrefix);
}

void CenterText(DoorContext& door) {
  PollPoint point(door);
  long n = (80 - static_cast<long>(door.OutText.size())) / 2;
  if (n < 0) {
    n = 0;
  }
  door.OutText.insert(0, static_cast<std::size_t>(n), ' ');
}

}  // namespace door

#include "door/output.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "door/clock.h"
#include "door/sysop_keys.h"

namespace door {

namespace {

bool Remote(const DoorContext& door) {
  return !door.caller.local_call;
}

constexpr const char* kForeCodes[] = {"\x1b[34;40m", "\x1b[32;40m", "\x1b[36;40m", "\x1b[31;40m",
                                      "\x1b[35;40m", "\x1b[33;40m", "\x1b[37;40m"};
constexpr const char* kCursorHome = "\x1b[H";
// A line's end, and the line feed some callers want after it.
constexpr char kCrLf[] = {CR, LF};
constexpr const char* kBackCodes[] = {"\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
                                      "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};

void Present(DoorContext& door) {
  door.machine.console.Present();
  door.out.presented = true;
  door.out.presented_ms = SteadyMs(door);
}

// A full batch for the caller goes out; the local screen shows it only when
// it has not been shown for a while. Drawing the screen again for every
// batch of a long listing would cost more than the listing.
void FlushBatch(DoorContext& door) {
  door.out.gathered_bytes = 0;
  if (!door.out.presented || SteadyMs(door) - door.out.presented_ms >= kPresentInterval.count()) {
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
  door.out.gathered_bytes += bytes.size();
  if (door.out.gathered_bytes >= kOutputBatch) {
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
  bool caller_first = door.out.gathered_bytes <= kEchoBytes;
  door.out.gathered_bytes = 0;
  if (caller_first) {
    flush_line();
  }
  Present(door);
  if (!caller_first) {
    flush_line();
  }
}

namespace {

// The text a routine was given, where a sysop action at its poll point
// finds it.
void Stage(DoorContext& door, std::string_view text) {
  door.out.pending_text.assign(text);
}

// Whether the caller's bytes may be handed to the line now. Once per write:
// nothing in a write opens, closes or gives up the line but a failing Send.
bool Sending(DoorContext& door) {
  return Remote(door) && door.line_state != LineState::kGivenUp && door.machine.line.IsOpen();
}

// Whether `size` more bytes leave the batch short of kOutputBatch, so no
// batch is cut inside them and they may go to the line as one piece.
bool FitsBatch(const DoorContext& door, std::size_t size) {
  return door.out.gathered_bytes + size < kOutputBatch;
}

// Hands `pieces` (`size` bytes in all) to the line in one call; the caller
// has checked Sending and FitsBatch.
void SendPieces(DoorContext& door, std::size_t size,
                std::initializer_list<std::string_view> pieces) {
  if (size == 0) {
    return;
  }
  door.machine.line.SendPieces(pieces);
  door.out.gathered_bytes += size;
}

// SendText of what is pending, piece by piece: a batch may be cut between
// any two, with the local screen as far as it has got by then.
void WritePendingInPieces(DoorContext& door) {
  Terminal& out = door.out;
  bool normal = !out.bright;
  if (normal) {
    out.foreground -= 8;
    SendToCaller(door, out.codes[kAnsiReset]);
  }
  door.screen().SetColor(out.foreground, out.background);
  SendToCaller(door, out.pending_code);
  SendToCaller(door, out.pending_text);
  door.screen().Write(out.pending_text);
  if (normal) {
    out.foreground += 8;
    out.bright = true;
    SendToCaller(door, out.codes[kAnsiBold]);
  }
}

// SendText of what is pending.
void WritePending(DoorContext& door) {
  PollPoint point(door);
  Terminal& out = door.out;
  bool normal = !out.bright;
  const std::string& reset = out.codes[kAnsiReset];
  const std::string& bold = out.codes[kAnsiBold];
  std::size_t size =
      out.pending_code.size() + out.pending_text.size() + (normal ? reset.size() + bold.size() : 0);
  if (!Sending(door)) {
    size = 0;
  }
  if (size > 0 && !FitsBatch(door, size)) {
    WritePendingInPieces(door);
  } else {
    // The same bytes as piece by piece, in one call where the first piece
    // would have gone: a failing line leaves the local screen as it did.
    std::string_view first = normal ? std::string_view(reset) : std::string_view();
    std::string_view last = normal ? std::string_view(bold) : std::string_view();
    if (normal) {
      out.foreground -= 8;
    }
    if (!first.empty()) {
      SendPieces(door, size, {first, out.pending_code, out.pending_text, last});
      size = 0;
    }
    door.screen().SetColor(out.foreground, out.background);
    SendPieces(door, size, {out.pending_code, out.pending_text, last});
    door.screen().Write(out.pending_text);
    if (normal) {
      out.foreground += 8;
      out.bright = true;
    }
  }
  out.pending_code.clear();
  out.pending_text.clear();
  CheckCarrier(door);
}

// SendLine of what is pending.
void WritePendingLine(DoorContext& door) {
  PollPoint point(door);
  RefreshMinutesField(door, point.now());
  Terminal& out = door.out;
  std::size_t size = out.pending_code.size() + out.pending_text.size() +
                     (out.line_open ? 0 : 1 + (door.caller.add_line_feed ? 1 : 0));
  if (Sending(door) && FitsBatch(door, size)) {
    // The same bytes as piece by piece, in one call: the code first, which
    // stays pending should the line fail.
    std::string_view end;
    if (out.line_open) {
      door.screen().Write(out.pending_text);
    } else {
      door.screen().WriteLine(out.pending_text);
      end = door.caller.add_line_feed ? std::string_view(kCrLf, 2) : std::string_view(kCrLf, 1);
    }
    out.line_open = false;
    SendPieces(door, size, {out.pending_code, out.pending_text, end});
    out.pending_code.clear();
    CheckCarrier(door);
  } else if (out.line_open) {
    out.line_open = false;
    door.screen().Write(out.pending_text);
    if (Remote(door)) {
      SendToCaller(door, out.pending_code);
      out.pending_code.clear();
      SendToCaller(door, out.pending_text);
      CheckCarrier(door);
    }
  } else {
    door.screen().WriteLine(out.pending_text);
    if (Remote(door)) {
      SendToCaller(door, out.pending_code);
      out.pending_code.clear();
      // The text and its CR go out as one piece; should the line fail, the
      // failure path finds the text as it was given.
      out.pending_text.push_back(CR);
      try {
        SendToCaller(door, out.pending_text);
      } catch (...) {
        out.pending_text.pop_back();
        throw;
      }
      out.pending_text.pop_back();
      if (door.caller.add_line_feed) {
        SendToCaller(door, std::string_view(&LF, 1));
      }
      CheckCarrier(door);
    }
  }
  CheckTimeLimit(door, point.now());
  WarnTimeLeft(door, point.now());
  out.pending_text.clear();
  out.line_open = false;
}

}  // namespace

void SendText(DoorContext& door, std::string_view text) {
  Stage(door, text);
  WritePending(door);
}

void SendLine(DoorContext& door, std::string_view text, LineEnd end) {
  Stage(door, text);
  if (end == LineEnd::kOpen) {
    door.out.line_open = true;
  }
  WritePendingLine(door);
}

void AnnounceBoth(DoorContext& door, std::string_view text) {
  door.screen().WriteLine(text);
  if (Remote(door)) {
    std::string line(text);
    line.push_back(CR);
    SendToCaller(door, line);
    if (door.caller.add_line_feed) {
      SendToCaller(door, std::string_view(&LF, 1));
    }
  }
}

void ClearScreen(DoorContext& door) {
  PollPoint point(door);
  door.screen().ClearViewport();
  std::string& code = door.out.pending_code;
  code = door.out.codes[kAnsiClear];
  if (!code.empty()) {
    // Erasing the display leaves the cursor where it was on most terminals;
    // the screens that follow are written from the top.
    code += kCursorHome;
  }
  WritePending(door);
  DrawStatusLines(door);
}

void SetColor(DoorContext& door, int foreground, std::string_view text, Intensity intensity) {
  Stage(door, text);
  if (intensity == Intensity::kNormal) {
    door.out.bright = false;
  }
  PollPoint point(door);
  if (foreground < 9 || foreground > 15) {
    foreground = 15;
  }
  door.out.foreground = foreground;
  door.out.pending_code = door.out.codes[kAnsiFore9 + static_cast<std::size_t>(foreground - 9)];
  WritePending(door);
}

void SetBackground(DoorContext& door, int background, std::string_view text) {
  Stage(door, text);
  PollPoint point(door);
  if (background < 0 || background > 7) {
    background = 0;
  }
  door.out.background = background;
  door.out.pending_code = door.out.codes[kAnsiBack0 + static_cast<std::size_t>(background)];
  WritePending(door);
}

void EnableAnsi(DoorContext& door) {
  PollPoint point(door);
  std::array<std::string, kAnsiCodeCount>& codes = door.out.codes;
  codes[kAnsiBold] = "\x1b[1m";
  codes[kAnsiReset] = "\x1b[0m";
  codes[kAnsiClear] = "\x1b[2J";
  for (std::size_t i = 0; i < 7; ++i) {
    codes[kAnsiFore9 + i] = kForeCodes[i];
  }
  for (std::size_t i = 0; i < 8; ++i) {
    codes[kAnsiBack0 + i] = kBackCodes[i];
  }
}

void DisableAnsi(DoorContext& door) {
  PollPoint point(door);
  for (std::string& code : door.out.codes) {
    code.clear();
  }
}

void PositionCursor(DoorContext& door, int row, int column) {
  PollPoint point(door);
  if (!door.caller.ansi) {
    return;
  }
  door.screen().MoveCursor(row, column);
  door.out.pending_code = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  SendToCaller(door, door.out.pending_code);
}

std::string CenterText(std::string_view text) {
  std::size_t blanks = text.size() < 80 ? (80 - text.size()) / 2 : 0;
  std::string centred(blanks, ' ');
  centred += text;
  return centred;
}

}  // namespace door

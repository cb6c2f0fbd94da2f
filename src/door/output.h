// Terminal output and colour: every text the door shows goes through these
// routines, which write it on the local screen and, on a remote call, to the
// caller, with ANSI codes while the code table is filled.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "door/door_context.h"
#include "platform/failure.h"

namespace door {

// Indexes into Terminal::codes.
inline constexpr std::size_t kAnsiBold = 0;
inline constexpr std::size_t kAnsiReset = 1;
inline constexpr std::size_t kAnsiClear = 2;
inline constexpr std::size_t kAnsiFore9 = 3;   // foregrounds 9-15 at 3-9
inline constexpr std::size_t kAnsiBack0 = 10;  // backgrounds 0-7 at 10-17

// Whether SendLine ends its line. kOpen leaves it open: what comes next goes
// on after the text (a prompt and its answer).
enum class LineEnd { kEnd, kOpen };
// kNormal writes the one text in the dark variant of its colour (colour - 8):
// locally, and on the caller's terminal between AnsiReset and AnsiBold.
enum class Intensity { kBright, kNormal };

// SendText, SendLine, ClearScreen, the SetColor family, EnableAnsi,
// DisableAnsi and PositionCursor are poll points at their entry
// (sysop_keys.h), where a sysop key's action may run. The text a routine was
// given is in door.out.pending_text by then, and the action finds it: chat
// writes it as a line of its own after itself, F10 after its clear code, the
// shell drops it; the routine then goes on with none. The failure path
// (errors.h) shows what a failure left pending.

// `text` without a line end in the current colour, then CheckCarrier.
void SendText(DoorContext& door, std::string_view text);
// `text` and a line end (none for LineEnd::kOpen, nor while ReadLine's line
// is open), then the housekeeping: minutes field, time limit, the
// three-minute warning. An empty text with kEnd is an empty line.
void SendLine(DoorContext& door, std::string_view text = {}, LineEnd end = LineEnd::kEnd);
// `text` as a line on both sides, and nothing else: no pending code, no
// check, the output state left as it was. For the clock's messages.
void AnnounceBoth(DoorContext& door, std::string_view text);
// Clears both screens and redraws the status lines; what is pending goes
// out after the clear code (normally nothing).
void ClearScreen(DoorContext& door);
// The SetColor family: selects foreground 9-15 (others read as 15) or
// background 0-7 (others read as 0), then writes `text` in it through
// SendText; with no text only the colour changes. The caller's foreground
// codes set its background to black whatever the local one is.
void SetColor(DoorContext& door, int foreground, std::string_view text = {},
              Intensity intensity = Intensity::kBright);
void SetBackground(DoorContext& door, int background, std::string_view text = {});
// Fill or empty the ANSI code table.
void EnableAnsi(DoorContext& door);
void DisableAnsi(DoorContext& door);
// Moves both cursors to `row`, `column` (from 1) when the caller has ANSI.
// The sequence stays pending: the next text sends it again, unless a colour
// is selected first.
void PositionCursor(DoorContext& door, int row, int column);
// `text` after as many blanks as centre it on 80 columns (none for 80 or
// more).
std::string CenterText(std::string_view text);

// Bytes to the caller, when there is one to send to. They are gathered: the
// caller gets them at the next FlushOutput.
void SendToCaller(DoorContext& door, std::string_view bytes);
// Shows what the routines have written since the last time: the local screen
// is presented and the caller's line writes out what it gathered. Runs where
// output must be seen: before every wait, before the door blocks, at every
// exit, and once kOutputBatch bytes are waiting. Throws what the line's
// Flush throws.
void FlushOutput(DoorContext& door);

// A wait or a write came, where a hang-up shows: the next carrier check asks
// the line again. A line given up stays given up.
void MarkLineUnasked(DoorContext& door);

// Runs a step that writes to the caller. Where the call lets a failing line
// take the failure path the failure goes on; on the failure path itself it
// only gives the line up, and the rest is said locally.
template <typename Step>
void GuardLine(DoorContext& door, Step step) {
  if (door.call.Lets(CallEvent::kLineFailure)) {
    step();
    return;
  }
  try {
    step();
  } catch (const platform::Failure&) {
    door.line_state = LineState::kGivenUp;
  }
}

// Up to this many bytes waiting for the caller go out before the local
// screen is shown: an echo is felt at once.
inline constexpr std::size_t kEchoBytes = 64;
// The most bytes gathered for the caller before they are written anyway.
inline constexpr std::size_t kOutputBatch = std::size_t{16} * 1024;
// While a batch after batch goes out, the local screen is shown at most this
// often (and always where output must be seen).
inline constexpr std::chrono::milliseconds kPresentInterval{40};

}  // namespace door

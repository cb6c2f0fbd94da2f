// Terminal output and colour: every text the door shows goes through these
// routines, which write it on the local screen and, on a remote call, to the
// caller, with ANSI codes while the code table is filled.
#pragma once

#include <chrono>
#include <string_view>

#include "door/door_context.h"
#include "platform/failure.h"

namespace door {

// Indexes into DoorContext::AnsiCodes.
inline constexpr std::size_t kAnsiBold = 0;
inline constexpr std::size_t kAnsiReset = 1;
inline constexpr std::size_t kAnsiClear = 2;
inline constexpr std::size_t kAnsiFore9 = 3;   // foregrounds 9-15 at 3-9
inline constexpr std::size_t kAnsiBack0 = 10;  // backgrounds 0-7 at 10-17

// Writes OutText without a line end in the current colour, then CheckCarrier.
void SendText(DoorContext& door);
// Writes OutText with a line end (none under NoNewline) and runs the
// housekeeping: minutes field, time limit, the three-minute warning.
void SendLine(DoorContext& door);
// Writes AnnounceText as a line on both sides; no checks.
void AnnounceBoth(DoorContext& door);
// Clears both screens and redraws the status lines.
void ClearScreen(DoorContext& door);
// The SetColor family: foreground 9-15, background 0-7; each writes the
// pending OutText through SendText.
void SetColor(DoorContext& door, int foreground);
void SetBackground(DoorContext& door, int background);
void EnableAnsi(DoorContext& door);
void DisableAnsi(DoorContext& door);
// Moves both cursors to CursorRow/CursorColumn when the caller has ANSI.
void PositionCursor(DoorContext& door);
// Pads OutText with leading blanks to centre it on 80 columns.
void CenterText(DoorContext& door);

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

// The listing's one way to the caller's terminal: the few moves every
// listing screen is made of, in the door's own words. Write a text in a
// colour, select a colour, place the cursor, end a line, clear the screen,
// read an answer of at most n characters. Each is one routine of the door's
// output or input (door/output.h, door/input.h), and a poll point as that is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "door/door_context.h"
#include "listing/listfile.h"

namespace listing {

// `text` in foreground `colour` (9-15) with no line end.
void Write(door::DoorContext& door, std::string_view text, int colour);
// The same in the dark variant of `colour`.
void WriteNormal(door::DoorContext& door, std::string_view text, int colour);
// Selects a colour with nothing to write.
void Select(door::DoorContext& door, int colour);
// `text` on background `colour` (0-7); the foreground stays.
void WriteOnBackground(door::DoorContext& door, std::string_view text, int colour);
void SelectBackground(door::DoorContext& door, int colour);
// Row and column from 1; only an ANSI caller's cursor moves.
void CursorTo(door::DoorContext& door, int row, int column);
// `text` and a line end, in the colour last selected.
void WriteLine(door::DoorContext& door, std::string_view text);
// The same, `text` centred on 80 columns.
void CenteredLine(door::DoorContext& door, std::string_view text);
// A line end; an empty line where the line was empty.
void EndLine(door::DoorContext& door);
void EmptyLines(door::DoorContext& door, int count);
// Clears the screen and draws the status lines again.
void Clear(door::DoorContext& door);

// Writes `prompt`, then returns the caller's answer of at most `length`
// characters, as typed.
std::string ReadAnswer(door::DoorContext& door, std::size_t length, std::string_view prompt = {});
// A one-key answer in upper case, as every menu and yes/no question reads.
std::string ReadChoice(door::DoorContext& door, std::string_view prompt = {});
// Waits for ENTER under a prompt that says so.
void Pause(door::DoorContext& door);
// Asks whether to go on; the answer in upper case ("Q" to stop).
std::string ContinueOrQuit(door::DoorContext& door);

// The seven labelled lines of a record, every field at its full width, as
// the review of a new entry and a search match show it.
void RecordLines(door::DoorContext& door, const BbsRecord& record);
// A clear screen with the record's lines and an empty line after them.
void RecordScreen(door::DoorContext& door, const BbsRecord& record);

}  // namespace listing

// The few moves every listing screen is made of, in the door's own words:
// write a text in a colour, select a colour, place the cursor, end a line,
// read an answer of at most n characters.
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
// A line end; an empty line where the line was empty.
void EndLine(door::DoorContext& door);
void EmptyLines(door::DoorContext& door, int count);

// Writes `prompt`, then returns the caller's answer of at most `length`
// characters, as typed.
std::string ReadAnswer(door::DoorContext& door, std::size_t length, std::string_view prompt = {});
// A one-key answer in upper case, as every menu and yes/no question reads.
std::string ReadChoice(door::DoorContext& door, std::string_view prompt = {});

// The seven labelled lines of a record, every field at its full width, as
// the review of a new entry and a search match show it.
void RecordLines(door::DoorContext& door, const BbsRecord& record);

}  // namespace listing

// The few moves every listing screen is made of, in the door's own words:
// write a text in a colour, select a colour, place the cursor, end a line,
// read an answer of at most n characters.
#pragma once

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
void CursorTo(door::DoorContext& door, int row, int column);
// A line end; an empty line where the line was empty.
void EndLine(door::DoorContext& door);
void EmptyLines(door::DoorContext& door, int count);
// ReadLine at most `length` characters with `prompt`; the answer in InputText.
void ReadAnswer(door::DoorContext& door, int length, std::string_view prompt = {});
// The answer in upper case.
std::string UpperAnswer(const door::DoorContext& door);

// The seven labelled lines of a record, every field at its full width, as
// the review of a new entry and a search match show it.
void RecordLines(door::DoorContext& door, const BbsRecord& record);

}  // namespace listing

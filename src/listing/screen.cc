/*
 * Turns the listing's screen moves into calls on the door's output and input routines, and builds
 * the record display from them. The functions keep no state of their own, so the colour and cursor
 * position left by one call carry over to the next. Callers give the text before the colour, while
 * the door's routines take the colour first.
 */
#include "listing/screen.h"

#include "door/input.h"
#include "door/output.h"
#include "door/text.h"

namespace listing {

void Write(door::DoorContext& door, std::string_view text, int colour) {
  door::SetColor(door, colour, text);
}

void WriteNormal(door::DoorContext& door, std::string_view text, int colour) {
  door::SetColor(door, colour, text, door::Intensity::kNormal);
}

void Select(door::DoorContext& door, int colour) {
  door::SetColor(door, colour);
}

void WriteOnBackground(door::DoorContext& door, std::string_view text, int colour) {
  door::SetBackground(door, colour, text);
}

void SelectBackground(door::DoorContext& door, int colour) {
  door::SetBackground(door, colour);
}

void CursorTo(door::DoorContext& door, int row, int column) {
  door::PositionCursor(door, row, column);
}

void WriteLine(door::DoorContext& door, std::string_view text) {
  door::SendLine(door, text);
}

void CenteredLine(door::DoorContext& door, std::string_view text) {
  door::SendLine(door, door::CenterText(text));
}

void EndLine(door::DoorContext& door) {
  door::SendLine(door);
}

void EmptyLines(door::DoorContext& door, int count) {
  for (int i = 0; i < count; ++i) {
    EndLine(door);
  }
}

void Clear(door::DoorContext& door) {
  door::ClearScreen(door);
}

std::string ReadAnswer(door::DoorContext& door, std::size_t length, std::string_view prompt) {
  return door::ReadLine(door, prompt, length);
}

// The result holds at most one character, so callers compare it with one-letter strings and must
// allow for an empty one.
std::string ReadChoice(door::DoorContext& door, std::string_view prompt) {
  return door::UpperCase(ReadAnswer(door, 1, prompt));
}

void Pause(door::DoorContext& door) {
  door::PauseForEnter(door);
}

std::string ContinueOrQuit(door::DoorContext& door) {
  return door::UpperCase(door::PromptContinueOrQuit(door));
}

// The value members are references into `record`, so no field is copied for the table. Notes has a
// 7-character label where the others have 14, as 7 + 70 = 77 columns fit on an 80-column row and
// 14 + 70 = 84 would not.
void RecordLines(door::DoorContext& door, const BbsRecord& record) {
  const struct {
    const char* label;
    int label_colour;
    const std::string& value;
    int value_colour;
  } lines[] = {
      {"BBS Name:     ", 11, record.BbsName, 15}, {"SysOp Name:   ", 15, record.SysopName, 11},
      {"Phone Number: ", 11, record.Phone, 15},   {"Baud Rate:    ", 15, record.BaudRate, 11},
      {"BBS Type:     ", 11, record.BbsType, 15}, {"Hours:        ", 15, record.Hours, 11},
      {"Notes: ", 11, record.Notes, 15},
  };
  for (const auto& line : lines) {
    Write(door, line.label, line.label_colour);
    Write(door, line.value, line.value_colour);
    EndLine(door);
  }
}

void RecordScreen(door::DoorContext& door, const BbsRecord& record) {
  Clear(door);
  RecordLines(door, record);
  EndLine(door);
}

}  // namespace listing

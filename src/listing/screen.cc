#include "listing/screen.h"

#include "door/input.h"
#include "door/output.h"
#include "door/text.h"

namespace listing {

void Write(door::DoorContext& door, std::string_view text, int colour) {
  door.OutText = text;
  door::SetColor(door, colour);
}

void WriteNormal(door::DoorContext& door, std::string_view text, int colour) {
  door.BrightMode = 0;
  Write(door, text, colour);
}

void Select(door::DoorContext& door, int colour) {
  Write(door, {}, colour);
}

void WriteOnBackground(door::DoorContext& door, std::string_view text, int colour) {
  door.OutText = text;
  door::SetBackground(door, colour);
}

void SelectBackground(door::DoorContext& door, int colour) {
  WriteOnBackground(door, {}, colour);
}

void CursorTo(door::DoorContext& door, int row, int column) {
  door.CursorRow = std::to_string(row);
  door.CursorColumn = std::to_string(column);
  door::PositionCursor(door);
}

void EndLine(door::DoorContext& door) {
  door.OutText.clear();
  door::SendLine(door);
}

void EmptyLines(door::DoorContext& door, int count) {
  for (int i = 0; i < count; ++i) {
    EndLine(door);
  }
}

void ReadAnswer(door::DoorContext& door, int length, std::string_view prompt) {
  door.OutText = prompt;
  door.MaxInputLength = length;
  door::ReadLine(door);
}

std::string UpperAnswer(const door::DoorContext& door) {
  return door::UpperCase(door.InputText);
}

}  // namespace listing

#include "listing/menu.h"

#include "door/clock.h"
#include "door/input.h"
#include "door/output.h"
#include "door/text.h"

namespace listing {

using door::DoorContext;

namespace {

void EmptyLines(DoorContext& door, int count) {
  for (int i = 0; i < count; ++i) {
    door.OutText.clear();
    door::SendLine(door);
  }
}

void CenteredLine(DoorContext& door, const char* text) {
  door.OutText = text;
  door::CenterText(door);
  door::SendLine(door);
}

}  // namespace

void ShowTitle(DoorContext& door) {
  door::ClearScreen(door);
  door::SetColor(door, 11);
  EmptyLines(door, 2);
  CenteredLine(door, "<<  Dialupalmanac Version 4.10  >>");
  EmptyLines(door, 4);
  door::PauseForEnter(door);
}

void MainMenu(DoorContext& door) {
  static constexpr const char* kPlainMenu[] = {
      "+--  Dialupalmanac  ------------+", "|-------------------------------|",
      "|  <A>dd a BBS to the Listing   |", "|                               |",
      "|  <V>iew the BBS Listing       |", "|                               |",
      "|  <S>earch by Area Code        |", "|                               |",
      "|  <Q>uit to BBS                |", "|-------------------------------|",
      "+-------------------------------+"};
  while (true) {
    door::ClearScreen(door);
    EmptyLines(door, 3);
    for (const char* line : kPlainMenu) {
      CenteredLine(door, line);
    }
    EmptyLines(door, 1);
    door.OutText = std::string(23, ' ') + "Enter Choice >> ";
    door.MaxInputLength = 1;
    door::ReadLine(door);
    std::string choice = door::UpperCase(door.InputText);
    if (choice == "Q") {
      door::ReturnToBbs(door);
    }
  }
}

}  // namespace listing

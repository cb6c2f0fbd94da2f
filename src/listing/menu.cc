/*
 * Draws the title screen and the main menu in two forms, CP437 boxes for ANSI callers and plain
 * text for the rest, and passes the caller's choice on to the add, view, search or quit code.
 * RunListing makes the Listing, shows the title once and then stays in MainMenu, which hands that
 * same Listing to each action. DrawRow and Box compose the large title letters from a small table,
 * and TitleRow keeps the finished rows.
 */
#include "listing/menu.h"

#include <array>
#include <string>

#include "door/clock.h"
#include "door/sysop_keys.h"
#include "listing/add.h"
#include "listing/export.h"
#include "listing/listfile.h"
#include "listing/screen.h"
#include "listing/search.h"
#include "listing/view.h"

namespace listing {

using door::DoorContext;

namespace {

constexpr char kRule = '\xc4';  // 196

// The letters in a drawing alphabet easier to read than CP437 codes:
// r 218, 7 191, L 192, J 217, | 179, - 196, T 194, B 193, { 195, } 180.
struct Letter {
  char name;
  std::array<const char*, 3> rows;
};

// Holds just the letters of the title word. The three rows of a letter must be equally wide, or
// the letters after it would shift from row to row.
constexpr Letter kLetters[] = {
    {'D', {"T--7", "|  |", "B--J"}},    {'I', {"T", "|", "B"}},
    {'A', {"r--7", "{--}", "B  B"}},    {'L', {"T   ", "|   ", "L---"}},
    {'U', {"T  T", "|  |", "L--J"}},    {'P', {"r--7", "{--J", "B   "}},
    {'M', {"r-T-7", "| | |", "B   B"}}, {'N', {"r--7", "|  |", "B  B"}},
    {'C', {"r---", "|   ", "L---"}},
};

char Box(char drawn) {
  switch (drawn) {
    case 'r':
      return '\xda';
    case '7':
      return '\xbf';
    case 'L':
      return '\xc0';
    case 'J':
      return '\xd9';
    case '|':
      return '\xb3';
    case '-':
      return kRule;
    case 'T':
      return '\xc2';
    case 'B':
      return '\xc1';
    case '{':
      return '\xc3';
    case '}':
      return '\xb4';
    default:
      return drawn;
  }
}

// Joins one row of each letter's drawing behind a five-column margin, with a blank between
// letters. A character with no entry in kLetters adds nothing, not even the blank. DIALUPALMANAC
// takes 5 + 50 + 12 = 67 columns.
std::string DrawRow(std::string_view word, int row) {
  std::string text(5, ' ');
  for (std::size_t i = 0; i < word.size(); ++i) {
    for (const Letter& letter : kLetters) {
      if (letter.name == word[i]) {
        if (i > 0) {
          text += ' ';
        }
        for (const char* p = letter.rows[static_cast<std::size_t>(row)]; *p != '\0'; ++p) {
          text += Box(*p);
        }
      }
    }
  }
  return text;
}

std::string Rule(std::size_t blanks, std::size_t length) {
  return std::string(blanks, ' ') + std::string(length, kRule);
}

void RuleLine(DoorContext& door, std::size_t blanks, std::size_t length) {
  Write(door, Rule(blanks, length), 15);
  EndLine(door);
}

void AnsiTitle(DoorContext& door) {
  Clear(door);
  RuleLine(door, 3, 73);
  for (int row = 0; row < 3; ++row) {
    Write(door, TitleRow(row), 12);
    EndLine(door);
  }
  // The three pieces make one line as wide as the rule above: 24 + 14 + 38 = 76 columns, which is
  // 3 + 73. A longer version text needs a shorter right-hand rule.
  Write(door, Rule(3, 21), 15);
  Write(door, "  Version 4.10", 11);
  Write(door, "  " + std::string(36, kRule), 15);
  EndLine(door);
  EmptyLines(door, 2);
  RuleLine(door, 19, 41);
  Write(door, std::string(55, ' ') + "\\\\", 15);
  EndLine(door);
  Write(door, std::string(55, ' ') + "(\xf8\xf8)", 15);
  EndLine(door);
  RuleLine(door, 19, 41);
  EmptyLines(door, 2);
  RuleLine(door, 20, 39);
  // Stays in the colour last selected.
  WriteLine(door, Rule(20, 39));
  EndLine(door);
}

void PlainTitle(DoorContext& door) {
  Clear(door);
  Select(door, 11);
  EmptyLines(door, 2);
  CenteredLine(door, "<<  Dialupalmanac Version 4.10  >>");
  EmptyLines(door, 4);
}

constexpr int kBoxColumn = 18;
// Parentheses matter: braces would make a string of two characters instead of 42. With a border
// character at each end, a frame row covers 44 columns, 18 to 61.
const std::string kFrameRule(42, kRule);

void BoxRow(DoorContext& door, int row) {
  CursorTo(door, row, kBoxColumn);
}

void DividerRow(DoorContext& door, int row) {
  BoxRow(door, row);
  WriteNormal(door, "\xc3" + kFrameRule + "\xb4", 12);
}

// `text` and `right` together must fill 38 columns, since the border, brackets and key take 6 of
// the 44: A has 34 + 4, the other choices 35 + 3.
void ChoiceRow(DoorContext& door, int row, const char* key, int key_colour, const char* text,
               const char* right) {
  BoxRow(door, row);
  WriteNormal(door, "\xb3\xb3", 12);
  Write(door, " <", 15);
  Write(door, key, key_colour);
  Write(door, ">", 15);
  Write(door, text, 11);
  WriteNormal(door, right, 12);
}

// The menu and the caller's choice, in upper case.
std::string AnsiMenu(DoorContext& door) {
  Clear(door);
  BoxRow(door, 5);
  WriteNormal(door, "\xda\xc4\xc4 ", 12);
  Write(door, " Dialupalmanac", 14);
  WriteNormal(door, "  " + std::string(23, kRule) + "\xbf", 12);
  DividerRow(door, 6);
  ChoiceRow(door, 7, "A", 14, "dd a BBS to the Listing           ", "  \xb3\xb3");
  DividerRow(door, 8);
  ChoiceRow(door, 9, "V", 10, "iew the BBS Listing                ", " \xb3\xb3");
  DividerRow(door, 10);
  ChoiceRow(door, 11, "S", 14, "earch the BBS Listing by Area Code ", " \xb3\xb3");
  DividerRow(door, 12);
  ChoiceRow(door, 13, "Q", 10, "uit back to BBS                    ", " \xb3\xb3");
  DividerRow(door, 14);
  BoxRow(door, 15);
  WriteNormal(door, "\xc0" + kFrameRule + "\xd9", 12);
  BoxRow(door, 17);
  Write(door, "Enter Choice >> ", 10);
  Select(door, 15);
  return ReadChoice(door);
}

std::string PlainMenu(DoorContext& door) {
  static constexpr const char* kLines[] = {
      "+--  Dialupalmanac  ------------+", "|-------------------------------|",
      "|  <A>dd a BBS to the Listing   |", "|                               |",
      "|  <V>iew the BBS Listing       |", "|                               |",
      "|  <S>earch by Area Code        |", "|                               |",
      "|  <Q>uit to BBS                |", "|-------------------------------|",
      "+-------------------------------+"};
  Clear(door);
  EmptyLines(door, 3);
  for (const char* line : kLines) {
    CenteredLine(door, line);
  }
  EmptyLines(door, 1);
  // The 33-column box centred on 80 leaves (80 - 33) / 2 = 23 whole columns on its left, so the
  // prompt starts about level with its edge.
  return ReadChoice(door, std::string(23, ' ') + "Enter Choice >> ");
}

}  // namespace

// The rows are built on the first call and kept, so the reference stays valid between calls. `row`
// is used directly as an index and must be 0 to 2.
const std::string& TitleRow(int row) {
  static const std::array<std::string, 3> kRows = {
      DrawRow("DIALUPALMANAC", 0), DrawRow("DIALUPALMANAC", 1), DrawRow("DIALUPALMANAC", 2)};
  return kRows[static_cast<std::size_t>(row)];
}

void ShowTitle(DoorContext& door) {
  door::PollSysopKeys(door);
  if (door.caller.ansi) {
    AnsiTitle(door);
  } else {
    PlainTitle(door);
  }
  Pause(door);
}

void MainMenu(Listing& list) {
  DoorContext& door = list.door;
  // No branch leaves this loop: control gets out only when something called here throws or ends
  // the process. An answer that matches no letter, an empty one included, just draws the menu
  // again.
  while (true) {
    door::PollSysopKeys(door);
    std::string choice = door.caller.ansi ? AnsiMenu(door) : PlainMenu(door);
    if (choice == "A") {
      AddBbs(list);
    } else if (choice == "V") {
      ViewListing(list);
    } else if (choice == "S") {
      SearchByAreaCode(list);
    } else if (choice == "Q") {
      QuitAndExport(list);
    }
  }
}

void RunListing(DoorContext& door) {
  Listing list(door);
  ShowTitle(door);
  MainMenu(list);
}

}  // namespace listing

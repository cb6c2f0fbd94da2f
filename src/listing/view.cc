/*
 * Shows the stored records, either one at a time with commands to move about or as a running list
 * of blocks. ViewListing offers both to an ANSI caller and sends any other straight to the blocks,
 * because the browser redraws by placing the cursor. Both views open the list file under a
 * ListFileScope and fetch records by number, counting from 1 to list.RecordCount.
 */
#include "listing/view.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "door/sysop_keys.h"
#include "door/text.h"
#include "door/visit_log.h"
#include "listing/screen.h"

namespace listing {

using door::DoorContext;

namespace {

void BrowserLabels(DoorContext& door) {
  struct Label {
    int row;
    const char* text;
    int colour;
  };
  static constexpr Label kLabels[] = {
      {3, "Record: ", 15},   {4, "BBS Name:", 11}, {5, "SysOp Name:", 14}, {6, "Phone Number:", 11},
      {7, "Baud Rate:", 14}, {8, "BBS Type:", 11}, {9, "Hours:", 14},      {10, "Notes:", 11},
  };
  for (const Label& label : kLabels) {
    CursorTo(door, label.row, 1);
    Write(door, label.text, label.colour);
  }
}

// Overwrites the previous record in place without clearing the screen, which works because every
// field comes at its full stored width. Notes starts at column 8, so its 70 characters end at
// column 77.
void BrowserValues(DoorContext& door, long number, long count, const BbsRecord& record) {
  CursorTo(door, 3, 15);
  // Blank-filled to the widest number of the list, so a shorter number
  // leaves no digit of the one shown before.
  Write(door, door::FixedWidth(door::NumberText(number), door::NumberText(count).size()), 11);
  const struct {
    int row;
    int column;
    const std::string& value;
    int colour;
  } values[] = {
      {4, 15, record.BbsName, 14},  {5, 15, record.SysopName, 11}, {6, 15, record.Phone, 14},
      {7, 15, record.BaudRate, 11}, {8, 15, record.BbsType, 14},   {9, 15, record.Hours, 11},
      {10, 8, record.Notes, 14},
  };
  for (const auto& value : values) {
    CursorTo(door, value.row, value.column);
    Write(door, value.value, value.colour);
  }
}

void CommandLine(DoorContext& door) {
  static constexpr std::pair<const char*, int> kPieces[] = {
      {"-> <", 14}, {"N", 10}, {">", 14}, {"ext Record,", 15},
      {" <", 14},   {"P", 11}, {">", 14}, {"revious Record,", 15},
      {"<", 14},    {"S", 12}, {">", 14}, {"kip to Record Number,", 15},
      {" <", 14},   {"Q", 10}, {">", 14}, {"uit to Menu <-", 15},
  };
  // The pieces add up to 78 columns, so from column 2 the line ends at 79 and the cursor waits for
  // the key at column 80.
  CursorTo(door, 12, 2);
  for (const auto& [text, colour] : kPieces) {
    Write(door, text, colour);
  }
}

// The record named at the S command, or 0 when it names none: a number with
// a fractional part is no record number.
long RecordNumberAnswer(std::string_view answer, long count) {
  double value = door::NumericValue(answer);
  // The range is tested before the cast, since converting a double too large for long is
  // undefined. With 10 records, 2.5, 0 and 11 all give 0, while 10 gives 10.
  if (value < 1 || value > static_cast<double>(count) || value != std::floor(value)) {
    return 0;
  }
  return static_cast<long>(value);
}

void BlockLine(DoorContext& door, std::initializer_list<std::pair<std::string_view, int>> pieces) {
  for (const auto& [text, colour] : pieces) {
    Write(door, text, colour);
  }
  EndLine(door);
}

void ShowBlock(DoorContext& door, const BbsRecord& record) {
  // Made once: a listing shows these for every record.
  static const std::string kBaudLabel = std::string(23, ' ') + "Baud Rate: ";
  static const std::string kRule(73, '-');
  BlockLine(door, {{"BBS Name:     ", 11},
                   {record.BbsName, 14},
                   {"     BBS Type:  ", 12},
                   {record.BbsType, 10}});
  BlockLine(door, {{"Sysop's Name: ", 12},
                   {record.SysopName, 15},
                   {"     Hours:     ", 11},
                   {record.Hours, 14}});
  // The 23 blanks in kBaudLabel make up for the short phone field: 14 + 12 + 34 = 60 columns come
  // before the baud rate, the same as the 14 + 30 + 16 before the type and the hours.
  BlockLine(door,
            {{"Phone Number: ", 11}, {record.Phone, 14}, {kBaudLabel, 15}, {record.BaudRate, 10}});
  BlockLine(door, {{"Notes: ", 10}, {record.Notes, 11}});
  BlockLine(door, {{kRule, 15}});
}

}  // namespace

void RecordBrowser(Listing& list) {
  DoorContext& door = list.door;
  door::PollSysopKeys(door);
  ListFileScope scope(list);
  OpenListFile(list);
  // With no record 1 to show, the browser returns before clearing the screen. Past this point
  // `current` stays between 1 and RecordCount: stepping beyond either end returns, and S accepts
  // only numbers in that range.
  if (list.RecordCount == 0) {
    return;
  }
  long current = 1;
  Clear(door);
  BrowserLabels(door);
  while (true) {
    BrowserValues(door, current, list.RecordCount, ReadRecord(list, current));
    std::string command;
    // Any other answer draws the command line again, which also puts the cursor back in place for
    // the next key.
    do {
      CommandLine(door);
      command = ReadChoice(door);
    } while (command != "N" && command != "P" && command != "S" && command != "Q");
    if (command == "N") {
      if (current == list.RecordCount) {
        return;
      }
      ++current;
    } else if (command == "P") {
      if (current == 1) {
        return;
      }
      --current;
    } else if (command == "S") {
      CursorTo(door, 14, 2);
      Write(door, "Enter record no: ", 10);
      Select(door, 15);
      std::string answer = ReadAnswer(door, 255);
      long number = RecordNumberAnswer(answer, list.RecordCount);
      if (number == 0) {
        return;
      }
      // Wide enough for whatever was typed: a long answer such as 0000000002
      // names a record too and must not stay on the screen.
      std::size_t typed = std::string_view("Enter record no: ").size() + answer.size();
      CursorTo(door, 14, 2);
      // For 0000000002 the width is 17 + 10 = 27, raised to 30 blanks. The upper limit of 78 ends
      // the blanks at column 79.
      WriteLine(door, std::string(std::clamp<std::size_t>(typed, 30, 78), ' '));
      current = number;
    } else {
      return;
    }
  }
}

void MultiRecordListing(Listing& list) {
  DoorContext& door = list.door;
  door::PollSysopKeys(door);
  Clear(door);
  EndLine(door);
  ListFileScope scope(list);
  OpenListFile(list);
  for (long n = 1; n <= list.RecordCount; ++n) {
    ShowBlock(door, ReadRecord(list, n));
    // Tested before the page question, so a list that ends on a full page gets one prompt, not
    // two: 10 records ask after 5 and only pause after 10. An empty list skips the loop and
    // returns with no pause.
    if (n == list.RecordCount) {
      Pause(door);
      return;
    }
    if (n % 5 == 0 && ContinueOrQuit(door) == "Q") {
      return;
    }
  }
}

void ViewListing(Listing& list) {
  DoorContext& door = list.door;
  door::PollSysopKeys(door);
  door::LogVisit(door, "viewed");
  if (!door.caller.ansi) {
    MultiRecordListing(list);
    return;
  }
  Clear(door);
  Write(door, "[", 15);
  Write(door, "S", 12);
  Write(door, "]", 15);
  Write(door, "ingle-Record or ", 14);
  Write(door, "[", 15);
  Write(door, "M", 12);
  Write(door, "]", 15);
  Write(door, "ulti-Record Format: ", 14);
  std::string answer = ReadChoice(door);
  if (answer == "S") {
    RecordBrowser(list);
  } else if (answer == "M") {
    MultiRecordListing(list);
  }
}

}  // namespace listing

/*
 * Takes the caller through adding one record: confirmation, entry form, review and append. The
 * steps share list.Record: AddBbs resets it, one of the two forms fills it field by field,
 * ReviewBlock shows it and SaveEntry writes it. The list file is opened only in SaveEntry, so it
 * is not held while the caller types, and a refusal at either question leaves it untouched.
 */
#include "listing/add.h"

#include "door/sysop_keys.h"
#include "door/text.h"
#include "door/visit_log.h"
#include "listing/screen.h"

namespace listing {

using door::DoorContext;

namespace {

// The one entry of kBaudMenu with no rate in BaudRateForChoice; both forms ask for the text
// instead.
constexpr int kOtherChoice = 7;

struct BaudEntry {
  int digit_colour;
  const char* text;
};

// Entry n - 1 belongs to choice n, and choices 1 to 6 must stay in step with kStored in
// BaudRateForChoice.
constexpr BaudEntry kBaudMenu[] = {
    {14, ") 300"},   {11, ") 1200"},  {14, ") 2400"},  {11, ") 9600"},
    {15, ") 14400"}, {14, ") 19200"}, {11, ") Other"},
};

int ChoiceNumber(std::string_view answer) {
  return static_cast<int>(door::NumericValue(answer));
}

void BaudMenuEntry(DoorContext& door, int choice) {
  const BaudEntry& entry = kBaudMenu[choice - 1];
  Write(door, "(", 10);
  Write(door, std::to_string(choice), entry.digit_colour);
  Write(door, entry.text, 10);
}

// A field typed over a red marker of its width.
void MarkedField(DoorContext& door, int row, const char* label, int label_colour, int width,
                 int column, std::string& field, std::size_t field_width) {
  // The typing column is the first one after the label: "BBS Type: " takes columns 1 to 10, so its
  // answer starts at 11. Writing the marker moves the cursor to its end, hence the second
  // CursorTo.
  CursorTo(door, row, 1);
  Write(door, label, label_colour);
  WriteOnBackground(door, std::string(static_cast<std::size_t>(width), ' '), 4);
  Select(door, 15);
  CursorTo(door, row, column);
  field = door::FixedWidth(ReadAnswer(door, static_cast<std::size_t>(width)), field_width);
  SelectBackground(door, 0);
}

// Opening counts the records anew, so RecordCount + 1 is the number WriteRecord accepts. The log
// takes RecordCount after the append, since other nodes may have added records in between: with 41
// counted and one added elsewhere, the new entry is logged as 43.
void SaveEntry(Listing& list) {
  ListFileScope scope(list);
  OpenListFile(list);
  WriteRecord(list, list.RecordCount + 1, list.Record);
  door::LogAdded(list.door, list.Record.BbsName, list.RecordCount);
  LogHistoryTrouble(list);
}

}  // namespace

std::string BaudRateForChoice(int choice) {
  // Four characters each: 300 gets a blank, while 14400 and 19200 are shortened to thousands.
  // Choice 5 takes index 4, "14.4".
  static constexpr const char* kStored[] = {"300 ", "1200", "2400", "9600", "14.4", "19.2"};
  if (choice < 1 || choice > 6) {
    return {};
  }
  return kStored[choice - 1];
}

// Places its text by row and column and starts without clearing, so the screen must be clear
// already, as AddBbs leaves it.
void AnsiEntryForm(Listing& list) {
  DoorContext& door = list.door;
  door::PollSysopKeys(door);
  BbsRecord& record = list.Record;

  CursorTo(door, 3, 1);
  Write(door, "BBS Name: ", 10);
  SelectBackground(door, 4);
  Write(door, std::string(30, ' '), 15);  // the input marker
  CursorTo(door, 3, 11);
  record.BbsName = door::FixedWidth(ReadAnswer(door, 30), BbsRecord::kBbsNameWidth);
  SelectBackground(door, 0);

  CursorTo(door, 5, 1);
  Write(door, "Baud Rate: ", 15);
  BaudMenuEntry(door, 1);
  for (int choice = 2; choice <= 7; ++choice) {
    // Choice 1 shares row 5 with the label; choice 2 goes to row 6 and choice 7 to row 11, all in
    // column 12 behind the 11-character label.
    CursorTo(door, 4 + choice, 12);
    BaudMenuEntry(door, choice);
  }
  while (true) {
    CursorTo(door, 13, 1);
    Write(door, "Enter choice >>", 10);
    Select(door, 15);
    int choice = ChoiceNumber(ReadAnswer(door, 1));
    if (choice >= 1 && choice <= 6) {
      record.BaudRate = BaudRateForChoice(choice);
      break;
    }
    if (choice == kOtherChoice) {
      Clear(door);
      Write(door, "Enter baud rate (max 4 char.) : ", 10);
      Select(door, 15);
      record.BaudRate = door::FixedWidth(ReadAnswer(door, 4), BbsRecord::kBaudRateWidth);
      break;
    }
  }

  Clear(door);
  CursorTo(door, 2, 1);
  Write(door, "Phone Number (XXX-XXX-XXXX): ", 14);
  Select(door, 15);
  record.Phone = door::FixedWidth(ReadAnswer(door, 12), BbsRecord::kPhoneWidth);
  EndLine(door);

  // Written where the empty line left the cursor, without positioning.
  Write(door, "SysOp's Name: ", 12);
  WriteOnBackground(door, std::string(30, ' '), 4);
  Select(door, 15);
  // The label before this is not positioned, so row 4 must match where the phone prompt and the
  // empty line left off; column 15 follows its 14 characters.
  CursorTo(door, 4, 15);
  record.SysopName = door::FixedWidth(ReadAnswer(door, 30), BbsRecord::kSysopNameWidth);
  SelectBackground(door, 0);

  MarkedField(door, 6, "BBS Type: ", 10, 10, 11, record.BbsType, BbsRecord::kBbsTypeWidth);
  MarkedField(door, 8, "Hours: ", 11, 10, 8, record.Hours, BbsRecord::kHoursWidth);
  MarkedField(door, 10, "Notes: ", 14, 70, 8, record.Notes, BbsRecord::kNotesWidth);
}

void PlainEntryPrompts(Listing& list) {
  DoorContext& door = list.door;
  door::PollSysopKeys(door);
  BbsRecord& record = list.Record;

  WriteLine(door, "BBS Name: [----:----[----:----]----:-----]");
  record.BbsName =
      door::FixedWidth(ReadAnswer(door, 30, std::string(11, ' ')), BbsRecord::kBbsNameWidth);

  EndLine(door);
  record.Phone = door::FixedWidth(ReadAnswer(door, 12, "Phone (XXX-XXX-XXXX format): "),
                                  BbsRecord::kPhoneWidth);

  while (true) {
    EndLine(door);
    WriteLine(door, "Baud Rate (1) 300 (2) 1200 (3) 2400 (4) 9600 (5) 14000 (6) 19200 (7) Other");
    int choice = ChoiceNumber(ReadAnswer(door, 1, "Enter Choice: "));
    if (choice >= 1 && choice <= 6) {
      record.BaudRate = BaudRateForChoice(choice);
      break;
    }
    if (choice == kOtherChoice) {
      EndLine(door);
      record.BaudRate = door::FixedWidth(ReadAnswer(door, 4, "Baud Rate (max 4 char.): "),
                                         BbsRecord::kBaudRateWidth);
      break;
    }
  }

  // An empty line, the ruler, and the answer typed under its first dash.
  auto ruled = [&](const char* ruler, std::size_t indent, std::string& field, std::size_t width) {
    EndLine(door);
    WriteLine(door, ruler);
    field = door::FixedWidth(ReadAnswer(door, width, std::string(indent, ' ')), width);
  };
  ruled("Sysop's Name: [----:----[----:----]----:-----]", 15, record.SysopName,
        BbsRecord::kSysopNameWidth);
  ruled("BBS Type: (----------)", 11, record.BbsType, BbsRecord::kBbsTypeWidth);
  ruled("Hours: (----------)", 8, record.Hours, BbsRecord::kHoursWidth);
  ruled("Notes: [----:----[----:----[----:----[----:----]----:----]----:----]----:-----]", 8,
        record.Notes, BbsRecord::kNotesWidth);
}

std::string ReviewBlock(Listing& list) {
  DoorContext& door = list.door;
  door::PollSysopKeys(door);
  RecordScreen(door, list.Record);
  Write(door, "Is this what you want? (Y/n): ", 10);
  Select(door, 15);
  return ReadChoice(door);
}

void AddBbs(Listing& list) {
  DoorContext& door = list.door;
  door::PollSysopKeys(door);
  Clear(door);
  Write(door, "Do you wish to add a BBS to the listing? (y/N): ", 12);
  Select(door, 15);
  if (ReadChoice(door) != "Y") {
    return;
  }
  Clear(door);
  // Record may still hold the record read last, and nothing of it may carry over into the new
  // entry.
  list.Record = BbsRecord{};
  if (door.caller.ansi) {
    AnsiEntryForm(list);
  } else {
    PlainEntryPrompts(list);
  }
  // Only N refuses; any other answer, an empty one too, saves. The first question works the other
  // way round: only Y goes on.
  if (ReviewBlock(list) == "N") {
    return;
  }
  SaveEntry(list);
}

}  // namespace listing

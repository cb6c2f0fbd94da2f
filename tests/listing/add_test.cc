#include "listing/add.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/output.h"
#include "listing/listfile.h"
#include "listing/listing_test_util.h"

namespace listing {
namespace {

using door::ExitReason;
using namespace listing_test;

const std::string kSpeedLine =
    "Baud Rate (1) 300 (2) 1200 (3) 2400 (4) 9600 (5) 14000 (6) 19200 (7) Other";
const std::string kConfirm = "Do you wish to add a BBS to the listing? (y/N): ";

const Entry kOwl{.name = "Night Owl BBS",
                 .phone = "555-123-4567",
                 .rate = "2400",
                 .sysop = "Ann Example",
                 .type = "Wildcat!",
                 .hours = "9pm-6am",
                 .notes = "Fido node"};

class AddTest : public ListingTest {
 protected:
  // Runs AddBbs; it must come back to the menu.
  static void Add(Listing& list) {
    auto reason = RunToExit([&] { AddBbs(list); });
    ASSERT_FALSE(reason.has_value()) << "the call ended";
    EXPECT_EQ(list.ListFile, nullptr);
  }
  void Add() { Add(list_); }
  // The same on a machine of its own.
  static void Add(fakes::FakeMachine<>& machine) {
    Listing list{machine.door};
    Add(list);
  }

  // A form answered through, with these speed answers: the plain form asks
  // for the phone before the speed, the full-screen form after it.
  static std::string PlainAnswers(const std::string& speed, const std::string& review = "\r") {
    return "y\rN\rP\r" + speed + "S\rT\rH\rNo\r" + review;
  }
  static std::string AnsiAnswers(const std::string& speed) {
    return "y\rN\r" + speed + "P\rS\rT\rH\rNo\r\r";
  }
};

// Anything but Y at the confirmation goes straight back: no form, the list
// untouched.
TEST_F(AddTest, ConfirmationRefused) {
  for (std::string answer : {"", "n", "N", "x", " "}) {
    fakes::FakeMachine<> m;
    m.MakeRemote();
    m.serial.Type(answer + "\r");
    Add(m);
    EXPECT_EQ(m.serial.Sent(),
              kAnsiClear + "\x1b[31;40m" + kConfirm + "\x1b[37;40m" + answer + "\r\n")
        << answer;
    const platform::ScreenBuffer& screen = m.console.screen();
    EXPECT_EQ(screen.RowText(1).substr(0, kConfirm.size() + answer.size()), kConfirm + answer)
        << answer;
    EXPECT_EQ(screen.At(1, 1).fg, 12);
    EXPECT_EQ(m.files.files.count(kDat), 0u) << answer;
    EXPECT_TRUE(m.files.locks.empty()) << answer;
  }
}

// The whole plain dialogue as the caller gets it: rulers, prompts of blanks,
// the speed line asked again for every choice outside 1 to 7, the review.
TEST_F(AddTest, PlainDialogueBytes) {
  MakeRemote(false);
  Script({"y\r", kOwl.name + "\r", kOwl.phone + "\r", "0\r", "8\r", "x\r", "\r", "3\r",
          kOwl.sysop + "\r", kOwl.type + "\r", kOwl.hours + "\r", kOwl.notes + "\r", "\r"});
  Add();

  std::string expected = kPlainClear + kConfirm + "y\r\n" + kPlainClear +
                         "BBS Name: [----:----[----:----]----:-----]\r\n" + std::string(11, ' ') +
                         kOwl.name + "\r\n\r\nPhone (XXX-XXX-XXXX format): " + kOwl.phone + "\r\n";
  for (const char* choice : {"0", "8", "x", "", "3"}) {
    expected += "\r\n" + kSpeedLine + "\r\nEnter Choice: " + choice + "\r\n";
  }
  expected += "\r\nSysop's Name: [----:----[----:----]----:-----]\r\n" + std::string(15, ' ') +
              kOwl.sysop + "\r\n";
  expected += "\r\nBBS Type: (----------)\r\n" + std::string(11, ' ') + kOwl.type + "\r\n";
  expected += "\r\nHours: (----------)\r\n" + std::string(8, ' ') + kOwl.hours + "\r\n";
  expected +=
      "\r\nNotes: [----:----[----:----[----:----[----:----]----:----]----:----]----:-----]\r\n" +
      std::string(8, ' ') + kOwl.notes + "\r\n";
  expected += kPlainClear + "BBS Name:     " + Pad(kOwl.name, 30) + "\r\n" +
              "SysOp Name:   " + Pad(kOwl.sysop, 30) + "\r\n" + "Phone Number: " + kOwl.phone +
              "\r\n" + "Baud Rate:    2400\r\n" + "BBS Type:     " + Pad(kOwl.type, 10) + "\r\n" +
              "Hours:        " + Pad(kOwl.hours, 10) + "\r\n" + "Notes: " + Pad(kOwl.notes, 70) +
              "\r\n\r\nIs this what you want? (Y/n): \r\n";
  EXPECT_EQ(serial_.Sent(), expected);
  EXPECT_EQ(files_.files[kDat], Stored(kOwl));

  // Each prompt of blanks puts the first typed character under the first
  // dash of the ruler above it.
  for (std::size_t chunk : {1u, 8u, 9u, 10u, 11u}) {
    const platform::ScreenBuffer& screen = waiting_[chunk];
    int row = screen.cursor_row();
    int column = screen.cursor_column();
    ASSERT_GT(row, 1) << chunk;
    std::string ruler = screen.RowText(row - 1);
    EXPECT_EQ(ruler[static_cast<std::size_t>(column - 1)], '-') << chunk;
    EXPECT_NE(std::string("[(").find(ruler[static_cast<std::size_t>(column - 2)]),
              std::string::npos)
        << chunk;
    EXPECT_EQ(screen.RowText(row).substr(0, static_cast<std::size_t>(column - 1)),
              std::string(static_cast<std::size_t>(column - 1), ' '))
        << chunk;
  }
}

// The review on the local screen: labels and values in their two colours,
// values at full width from column 15 (notes from column 8).
TEST_F(AddTest, ReviewColours) {
  MakeRemote(false);
  serial_.Type("y\r" + kOwl.name + "\r" + kOwl.phone + "\r3\r" + kOwl.sysop + "\r" + kOwl.type +
               "\r" + kOwl.hours + "\r" + kOwl.notes + "\rq\r");
  Add();
  const RecordLine lines[] = {
      {"BBS Name:     ", 11, Pad(kOwl.name, 30), 15},
      {"SysOp Name:   ", 15, Pad(kOwl.sysop, 30), 11},
      {"Phone Number: ", 11, kOwl.phone, 15},
      {"Baud Rate:    ", 15, "2400", 11},
      {"BBS Type:     ", 11, Pad(kOwl.type, 10), 15},
      {"Hours:        ", 15, Pad(kOwl.hours, 10), 11},
      {"Notes: ", 11, Pad(kOwl.notes, 70), 15},
  };
  const platform::ScreenBuffer& screen = console_.screen();
  for (int i = 0; i < 7; ++i) {
    const RecordLine& line = lines[i];
    int row = i + 1;
    EXPECT_EQ(Row(row).substr(0, std::string(line.label).size() + line.value.size()),
              line.label + line.value)
        << row;
    int label_end = static_cast<int>(std::string(line.label).size());
    ExpectCells(screen, row, 1, label_end, line.label_fg, 0);
    ExpectCells(screen, row, label_end + 1, label_end + static_cast<int>(line.value.size()),
                line.value_fg, 0);
  }
  EXPECT_EQ(Text(8), "");
  EXPECT_EQ(Text(9), "Is this what you want? (Y/n): q");
  ExpectCells(screen, 9, 1, 30, 10, 0);
  ExpectCells(screen, 9, 31, 31, 15, 0);
}

// The full-screen form: where each label, marker and answer goes, in which
// colours, and the speed menu asked again at row 13 until a choice is valid.
TEST_F(AddTest, AnsiFormScreens) {
  MakeRemote();
  Script({"y\r", kOwl.name + "\r", "0\r", "8\r", "q\r", "\r", "5\r", kOwl.phone + "\r",
          kOwl.sysop + "\r", kOwl.type + "\r", kOwl.hours + "\r", kOwl.notes + "\r", "\r"});
  Add();
  Entry saved = kOwl;
  saved.rate = "14.4";
  EXPECT_EQ(files_.files[kDat], Stored(saved));

  {
    SCOPED_TRACE("name");
    const platform::ScreenBuffer& s = waiting_[1];
    EXPECT_EQ(Trimmed(s, 3), "BBS Name:");
    ExpectCells(s, 3, 1, 10, 10, 0);
    ExpectCells(s, 3, 11, 40, 15, 4);
    EXPECT_EQ(s.At(3, 41).bg, 0);
    EXPECT_EQ(s.cursor_row(), 3);
    EXPECT_EQ(s.cursor_column(), 11);
    for (int row : {1, 2, 4}) {
      EXPECT_EQ(Trimmed(s, row), "") << row;
    }
  }
  {
    SCOPED_TRACE("speed");
    const platform::ScreenBuffer& s = waiting_[2];
    EXPECT_EQ(Trimmed(s, 3), "BBS Name: " + kOwl.name);
    ExpectCells(s, 3, 11, 23, 15, 4);  // the answer on its marker
    const std::pair<const char*, int> entries[] = {
        {"(1) 300", 14},   {"(2) 1200", 11},  {"(3) 2400", 14},  {"(4) 9600", 11},
        {"(5) 14400", 15}, {"(6) 19200", 14}, {"(7) Other", 11},
    };
    EXPECT_EQ(Trimmed(s, 5), std::string("Baud Rate: ") + entries[0].first);
    ExpectCells(s, 5, 1, 11, 15, 0);
    for (int i = 0; i < 7; ++i) {
      int row = 5 + i;
      EXPECT_EQ(s.RowText(row).substr(11), Pad(entries[i].first, 69)) << row;
      if (i > 0) {
        EXPECT_EQ(s.RowText(row).substr(0, 11), std::string(11, ' ')) << row;
      }
      ExpectCells(s, row, 12, 12, 10, 0);
      ExpectCells(s, row, 13, 13, entries[i].second, 0);
      ExpectCells(s, row, 14, 11 + static_cast<int>(std::string(entries[i].first).size()), 10, 0);
    }
    EXPECT_EQ(Trimmed(s, 13), "Enter choice >>");
    ExpectCells(s, 13, 1, 15, 10, 0);
    EXPECT_EQ(s.cursor_row(), 13);
    EXPECT_EQ(s.cursor_column(), 16);
    // A choice asked again is echoed over the last one.
    EXPECT_EQ(Trimmed(waiting_[4], 13), "Enter choice >>8");
    EXPECT_EQ(waiting_[4].cursor_column(), 16);
  }
  // One prompt at row 13 for each of 0, 8, q, ENTER and the final 5.
  EXPECT_EQ(Count(serial_.Sent(), "\x1b[13;1H\x1b[32;40mEnter choice >>\x1b[37;40m"), 5u);
  {
    SCOPED_TRACE("phone");
    const platform::ScreenBuffer& s = waiting_[7];
    EXPECT_EQ(Trimmed(s, 1), "");
    EXPECT_EQ(Trimmed(s, 2), "Phone Number (XXX-XXX-XXXX):");
    ExpectCells(s, 2, 1, 29, 14, 0);
    EXPECT_EQ(s.cursor_row(), 2);
    EXPECT_EQ(s.cursor_column(), 30);
    for (int row = 3; row <= 13; ++row) {
      EXPECT_EQ(Trimmed(s, row), "") << row;
    }
  }
  struct Marked {
    std::size_t chunk;
    int row;
    const char* label;
    int label_fg;
    int column;
    int width;
  };
  const Marked fields[] = {
      {.chunk = 8, .row = 4, .label = "SysOp's Name: ", .label_fg = 12, .column = 15, .width = 30},
      {.chunk = 9, .row = 6, .label = "BBS Type: ", .label_fg = 10, .column = 11, .width = 10},
      {.chunk = 10, .row = 8, .label = "Hours: ", .label_fg = 11, .column = 8, .width = 10},
      {.chunk = 11, .row = 10, .label = "Notes: ", .label_fg = 14, .column = 8, .width = 70},
  };
  for (const Marked& f : fields) {
    SCOPED_TRACE(f.label);
    const platform::ScreenBuffer& s = waiting_[f.chunk];
    std::string label = f.label;
    EXPECT_EQ(s.RowText(f.row).substr(0, label.size()), label);
    ExpectCells(s, f.row, 1, static_cast<int>(label.size()), f.label_fg, 0);
    ExpectCells(s, f.row, f.column, f.column + f.width - 1, f.label_fg, 4);
    EXPECT_EQ(s.RowText(f.row).substr(static_cast<std::size_t>(f.column - 1)),
              std::string(static_cast<std::size_t>(81 - f.column), ' '));
    if (f.column + f.width <= 80) {
      EXPECT_EQ(s.At(f.row, f.column + f.width).bg, 0);
    }
    EXPECT_EQ(s.cursor_row(), f.row);
    EXPECT_EQ(s.cursor_column(), f.column);
  }
  // Typed answers show in bright white on their markers.
  ExpectCells(waiting_[9], 4, 15, 25, 15, 4);
  EXPECT_EQ(waiting_[9].RowText(4).substr(14, 11), kOwl.sysop);
  EXPECT_EQ(Trimmed(waiting_[8], 2), "Phone Number (XXX-XXX-XXXX): " + kOwl.phone);

  // The caller's screen for the first field: the label in green, the cursor
  // back at the start of the marker, the name typed there.
  EXPECT_EQ(callers_[1].Trimmed(3), "BBS Name:");
  EXPECT_EQ(callers_[1].At(3, 1).fg, 2);
  EXPECT_EQ(callers_[1].cursor_row(), 3);
  EXPECT_EQ(callers_[1].cursor_column(), 11);
  EXPECT_EQ(callers_[2].Trimmed(3), "BBS Name: " + kOwl.name);
  EXPECT_EQ(callers_[2].At(3, 11).fg, 7);
}

// What each speed choice stores, in both forms; "Other" asks for up to four
// characters of its own.
TEST_F(AddTest, SpeedChoicesStore) {
  struct Case {
    bool ansi;
    std::string answers;
    std::string stored;
  };
  const Case cases[] = {
      {false, "1\r", "300 "},     {false, "2\r", "1200"},        {false, "3\r", "2400"},
      {false, "4\r", "9600"},     {false, "5\r", "14.4"},        {false, "6\r", "19.2"},
      {false, "7\rAB\r", "AB  "}, {false, "7\rABCDE\r", "ABCD"}, {false, "9\r7\r\r", "    "},
      {true, "1\r", "300 "},      {true, "5\r", "14.4"},         {true, "7\rAB\r", "AB  "},
  };
  for (const Case& c : cases) {
    fakes::FakeMachine<> m;
    m.MakeRemote(c.ansi);
    if (!c.ansi) {
      door::DisableAnsi(m.door);
    }
    m.serial.Type(c.ansi ? AnsiAnswers(c.answers) : PlainAnswers(c.answers));
    Add(m);
    const std::string& bytes = m.files.files[kDat];
    ASSERT_EQ(bytes.size(), 166u) << c.answers;
    EXPECT_EQ(bytes.substr(42, 4), c.stored) << c.ansi << " " << c.answers;
  }
}

// "Other": the form's own prompt and screen for the four characters.
TEST_F(AddTest, OtherSpeedPrompts) {
  MakeRemote();
  Script({"y\r", "N\r", "7\r", "AB\r", "P\r", "S\r", "T\r", "H\r", "No\r", "\r"});
  Add();
  const platform::ScreenBuffer& s = waiting_[3];
  EXPECT_EQ(Trimmed(s, 1), "Enter baud rate (max 4 char.) :");
  ExpectCells(s, 1, 1, 32, 10, 0);
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_column(), 33);
  for (int row = 2; row <= 13; ++row) {
    EXPECT_EQ(Trimmed(s, row), "") << row;
  }
  EXPECT_EQ(files_.files[kDat].substr(42, 4), "AB  ");

  MakeRemote(false);
  door::DisableAnsi(door_);
  serial_.ClearSent();
  serial_.Type(PlainAnswers("7\rAB\r"));
  Add();
  EXPECT_NE(serial_.Sent().find("Enter Choice: 7\r\n\r\nBaud Rate (max 4 char.): AB\r\n"),
            std::string::npos);
}

// Only N at the review discards the entry; anything else appends it after
// the records already there.
TEST_F(AddTest, ReviewDecision) {
  const Entry entry{.name = "N",
                    .phone = "P",
                    .rate = "2400",
                    .sysop = "S",
                    .type = "T",
                    .hours = "H",
                    .notes = "No"};
  for (std::string answer : {"n", "N", "", "y", "Y", "x"}) {
    bool saved = answer != "n" && answer != "N";
    fakes::FakeMachine<> m;
    m.files.files[kDat] = Records(12);
    m.MakeRemote(false);
    m.serial.Type(PlainAnswers("3\r", answer + "\r"));
    Add(m);
    const std::string& bytes = m.files.files[kDat];
    if (saved) {
      ASSERT_EQ(bytes.size(), 13u * 166) << answer;
      EXPECT_EQ(bytes.substr(0, 12 * 166), Records(12)) << answer;
      EXPECT_EQ(bytes.substr(12 * 166), Stored(entry)) << answer;
      EXPECT_EQ(m.files.locks.back(), "none") << answer;
    } else {
      EXPECT_EQ(bytes, Records(12)) << answer;
      EXPECT_TRUE(m.files.locks.empty()) << answer;
    }
  }
}

// An answer typed with semicolons answers the next questions too, as if
// typed there; no field keeps a semicolon. A stacked answer reaching the
// review decides it.
TEST_F(AddTest, SemicolonAnswersFollowingFields) {
  MakeRemote(false);
  serial_.Type("y\rNight Owl;555-123-4567\r3\rAnn;Wildcat!;9pm\rFido node\r\r");
  Add();
  EXPECT_EQ(files_.files[kDat], Stored({.name = "Night Owl",
                                        .phone = "555-123-4567",
                                        .rate = "2400",
                                        .sysop = "Ann",
                                        .type = "Wildcat!",
                                        .hours = "9pm",
                                        .notes = "Fido node"}));
  EXPECT_NE(
      serial_.Sent().find(std::string(11, ' ') + "Night Owl;555-123-4567\r\n\r\n"
                                                 "Phone (XXX-XXX-XXXX format): 555-123-4567\r\n"),
      std::string::npos);

  files_.files.clear();
  serial_.Type("y\rN\rP\r3\rS\rT\rH\rnotes;n\r");
  Add();
  EXPECT_EQ(files_.files.count(kDat), 0u);
}

// A call that ends in the middle of the form writes nothing.
TEST_F(AddTest, HangUpMidFormLeavesListUnchanged) {
  MakeRemote();
  files_.files[kDat] = Records(2);
  serial_.Type("y\rNight Owl\r");
  clock_.on_wait = [&] { serial_.HangUp(); };
  auto reason = RunToExit([&] { AddBbs(list_); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kCarrierLost);
  EXPECT_EQ(files_.files[kDat], Records(2));
  EXPECT_TRUE(files_.locks.empty());
  EXPECT_EQ(list_.ListFile, nullptr);
}

// The first entry of an empty or missing list becomes record 1.
TEST_F(AddTest, FirstEntryIsRecordOne) {
  for (bool exists : {false, true}) {
    fakes::FakeMachine<> m;
    if (exists) {
      m.files.files[kDat] = "";
    }
    m.MakeRemote(false);
    m.serial.Type(PlainAnswers("1\r"));
    Add(m);
    EXPECT_EQ(m.files.files[kDat], Stored({.name = "N",
                                           .phone = "P",
                                           .rate = "300 ",
                                           .sysop = "S",
                                           .type = "T",
                                           .hours = "H",
                                           .notes = "No"}))
        << exists;
  }
}

}  // namespace
}  // namespace listing

/*
 * Runs the listing's viewer against fake machines with typed answers, and checks what comes out:
 * the bytes sent to the caller, the local screen's cells, the snapshots taken at each wait, and
 * the file locks. A test first sets up the caller, then fills the data file and queues the keys,
 * and only then starts the viewer, since its input must be there when it asks. The fixture's
 * helper wraps the run and adds the checks for a normal return to the menu. Two parameterized
 * suites use it to cover the single-record browser's moves and the multi-record listing's page
 * breaks; the other tests pin exact layout, colours and erasing.
 */
#include "listing/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "door/output.h"
#include "listing/listfile.h"
#include "listing/listing_test_util.h"

namespace listing {
namespace {

using door::ExitReason;
using namespace listing_test;

// The caller gets plain colour codes with no bold: 37 for the brackets, 31 for the letters, 33 for
// the words. The local screen holds the same text as 15, 12 and 14, which FormatQuestion checks
// cell by cell.
const std::string kFormatQuestion =
    "\x1b[37;40m[\x1b[31;40mS\x1b[37;40m]\x1b[33;40mingle-Record or \x1b[37;40m[\x1b[31;40mM"
    "\x1b[37;40m]\x1b[33;40multi-Record Format: ";
// Cursor move to row 4, column 15, then the value's colour. The colour is part of the key, so
// Shown finds the place right before a record's name.
constexpr std::string_view kNameAt = "\x1b[4;15H\x1b[33;40m";
constexpr std::string_view kCommandAt = "\x1b[12;2H";

std::string Name(int n) {
  return Numbered(n).name;
}

class ViewTest : public ListingTest {
 protected:
  // Runs ViewListing, which must come back to the menu with the list closed
  // and every lock let go.
  static void View(Listing& list, const fakes::MemFiles& files) {
    // RunToExit gives back an empty optional when the call returns by itself, and the exit reason
    // when the door ended the call. The ASSERT leaves only this helper, not the test that called
    // it.
    auto reason = RunToExit([&] { ViewListing(list); });
    ASSERT_FALSE(reason.has_value()) << "the call ended";
    EXPECT_EQ(list.ListFile, nullptr);
    // Locks are logged as take, then release, so every odd index must be "none": with four
    // entries, 1 and 3 are checked. An empty log passes too, which the answers that never open the
    // list rely on.
    ASSERT_EQ(files.locks.size() % 2, 0u);
    for (std::size_t i = 1; i < files.locks.size(); i += 2) {
      EXPECT_EQ(files.locks[i], "none");
    }
  }
  void View() { View(list_, files_); }
  // Builds a new Listing on the given machine's door, so a loop can run each case on a machine of
  // its own.
  static void View(fakes::FakeMachine<>& machine) {
    Listing list{machine.door};
    View(list, machine.files);
  }

  // The records the browser showed, in order, from the caller's bytes.
  std::vector<int> Shown() {
    std::vector<int> shown;
    const std::string& sent = serial_.Sent();
    for (std::size_t at = sent.find(kNameAt); at != std::string::npos;
         at = sent.find(kNameAt, at + 1)) {
      // The name field is 30 wide and padded with blanks. Once those are trimmed, the digits after
      // the last blank are the record number, so a padded name ending in " 10" gives 10. This
      // relies on the test names ending in their number.
      std::string name = sent.substr(at + kNameAt.size(), 30);
      name.erase(name.find_last_not_of(' ') + 1);
      shown.push_back(std::stoi(name.substr(name.rfind(' ') + 1)));
    }
    return shown;
  }
};

// The format question, and the answers that leave without opening the list.
TEST_F(ViewTest, FormatQuestion) {
  // A new machine for each answer keeps bytes, files and locks of one answer out of the next one's
  // checks.
  for (std::string answer : {"x", "", "q"}) {
    fakes::FakeMachine<> m;
    m.MakeRemote();
    m.serial.Type(answer + "\r");
    View(m);
    // Comparing the whole output, not searching in it, shows that nothing follows the echoed
    // answer and its line end.
    EXPECT_EQ(m.serial.Sent(), kAnsiClear + kFormatQuestion + answer + "\r\n") << answer;
    // Looks the file up with count, because operator[] would add the entry it asks about.
    EXPECT_EQ(m.files.files.count(kDat), 0u) << answer;
    EXPECT_TRUE(m.files.locks.empty()) << answer;
    const platform::ScreenBuffer& screen = m.console.screen();
    const std::string question = "[S]ingle-Record or [M]ulti-Record Format: ";
    EXPECT_EQ(screen.RowText(1).substr(0, question.size() + answer.size() + 1),
              question + answer + " ")
        << answer;
    // The question is 42 characters long: brackets at columns 1, 3, 20 and 22, the letters S and M
    // at 2 and 21, and words in the two stretches 4 to 19 and 23 to 42.
    for (int column : {1, 3, 20, 22}) {
      EXPECT_EQ(screen.At(1, column).fg, 15) << column;
    }
    EXPECT_EQ(screen.At(1, 2).fg, 12);
    EXPECT_EQ(screen.At(1, 21).fg, 12);
    ExpectCells(screen, 1, 4, 19, 14);
    ExpectCells(screen, 1, 23, 42, 14);
  }
}

// An empty list shows nothing in either format.
TEST_F(ViewTest, EmptyList) {
  MakeRemote();
  serial_.Type("s\r");
  View();
  EXPECT_EQ(serial_.Sent(), kAnsiClear + kFormatQuestion + "s\r\n");

  serial_.ClearSent();
  serial_.Type("M\r");
  View();
  EXPECT_EQ(serial_.Sent(), kAnsiClear + kFormatQuestion + "M\r\n" + kAnsiClear + "\r\n");

  // Without ANSI the format question is not asked and the multi-record listing starts at once, so
  // no key is typed for this round.
  MakeRemote(false);
  door::DisableAnsi(door_);
  serial_.ClearSent();
  View();
  EXPECT_EQ(serial_.Sent(), kPlainClear + "\r\n");
  EXPECT_EQ(files_.files[kDat], "");
}

struct BrowserCase {
  const char* name;
  int count;
  // Typed after the "s" that picks the single-record format. The keys must end in a move that
  // leaves the browser, or the wait for more input ends the call and View fails.
  const char* keys;
  std::vector<int> shown;
  std::size_t commands;  // times the command line was written
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Failures then print the case's name instead of its raw bytes.
void PrintTo(const BrowserCase& c, std::ostream* os) {
  *os << c.name;
}

class ViewBrowserTest : public ViewTest, public ::testing::WithParamInterface<BrowserCase> {};

// The browser's moves, none wrapping around: what it shows, and where it
// leaves for the menu.
TEST_P(ViewBrowserTest, Transitions) {
  const BrowserCase& c = GetParam();
  MakeRemote();
  files_.files[kDat] = Records(c.count);
  serial_.Type(std::string("s\r") + c.keys);
  View();
  EXPECT_EQ(Shown(), c.shown);
  // Counted apart from the records shown, because a key that does nothing writes the command line
  // again but not the record.
  EXPECT_EQ(Count(serial_.Sent(), kCommandAt), c.commands);
}

// In NextPastLast the first two n's show 2 and 3 and the third leaves, so the command line is
// written three times. In OtherKeysKeepRecord it is written once for record 1, once after each of
// x, Enter and 7, and once for record 2: five times for two records. A skip to a number outside 1
// to the count, or to something that is no whole number, leaves for the menu, while "2x" still
// counts as 2.
INSTANTIATE_TEST_SUITE_P(
    View, ViewBrowserTest,
    ::testing::Values(BrowserCase{"PreviousFromFirst", 3, "p\r", {1}, 1},
                      BrowserCase{"NextPastLast", 3, "n\rn\rn\r", {1, 2, 3}, 3},
                      BrowserCase{"NextThenBackPastFirst", 3, "N\rP\rP\r", {1, 2, 1}, 3},
                      BrowserCase{"Quit", 3, "q\r", {1}, 1},
                      BrowserCase{"QuitUpper", 3, "n\rQ\r", {1, 2}, 2},
                      BrowserCase{"SkipTo2", 3, "s\r2\rq\r", {1, 2}, 2},
                      BrowserCase{"SkipToLastThenNext", 3, "S\r3\rn\r", {1, 3}, 2},
                      BrowserCase{"SkipToLastThenPrevious", 3, "s\r3\rp\rq\r", {1, 3, 2}, 3},
                      BrowserCase{"SkipLeadingNumber", 3, "s\r2x\rq\r", {1, 2}, 2},
                      BrowserCase{"Skip0", 3, "s\r0\r", {1}, 1},
                      BrowserCase{"Skip4", 3, "s\r4\r", {1}, 1},
                      BrowserCase{"SkipNegative", 3, "s\r-1\r", {1}, 1},
                      BrowserCase{"SkipLetter", 3, "s\rb\r", {1}, 1},
                      BrowserCase{"SkipEnter", 3, "s\r\r", {1}, 1},
                      BrowserCase{"SkipFraction", 3, "s\r2.5\r", {1}, 1},
                      BrowserCase{"OtherKeysKeepRecord", 3, "x\r\r7\rn\rq\r", {1, 2}, 5},
                      BrowserCase{"OneRecordNext", 1, "n\r", {1}, 1},
                      BrowserCase{"OneRecordPrevious", 1, "p\r", {1}, 1},
                      BrowserCase{"TenBackFromLast", 10, "s\r10\rp\rq\r", {1, 10, 9}, 3}),
    [](const auto& test) { return std::string(test.param.name); });

// The browser screen: labels once, values at their columns and colours, the
// command line from column 2, the S prompt at row 14 and its erasing.
TEST_F(ViewTest, BrowserScreen) {
  MakeRemote();
  files_.files[kDat] = Records(3);
  // One answer is given at each wait, and the screens are kept by wait number: 0 is the format
  // question, 1 record 1, 2 record 2, 3 the record number prompt and 4 record 3. Adding or
  // removing an answer shifts the indexes used below.
  Script({"s\r", "n\r", "s\r", "3\r", "q\r"});
  View();

  const platform::ScreenBuffer& s = waiting_[1];
  struct Label {
    int row;
    const char* label;
    int label_fg;
    int column;
    std::string value;
    int value_fg;
  };
  // Values are padded to their field's full width, so the colour check also covers the blanks
  // after a short value.
  const Label labels[] = {
      {.row = 3, .label = "Record: ", .label_fg = 15, .column = 15, .value = " 1", .value_fg = 11},
      {.row = 4,
       .label = "BBS Name:",
       .label_fg = 11,
       .column = 15,
       .value = Pad(Name(1), 30),
       .value_fg = 14},
      {.row = 5,
       .label = "SysOp Name:",
       .label_fg = 14,
       .column = 15,
       .value = Pad("Sysop 1", 30),
       .value_fg = 11},
      {.row = 6,
       .label = "Phone Number:",
       .label_fg = 11,
       .column = 15,
       .value = "101-555-0000",
       .value_fg = 14},
      {.row = 7,
       .label = "Baud Rate:",
       .label_fg = 14,
       .column = 15,
       .value = "2400",
       .value_fg = 11},
      {.row = 8,
       .label = "BBS Type:",
       .label_fg = 11,
       .column = 15,
       .value = Pad("Type", 10),
       .value_fg = 14},
      {.row = 9,
       .label = "Hours:",
       .label_fg = 14,
       .column = 15,
       .value = Pad("Hours", 10),
       .value_fg = 11},
      {.row = 10,
       .label = "Notes:",
       .label_fg = 11,
       .column = 8,
       .value = Pad("Notes 1", 70),
       .value_fg = 14},
  };
  for (const Label& l : labels) {
    std::string label = l.label;
    std::string row = s.RowText(l.row);
    EXPECT_EQ(row.substr(0, label.size()), label) << l.row;
    // The gap between label and value must be blank: "BBS Name:" is 9 long and its value starts at
    // column 15, which leaves 5 blanks. The subtraction is unsigned, so a label must be shorter
    // than its value's column allows.
    EXPECT_EQ(row.substr(label.size(), static_cast<std::size_t>(l.column - 1) - label.size()),
              std::string(static_cast<std::size_t>(l.column - 1) - label.size(), ' '))
        << l.row;
    EXPECT_EQ(row.substr(static_cast<std::size_t>(l.column - 1), l.value.size()), l.value) << l.row;
    ExpectCells(s, l.row, 1, static_cast<int>(label.size()), l.label_fg);
    ExpectCells(s, l.row, l.column, l.column + static_cast<int>(l.value.size()) - 1, l.value_fg);
  }

  const std::pair<const char*, int> pieces[] = {
      {"-> <", 14}, {"N", 10}, {">", 14}, {"ext Record,", 15},
      {" <", 14},   {"P", 11}, {">", 14}, {"revious Record,", 15},
      {"<", 14},    {"S", 12}, {">", 14}, {"kip to Record Number,", 15},
      {" <", 14},   {"Q", 10}, {">", 14}, {"uit to Menu <-", 15},
  };
  EXPECT_EQ(Trimmed(s, 12),
            " -> <N>ext Record, <P>revious Record,<S>kip to Record Number, <Q>uit to Menu <-");
  EXPECT_EQ(Trimmed(s, 12).size(), 79u);
  // The pieces lie end to end from column 2: "-> <" takes 2 to 5, N is at 6. Together they are 78
  // characters and end at column 79, which leaves the cursor at 80 without wrapping.
  int column = 2;
  for (const auto& [text, fg] : pieces) {
    int end = column + static_cast<int>(std::string(text).size()) - 1;
    ExpectCells(s, 12, column, end, fg);
    column = end + 1;
  }
  EXPECT_EQ(s.cursor_row(), 12);
  EXPECT_EQ(s.cursor_column(), 80);

  // Waiting for the record number.
  const platform::ScreenBuffer& prompt = waiting_[3];
  EXPECT_EQ(Trimmed(prompt, 14), " Enter record no:");
  // Column 18 is the blank after the colon. Trimmed drops it from the text, but it is written in
  // the prompt's colour and puts the cursor at 19.
  ExpectCells(prompt, 14, 2, 18, 10);
  EXPECT_EQ(prompt.cursor_row(), 14);
  EXPECT_EQ(prompt.cursor_column(), 19);
  // Record 2 stays on the screen while the number is asked for.
  EXPECT_EQ(Trimmed(prompt, 4).substr(14), Name(2));

  // Record 3 shown, the prompt and the typed number erased.
  const platform::ScreenBuffer& shown = waiting_[4];
  EXPECT_EQ(Trimmed(shown, 14), "");
  EXPECT_EQ(Trimmed(shown, 3), "Record:        3");
  EXPECT_EQ(Trimmed(shown, 4).substr(14), Name(3));
  // The caller's screen the same.
  EXPECT_EQ(callers_[3].Trimmed(14), " Enter record no:");
  // Colour 2 here against 10 on the local screen, as the caller's codes carry no bold.
  EXPECT_EQ(callers_[3].At(14, 2).fg, 2);
  EXPECT_EQ(callers_[3].cursor_row(), 14);
  EXPECT_EQ(callers_[3].cursor_column(), 19);
  EXPECT_EQ(callers_[4].Trimmed(14), "");
  EXPECT_EQ(callers_[4].Trimmed(4).substr(14), Name(3));
}

// However long the typed number, its erase leaves nothing of it on row 14.
TEST_F(ViewTest, LongRecordNumberIsErasedWhole) {
  MakeRemote();
  files_.files[kDat] = Records(3);
  // The 41 digits start at column 19 and end at column 59, far beyond any real record number, and
  // still mean record 3.
  Script({"s\r", "s\r", std::string(40, '0') + "3\r", "q\r"});
  View();
  EXPECT_EQ(Trimmed(waiting_[3], 14), "");
  EXPECT_EQ(Trimmed(waiting_[3], 3), "Record:        3");
}

// A shorter record number replaces a longer one whole: from 10 to 9 row 3
// shows a blank and the 9 alone.
TEST_F(ViewTest, RecordNumberReplacesTheLastOne) {
  struct Case {
    int count;
    std::string from;
    std::string to;
  };
  for (const Case& c :
       {Case{10, "10", "9"}, Case{100, "100", "9"}, Case{100, "10", "9"}, Case{12, "12", "1"}}) {
    fakes::FakeMachine<> m;
    m.MakeRemote();
    m.files.files[kDat] = Records(c.count);
    std::vector<platform::ScreenBuffer> waiting;
    // Wait 3 shows the first record skipped to and wait 5 the second; waits 2 and 4 are the number
    // prompts.
    ScriptCaller(m, {"s\r", "s\r", c.from + "\r", "s\r", c.to + "\r", "q\r"}, waiting);
    View(m);
    EXPECT_EQ(Trimmed(waiting[3], 3), "Record:       " + std::string(" ") + c.from) << c.from;
    // The whole row is compared, so a digit left behind is caught: " 9" written over " 10" without
    // erasing would read " 90".
    EXPECT_EQ(Trimmed(waiting[5], 3), "Record:       " + std::string(" ") + c.to)
        << c.from << " to " << c.to;
    EXPECT_EQ(Trimmed(waiting[5], 4).substr(14), Name(std::stoi(c.to)));
  }
}

struct PagesCase {
  const char* name;
  bool ansi;
  int count;
  const char* answers;
  const char* events;  // records shown, C for PromptContinueOrQuit, P for PauseForEnter
};

void PrintTo(const PagesCase& c, std::ostream* os) {
  *os << c.name;
}

class ViewPagesTest : public ViewTest, public ::testing::WithParamInterface<PagesCase> {};

// The listing's page breaks: a prompt after every fifth record but the last,
// a pause after the last, Q leaving at once.
TEST_P(ViewPagesTest, PromptsAndPause) {
  const PagesCase& c = GetParam();
  MakeRemote(c.ansi);
  files_.files[kDat] = Records(c.count);
  // Only a caller with ANSI gets the format question, so only then does "m" go before the case's
  // answers.
  serial_.Type(std::string(c.ansi ? "m\r" : "") + c.answers);
  View();

  const std::string& sent = serial_.Sent();
  std::vector<std::pair<std::size_t, std::string>> events;
  for (int n = 1; n <= c.count; ++n) {
    // The padding keeps record 1 from matching inside record 10, since a blank must follow the
    // number.
    std::string name = Pad(Name(n), 30);
    for (std::size_t at = sent.find(name); at != std::string::npos; at = sent.find(name, at + 1)) {
      events.emplace_back(at, std::to_string(n));
    }
  }
  // The search is case-sensitive, and the capital C is part of what tells the prompt between pages
  // from the final pause.
  for (auto [marker, token] :
       {std::pair{"to Continue or ", "C"}, std::pair{"to continue <--", "P"}}) {
    for (std::size_t at = sent.find(marker); at != std::string::npos;
         at = sent.find(marker, at + 1)) {
      events.emplace_back(at, token);
    }
  }
  // Records and prompts were gathered in separate passes. Sorting by byte position puts them in
  // the order the caller saw them.
  std::sort(events.begin(), events.end());
  std::string seen;
  for (const auto& event : events) {
    seen += (seen.empty() ? "" : " ") + event.second;
  }
  EXPECT_EQ(seen, c.events);
}

// Twelve records break after 5 and 10 and pause after 12, so three answers are needed. Ten records
// break only after 5, because the tenth is the last and gets the pause instead. Quitting at a
// prompt skips the pause as well.
INSTANTIATE_TEST_SUITE_P(
    View, ViewPagesTest,
    ::testing::Values(
        PagesCase{"Four", false, 4, "\r", "1 2 3 4 P"},
        PagesCase{"Five", false, 5, "\r", "1 2 3 4 5 P"},
        PagesCase{"Ten", false, 10, "\r\r", "1 2 3 4 5 C 6 7 8 9 10 P"},
        PagesCase{"Twelve", false, 12, "\r\r\r", "1 2 3 4 5 C 6 7 8 9 10 C 11 12 P"},
        PagesCase{"QuitAtFirstPrompt", false, 12, "q\r", "1 2 3 4 5 C"},
        PagesCase{"QuitAtSecondPrompt", false, 12, "\rQ\r", "1 2 3 4 5 C 6 7 8 9 10 C"},
        PagesCase{"OtherKeyContinues", false, 11, "x\r\r\r", "1 2 3 4 5 C 6 7 8 9 10 C 11 P"},
        PagesCase{"AnsiMulti", true, 6, "\r\r", "1 2 3 4 5 C 6 P"}),
    [](const auto& test) { return std::string(test.param.name); });

// One record's block: five lines, fields at full width, the labels at
// columns 50 and the values at 61.
TEST_F(ViewTest, MultiRecordBlock) {
  MakeRemote(false);
  files_.files[kDat] = Records(1);
  serial_.Type("\r");
  View();
  struct Line {
    std::vector<std::pair<std::string, int>> pieces;
  };
  const Line lines[] = {
      {{{"BBS Name:     ", 11},
        {Pad(Name(1), 30), 14},
        {"     BBS Type:  ", 12},
        {Pad("Type", 10), 10}}},
      {{{"Sysop's Name: ", 12},
        {Pad("Sysop 1", 30), 15},
        {"     Hours:     ", 11},
        {Pad("Hours", 10), 14}}},
      {{{"Phone Number: ", 11},
        {"101-555-0000", 14},
        {std::string(23, ' ') + "Baud Rate: ", 15},
        {"2400", 10}}},
      {{{"Notes: ", 10}, {Pad("Notes 1", 70), 11}}},
      {{{std::string(73, '-'), 15}}},
  };
  // The caller has no colour here, but the local screen still shows the block in colour.
  const platform::ScreenBuffer& screen = console_.screen();
  EXPECT_EQ(Text(1), "");
  for (int i = 0; i < 5; ++i) {
    int row = 2 + i;
    std::string text;
    for (const auto& [piece, fg] : lines[i].pieces) {
      // Columns count from 1, so a piece starts one past the text gathered so far.
      int from = static_cast<int>(text.size()) + 1;
      text += piece;
      ExpectCells(screen, row, from, static_cast<int>(text.size()), fg);
    }
    EXPECT_EQ(Row(row).substr(0, text.size()), text) << row;
  }
  EXPECT_EQ(Row(2).substr(49, 9), "BBS Type:");
  EXPECT_EQ(Row(3).substr(49, 6), "Hours:");
  EXPECT_EQ(Row(4).substr(49, 10), "Baud Rate:");
  EXPECT_EQ(Row(4).substr(60, 4), "2400");
  EXPECT_EQ(Text(7), "                       --> Press [ENTER] to continue <--");
}

// A call that ends while the browser waits still closes the list.
TEST_F(ViewTest, CallEndingInTheBrowserClosesTheList) {
  MakeRemote();
  files_.files[kDat] = Records(3);
  // No key follows the "n", so the browser waits at record 2 until the time for an answer runs
  // out.
  serial_.Type("s\rn\r");
  // Calls RunToExit directly, because View takes an ended call as a failure.
  auto reason = RunToExit([&] { ViewListing(list_); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kInactivity);
  // The list object is still alive here, so the file was closed while the exit passed through the
  // viewer and not by the object's destruction.
  EXPECT_EQ(list_.ListFile, nullptr);
  EXPECT_EQ(files_.locks.back(), "none");
}

}  // namespace
}  // namespace listing

// Whole visits to the listing on the real binary: what is typed at the
// console or by a caller ends up in DIALALM.DAT and in the two listing files,
// compared byte for byte with what the record and listing layouts say.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

using e2e::ConsoleTail;
using e2e::DoorProcess;
using e2e::Ended;
using e2e::Entry;
using e2e::Field;
using e2e::kQuestion;
using e2e::LineTail;
using e2e::milliseconds;
using e2e::Visible;

constexpr char kBbsName[] = "Harbour Lights BBS";
constexpr char kCrLf[] = "\r\n";

// ---------------------------------------------------------------------------
// Expected bytes, written out from the layouts rather than taken from the door.

// The multi-record view's block as a caller without ANSI receives it.
std::string ViewBlock(const Entry& e) {
  return "BBS Name:     " + Field(e.name, 30) + "     BBS Type:  " + Field(e.type, 10) + kCrLf +
         "Sysop's Name: " + Field(e.sysop, 30) + "     Hours:     " + Field(e.hours, 10) + kCrLf +
         "Phone Number: " + Field(e.phone, 12) + std::string(23, ' ') +
         "Baud Rate: " + Field(e.rate, 4) + kCrLf + "Notes: " + Field(e.notes, 70) + kCrLf +
         std::string(73, '-') + kCrLf;
}

// The review before saving, as a caller without ANSI receives it.
std::string ReviewText(const Entry& e) {
  return "BBS Name:     " + Field(e.name, 30) + kCrLf + "SysOp Name:   " + Field(e.sysop, 30) +
         kCrLf + "Phone Number: " + Field(e.phone, 12) + kCrLf +
         "Baud Rate:    " + Field(e.rate, 4) + kCrLf + "BBS Type:     " + Field(e.type, 10) +
         kCrLf + "Hours:        " + Field(e.hours, 10) + kCrLf + "Notes: " + Field(e.notes, 70) +
         kCrLf + kCrLf + "Is this what you want? (Y/n): ";
}

// What a remote caller receives after every screen clear: the local status
// lines are redrawn with row 25's blanks still pending, which go to the caller
// as a line of their own.
const std::string kClearedLine = std::string(79, ' ') + kCrLf;

const std::string kPauseLine = std::string(23, ' ') + "--> Press [ENTER] to continue <--" + kCrLf;

// ---------------------------------------------------------------------------
// Reporting.

// The file at `path` holds exactly `expected`; otherwise where they part.
::testing::AssertionResult HoldsBytes(const std::string& path, std::string_view expected) {
  std::optional<std::string> got = e2e::ReadFileBytes(path);
  if (!got) {
    return ::testing::AssertionFailure() << path << " is missing";
  }
  if (*got == expected) {
    return ::testing::AssertionSuccess();
  }
  auto parted = std::mismatch(got->begin(), got->end(), expected.begin(), expected.end());
  std::size_t at = static_cast<std::size_t>(parted.first - got->begin());
  std::size_t from = at > 40 ? at - 40 : 0;
  return ::testing::AssertionFailure()
         << path << ": " << got->size() << " bytes, expected " << expected.size()
         << "; first difference at byte " << at << "\n  got:      ..."
         << Visible(std::string_view(*got).substr(from, 120)) << "\n  expected: ..."
         << Visible(expected.substr(from, 120));
}

// Each of `pieces` occurs in `bytes` from `from` on, each after the one before.
::testing::AssertionResult InOrder(std::string_view bytes, std::size_t from,
                                   const std::vector<std::string>& pieces) {
  std::size_t at = from;
  for (const std::string& piece : pieces) {
    std::size_t found = bytes.find(piece, at);
    if (found == std::string_view::npos) {
      return ::testing::AssertionFailure()
             << "not received (in this order): " << Visible(piece) << LineTail(bytes.substr(at));
    }
    at = found + piece.size();
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Answering prompts: each answer only once its prompt has appeared since the
// answer before, so nothing depends on how fast the door is.

class ConsoleAnswers {
 public:
  explicit ConsoleAnswers(DoorProcess& door) : door_(door) {}

  // `text` on the console since the last answer.
  ::testing::AssertionResult Shows(std::string_view text, milliseconds timeout = e2e::kWait) {
    const e2e::Clock::time_point deadline = e2e::Clock::now() + timeout;
    while (true) {
      std::string shown = door_.console_text();
      if (shown.size() >= mark_ && shown.find(text, mark_) != std::string::npos) {
        return ::testing::AssertionSuccess();
      }
      if (e2e::Clock::now() >= deadline) {
        return ::testing::AssertionFailure()
               << "the console did not show \"" << text << "\"" << ConsoleTail(door_);
      }
      door_.Drain(milliseconds(10));
    }
  }

  // Waits for `prompt`, then types `answer` and ENTER.
  ::testing::AssertionResult Answer(std::string_view prompt, std::string_view answer) {
    ::testing::AssertionResult shown = Shows(prompt);
    if (!shown) {
      return shown;
    }
    mark_ = door_.console_text().size();
    door_.TypeOnConsole(std::string(answer) + "\r");
    return ::testing::AssertionSuccess();
  }

 private:
  DoorProcess& door_;
  std::size_t mark_ = 0;
};

class CallerAnswers {
 public:
  explicit CallerAnswers(DoorProcess& door) : door_(door) {}

  // Where the bytes after the last answer begin.
  std::size_t mark() const { return mark_; }

  ::testing::AssertionResult Receives(std::string_view bytes) {
    if (door_.WaitForLine(bytes, mark_)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the caller did not receive \"" << Visible(bytes)
                                         << "\"" << LineTail(door_.line_bytes());
  }

  ::testing::AssertionResult Answer(std::string_view prompt, std::string_view answer) {
    ::testing::AssertionResult received = Receives(prompt);
    if (!received) {
      return received;
    }
    mark_ = door_.line_bytes().size();
    door_.SendFromCaller(std::string(answer) + "\r");
    return ::testing::AssertionSuccess();
  }

 private:
  DoorProcess& door_;
  std::size_t mark_ = 0;
};

// The DOOR.SYS lines the door reads; every other line is filler.
std::string DoorSysText(const std::string& port, const std::string& graphics) {
  std::vector<std::string> lines(52, "0");
  lines[0] = port;
  lines[1] = "2400";
  lines[2] = "8";
  lines[3] = "1";
  lines[4] = "Y";
  lines[9] = "MARTHA QUINCE";
  lines[10] = "Springfield, OR";
  lines[18] = "30";
  lines[19] = graphics;
  std::string text;
  for (const std::string& line : lines) {
    text += line + kCrLf;
  }
  return text;
}

class ListingE2eTest : public ::testing::Test {
 protected:
  DoorProcess& StartLocal() { return Start({"LOCAL"}, false); }

  DoorProcess& Start(std::vector<std::string> args, bool with_line) {
    DoorProcess::Options options;
    options.args = std::move(args);
    options.cwd = dir_.path();
    options.with_line = with_line;
    door_.emplace(options);
    return *door_;
  }

  void TearDown() override {
    if (door_) {
      e2e::ExpectNoSanitizerReportOnConsole(*door_);
    }
  }

  // DOOR.SYS and the configuration naming it and the two listing paths
  // (relative to the working directory); returns the configuration's path.
  std::string WriteCall(const std::string& port, const std::string& graphics,
                        const std::string& plain, const std::string& ansi) {
    dir_.Write("DOOR.SYS", DoorSysText(port, graphics));
    std::string config = std::string(kBbsName) + "\r\nSysop Name\r\nfree text\r\n" +
                         dir_.PathOf("DOOR.SYS") + "\r\nDOOR.SYS\r\n" + dir_.PathOf(plain) +
                         "\r\n" + dir_.PathOf(ansi) + "\r\nNO\r\n";
    dir_.Write("door.cfg", config);
    return dir_.PathOf("door.cfg");
  }

  // Names in the working directory and below that look like a listing being
  // written and never renamed into place.
  std::vector<std::string> LeftoverTemporaries() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (entry.path().extension() == ".tmp") {
        found.push_back(entry.path().string());
      }
    }
    return found;
  }

  e2e::TempDir dir_;
  std::optional<DoorProcess> door_;
};

// ---------------------------------------------------------------------------
// A local visit at the console, ANSI on, through every listing screen.

TEST_F(ListingE2eTest, LocalVisitAddsViewsSearchesAndExportsOneEntry) {
  const Entry entry{"Harbour Lights",
                    "503-555-0142",
                    "1200",
                    "Martha Quince",
                    "Wildcat",
                    "24 hours",
                    "Ham radio files and FidoNet echoes"};
  DoorProcess& door = StartLocal();
  ConsoleAnswers at(door);
  ASSERT_TRUE(at.Answer("Do you want ANSI? (Y/N):", "y"));
  ASSERT_TRUE(at.Answer("to continue <--", ""));

  ASSERT_TRUE(at.Answer("Enter Choice >>", "a"));
  ASSERT_TRUE(at.Answer("Do you wish to add a BBS to the listing? (y/N):", "y"));
  ASSERT_TRUE(at.Answer("BBS Name:", entry.name));
  ASSERT_TRUE(at.Shows("(7) Other"));
  ASSERT_TRUE(at.Answer("Enter choice >>", "2"));
  ASSERT_TRUE(at.Answer("Phone Number (XXX-XXX-XXXX):", entry.phone));
  ASSERT_TRUE(at.Answer("SysOp's Name:", entry.sysop));
  ASSERT_TRUE(at.Answer("BBS Type:", entry.type));
  ASSERT_TRUE(at.Answer("Hours:", entry.hours));
  ASSERT_TRUE(at.Answer("Notes:", entry.notes));
  ASSERT_TRUE(at.Shows("Is this what you want? (Y/n):"));
  EXPECT_TRUE(at.Shows("SysOp Name:")) << "the review comes before the question";
  ASSERT_TRUE(at.Answer("Is this what you want? (Y/n):", ""));

  // The single-record browser, left with Q.
  ASSERT_TRUE(at.Answer("Enter Choice >>", "v"));
  ASSERT_TRUE(at.Answer("ulti-Record Format:", "s"));
  ASSERT_TRUE(at.Shows("uit to Menu <-"));
  for (const std::string& value : {entry.name, entry.sysop, entry.phone, entry.notes}) {
    EXPECT_TRUE(at.Shows(value)) << "the browser shows record 1";
  }
  ASSERT_TRUE(at.Answer("uit to Menu <-", "q"));

  // The multi-record format: one block, then the pause.
  ASSERT_TRUE(at.Answer("Enter Choice >>", "v"));
  ASSERT_TRUE(at.Answer("ulti-Record Format:", "m"));
  ASSERT_TRUE(at.Shows("to continue <--"));
  EXPECT_TRUE(at.Shows("Sysop's Name: " + entry.sysop));
  EXPECT_TRUE(at.Shows("Phone Number: " + entry.phone));
  ASSERT_TRUE(at.Answer("to continue <--", ""));

  // The search by its area code shows it.
  ASSERT_TRUE(at.Answer("Enter Choice >>", "s"));
  ASSERT_TRUE(at.Answer("Enter Area Code to Search By:", "503"));
  ASSERT_TRUE(at.Shows("to continue <--"));
  EXPECT_TRUE(at.Shows(entry.name));
  EXPECT_TRUE(at.Shows(entry.phone));
  ASSERT_TRUE(at.Answer("to continue <--", ""));

  ASSERT_TRUE(at.Answer("Enter Choice >>", "q"));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsole("Now Returning to BBS")) << ConsoleTail(door);

  EXPECT_TRUE(HoldsBytes(dir_.PathOf("DIALALM.DAT"), e2e::ListFileBytes({entry})));
  EXPECT_TRUE(HoldsBytes(dir_.PathOf("DIALALM.BBS"), e2e::PlainListing({entry})));
  EXPECT_TRUE(HoldsBytes(dir_.PathOf("DIALALM.SCR"), e2e::AnsiListing({entry})));
  EXPECT_EQ(std::filesystem::file_size(dir_.PathOf("DIALALM.DAT")), 166u);
  EXPECT_EQ(std::filesystem::file_size(dir_.PathOf("DIALALM.BBS")), 369u);
  EXPECT_EQ(std::filesystem::file_size(dir_.PathOf("DIALALM.SCR")), 4u + 519u + 4u);
  EXPECT_FALSE(dir_.Exists("door.ERR"));
}

// ---------------------------------------------------------------------------
// Remote callers on DOOR.SYS, answering from their side of the line.

// No ANSI: the plain prompts, two entries (an "Other" speed, the 300 choice
// after a choice that is none, a name longer than its field, a ";" answering
// the next prompt too), the multi-record view, and the listing files at the
// configured paths.
TEST_F(ListingE2eTest, PlainCallerAddsTwoEntriesAndExportsToTheConfiguredPaths) {
  const std::string long_name = "The Lighthouse Keeper's Log Cabin BBS";
  const Entry first{"The Lighthouse Keeper's Log Ca",
                    "541-555-0123",
                    "28  ",
                    "Ada Brightwater",
                    "PCBoard",
                    "24 hours",
                    "Ham radio and weather files"};
  const Entry second{"Cedar Valley", "541-555-0187", "300 ", "Ray Dunmore",
                     "Maximus",      "8pm-6am",      ""};
  std::string config = WriteCall("COM1:", "GR", "out/LISTING.TXT", "out/LISTING.ANS");
  std::filesystem::create_directory(dir_.PathOf("out"));
  DoorProcess& door = Start({config}, true);
  CallerAnswers caller(door);

  ASSERT_TRUE(caller.Answer(kQuestion, "n"));
  // The colour of the echo may still be on its way when the question is in;
  // from the echo of the answer on, the caller chose.
  ASSERT_TRUE(caller.Receives("n\r\n"));
  const std::size_t after_answer = door.line_bytes().find("n\r\n", caller.mark());
  ASSERT_TRUE(caller.Answer("to continue <--", ""));

  ASSERT_TRUE(caller.Answer("Enter Choice >> ", "a"));
  ASSERT_TRUE(caller.Answer("Do you wish to add a BBS to the listing? (y/N): ", "y"));
  ASSERT_TRUE(caller.Answer(
      std::string("BBS Name: [----:----[----:----]----:-----]\r\n") + std::string(11, ' '),
      long_name));
  // Keys past the 30th are neither echoed nor kept.
  ASSERT_TRUE(
      caller.Answer(first.name + "\r\n\r\n" + "Phone (XXX-XXX-XXXX format): ", first.phone));
  const std::string speeds =
      "\r\nBaud Rate (1) 300 (2) 1200 (3) 2400 (4) 9600 (5) 14000 (6) 19200 (7) Other\r\n"
      "Enter Choice: ";
  ASSERT_TRUE(caller.Answer(speeds, "7"));
  ASSERT_TRUE(caller.Answer("7\r\n\r\nBaud Rate (max 4 char.): ", "28"));
  ASSERT_TRUE(caller.Answer(
      std::string("\r\nSysop's Name: [----:----[----:----]----:-----]\r\n") + std::string(15, ' '),
      first.sysop + ";" + first.type));
  // The part after ";" answers the BBS type, echoed as if typed.
  ASSERT_TRUE(caller.Answer(first.sysop + ";" + first.type + "\r\n\r\nBBS Type: (----------)\r\n" +
                                std::string(11, ' ') + first.type +
                                "\r\n\r\nHours: (----------)\r\n" + std::string(8, ' '),
                            first.hours));
  ASSERT_TRUE(caller.Answer("Notes: [", first.notes));
  ASSERT_TRUE(caller.Answer(ReviewText(first), "y"));

  ASSERT_TRUE(caller.Answer("Enter Choice >> ", "A"));
  ASSERT_TRUE(caller.Answer("Do you wish to add a BBS to the listing? (y/N): ", "Y"));
  ASSERT_TRUE(caller.Answer("BBS Name: [----:----[----:----]----:-----]\r\n", second.name));
  ASSERT_TRUE(caller.Answer("Phone (XXX-XXX-XXXX format): ", second.phone));
  ASSERT_TRUE(caller.Answer(speeds, "9"));
  ASSERT_TRUE(caller.Answer("9\r\n" + speeds, "1"));  // asked again, no message
  ASSERT_TRUE(caller.Answer("Sysop's Name: [", second.sysop));
  ASSERT_TRUE(caller.Answer("BBS Type: (", second.type));
  ASSERT_TRUE(caller.Answer("Hours: (", second.hours));
  ASSERT_TRUE(caller.Answer("Notes: [", second.notes));
  ASSERT_TRUE(caller.Answer(ReviewText(second), ""));

  ASSERT_TRUE(caller.Answer("Enter Choice >> ", "v"));
  ASSERT_TRUE(caller.Answer(
      "v\r\n" + kClearedLine + kCrLf + ViewBlock(first) + ViewBlock(second) + kPauseLine, ""));

  ASSERT_TRUE(caller.Answer("Enter Choice >> ", "q"));
  ASSERT_TRUE(caller.Receives("Now Returning to BBS\r\n"));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);

  const std::string& line = door.line_bytes();
  std::size_t escape = line.find('\x1b', after_answer);
  EXPECT_EQ(escape, std::string::npos)
      << "ESC sent after the caller chose no ANSI: ..."
      << Visible(std::string_view(line).substr(escape == std::string::npos ? 0 : escape, 80));
  EXPECT_TRUE(e2e::LinesEndWithCrLf(line));

  EXPECT_TRUE(HoldsBytes(dir_.PathOf("DIALALM.DAT"), e2e::ListFileBytes({first, second})));
  EXPECT_TRUE(HoldsBytes(dir_.PathOf("out/LISTING.TXT"), e2e::PlainListing({first, second})));
  EXPECT_TRUE(HoldsBytes(dir_.PathOf("out/LISTING.ANS"), e2e::AnsiListing({first, second})));
  EXPECT_EQ(std::filesystem::file_size(dir_.PathOf("DIALALM.DAT")), 2u * 166u);
  EXPECT_FALSE(dir_.Exists("DIALALM.BBS")) << "a configured call writes the configured paths";
  EXPECT_FALSE(dir_.Exists("DIALALM.SCR"));
  EXPECT_FALSE(dir_.Exists("door.ERR"));
}

// The caller hangs up in the middle of adding an entry, at its review, or
// just after saving it: the call ends through the carrier path, the list
// holds the entry only when it was saved, no listing is written, and the
// sysop's terminal is put back.
struct HangUpCase {
  const char* label;
  int answers;  // how many of the visit's answers are given before the hang-up
  bool saved;
};

class ListingE2eHangUpTest : public ListingE2eTest,
                             public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(ListingE2eHangUpTest, EndsThroughTheCarrierPathLosingNothing) {
  const HangUpCase& c = GetParam();
  const Entry entry{"Cedar Valley", "541-555-0187", "300 ",           "Ray Dunmore",
                    "Maximus",      "8pm-6am",      "Fishing reports"};
  std::string config = WriteCall("COM1:", "GR", "LISTING.TXT", "LISTING.ANS");
  DoorProcess& door = Start({config}, true);
  CallerAnswers caller(door);
  const std::vector<std::pair<std::string, std::string>> visit = {
      {kQuestion, "n"},
      {"to continue <--", ""},
      {"Enter Choice >> ", "a"},
      {"Do you wish to add a BBS to the listing? (y/N): ", "y"},
      {"BBS Name: [", entry.name},
      {"Phone (XXX-XXX-XXXX format): ", entry.phone},
      {"Enter Choice: ", "1"},
      {"Sysop's Name: [", entry.sysop},
      {"BBS Type: (", entry.type},
      {"Hours: (", entry.hours},
      {"Notes: [", entry.notes},
      {ReviewText(entry), "y"},
  };
  for (std::size_t i = 0; i < static_cast<std::size_t>(c.answers); ++i) {
    ASSERT_TRUE(caller.Answer(visit[i].first, visit[i].second)) << "answer " << i;
  }
  // The next prompt is there: the hang-up comes while the door waits at it.
  ASSERT_TRUE(caller.Receives(c.answers < static_cast<int>(visit.size())
                                  ? visit[static_cast<std::size_t>(c.answers)].first
                                  : std::string("Enter Choice >> ")));
  door.HangUp();
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 1) << Ended(end) << ConsoleTail(door);

  std::string list = e2e::ReadFileBytes(dir_.PathOf("DIALALM.DAT")).value_or("");
  EXPECT_EQ(Visible(list), Visible(c.saved ? e2e::RecordBytes(entry) : std::string()));
  EXPECT_FALSE(dir_.Exists("LISTING.TXT")) << "a hang-up sends the caller back without exporting";
  EXPECT_FALSE(dir_.Exists("LISTING.ANS"));
  EXPECT_TRUE(LeftoverTemporaries().empty());
  EXPECT_FALSE(dir_.Exists("door.ERR")) << "a hang-up is no failure";
  termios now = door.ConsoleTermios();
  EXPECT_EQ(now.c_lflag, door.ConsoleTermiosBefore().c_lflag);
  EXPECT_EQ(now.c_iflag, door.ConsoleTermiosBefore().c_iflag);
}

INSTANTIATE_TEST_SUITE_P(ListingPrompts, ListingE2eHangUpTest,
                         ::testing::Values(HangUpCase{"AtTheAddQuestion", 3, false},
                                           HangUpCase{"InTheEntryForm", 7, false},
                                           HangUpCase{"AtTheReview", 11, false},
                                           HangUpCase{"AfterSaving", 12, true}),
                         [](const ::testing::TestParamInfo<HangUpCase>& param_info) {
                           return std::string(param_info.param.label);
                         });

// ANSI: the full-screen entry form, its colours and cursor moves as the
// caller receives them, and a speed whose menu text differs from what is
// stored.
TEST_F(ListingE2eTest, AnsiCallerFillsTheEntryFormAndExports) {
  const Entry entry{"Night Owl Exchange",
                    "212-555-0199",
                    "14.4",
                    "Ray Dunmore",
                    "Searchlite",
                    "10pm-6am",
                    "Full-width type runs into the next label"};
  std::string config = WriteCall("COM1:", "GR", "LISTING.TXT", "LISTING.ANS");
  DoorProcess& door = Start({config}, true);
  CallerAnswers caller(door);

  ASSERT_TRUE(caller.Answer(kQuestion, "y"));
  ASSERT_TRUE(caller.Answer("to continue <--", ""));
  ASSERT_TRUE(caller.Answer("Enter Choice >> ", "a"));
  ASSERT_TRUE(caller.Answer("Do you wish to add a BBS to the listing? (y/N): ", "y"));
  const std::size_t form = caller.mark();
  ASSERT_TRUE(caller.Answer("\x1b[3;11H", entry.name));
  ASSERT_TRUE(caller.Answer("Enter choice >>", "5"));
  ASSERT_TRUE(caller.Answer("Phone Number (XXX-XXX-XXXX): ", entry.phone));
  ASSERT_TRUE(caller.Answer("\x1b[4;15H", entry.sysop));
  ASSERT_TRUE(caller.Answer("\x1b[6;11H", entry.type));
  ASSERT_TRUE(caller.Answer("\x1b[8;8H", entry.hours));
  ASSERT_TRUE(caller.Answer("\x1b[10;8H", entry.notes));
  ASSERT_TRUE(caller.Answer("Is this what you want? (Y/n): ", "Y"));
  ASSERT_TRUE(caller.Answer("Enter Choice >> ", "q"));
  ASSERT_TRUE(caller.Receives("Now Returning to BBS\r\n"));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);

  // Every foreground code also selects black: the name's marker, written in
  // bright white after the red background, reaches the caller on black, the
  // other markers are written by the red background code itself.
  const std::string blank30(30, ' ');
  const std::string blank10(10, ' ');
  EXPECT_TRUE(InOrder(
      door.line_bytes(), form,
      {"\x1b[2J", "\x1b[3;1H\x1b[32;40mBBS Name: \x1b[41m\x1b[37;40m" + blank30 + "\x1b[3;11H",
       entry.name +
           "\r\n\x1b[40m\x1b[5;1H\x1b[37;40mBaud Rate: \x1b[32;40m(\x1b[33;40m1\x1b[32;40m) 300",
       "\x1b[9;12H\x1b[32;40m(\x1b[37;40m5\x1b[32;40m) 14400",
       "\x1b[11;12H\x1b[32;40m(\x1b[36;40m7\x1b[32;40m) Other",
       "\x1b[13;1H\x1b[32;40mEnter choice >>\x1b[37;40m",
       "\x1b[2J\x1b[H\x1b[33;40m" + kClearedLine +
           "\x1b[2;1H\x1b[33;40mPhone Number (XXX-XXX-XXXX): \x1b[37;40m",
       entry.phone + "\r\n\r\n\x1b[31;40mSysOp's Name: \x1b[41m" + blank30 +
           "\x1b[37;40m\x1b[4;15H",
       "\x1b[6;1H\x1b[32;40mBBS Type: \x1b[41m" + blank10 + "\x1b[37;40m\x1b[6;11H",
       "\x1b[8;1H\x1b[36;40mHours: \x1b[41m" + blank10 + "\x1b[37;40m\x1b[8;8H",
       "\x1b[10;1H\x1b[33;40mNotes: \x1b[41m" + std::string(70, ' ') + "\x1b[37;40m\x1b[10;8H",
       "\x1b[36;40mBBS Name:     \x1b[37;40m" + Field(entry.name, 30) + "\r\n",
       "\x1b[37;40mBaud Rate:    \x1b[36;40m14.4\r\n",
       "\x1b[32;40mIs this what you want? (Y/n): \x1b[37;40m"}));
  EXPECT_TRUE(e2e::LinesEndWithCrLf(door.line_bytes()));

  EXPECT_TRUE(HoldsBytes(dir_.PathOf("DIALALM.DAT"), e2e::ListFileBytes({entry})));
  EXPECT_TRUE(HoldsBytes(dir_.PathOf("LISTING.TXT"), e2e::PlainListing({entry})));
  EXPECT_TRUE(HoldsBytes(dir_.PathOf("LISTING.ANS"), e2e::AnsiListing({entry})));
  EXPECT_FALSE(dir_.Exists("door.ERR"));
}

// ---------------------------------------------------------------------------
// A damaged DIALALM.DAT: the door ends at the first action that opens it.

// 200 bytes: one whole record and 34 bytes of another.
std::string DamagedListFile() {
  Entry kept{"Old Mill", "503-555-0111", "2400", "Someone", "Wildcat", "nights", "kept"};
  return e2e::RecordBytes(kept) + std::string(34, 'x');
}

constexpr int kDamagedExit = 6;

struct DamagedCase {
  const char* label;
  // Prompt and answer, from the main menu on.
  std::vector<std::pair<std::string, std::string>> steps;
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
  *os << c.label;
}

class ListingE2eDamagedTest : public ListingE2eTest,
                              public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(ListingE2eDamagedTest, EndsAtTheFirstActionThatOpensTheList) {
  const std::string damaged = DamagedListFile();
  ASSERT_EQ(damaged.size(), 200u);
  dir_.Write("DIALALM.DAT", damaged);
  DoorProcess& door = StartLocal();
  ConsoleAnswers at(door);
  ASSERT_TRUE(at.Answer("Do you want ANSI? (Y/N):", "n"));
  ASSERT_TRUE(at.Answer("to continue <--", ""));
  for (const auto& [prompt, answer] : GetParam().steps) {
    ASSERT_TRUE(at.Answer(prompt, answer));
  }

  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, kDamagedExit) << Ended(end) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsole("DIALALM.DAT"))
      << "the reason names the file" << ConsoleTail(door);
  EXPECT_EQ(door.console_text().find("Now Returning to BBS"), std::string::npos)
      << "no orderly exit" << ConsoleTail(door);
  EXPECT_TRUE(HoldsBytes(dir_.PathOf("DIALALM.DAT"), damaged));
  EXPECT_FALSE(dir_.Exists("DIALALM.BBS"));
  EXPECT_FALSE(dir_.Exists("DIALALM.SCR"));
  EXPECT_FALSE(dir_.Exists("door.ERR")) << "a damaged list is no logged failure";
}

INSTANTIATE_TEST_SUITE_P(ListingActions, ListingE2eDamagedTest,
                         ::testing::Values(DamagedCase{"View", {{"Enter Choice >>", "v"}}},
                                           DamagedCase{"Search",
                                                       {{"Enter Choice >>", "s"},
                                                        {"Enter Area Code to Search By:", "503"}}},
                                           DamagedCase{
                                               "Save",
                                               {{"Enter Choice >>", "a"},
                                                {"(y/N):", "y"},
                                                {"BBS Name: [", "Never Saved"},
                                                {"Phone (XXX-XXX-XXXX format):", "503-555-0100"},
                                                {"Enter Choice:", "2"},
                                                {"Sysop's Name: [", "Nobody"},
                                                {"BBS Type: (", "Wildcat"},
                                                {"Hours: (", "24 hours"},
                                                {"Notes: [", "lost with the damaged file"},
                                                {"Is this what you want? (Y/n):", ""}}},
                                           DamagedCase{"Quit", {{"Enter Choice >>", "q"}}}),
                         [](const ::testing::TestParamInfo<DamagedCase>& param_info) {
                           return std::string(param_info.param.label);
                         });

// Reads what the door sent on the line, waiting at most `wait` for it.
void ReadFromLine(int master, std::string& got, milliseconds wait) {
  pollfd fd{master, POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(wait.count())) > 0 && (fd.revents & POLLIN) != 0) {
    char buffer[4096];
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

// Reads the line into `got` until `bytes` has arrived at or after `from`.
bool ReceiveOnLine(int master, std::string& got, std::string_view bytes, std::size_t from) {
  const e2e::Clock::time_point deadline = e2e::Clock::now() + e2e::kWait;
  while (got.size() < from || got.find(bytes, from) == std::string::npos) {
    if (e2e::Clock::now() >= deadline) {
      return false;
    }
    ReadFromLine(master, got, milliseconds(20));
  }
  return true;
}

void SendOnLine(int master, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master, bytes.data(), bytes.size());
    if (n <= 0) {
      throw std::runtime_error("cannot write to the caller's line");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Without a console, as a BBS without one starts the door: the reason goes to
// standard error, and the caller hears no goodbye.
TEST_F(ListingE2eTest, DamagedListReasonGoesToStandardErrorOfAHeadlessCall) {
  const std::string damaged = DamagedListFile();
  dir_.Write("DIALALM.DAT", damaged);
  std::string config = WriteCall("COM1:", "GR", "LISTING.TXT", "LISTING.ANS");
  e2e::Pty line(e2e::kConsoleRows, e2e::kConsoleColumns);
  std::optional<e2e::PipeRun> run;
  std::atomic<bool> ended = false;
  std::string received;
  std::size_t before_view = 0;
  {
    std::jthread door([&] {
      run = e2e::RunWithPipes({"--port", "COM1=" + line.slave_name(), config}, dir_.path(),
                              milliseconds(30000));
      ended = true;
    });
    // Should a wait fail, the caller hangs up, so the door ends at once.
    struct HangUpOnLeaving {
      e2e::Pty& line;
      ~HangUpOnLeaving() { line.CloseMaster(); }
    } hang_up{line};

    const int master = line.master();
    ASSERT_TRUE(ReceiveOnLine(master, received, kQuestion, 0)) << LineTail(received);
    std::size_t mark = received.size();
    SendOnLine(master, "n\r");
    ASSERT_TRUE(ReceiveOnLine(master, received, "to continue <--", mark)) << LineTail(received);
    mark = received.size();
    SendOnLine(master, "\r");
    ASSERT_TRUE(ReceiveOnLine(master, received, "Enter Choice >> ", mark)) << LineTail(received);
    before_view = received.size();
    SendOnLine(master, "v\r");
    // Still on the line until the door has gone, so its end is its own.
    const e2e::Clock::time_point deadline = e2e::Clock::now() + e2e::kWait;
    while (!ended && e2e::Clock::now() < deadline) {
      ReadFromLine(master, received, milliseconds(20));
    }
    ASSERT_TRUE(ended) << "the door still runs" << LineTail(received);
  }
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->end, kDamagedExit) << e2e::DescribeEnd(run->end) << "\nstderr: " << run->err;
  EXPECT_NE(run->err.find("DIALALM.DAT"), std::string::npos) << "stderr: " << run->err;
  EXPECT_EQ(run->out.find("DIALALM.DAT"), std::string::npos) << "stdout: " << run->out;
  EXPECT_EQ(received.find("Returning", before_view), std::string::npos) << LineTail(received);
  EXPECT_TRUE(HoldsBytes(dir_.PathOf("DIALALM.DAT"), damaged));
  EXPECT_FALSE(dir_.Exists("LISTING.TXT"));
  EXPECT_FALSE(dir_.Exists("LISTING.ANS"));
  EXPECT_FALSE(dir_.Exists("door.ERR"));
  e2e::ExpectNoSanitizerReport(run->err, "standard error");
}

// ---------------------------------------------------------------------------
// A listing path in a folder that does not exist: failure 76, and neither
// listing is left half-written.

constexpr int kFailureExit = 5;

struct ExportFailureCase {
  const char* label;
  bool plain_is_bad;
};

void PrintTo(const ExportFailureCase& c, std::ostream* os) {
  *os << c.label;
}

class ListingE2eExportFailureTest : public ListingE2eTest,
                                    public ::testing::WithParamInterface<ExportFailureCase> {};

TEST_P(ListingE2eExportFailureTest, LogsPathNotFoundAndKeepsWholeFiles) {
  const bool plain_is_bad = GetParam().plain_is_bad;
  const Entry entry{"Old Mill", "503-555-0111", "2400", "Someone", "Wildcat", "nights", "kept"};
  const std::string old_listing = "the listing of an earlier quit\r\n";
  dir_.Write("DIALALM.DAT", e2e::RecordBytes(entry));
  const std::string plain = plain_is_bad ? "missing/LISTING.TXT" : "LISTING.TXT";
  const std::string ansi = plain_is_bad ? "LISTING.ANS" : "missing/LISTING.ANS";
  dir_.Write(plain_is_bad ? ansi : plain, old_listing);
  // COM0 makes it a local call that still writes the configured paths.
  std::string config = WriteCall("COM0:", "NG", plain, ansi);
  DoorProcess& door = Start({config}, false);
  ConsoleAnswers at(door);
  ASSERT_TRUE(at.Answer("Do you want ANSI? (Y/N):", "n"));
  ASSERT_TRUE(at.Answer("to continue <--", ""));
  ASSERT_TRUE(at.Answer("Enter Choice >>", "q"));

  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, kFailureExit) << Ended(end) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsole("Now Returning to BBS")) << ConsoleTail(door);
  std::optional<std::string> log = e2e::ReadFileBytes(dir_.PathOf("door.ERR"));
  ASSERT_TRUE(log.has_value()) << "the failure is logged";
  EXPECT_TRUE(std::regex_match(
      *log, std::regex("Dialupalmanac ERROR 76 at line 0 on \\d\\d-\\d\\d-\\d{4} at "
                       "\\d\\d:\\d\\d:\\d\\d\r\n")))
      << Visible(*log);
  if (plain_is_bad) {
    EXPECT_TRUE(HoldsBytes(dir_.PathOf(ansi), old_listing)) << "nothing is written";
  } else {
    EXPECT_TRUE(HoldsBytes(dir_.PathOf(plain), e2e::PlainListing({entry})))
        << "the plain listing is complete before the ANSI one fails";
  }
  EXPECT_FALSE(dir_.Exists("missing"));
  EXPECT_EQ(LeftoverTemporaries(), std::vector<std::string>{});
  EXPECT_TRUE(HoldsBytes(dir_.PathOf("DIALALM.DAT"), e2e::RecordBytes(entry)));
}

INSTANTIATE_TEST_SUITE_P(ListingPaths, ListingE2eExportFailureTest,
                         ::testing::Values(ExportFailureCase{"PlainPathBad", true},
                                           ExportFailureCase{"AnsiPathBad", false}),
                         [](const ::testing::TestParamInfo<ExportFailureCase>& param_info) {
                           return std::string(param_info.param.label);
                         });

}  // namespace

#include "listing/export.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "door/output.h"
#include "door/startup.h"
#include "listing/listfile.h"
#include "listing/listing_test_util.h"
#include "listing/menu.h"
#include "platform/failure.h"

namespace listing {
namespace {

using door::ExitReason;
using namespace listing_test;

constexpr const char* kPlain = "LIST.TXT";
constexpr const char* kAnsi = "LIST.ANS";
const std::string kCrLf = "\r\n";

std::string FileBytes(const std::vector<Entry>& entries) {
  std::string bytes;
  for (const Entry& e : entries) {
    bytes += Stored(e);
  }
  return bytes;
}

// The listings as the BBS is to show them, laid out line by line.
std::string PlainListing(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& e : entries) {
    out += "BBS Name:     " + e.name + "     BBS Type:  " + e.type + kCrLf;
    out += "Sysop's Name: " + e.sysop + "     Hours:     " + e.hours + kCrLf;
    out += "Phone Number: " + e.phone + std::string(23, ' ') + "Baud Rate: " + e.rate + kCrLf;
    out += "Notes: " + e.notes + kCrLf;
    out += std::string(78, '-') + kCrLf;
  }
  return out;
}

std::string AnsiListing(const std::vector<Entry>& entries) {
  auto bold = [](char n) { return std::string("\x1b[1;3") + n + ";40m"; };
  const std::string red = bold('1'), green = bold('2'), yellow = bold('3'), blue = bold('4'),
                    cyan = bold('6'), white = bold('7');
  std::string out = "\x1b[2J";
  for (const Entry& e : entries) {
    out +=
        red + "BBS Name:     " + green + e.name + cyan + "     BBS Type:  " + blue + e.type + kCrLf;
    out += cyan + "Sysop's Name: " + yellow + e.sysop + red + "     Hours:     " + white + e.hours +
           kCrLf;
    out += red + "Phone Number: " + white + e.phone + std::string(23, ' ') + cyan +
           "Baud Rate: " + yellow + e.rate + kCrLf;
    out += cyan + "Notes: " + yellow + e.notes + kCrLf;
    out += white + std::string(78, '-') + kCrLf;
  }
  return out + "\x1b[0m";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end = text.find(kCrLf); end != std::string::npos; end = text.find(kCrLf, at)) {
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(at, text.size()) << "a listing ends with a line end";
  return lines;
}

// Each field at its full width, as the file holds it.
const std::vector<Entry> kEntries = {
    // A name filled to its width runs straight into the blanks of the next label.
    Padded({.name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123",
            .phone = "555-123-4567",
            .rate = "14.4",
            .sysop = "Ann Example",
            .type = "Wildcat!",
            .hours = "24 hrs",
            .notes = "Fido 1:234/5"}),
    // Trailing blanks kept; CP437 bytes, a NUL and semicolons passed through.
    Padded({.name = "Caf\x82 \xb3 Owl  ",
            .phone = "021-555-0100",
            .rate = "300 ",
            .sysop = std::string(30, '\xdb'),
            .type = "PCBoard 15",
            .hours = "9pm-6am",
            .notes = std::string("semi;colons\0and NUL", 19)}),
    // Nothing typed anywhere.
    Padded({}),
};

class ExportTest : public ListingTest {
 protected:
  void SetUp() override { Name(door_); }

  // The listings' paths the configuration gives.
  static void Name(door::DoorContext& door) {
    door.caller.PlainExportPath = kPlain;
    door.caller.AnsiExportPath = kAnsi;
  }

  static std::optional<ExitReason> Quit(Listing& list) {
    return RunToExit([&] { QuitAndExport(list); });
  }
  std::optional<ExitReason> Quit() { return Quit(list_); }

  // A whole local visit from the command line: the ANSI question, the
  // title, Q at the menu.
  std::optional<ExitReason> LocalVisitToQuit() {
    door_.startup.command_line = "LOCAL";
    keyboard_.Type("n\r\rq\r");
    // Nobody would answer a local call that went astray.
    clock_.on_wait = [this] { signals_.hangup = true; };
    return RunToExit([&] { door::StartDoor(door_, RunListing); });
  }

  // The failure the quit ended in, or 0.
  static int QuitFailure(Listing& list) {
    try {
      Quit(list);
    } catch (const platform::Failure& failure) {
      return failure.number();
    }
    return 0;
  }
  int QuitFailure() { return QuitFailure(list_); }
};

// Both listings byte for byte for no entry, one, and several.
TEST_F(ExportTest, ListingBytes) {
  for (std::size_t count : {0u, 1u, 3u}) {
    std::vector<Entry> entries(kEntries.begin(),
                               kEntries.begin() + static_cast<std::ptrdiff_t>(count));
    fakes::FakeMachine<> m;
    Name(m.door);
    std::map<std::string, std::string>& files = m.files.files;
    files[kDat] = FileBytes(entries);
    m.MakeRemote();
    Listing list{m.door};
    EXPECT_EQ(Quit(list), ExitReason::kQuit) << count;
    EXPECT_EQ(files[kPlain], PlainListing(entries)) << count;
    EXPECT_EQ(files[kAnsi], AnsiListing(entries)) << count;
    EXPECT_EQ(files[kPlain].size(), 369 * count);
    EXPECT_EQ(files[kAnsi].size(), 4 + 519 * count + 4);
    // The colours end with the file: a reset is its last four bytes.
    EXPECT_EQ(files[kAnsi].substr(files[kAnsi].size() - 4), "\x1b[0m") << count;
    if (count == 0) {
      EXPECT_EQ(files[kAnsi], "\x1b[2J\x1b[0m");
    }
    EXPECT_EQ(files[kDat], FileBytes(entries)) << "the list is only read";
    EXPECT_EQ(list.ListFile, nullptr);
  }
}

// The columns of each line, and the line lengths, on the listings written.
TEST_F(ExportTest, LineLayout) {
  files_.files[kDat] = FileBytes(kEntries);
  MakeRemote();
  EXPECT_EQ(Quit(), ExitReason::kQuit);
  std::vector<std::string> plain = Lines(files_.files[kPlain]);
  const std::string& ansi_file = files_.files[kAnsi];
  std::vector<std::string> ansi = Lines(ansi_file.substr(4, ansi_file.size() - 8));
  ASSERT_EQ(plain.size(), 15u);
  ASSERT_EQ(ansi.size(), 15u);
  const std::size_t plain_lengths[] = {70, 70, 64, 77, 78};
  const std::size_t ansi_lengths[] = {110, 110, 104, 97, 88};
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].size(), plain_lengths[i % 5]) << i;
    EXPECT_EQ(ansi[i].size(), ansi_lengths[i % 5]) << i;
  }
  for (std::size_t block = 0; block < 3; ++block) {
    const Entry& e = kEntries[block];
    const std::string* lines = &plain[block * 5];
    EXPECT_EQ(lines[0].substr(49, 9), "BBS Type:");
    EXPECT_EQ(lines[0].substr(60), e.type);
    EXPECT_EQ(lines[1].substr(49, 6), "Hours:");
    EXPECT_EQ(lines[1].substr(60), e.hours);
    EXPECT_EQ(lines[2].substr(49, 10), "Baud Rate:");
    EXPECT_EQ(lines[2].substr(60), e.rate);
    EXPECT_EQ(lines[3].substr(7), e.notes);
  }
  EXPECT_EQ(plain[0].substr(14, 35), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123     ");
  EXPECT_EQ(plain[5].substr(14, 30), "Caf\x82 \xb3 Owl" + std::string(20, ' '));
}

// What the caller sees of the quit: a cleared screen, the status line's
// blanks, an empty line, the goodbye in its colours.
TEST_F(ExportTest, WhatTheCallerSees) {
  MakeRemote();
  EXPECT_EQ(Quit(), ExitReason::kQuit);
  fakes::CallerScreen screen;
  // An earlier screen, the cursor left at its end: the goodbye still starts
  // at the top.
  screen.Feed(std::string(80 * 24 - 1, '#'));
  screen.Feed(serial_.Sent());
  EXPECT_EQ(screen.Trimmed(1), "");
  EXPECT_EQ(screen.Trimmed(2), "");
  EXPECT_EQ(screen.Trimmed(3), "Closing Dialupalmanac");
  EXPECT_EQ(screen.Trimmed(4), "Now Returning to BBS");
  for (int row = 5; row <= 24; ++row) {
    EXPECT_EQ(screen.Trimmed(row), "") << "row " << row;
  }
  EXPECT_EQ(screen.At(1, 1).fg, 3) << "the status line's colour";
  EXPECT_EQ(screen.At(3, 1).fg, 6);
  EXPECT_EQ(screen.At(3, 9).fg, 3);
  EXPECT_EQ(screen.At(4, 1).fg, 2);
  EXPECT_TRUE(serial_.dtr_raised());
}

// Which names the listings go to: the working directory's after a LOCAL
// start, the configured ones otherwise, also when the drop file says local.
TEST_F(ExportTest, ListingNames) {
  struct Case {
    bool remote;
    int started_local;
    const char* plain;
    const char* ansi;
  };
  for (Case c : {Case{false, 1, "DIALALM.BBS", "DIALALM.SCR"}, Case{false, 0, kPlain, kAnsi},
                 Case{true, 0, kPlain, kAnsi}}) {
    fakes::FakeMachine<> m;
    Name(m.door);
    std::map<std::string, std::string>& files = m.files.files;
    files[kDat] = FileBytes({kEntries[0]});
    if (c.remote) {
      m.MakeRemote();
    } else {
      m.MakeLocal();
    }
    m.door.caller.started_local = c.started_local;
    Listing list{m.door};
    EXPECT_EQ(Quit(list), ExitReason::kQuit);
    // The list, both listings and the lock their exports take.
    EXPECT_EQ(files.size(), 4u) << c.plain;
    EXPECT_EQ(files.count(std::string(c.plain) + ".lock"), 1u) << c.plain;
    EXPECT_EQ(files[c.plain], PlainListing({kEntries[0]})) << c.plain;
    EXPECT_EQ(files[c.ansi], AnsiListing({kEntries[0]})) << c.ansi;
  }
}

// Every quit writes both listings afresh, whatever they held.
TEST_F(ExportTest, EachQuitReplacesTheListings) {
  MakeLocal();
  files_.files["DIALALM.BBS"] = "old plain listing\r\n";
  files_.files["DIALALM.SCR"] = std::string(2000, 'z');
  files_.files[kDat] = FileBytes({kEntries[1]});
  EXPECT_EQ(Quit(), ExitReason::kQuit);
  door_.call = door::CallState{};
  EXPECT_EQ(Quit(), ExitReason::kQuit);
  EXPECT_EQ(files_.files["DIALALM.BBS"], PlainListing({kEntries[1]}));
  EXPECT_EQ(files_.files["DIALALM.SCR"], AnsiListing({kEntries[1]}));
}

// A listing that cannot be created or written: the failure leaves the quit
// with its number, nothing half-written takes a listing's place, and the
// plain listing written before the ANSI one stays.
TEST_F(ExportTest, WriteFailures) {
  struct Case {
    const char* name;
    const char* path;
    bool on_write;  // fails while writing rather than at creation
    int number;
  };
  const Case cases[] = {
      {"ansi cannot be created", kAnsi, false, platform::failure::kPathNotFound},
      {"ansi disk full", kAnsi, true, platform::failure::kDiskFull},
      {"plain bad name", kPlain, false, platform::failure::kBadFileName},
      {"plain denied while writing", kPlain, true, platform::failure::kPermissionDenied},
  };
  for (const Case& c : cases) {
    fakes::FakeMachine<> m;
    Name(m.door);
    fakes::MemFiles& files = m.files;
    files.files[kDat] = FileBytes(kEntries);
    files.files[kPlain] = "old plain";
    files.files[kAnsi] = "old ansi";
    (c.on_write ? files.fail_write : files.fail)[c.path] = c.number;
    m.MakeRemote();
    Listing list{m.door};

    EXPECT_EQ(QuitFailure(list), c.number) << c.name;
    EXPECT_EQ(files.open_replacements, 0) << c.name;
    EXPECT_EQ(list.ListFile, nullptr) << c.name;
    bool plain_failed = std::string_view(c.path) == kPlain;
    EXPECT_EQ(files.files[kPlain], plain_failed ? "old plain" : PlainListing(kEntries)) << c.name;
    EXPECT_EQ(files.files[kAnsi], "old ansi") << c.name;
    EXPECT_EQ(m.serial.Sent().find("Closing"), std::string::npos) << c.name;
  }
}

TEST_F(ExportTest, LocalVisitWritesBothListings) {
  files_.files[kDat] = FileBytes(kEntries);
  EXPECT_EQ(LocalVisitToQuit(), ExitReason::kQuit);
  EXPECT_EQ(files_.files["DIALALM.BBS"], PlainListing(kEntries));
  EXPECT_EQ(files_.files["DIALALM.SCR"], AnsiListing(kEntries));
  EXPECT_EQ(files_.files.count("door.ERR"), 0u);
}

// The failure of the ANSI listing takes the failure path, which logs it,
// while the plain listing is in place.
TEST_F(ExportTest, FailureFromQuitTakesTheFailurePath) {
  files_.files[kDat] = FileBytes(kEntries);
  files_.fail["DIALALM.SCR"] = platform::failure::kPathNotFound;
  EXPECT_EQ(LocalVisitToQuit(), ExitReason::kFailure);
  EXPECT_EQ(files_.files["DIALALM.BBS"], PlainListing(kEntries));
  EXPECT_EQ(files_.files.count("DIALALM.SCR"), 0u);
  EXPECT_NE(files_.files["door.ERR"].find("ERROR 76 "), std::string::npos)
      << files_.files["door.ERR"];
  EXPECT_EQ(files_.open_replacements, 0);
}

}  // namespace
}  // namespace listing

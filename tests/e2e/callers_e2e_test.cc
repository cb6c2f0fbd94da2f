// Calls from the terminal programs in use today, on every kind of line (a
// serial port, standard input and output, a telnet socket) and at the
// console: DEL, what most of them send for Backspace, erases at every kind of
// prompt; every screen starts at the top on a terminal whose erase of the
// display leaves the cursor where it was; and WWIV's CHAIN.TXT starts a call.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace {

using e2e::Descriptor;
using e2e::DoorProcess;
using e2e::Ended;
using e2e::milliseconds;
using e2e::Program;
using e2e::Visible;

constexpr char kBbsName[] = "Harbour Lights BBS";
constexpr char kDel[] = "\x7f";
constexpr int kSocketNumber = 5;

// What is typed, and what the list file must hold afterwards.
const e2e::Entry kEntry{"Socket BBS", "503-555-0142", "1200",    "Ann Dale",
                        "Wildcat",    "24 hours",     "DEL-free"};

// One side of a call that the test types at: the caller's end of a line, or
// the sysop's console. What it has been shown is read while waiting.
class Side {
 public:
  virtual ~Side() = default;
  // All that has been shown so far: the caller's bytes, or the console's
  // text without its escapes.
  virtual std::string Raw() = 0;
  virtual void Type(std::string_view keys) = 0;
  // Reads on for a moment; false once there is nothing more to come.
  virtual bool Pump() = 0;
  // The door's end, once it has ended.
  virtual std::optional<int> WaitExit() = 0;
  virtual std::string Enter() const { return "\r"; }

  // What prompts are looked for in: everything shown, without the escapes
  // when an ANSI screen puts colour codes between the words.
  std::string Shown() { return strip_ ? e2e::StripEscapes(Raw()) : Raw(); }
  void StripEscapes() { strip_ = true; }

  // `text` shown since the last answer was typed. The console's text ends
  // its rows without their trailing blanks, so prompts are given without.
  ::testing::AssertionResult Shows(std::string_view text) {
    const e2e::Clock::time_point deadline = e2e::Clock::now() + e2e::kWait;
    while (true) {
      const std::string shown = Shown();
      if (shown.size() >= mark_ && shown.find(text, mark_) != std::string::npos) {
        return ::testing::AssertionSuccess();
      }
      if (e2e::Clock::now() >= deadline || !Pump()) {
        return ::testing::AssertionFailure()
               << "not shown: \"" << Visible(text) << "\"; last shown:\n"
               << e2e::VisibleTail(shown, 1500);
      }
    }
  }

  // Waits for `prompt`, then types `keys` and ENTER.
  ::testing::AssertionResult Answer(std::string_view prompt, std::string_view keys) {
    ::testing::AssertionResult shown = Shows(prompt);
    if (shown) {
      mark_ = Shown().size();
      Type(std::string(keys) + Enter());
    }
    return shown;
  }

 private:
  std::size_t mark_ = 0;
  bool strip_ = false;
};

// The caller on the serial line, or the sysop at the console, of a door the
// harness runs.
class DoorProcessSide final : public Side {
 public:
  DoorProcessSide(const DoorProcess::Options& options, bool console)
      : door_(options), console_(console) {}
  // A sanitizer's report goes to the console, where standard error goes.
  ~DoorProcessSide() override { e2e::ExpectNoSanitizerReportOnConsole(door_); }
  DoorProcessSide(const DoorProcessSide&) = delete;
  DoorProcessSide& operator=(const DoorProcessSide&) = delete;

  std::string Raw() override { return console_ ? door_.console_text() : door_.line_bytes(); }
  void Type(std::string_view keys) override {
    if (console_) {
      door_.TypeOnConsole(keys);
    } else {
      door_.SendFromCaller(keys);
    }
  }
  bool Pump() override {
    door_.Drain(milliseconds(10));
    return true;
  }
  std::optional<int> WaitExit() override { return door_.WaitExit(); }

  DoorProcess& door() { return door_; }

 private:
  DoorProcess door_;
  bool console_;
};

// The door run by the test with the caller's end given to it as descriptors:
// the slave of a pseudo-terminal as standard input and output, or one end of
// a TCP connection as a socket.
class ProgramSide final : public Side {
 public:
  ProgramSide(const Program::Options& options, int caller_fd, std::string enter)
      : program_(options), inbox_(caller_fd), enter_(std::move(enter)) {}

  std::string Raw() override { return inbox_.bytes(); }
  void Type(std::string_view keys) override { inbox_.Send(keys); }
  bool Pump() override {
    inbox_.PumpUntil([] { return false; }, milliseconds(10));
    return !inbox_.ended();
  }
  std::optional<int> WaitExit() override { return program_.WaitExit(); }
  std::string Enter() const override { return enter_; }

 private:
  Program program_;
  e2e::Inbox inbox_;
  std::string enter_;
};

enum class Line { kSerial, kStdio, kSocket, kConsole };

struct EraseCase {
  const char* name;
  Line line;
};

void PrintTo(const EraseCase& c, std::ostream* os) {
  *os << c.name;
}

class CallersE2eTest : public ::testing::Test {
 protected:
  // A DOOR.SYS in the test's folder with `graphics` ("GR" or "NG") and the
  // configuration naming it and the two listings; returns its path.
  std::string WriteCall(const std::string& port, const std::string& graphics) {
    dir_.Write(
        "DOOR.SYS",
        e2e::LineFile(
            {{1, port}, {2, "38400"}, {3, "8"}, {10, "MARTHA QUINCE"}, {19, "45"}, {20, graphics}},
            52));
    return e2e::WriteConfig(dir_, kBbsName, dir_.PathOf("DOOR.SYS"), "DOOR.SYS");
  }

  Program::Options ProgramOptions(std::vector<std::string> args,
                                  std::vector<std::pair<int, int>> fds) {
    return e2e::DoorProgram(dir_, args, std::move(fds), out_, err_);
  }

  // The door started on `line`, the test at the other end; `more` goes
  // before the configuration file (a serial call only).
  std::unique_ptr<Side> StartCall(Line line, const std::string& graphics = "NG",
                                  std::vector<std::string> more = {}) {
    switch (line) {
      case Line::kSerial: {
        DoorProcess::Options options;
        options.args = std::move(more);
        options.args.push_back(WriteCall("COM1:", graphics));
        options.cwd = dir_.path();
        options.with_line = true;
        return std::make_unique<DoorProcessSide>(options, false);
      }
      case Line::kConsole: {
        DoorProcess::Options options;
        options.args = {"LOCAL"};
        options.cwd = dir_.path();
        return std::make_unique<DoorProcessSide>(options, true);
      }
      case Line::kStdio: {
        pty_.emplace(e2e::kConsoleRows, e2e::kConsoleColumns);
        auto side = std::make_unique<ProgramSide>(
            ProgramOptions(
                {"--stdio", "--dropfile", dir_.PathOf("DOOR.SYS"), WriteCall("COM1:", graphics)},
                {{0, pty_->slave()}, {1, pty_->slave()}}),
            pty_->master(), "\r");
        pty_->CloseSlave();
        return side;
      }
      case Line::kSocket: {
        int port = 0;
        Descriptor listener = e2e::ListenOnLoopback(port);
        client_ = e2e::ConnectToLoopback(port);
        Descriptor bbs_end = e2e::AcceptWithin(listener.get());
        if (!bbs_end) {
          return nullptr;
        }
        // A telnet client's ENTER: CR LF.
        return std::make_unique<ProgramSide>(
            ProgramOptions({"--socket", std::to_string(kSocketNumber), "--dropfile",
                            dir_.PathOf("DOOR.SYS"), WriteCall("COM1:", graphics)},
                           {{kSocketNumber, bbs_end.get()}}),
            client_.get(), "\r\n");
      }
    }
    return nullptr;
  }

  std::string File(const std::string& name) const {
    return e2e::ReadFileBytes(dir_.PathOf(name)).value_or("(missing)");
  }

  // The standard error of a door the test ran itself.
  void TearDown() override {
    if (dir_.Exists("door.err")) {
      e2e::ExpectNoSanitizerReport(File("door.err"), "the door's standard error");
    }
  }

  e2e::TempDir dir_;
  Descriptor out_;
  Descriptor err_;
  std::optional<e2e::Pty> pty_;
  Descriptor client_;
};

class EraseE2eTest : public CallersE2eTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseE2eTest, DelErasesAtEveryKindOfPrompt) {
  const EraseCase& c = GetParam();
  std::unique_ptr<Side> side = StartCall(c.line);
  ASSERT_NE(side, nullptr) << "no call";
  // One-key answers: were DEL a character, "x" would stay the answer.
  ASSERT_TRUE(side->Answer("Do you want ANSI? (Y/N):", std::string("x") + kDel + "n"));
  ASSERT_TRUE(side->Answer("to continue <--", ""));
  ASSERT_TRUE(side->Answer("Enter Choice >>", std::string("x") + kDel + "a"));
  ASSERT_TRUE(side->Answer("Do you wish to add a BBS to the listing? (y/N):", "y"));
  // A field: the Z is erased, the S stored in its place.
  ASSERT_TRUE(side->Answer("BBS Name: [----:----[----:----]----:-----]",
                           "Socket BBZ" + std::string(kDel) + "S"));
  ASSERT_TRUE(side->Answer("Phone (XXX-XXX-XXXX format):", kEntry.phone));
  ASSERT_TRUE(side->Answer("(7) Other", "2"));
  ASSERT_TRUE(side->Answer("Sysop's Name: [", kEntry.sysop));
  ASSERT_TRUE(side->Answer("BBS Type: (", kEntry.type));
  ASSERT_TRUE(side->Answer("Hours: (", kEntry.hours));
  // DEL on the empty notes does nothing.
  ASSERT_TRUE(side->Answer("Notes: [", std::string(kDel) + kEntry.notes));
  ASSERT_TRUE(side->Answer("Is this what you want? (Y/n):", ""));
  ASSERT_TRUE(side->Answer("Enter Choice >>", "q"));
  std::optional<int> end = side->WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << e2e::VisibleTail(side->Shown(), 1500);

  EXPECT_EQ(Visible(File("DIALALM.DAT")), Visible(e2e::RecordBytes(kEntry)));
  if (c.line == Line::kConsole) {
    EXPECT_EQ(Visible(File("DIALALM.BBS")), Visible(e2e::PlainListing({kEntry})));
    EXPECT_EQ(Visible(File("DIALALM.SCR")), Visible(e2e::AnsiListing({kEntry})));
    return;
  }
  EXPECT_EQ(Visible(File("LISTING.TXT")), Visible(e2e::PlainListing({kEntry})));
  EXPECT_EQ(Visible(File("LISTING.ANS")), Visible(e2e::AnsiListing({kEntry})));
  // The caller saw each erase as backspace, blank, backspace.
  const std::string shown = side->Shown();
  for (const std::string& echo : {std::string("x\b \bn\r\n"), std::string("x\b \ba\r\n"),
                                  std::string("Socket BBZ\b \bS\r\n")}) {
    EXPECT_NE(shown.find(echo), std::string::npos) << Visible(echo);
  }
  EXPECT_EQ(shown.find('\x7f'), std::string::npos) << "a DEL was echoed";
}

INSTANTIATE_TEST_SUITE_P(Lines, EraseE2eTest,
                         ::testing::Values(EraseCase{"Serial", Line::kSerial},
                                           EraseCase{"Stdio", Line::kStdio},
                                           EraseCase{"Socket", Line::kSocket},
                                           EraseCase{"Console", Line::kConsole}),
                         [](const ::testing::TestParamInfo<EraseCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// ---------------------------------------------------------------------------
// Every screen from the top. A terminal that follows ECMA-48 (xterm, PuTTY,
// tmux, and the screen model here) leaves the cursor where it was on ESC [2J,
// so each screen homes the cursor after clearing: it then looks the same
// wherever the screen before left the cursor.

struct ScreenCase {
  const char* name;
  Line line;
  std::vector<std::string> more;  // before the configuration
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

class ScreensE2eTest : public CallersE2eTest, public ::testing::WithParamInterface<ScreenCase> {};

constexpr std::string_view kClear = "\x1b[2J";

TEST_P(ScreensE2eTest, EveryScreenStartsAtTheTop) {
  const ScreenCase& c = GetParam();
  std::unique_ptr<Side> side = StartCall(c.line, "GR", c.more);
  ASSERT_NE(side, nullptr) << "no call";
  side->StripEscapes();
  const e2e::Entry entry{"Harbour Lights", "503-555-0142", "1200",           "Martha Quince",
                         "Wildcat",        "24 hours",     "Ham radio files"};
  ASSERT_TRUE(side->Answer("Do you want ANSI? (Y/N):", "y"));
  ASSERT_TRUE(side->Answer("to continue <--", ""));
  ASSERT_TRUE(side->Answer("Enter Choice >>", "a"));
  ASSERT_TRUE(side->Answer("Do you wish to add a BBS to the listing? (y/N):", "y"));
  ASSERT_TRUE(side->Answer("BBS Name:", entry.name));
  ASSERT_TRUE(side->Shows("(7) Other"));
  ASSERT_TRUE(side->Answer("Enter choice >>", "2"));
  ASSERT_TRUE(side->Answer("Phone Number (XXX-XXX-XXXX):", entry.phone));
  ASSERT_TRUE(side->Answer("SysOp's Name:", entry.sysop));
  ASSERT_TRUE(side->Answer("BBS Type:", entry.type));
  ASSERT_TRUE(side->Answer("Hours:", entry.hours));
  ASSERT_TRUE(side->Answer("Notes:", entry.notes));
  ASSERT_TRUE(side->Answer("Is this what you want? (Y/n):", ""));
  ASSERT_TRUE(side->Answer("Enter Choice >>", "v"));
  ASSERT_TRUE(side->Answer("ulti-Record Format:", "s"));
  ASSERT_TRUE(side->Answer("uit to Menu <-", "q"));
  ASSERT_TRUE(side->Answer("Enter Choice >>", "v"));
  ASSERT_TRUE(side->Answer("ulti-Record Format:", "m"));
  ASSERT_TRUE(side->Answer("to continue <--", ""));
  ASSERT_TRUE(side->Answer("Enter Choice >>", "s"));
  ASSERT_TRUE(side->Answer("Enter Area Code to Search By:", "503"));
  ASSERT_TRUE(side->Answer("to continue <--", ""));
  ASSERT_TRUE(side->Answer("Enter Choice >>", "q"));
  std::optional<int> end = side->WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << e2e::VisibleTail(side->Raw(), 1500);

  // The caller's terminal after a BBS screen or two: the cursor far down.
  fakes::CallerScreen terminal(e2e::kConsoleRows, e2e::kConsoleColumns);
  terminal.Feed(std::string(20, '\n') + "Entering the door...");
  const std::string bytes = side->Raw();
  std::size_t at = bytes.find(kClear);
  ASSERT_NE(at, std::string::npos) << "no screen was cleared";
  terminal.Feed(std::string_view(bytes).substr(0, at));
  int screens = 0;
  for (; at != std::string::npos; ++screens) {
    const std::size_t next = bytes.find(kClear, at + kClear.size());
    const std::string_view screen = std::string_view(bytes).substr(
        at, next == std::string::npos ? std::string::npos : next - at);
    EXPECT_EQ(Visible(screen.substr(0, 7)), Visible("\x1b[2J\x1b[H")) << "screen " << screens;
    // The same screen on a terminal whose cursor was at the top already.
    fakes::CallerScreen homed(e2e::kConsoleRows, e2e::kConsoleColumns);
    homed.Feed(screen);
    terminal.Feed(screen);
    for (int row = 1; row <= e2e::kConsoleRows; ++row) {
      EXPECT_EQ(terminal.Row(row), homed.Row(row))
          << "screen " << screens << " row " << row << ": " << Visible(screen.substr(0, 120));
    }
    at = next;
  }
  // The question, the title, the menu five times, the confirmation, the
  // form, the review, the view question twice, the record, the page, the
  // area code, its match, and the goodbye.
  EXPECT_GE(screens, 12);
}

INSTANTIATE_TEST_SUITE_P(Lines, ScreensE2eTest,
                         ::testing::Values(ScreenCase{"Serial", Line::kSerial, {}},
                                           ScreenCase{"SerialUtf8", Line::kSerial, {"--utf8"}},
                                           ScreenCase{"Stdio", Line::kStdio, {}},
                                           ScreenCase{"Socket", Line::kSocket, {}}),
                         [](const ::testing::TestParamInfo<ScreenCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// ---------------------------------------------------------------------------
// WWIV's CHAIN.TXT named on the command line, by its type or by its name;
// the shared configuration names another type and a file that is not there.

class ChainE2eTest : public CallersE2eTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ChainE2eTest, CommandLineNamesTheChainFile) {
  const bool by_type = GetParam();
  std::optional<std::string> bytes =
      e2e::ReadFileBytes(std::string(DOOR_TESTDATA_DIR) + "/CHAIN-wwiv-local.TXT");
  ASSERT_TRUE(bytes) << "no test drop file";
  const std::string drop = by_type ? "node2.drop" : "chain.txt";
  dir_.Write(drop, *bytes);
  const std::string config = e2e::WriteConfig(dir_, kBbsName, dir_.PathOf("DORINFO1.DEF"), "RBBS");
  DoorProcess::Options options;
  options.args = {"--dropfile", dir_.PathOf(drop)};
  if (by_type) {
    options.args.insert(options.args.end(), {"--droptype", "chain.txt"});
  }
  options.args.push_back(config);
  options.cwd = dir_.path();
  DoorProcessSide side(options, true);

  // A call at the keyboard: the alias for the empty real name, 1437 minutes.
  ASSERT_TRUE(side.Answer("Do you want ANSI? (Y/N):", "n"));
  EXPECT_TRUE(side.door().WaitForConsoleAt(24, 2, "GULLWING")) << e2e::ConsoleTail(side.door());
  EXPECT_TRUE(side.door().WaitForConsoleAt(24, 60, "(Local)")) << e2e::ConsoleTail(side.door());
  ASSERT_TRUE(side.Answer("to continue <--", ""));
  ASSERT_TRUE(side.Answer("Enter Choice >>", "q"));
  std::optional<int> end = side.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << e2e::ConsoleTail(side.door());
  EXPECT_FALSE(dir_.Exists("door.ERR")) << File("door.ERR");
  EXPECT_TRUE(dir_.Exists("LISTING.TXT")) << "the configuration's other lines still count";
}

INSTANTIATE_TEST_SUITE_P(Forms, ChainE2eTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return std::string(param_info.param ? "ByType" : "ByName");
                         });

}  // namespace

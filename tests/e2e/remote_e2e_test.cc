// Remote calls on the real binary, with the caller on a pseudo-terminal: one
// call for each kind of drop file, the drop files real boards wrote, and the
// sysop keys pressed at the console while the caller is on the line.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <termios.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

using e2e::ConsoleTail;
using e2e::DoorProcess;
using e2e::Ended;
using e2e::kGoodbye;
using e2e::kMenuPrompt;
using e2e::kQuestion;
using e2e::LinesEndWithCrLf;
using e2e::LineTail;
using e2e::milliseconds;
using e2e::ReadFileBytes;
using e2e::Visible;

constexpr char kBbsName[] = "Harbour Lights BBS";
constexpr char kCallerName[] = "MARTHA QUINCE";
constexpr char kCrLf[] = "\r\n";
// What a caller without ANSI receives on the way out.
constexpr int kKickBackExit = 2;

// The sysop's keys as xterm sends them.
constexpr char kF7[] = "\x1b[18~";
constexpr char kF10[] = "\x1b[21~";
constexpr char kAltD[] = "\033d";

// ---------------------------------------------------------------------------
// Reporting.

std::string ScreenDump(const DoorProcess& door) {
  std::string dump = "\n--- console screen ---\n";
  for (int row = 1; row <= e2e::kConsoleRows; ++row) {
    dump += door.console_screen().Row(row) + "|\n";
  }
  return dump + "---";
}

// ---------------------------------------------------------------------------
// Drop files and the listing record, written out from their layouts.

// The 128-byte PCBOARD record: graphics at 11, the speed in 5 characters at
// 13, the name in 25 at 84, the minutes at 109 (16 bits, low byte first), the
// port at 125. Nothing else is read; it holds blanks.
std::string PcBoardRecord(char graphics, const std::string& speed, const std::string& name,
                          std::int16_t minutes, char port) {
  std::string record(128, ' ');
  record[11] = graphics;
  record.replace(13, 5, e2e::Field(speed, 5));
  record.replace(84, 25, e2e::Field(name, 25));
  auto bits = static_cast<std::uint16_t>(minutes);
  record[109] = static_cast<char>(bits & 0xff);
  record[110] = static_cast<char>(bits >> 8);
  record[125] = port;
  return record;
}

// Written through the plain form with speed choice 3.
const e2e::Entry kEntry{"Night Owl Exchange",    "212-555-0199", "2400",
                        "Ray Dunmore",           "Searchlite",   "10pm-6am",
                        "Files and weather maps"};

// ---------------------------------------------------------------------------
// The caller's side: what it has received is read on from where the last
// expected text ended, so every expectation is about what came after the one
// before.

class Caller {
 public:
  explicit Caller(DoorProcess& door) : door_(door) {}

  // `bytes` arrives after what was expected before; reading goes on after it.
  ::testing::AssertionResult Receives(std::string_view bytes) {
    if (!door_.WaitForLine(bytes, at_)) {
      return ::testing::AssertionFailure() << "the caller did not receive \"" << Visible(bytes)
                                           << "\"" << LineTail(door_.line_bytes());
    }
    at_ = door_.line_bytes().find(bytes, at_) + bytes.size();
    return ::testing::AssertionSuccess();
  }

  // `bytes` arrives right after what was expected before, nothing between.
  ::testing::AssertionResult ReceivesNext(std::string_view bytes) {
    const std::size_t from = at_;
    ::testing::AssertionResult received = Receives(bytes);
    if (received && at_ - bytes.size() != from) {
      return ::testing::AssertionFailure()
             << "before \"" << Visible(bytes) << "\" came \""
             << Visible(
                    std::string_view(door_.line_bytes()).substr(from, at_ - bytes.size() - from))
             << "\"";
    }
    return received;
  }

  void Send(std::string_view bytes) { door_.SendFromCaller(bytes); }

  // Waits for `prompt`, then types `answer` and ENTER.
  ::testing::AssertionResult Answer(std::string_view prompt, std::string_view answer) {
    ::testing::AssertionResult received = Receives(prompt);
    if (received) {
      Send(std::string(answer) + "\r");
    }
    return received;
  }

 private:
  DoorProcess& door_;
  std::size_t at_ = 0;
};

// From the main menu of a caller without ANSI: adds `entry` through the plain
// form and saves it.
void AddPlainEntry(Caller& caller, const e2e::Entry& entry) {
  ASSERT_TRUE(caller.Answer(kMenuPrompt, "a"));
  ASSERT_TRUE(caller.Answer("Do you wish to add a BBS to the listing? (y/N): ", "y"));
  ASSERT_TRUE(caller.Answer(
      std::string("BBS Name: [----:----[----:----]----:-----]\r\n") + std::string(11, ' '),
      entry.name));
  ASSERT_TRUE(caller.Answer("Phone (XXX-XXX-XXXX format): ", entry.phone));
  ASSERT_TRUE(caller.Answer("(7) Other\r\nEnter Choice: ", "3"));
  ASSERT_TRUE(caller.Answer(
      std::string("Sysop's Name: [----:----[----:----]----:-----]\r\n") + std::string(15, ' '),
      entry.sysop));
  ASSERT_TRUE(
      caller.Answer(std::string("BBS Type: (----------)\r\n") + std::string(11, ' '), entry.type));
  ASSERT_TRUE(
      caller.Answer(std::string("Hours: (----------)\r\n") + std::string(8, ' '), entry.hours));
  ASSERT_TRUE(caller.Answer("----:-----]\r\n" + std::string(8, ' '), entry.notes));
  ASSERT_TRUE(caller.Answer("Is this what you want? (Y/n): ", ""));
}

// ---------------------------------------------------------------------------
// The console.

// The number in the minutes field of row 24, once it is one of `accepted`.
::testing::AssertionResult ShowsMinutes(DoorProcess& door, const std::vector<long>& accepted) {
  const e2e::Clock::time_point deadline = e2e::Clock::now() + e2e::kWait;
  while (true) {
    std::string field = door.console_screen().Cells(24, 76, 5);
    long shown = std::strtol(field.c_str(), nullptr, 10);
    bool digits = field.find_first_of("0123456789") != std::string::npos;
    if (digits && std::find(accepted.begin(), accepted.end(), shown) != accepted.end()) {
      return ::testing::AssertionSuccess();
    }
    if (e2e::Clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "minutes field \"" << field << "\"" << ScreenDump(door);
    }
    door.Drain(milliseconds(10));
  }
}

// Some row of the console's screen shows `text`.
::testing::AssertionResult ScreenShows(DoorProcess& door, const std::string& text) {
  const e2e::Clock::time_point deadline = e2e::Clock::now() + e2e::kWait;
  while (true) {
    for (int row = 1; row <= e2e::kConsoleRows; ++row) {
      if (door.console_screen().Row(row).find(text) != std::string::npos) {
        return ::testing::AssertionSuccess();
      }
    }
    if (e2e::Clock::now() >= deadline) {
      return ::testing::AssertionFailure() << "no row shows \"" << text << "\"" << ScreenDump(door);
    }
    door.Drain(milliseconds(10));
  }
}

// Start-up holds one minute back, and the count is one lower as soon as a
// second has passed.
std::vector<long> MinutesJustAfterStart(long minutes) {
  return {minutes - 1, minutes - 2};
}

// Where the open descriptors in a `ls -l /proc/<pid>/fd` listing point.
std::map<std::string, std::string> DescriptorTargets(const std::string& listing) {
  std::map<std::string, std::string> targets;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) {
      continue;
    }
    std::size_t name = line.rfind(' ', arrow - 1);
    targets[line.substr(name + 1, arrow - name - 1)] = line.substr(arrow + 4);
  }
  return targets;
}

// Where the open descriptors of a running process point.
std::map<std::string, std::string> OpenDescriptors(pid_t pid) {
  std::map<std::string, std::string> targets;
  std::error_code error;
  std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::error_code unreadable;
    std::filesystem::path target = std::filesystem::read_symlink(entry.path(), unreadable);
    if (!unreadable) {
      targets[entry.path().filename().string()] = target.string();
    }
  }
  return targets;
}

std::string Describe(const std::map<std::string, std::string>& targets) {
  std::string text;
  for (const auto& [fd, target] : targets) {
    text += "\n  " + fd + " -> " + target;
  }
  return text;
}

// The words of `stty -a` output: "icanon", "-echo" and the like.
std::vector<std::string> SttyWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (c == ' ' || c == '\n' || c == ';') {
      if (!word.empty()) {
        words.push_back(word);
      }
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return words;
}

bool HasWord(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// ---------------------------------------------------------------------------

class RemoteE2eTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (door_) {
      e2e::ExpectNoSanitizerReportOnConsole(*door_);
    }
  }

  // The door on `config`, the caller's line given to it as `port`.
  DoorProcess& Start(const std::string& config, const std::string& port = "COM1",
                     std::vector<std::string> env = {}) {
    DoorProcess::Options options;
    options.args = {config};
    options.cwd = dir_.path();
    options.with_line = true;
    options.env = std::move(env);
    options.line_port = port;
    door_.emplace(options);
    return *door_;
  }

  // The configuration naming the drop file `drop` in the test's folder;
  // returns its path.
  std::string WriteConfig(const std::string& type, const std::string& drop,
                          const std::string& locked_rate = "NO") {
    return e2e::WriteConfig(dir_, kBbsName, dir_.PathOf(drop), type, locked_rate);
  }

  // A DOOR.SYS call for MARTHA QUINCE on COM1 at 2400 with colour.
  std::string WriteDoorSysCall() {
    dir_.Write("DOOR.SYS", e2e::LineFile({{1, "COM1:"},
                                          {2, "2400"},
                                          {3, "8"},
                                          {10, kCallerName},
                                          {11, "Springfield, OR"},
                                          {19, "30"},
                                          {20, "GR"}},
                                         52));
    return WriteConfig("DOOR.SYS", "DOOR.SYS");
  }

  // A shell for the sysop that notes what it holds open and how its terminal
  // is set, leaves its mark last, and goes straight back to the door. Returns
  // the SHELL setting that makes the door run it.
  std::string WriteTestShell() {
    auto into = [&](const char* name) { return " > '" + dir_.PathOf(name) + "' 2>&1\n"; };
    dir_.Write("shell.sh", "#!/bin/sh\nls -l /proc/$$/fd" + into("shell-fds.txt") + "stty -a" +
                               into("shell-stty.txt") + "echo ran" + into("shell.mark") +
                               "exit 0\n");
    std::filesystem::permissions(dir_.PathOf("shell.sh"), std::filesystem::perms::owner_all);
    return "SHELL=" + dir_.PathOf("shell.sh");
  }

  // Whether the test's folder may hold programs to run.
  bool FolderRunsPrograms() const {
    struct statvfs info {};
    return ::statvfs(dir_.path().c_str(), &info) == 0 && (info.f_flag & ST_NOEXEC) == 0;
  }

  // Answers the ANSI question with N and passes the title, from the caller's
  // side, until the main menu is there on both sides.
  static void ReachMenuWithoutAnsi(DoorProcess& door, Caller& caller) {
    ASSERT_TRUE(caller.Answer(kQuestion, "n"));
    ASSERT_TRUE(caller.Answer("to continue <--", ""));
    ASSERT_TRUE(caller.Receives(kMenuPrompt));
    ASSERT_TRUE(door.WaitForConsole("Enter Choice >>")) << ConsoleTail(door);
  }

  e2e::TempDir dir_;
  std::optional<DoorProcess> door_;
};

// ---------------------------------------------------------------------------
// One call for each kind of drop file: the line at the drop file's rate, the
// question in the colours the drop file asked for, row 24 from the drop file,
// an entry added, and the quit.

struct DropCase {
  const char* label;
  const char* type;  // line 5 of the configuration
  const char* file;  // the drop file's name
  std::string drop;  // its bytes
  const char* port;  // the port it names
  const char* locked_rate;
  std::string user;  // as row 24 shows it
  const char* rate;  // as row 24 shows it
  speed_t speed;     // the line's
  long minutes;      // as the drop file gives them
  bool colour;       // the drop file asks for ANSI
};

void PrintTo(const DropCase& c, std::ostream* os) {
  *os << c.label;
}

class RemoteE2eDropFileTest : public RemoteE2eTest,
                              public ::testing::WithParamInterface<DropCase> {};

TEST_P(RemoteE2eDropFileTest, CallerAddsAnEntryAndQuits) {
  const DropCase& c = GetParam();
  dir_.Write(c.file, c.drop);
  DoorProcess& door = Start(WriteConfig(c.type, c.file, c.locked_rate), c.port);
  Caller caller(door);

  ASSERT_TRUE(caller.Receives(kQuestion)) << ConsoleTail(door);
  // Until the answer the drop file's choice of colour holds.
  const std::size_t question = door.line_bytes().find(kQuestion);
  EXPECT_EQ(door.line_bytes().substr(0, question).find('\x1b') != std::string::npos, c.colour)
      << LineTail(door.line_bytes());
  termios line = door.LineTermios();
  EXPECT_EQ(cfgetospeed(&line), c.speed);
  EXPECT_TRUE(door.WaitForConsole(kQuestion)) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsoleAt(24, 2, c.user)) << ScreenDump(door);
  EXPECT_TRUE(door.WaitForConsoleAt(24, 60, std::string("(") + c.rate + ")")) << ScreenDump(door);
  EXPECT_TRUE(ShowsMinutes(door, MinutesJustAfterStart(c.minutes)));

  caller.Send("n\r");
  ASSERT_TRUE(caller.Answer("to continue <--", ""));
  ASSERT_NO_FATAL_FAILURE(AddPlainEntry(caller, kEntry));
  ASSERT_TRUE(caller.Answer(kMenuPrompt, "q"));
  ASSERT_TRUE(caller.Receives(kGoodbye));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);

  EXPECT_TRUE(LinesEndWithCrLf(door.line_bytes()));
  EXPECT_EQ(ReadFileBytes(dir_.PathOf("DIALALM.DAT")), e2e::RecordBytes(kEntry));
  EXPECT_TRUE(dir_.Exists("LISTING.TXT"));
  EXPECT_TRUE(dir_.Exists("LISTING.ANS"));
  EXPECT_FALSE(dir_.Exists("door.ERR")) << ReadFileBytes(dir_.PathOf("door.ERR")).value_or("");
}

// Wildcat's lines end in LF alone, the others' in CR LF.
INSTANTIATE_TEST_SUITE_P(
    Remote, RemoteE2eDropFileTest,
    ::testing::Values(
        DropCase{"Wildcat", "WILDCAT", "CALLINFO.BBS",
                 e2e::LineFile({{1, "JANE CALLER"},
                                {2, "3"},
                                {5, "50"},
                                {6, "MONO"},
                                {27, "8"},
                                {28, "REMOTE"},
                                {29, "COM2"}},
                               30, "\n"),
                 "COM2", "NO", "JANE CALLER", "9600", B9600, 50, false},
        DropCase{
            "DoorSys", "door.sys", "DOOR.SYS",
            e2e::LineFile(
                {{1, "COM1:"}, {2, "19200"}, {3, "8"}, {10, kCallerName}, {19, "30"}, {20, "GR"}},
                52),
            "COM1", "NO", kCallerName, "19200", B19200, 30, true},
        // A locked port rate: the line runs at it, row 24 shows the caller's.
        // 300 minutes take both bytes of the field.
        DropCase{"PcBoard", "PCBOARD", "PCBOARD.SYS",
                 PcBoardRecord('Y', "1200", "ADA BRIGHTWATER", 300, '2'), "COM2", "38400",
                 e2e::Field("ADA BRIGHTWATER", 25), "1200", B38400, 300, true},
        // Line 11 is the security level, the minutes are on line 12; a bare
        // rate on line 5.
        DropCase{"Rbbs", "RBBS", "DORINFO1.DEF",
                 e2e::LineFile({{1, "Cedar Valley BBS"},
                                {2, "SAM"},
                                {3, "SYSOP"},
                                {4, "COM2"},
                                {5, "57600"},
                                {7, "RAY"},
                                {8, "DUNMORE"},
                                {9, "Eugene, OR"},
                                {10, "0"},
                                {11, "10"},
                                {12, "75"}},
                               12),
                 "COM2", "NO", "RAY DUNMORE", "57600", B57600, 75, false}),
    [](const ::testing::TestParamInfo<DropCase>& param_info) { return param_info.param.label; });

// ---------------------------------------------------------------------------
// Drop files in the layouts real boards write, copied into the test's folder.

std::optional<std::string> Fixture(const std::string& name) {
  return ReadFileBytes(std::string(DOOR_TESTDATA_DIR) + "/" + name);
}

struct RealDropCase {
  const char* file;
  const char* type;  // line 5 of the configuration
  const char* port;
  const char* user;
  const char* rate;
  speed_t speed;
  long minutes;
};

void PrintTo(const RealDropCase& c, std::ostream* os) {
  *os << c.file;
}

class RemoteE2eRealDropFileTest : public RemoteE2eTest,
                                  public ::testing::WithParamInterface<RealDropCase> {};

TEST_P(RemoteE2eRealDropFileTest, CallerAddsAnEntryAndQuits) {
  const RealDropCase& c = GetParam();
  std::optional<std::string> bytes = Fixture(c.file);
  ASSERT_TRUE(bytes) << "no test drop file " << c.file;
  dir_.Write(c.file, *bytes);
  DoorProcess& door = Start(WriteConfig(c.type, c.file), c.port);
  Caller caller(door);

  ASSERT_TRUE(caller.Receives(kQuestion)) << ConsoleTail(door);
  const std::size_t question = door.line_bytes().find(kQuestion);
  EXPECT_NE(door.line_bytes().substr(0, question).find('\x1b'), std::string::npos)
      << "every one of these files asks for graphics" << LineTail(door.line_bytes());
  termios line = door.LineTermios();
  EXPECT_EQ(cfgetospeed(&line), c.speed);
  EXPECT_TRUE(door.WaitForConsoleAt(24, 2, c.user)) << ScreenDump(door);
  EXPECT_TRUE(door.WaitForConsoleAt(24, 60, std::string("(") + c.rate + ")")) << ScreenDump(door);
  EXPECT_TRUE(ShowsMinutes(door, MinutesJustAfterStart(c.minutes)));

  caller.Send("n\r");
  ASSERT_TRUE(caller.Answer("to continue <--", ""));
  ASSERT_NO_FATAL_FAILURE(AddPlainEntry(caller, kEntry));
  ASSERT_TRUE(caller.Answer(kMenuPrompt, "q"));
  ASSERT_TRUE(caller.Receives(kGoodbye));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);

  EXPECT_TRUE(LinesEndWithCrLf(door.line_bytes()));
  EXPECT_EQ(ReadFileBytes(dir_.PathOf("DIALALM.DAT")), e2e::RecordBytes(kEntry));
  EXPECT_FALSE(dir_.Exists("door.ERR")) << ReadFileBytes(dir_.PathOf("door.ERR")).value_or("");
}

INSTANTIATE_TEST_SUITE_P(
    Remote, RemoteE2eRealDropFileTest,
    ::testing::Values(
        // "57600 BAUD,N,8,1"; 25 on line 11 is the security level.
        RealDropCase{"dorinfo1-com2-57600.def", "RBBS", "COM2", "Teodor Brandvik", "57600", B57600,
                     73},
        // "COM2:" with its colon; the empty last name leaves the joining blank.
        RealDropCase{"DORINFO1-colon-empty-lastname.DEF", "RBBS", "COM2", "moonbeam ", "2400",
                     B2400, 27},
        // WWIV's: the caller at 14400 on a port at 38400, 2735 seconds left.
        RealDropCase{"chain-wwiv-remote.txt", "CHAIN.TXT", "COM1", "Ottilie Fenwick", "14400",
                     B38400, 45}),
    [](const ::testing::TestParamInfo<RealDropCase>& param_info) {
      std::string name = param_info.param.file;
      std::replace_if(
          name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
      return name;
    });

// COM0: makes it a local call: the sysop answers at the console, and the
// line the door was offered is never opened.
TEST_F(RemoteE2eTest, RealLocalDoorSysNeverOpensTheLine) {
  const char kFile[] = "door-com0-mixed-line-ends.SYS";
  std::optional<std::string> bytes = Fixture(kFile);
  ASSERT_TRUE(bytes) << "no test drop file " << kFile;
  dir_.Write(kFile, *bytes);
  DoorProcess& door = Start(WriteConfig("DOOR.SYS", kFile));

  ASSERT_TRUE(door.WaitForConsole(kQuestion)) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsoleAt(24, 2, "HALVARD OSTBY")) << ScreenDump(door);
  EXPECT_TRUE(door.WaitForConsoleAt(24, 60, "(Local)")) << ScreenDump(door);
  EXPECT_TRUE(ShowsMinutes(door, MinutesJustAfterStart(305)));
  std::map<std::string, std::string> open = OpenDescriptors(door.pid());
  EXPECT_FALSE(open.empty()) << "cannot see the door's descriptors";
  for (const auto& [fd, target] : open) {
    EXPECT_NE(target, door.line_name()) << "descriptor " << fd << " holds the line";
  }

  door.TypeOnConsole("n\r");
  ASSERT_TRUE(door.WaitForConsole("to continue <--")) << ConsoleTail(door);
  door.TypeOnConsole("\r");
  ASSERT_TRUE(door.WaitForConsole("Enter Choice >>")) << ConsoleTail(door);
  door.TypeOnConsole("q\r");
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsole("Now Returning to BBS")) << ConsoleTail(door);
  door.ReadUntilQuiet();
  EXPECT_EQ(door.line_bytes(), "") << LineTail(door.line_bytes());
  EXPECT_FALSE(dir_.Exists("door.ERR")) << ReadFileBytes(dir_.PathOf("door.ERR")).value_or("");
}

// ---------------------------------------------------------------------------
// F7: chat, ended by either side's ESC, and the call goes on where it was.

struct ChatCase {
  const char* label;
  bool caller_ends;
};

void PrintTo(const ChatCase& c, std::ostream* os) {
  *os << c.label;
}

class RemoteE2eChatTest : public RemoteE2eTest, public ::testing::WithParamInterface<ChatCase> {};

TEST_P(RemoteE2eChatTest, TextCrossesBothWaysAndTheCallGoesOn) {
  DoorProcess& door = Start(WriteDoorSysCall());
  Caller caller(door);
  ASSERT_TRUE(caller.Answer(kQuestion, "n"));
  ASSERT_TRUE(caller.Receives("to continue <--\r\n"));
  ASSERT_TRUE(door.WaitForConsole("to continue <--")) << ConsoleTail(door);

  door.TypeOnConsole(kF7);
  ASSERT_TRUE(caller.Receives(std::string("Hello ") + kCallerName + "\r\n\r\n"));
  ASSERT_TRUE(door.WaitForConsole("Sysop, press ESC to exit.")) << ConsoleTail(door);

  // The sysop's ENTER reaches the caller as CR LF.
  door.TypeOnConsole("How are the files?\r");
  ASSERT_TRUE(caller.Receives("How are the files?\r\n"));
  // The caller's text is echoed back and shown to the sysop, an erase on
  // both sides.
  caller.Send("Fine, thx\banks\r");
  ASSERT_TRUE(caller.Receives("Fine, thx\b \banks\r\n"));
  ASSERT_TRUE(ScreenShows(door, "Fine, thanks"));

  if (GetParam().caller_ends) {
    caller.Send("\x1b");
  } else {
    door.TypeOnConsole("\x1b");
  }
  ASSERT_TRUE(caller.Receives("I'll type at you again...\r\n"));
  // Back in the title's pause: ENTER leads on to the menu.
  caller.Send("\r");
  ASSERT_TRUE(caller.Answer(kMenuPrompt, "q"));
  ASSERT_TRUE(caller.Receives(kGoodbye));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);
  EXPECT_TRUE(LinesEndWithCrLf(door.line_bytes()));
  EXPECT_FALSE(dir_.Exists("door.ERR")) << ReadFileBytes(dir_.PathOf("door.ERR")).value_or("");
}

INSTANTIATE_TEST_SUITE_P(Remote, RemoteE2eChatTest,
                         ::testing::Values(ChatCase{"Sysop", false}, ChatCase{"Caller", true}),
                         [](const ::testing::TestParamInfo<ChatCase>& param_info) {
                           return std::string(param_info.param.label);
                         });

// ---------------------------------------------------------------------------
// F10: the caller is sent back, from the menu or from a chat.

struct KickBackCase {
  const char* label;
  bool in_chat;
};

void PrintTo(const KickBackCase& c, std::ostream* os) {
  *os << c.label;
}

class RemoteE2eKickBackTest : public RemoteE2eTest,
                              public ::testing::WithParamInterface<KickBackCase> {};

TEST_P(RemoteE2eKickBackTest, SendsTheCallerBackWithoutExporting) {
  DoorProcess& door = Start(WriteDoorSysCall());
  Caller caller(door);
  ASSERT_NO_FATAL_FAILURE(ReachMenuWithoutAnsi(door, caller));
  if (GetParam().in_chat) {
    door.TypeOnConsole(kF7);
    ASSERT_TRUE(caller.Receives(std::string("Hello ") + kCallerName + "\r\n"));
  }

  door.TypeOnConsole(kF10);
  ASSERT_TRUE(caller.Receives(std::string("A CRITICAL error has occured!!!!!\r\n") +
                              "Returning you to " + kBbsName + "\r\n" + kGoodbye));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, kKickBackExit) << Ended(end) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsole(std::string("Kicking back ") + kCallerName + "..."))
      << ConsoleTail(door);
  EXPECT_TRUE(LinesEndWithCrLf(door.line_bytes()));
  EXPECT_FALSE(dir_.Exists("LISTING.TXT")) << "only Q exports";
  EXPECT_FALSE(dir_.Exists("LISTING.ANS"));
  EXPECT_FALSE(dir_.Exists("door.ERR")) << ReadFileBytes(dir_.PathOf("door.ERR")).value_or("");
}

INSTANTIATE_TEST_SUITE_P(Remote, RemoteE2eKickBackTest,
                         ::testing::Values(KickBackCase{"AtTheMenu", false},
                                           KickBackCase{"DuringChat", true}),
                         [](const ::testing::TestParamInfo<KickBackCase>& param_info) {
                           return std::string(param_info.param.label);
                         });

// ---------------------------------------------------------------------------
// ALT-D: the sysop's shell runs on the console, without the caller's line,
// and the call goes on afterwards.

class RemoteE2eShellTest : public RemoteE2eTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(RemoteE2eShellTest, RunsWithoutTheLineAndTheCallGoesOn) {
  if (!FolderRunsPrograms()) {
    GTEST_SKIP() << dir_.path() << " cannot hold a program to run";
  }
  DoorProcess& door = Start(WriteDoorSysCall(), "COM1", {WriteTestShell()});
  Caller caller(door);
  ASSERT_NO_FATAL_FAILURE(ReachMenuWithoutAnsi(door, caller));

  door.TypeOnConsole(GetParam());
  ASSERT_TRUE(caller.Receives("Sysop has dropped to DOS.  Please wait a sec...\r\n"));
  ASSERT_TRUE(caller.Receives("Sysop has returned from DOS, You may now continue...\r\n"));
  // The door waited for the shell, so what it wrote is complete.
  ASSERT_TRUE(dir_.Exists("shell.mark")) << "the shell did not run" << ConsoleTail(door);

  std::map<std::string, std::string> open =
      DescriptorTargets(ReadFileBytes(dir_.PathOf("shell-fds.txt")).value_or(""));
  // Only standard input shows as the door left it: while it redirects, the
  // shell moves its own output aside.
  EXPECT_EQ(open["0"], door.console_name()) << "the shell reads the console" << Describe(open);
  for (const auto& [fd, target] : open) {
    EXPECT_NE(target, door.line_name()) << "the shell holds the caller's line on " << fd;
  }
  // The sysop types lines at the shell, echoed, not keys one by one.
  std::vector<std::string> stty =
      SttyWords(ReadFileBytes(dir_.PathOf("shell-stty.txt")).value_or(""));
  EXPECT_TRUE(HasWord(stty, "icanon")) << ReadFileBytes(dir_.PathOf("shell-stty.txt")).value_or("");
  EXPECT_TRUE(HasWord(stty, "echo")) << ReadFileBytes(dir_.PathOf("shell-stty.txt")).value_or("");

  // The door has its screen back and reads keys one by one again.
  EXPECT_TRUE(door.WaitForConsoleAt(24, 2, kCallerName)) << ScreenDump(door);
  EXPECT_TRUE(door.WaitForConsoleAt(25, 2, "[ALT-D]=Drop to DOS")) << ScreenDump(door);
  EXPECT_EQ(door.ConsoleTermios().c_lflag & (ICANON | ECHO), 0u);

  caller.Send("q\r");
  ASSERT_TRUE(caller.Receives(kGoodbye));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);
  EXPECT_TRUE(LinesEndWithCrLf(door.line_bytes()));
  EXPECT_FALSE(dir_.Exists("door.ERR")) << ReadFileBytes(dir_.PathOf("door.ERR")).value_or("");
}

// Alt alone, and with Shift or Caps Lock, which a terminal cannot tell apart.
INSTANTIATE_TEST_SUITE_P(Remote, RemoteE2eShellTest, ::testing::Values(kAltD, "\033D"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           return std::string(param_info.param[1] == 'd' ? "AltD" : "AltShiftD");
                         });

// ---------------------------------------------------------------------------
// Nothing the caller sends is a sysop key: every byte value, and the sysop
// keys as terminals and PC programs send them, at the menu and in the form.

std::string EveryByte(int from = 0, int to = 255) {
  std::string bytes;
  for (int b = from; b <= to; ++b) {
    bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

// Each with what an answer keeps of it: ESC and NUL are ignored, the rest is
// typed.
const std::vector<std::pair<std::string, std::string>> kSysopKeyForms = {
    {"\x1b[18~", "[18~"},          // F7, xterm
    {"\x1b[21~", "[21~"},          // F10, xterm
    {"\033d", "d"},                // ALT-D
    {"\033D", "D"},                // ALT-D with Shift or Caps Lock
    {std::string("\0A", 2), "A"},  // F7, PC scan code
    {std::string("\0D", 2), "D"},  // F10, PC scan code
    {std::string("\0 ", 2), " "},  // ALT-D, PC scan code
};

TEST_F(RemoteE2eTest, CallerBytesStartNoSysopAction) {
  // Without the marking shell a shell that ran still shows in its message.
  std::string shell = FolderRunsPrograms() ? WriteTestShell() : "SHELL=/bin/true";
  DoorProcess& door = Start(WriteDoorSysCall(), "COM1", {shell});
  Caller caller(door);
  ASSERT_NO_FATAL_FAILURE(ReachMenuWithoutAnsi(door, caller));
  const std::string erase = "\b \b";

  // At the menu (one character): the CR among the bytes answers with
  // nothing, the blank after it is kept and the rest dropped, until DEL
  // erases the blank and byte 128 takes its place.
  caller.Send(EveryByte());
  caller.Send("\b\r");
  ASSERT_TRUE(caller.Receives(std::string(kMenuPrompt) + " " + erase + "\x80" + erase + kCrLf));
  // Each key form on its own, as a terminal sends a key.
  for (const auto& [form, kept] : kSysopKeyForms) {
    ASSERT_TRUE(caller.Receives(kMenuPrompt)) << Visible(form);
    caller.Send(form);
    door.ReadUntilQuiet();
    caller.Send("\b\r");
    ASSERT_TRUE(caller.ReceivesNext(kept.substr(0, 1) + erase + kCrLf)) << Visible(form);
  }

  // The entry form. The name ends at the CR among the bytes; the phone
  // number takes the next 12 printable ones, DEL erases the last of them and
  // byte 128 takes its place.
  ASSERT_TRUE(caller.Answer(kMenuPrompt, "a"));
  ASSERT_TRUE(caller.Answer("Do you wish to add a BBS to the listing? (y/N): ", "y"));
  ASSERT_TRUE(caller.Receives("BBS Name: [----:----[----:----]----:-----]\r\n"));
  caller.Send(EveryByte());
  caller.Send("\r");
  const std::string phone = EveryByte(32, 42) + "\x80";
  ASSERT_TRUE(caller.ReceivesNext(std::string(11, ' ') + "\r\n\r\nPhone (XXX-XXX-XXXX format): " +
                                  EveryByte(32, 43) + erase + "\x80" + kCrLf));
  ASSERT_TRUE(caller.Answer("(7) Other\r\nEnter Choice: ", "2"));
  // The key forms in one answer: ESC and NUL go, the rest is typed.
  ASSERT_TRUE(caller.Receives("Sysop's Name: [----:----[----:----]----:-----]\r\n"));
  std::string sysop;
  for (const auto& [form, kept] : kSysopKeyForms) {
    caller.Send(form);
    door.ReadUntilQuiet();
    sysop += kept;
  }
  caller.Send("\r");
  ASSERT_TRUE(caller.ReceivesNext(std::string(15, ' ') + sysop + kCrLf));
  ASSERT_TRUE(caller.Answer("BBS Type: (----------)\r\n" + std::string(11, ' '), "Wildcat"));
  ASSERT_TRUE(caller.Answer("Hours: (----------)\r\n" + std::string(8, ' '), "24 hours"));
  // A DEL on the empty notes does nothing; the high bytes are characters,
  // up to 70.
  ASSERT_TRUE(caller.Receives("----:-----]\r\n" + std::string(8, ' ')));
  caller.Send(EveryByte(127, 255));
  caller.Send("\r");
  const std::string notes = EveryByte(128, 128 + 69);
  ASSERT_TRUE(caller.ReceivesNext(notes + kCrLf));
  ASSERT_TRUE(caller.Answer("Is this what you want? (Y/n): ", ""));

  ASSERT_TRUE(caller.Answer(kMenuPrompt, "q"));
  ASSERT_TRUE(caller.Receives(kGoodbye));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);

  const std::string& line = door.line_bytes();
  for (const char* action : {"Hello ", "I'll type at you again", "Sysop has dropped to DOS",
                             "A CRITICAL error", "Returning you to "}) {
    EXPECT_EQ(line.find(action), std::string::npos) << action << LineTail(door.line_bytes());
  }
  EXPECT_FALSE(dir_.Exists("shell.mark")) << "the shell ran";
  EXPECT_EQ(door.console_text().find("Sysop, press ESC"), std::string::npos) << ConsoleTail(door);
  EXPECT_TRUE(LinesEndWithCrLf(line));
  EXPECT_EQ(ReadFileBytes(dir_.PathOf("DIALALM.DAT")),
            e2e::RecordBytes({"", phone, "1200", sysop, "Wildcat", "24 hours", notes}));
  EXPECT_FALSE(dir_.Exists("door.ERR")) << ReadFileBytes(dir_.PathOf("door.ERR")).value_or("");
}

}  // namespace

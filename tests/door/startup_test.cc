#include "door/startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/dropfile.h"
#include "door/text.h"
#include "fakes/door_fixture.h"
#include "platform/caller_line.h"
#include "platform/failure.h"
#include "setup/config.h"

namespace door {
namespace {

class StartupTest : public fakes::DoorTest {
 public:
  // A DOOR.SYS drop file with the used lines set and the rest filled.
  static std::string DoorSys(const std::string& port, const std::string& rate,
                             const std::string& bits, const std::string& graphics) {
    std::vector<std::string> lines(52, "x");
    lines[0] = port;
    lines[1] = rate;
    lines[2] = bits;
    lines[9] = "Jane Caller";
    lines[18] = "45";
    lines[19] = graphics;
    std::string text;
    for (const std::string& line : lines) {
      text += line + "\r\n";
    }
    return text;
  }

 protected:
  static void Config(fakes::MemFiles& files, const std::string& type,
                     const std::string& locked = "NO") {
    files.files["door.cfg"] = "Host BBS\r\nfree\r\nfree\r\nDOOR.SYS\r\n" + type +
                              "\r\nplain.bbs\r\nansi.scr\r\n" + locked + "\r\n";
  }
  void Config(const std::string& type, const std::string& locked = "NO") {
    Config(files_, type, locked);
  }
};

// The configuration's lines go where the call reads them (the parse itself
// is setup::ParseConfig's, tested beside it).
TEST_F(StartupTest, ConfigFileLines) {
  files_.files["nine"] = " Host \n\n\nDROP\ndoor.sys\nP\nA\n19200\nextra\n";
  ReadConfigFile(door_, "nine");
  EXPECT_EQ(door_.caller.HostBbsName, " Host ");
  EXPECT_EQ(door_.startup.drop_file_path, "DROP");
  EXPECT_EQ(door_.startup.drop_file_type, "door.sys");
  EXPECT_EQ(door_.caller.PlainExportPath, "P");
  EXPECT_EQ(door_.caller.AnsiExportPath, "A");
  EXPECT_EQ(door_.startup.locked_rate, "19200");

  files_.files["eight"] = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\nno";
  ReadConfigFile(door_, "eight");
  EXPECT_EQ(door_.startup.locked_rate, std::nullopt) << "NO locks no rate";
  files_.files["seven"] = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n";
  EXPECT_THROW(ReadConfigFile(door_, "seven"), platform::Failure);
}

// DOOR.SYS, line by line: port, rate, data bits, graphics, local calls.
TEST_F(StartupTest, DoorSysReader) {
  struct Case {
    const char* port;
    const char* rate;
    const char* bits;
    const char* graphics;
    const char* locked;
    int local;
    const char* settings;  // what OpenCommPort opens
    std::uint16_t status_port;
    int ansi;
  };
  const Case cases[] = {
      {.port = "COM1:",
       .rate = "2400",
       .bits = "8",
       .graphics = "GR",
       .locked = "NO",
       .local = 0,
       .settings = "COM1:2400,N,8,1,CS,DS,CD",
       .status_port = 1022,
       .ansi = 1},
      {.port = "COM2:",
       .rate = "9600",
       .bits = "7",
       .graphics = "NG",
       .locked = "no",
       .local = 0,
       .settings = "COM2:9600,E,7,1,CS,DS,CD",
       .status_port = 766,
       .ansi = 0},
      {.port = "COM3:",
       .rate = "38400",
       .bits = "8",
       .graphics = "gr",
       .locked = "No",
       .local = 0,
       .settings = "COM3:38400,N,8,1,CS,DS,CD",
       .status_port = 766,
       .ansi = 0},
      {.port = "COM1:",
       .rate = "2400",
       .bits = "8",
       .graphics = "GR",
       .locked = "38400",
       .local = 0,
       .settings = "COM1:38400,N,8,1,CS,DS,CD",
       .status_port = 1022,
       .ansi = 1},
      {.port = "COM0:",
       .rate = "2400",
       .bits = "8",
       .graphics = "GR",
       .locked = "NO",
       .local = 1,
       .settings = "",
       .status_port = 0,
       .ansi = 0},
  };
  for (const Case& c : cases) {
    fakes::FakeMachine<> m;
    DoorContext& door = m.door;
    door.startup.locked_rate =
        setup::ParseConfig(std::string("1\n2\n3\n4\n5\n6\n7\n") + c.locked, "cfg").locked_rate;
    door.startup.drop_file_path = "DOOR.SYS";
    m.files.files["DOOR.SYS"] = DoorSys(c.port, c.rate, c.bits, c.graphics);
    ReadDropFile(door, "DOOR.SYS");
    EXPECT_EQ(door.caller.UserName, "Jane Caller");
    EXPECT_EQ(door.caller.MinutesLeft, "45");
    EXPECT_EQ(door.caller.local_call, c.local) << c.port;
    EXPECT_EQ(door.caller.ansi, c.ansi) << c.port << c.graphics;
    EXPECT_EQ(door.out.codes[0].empty(), c.ansi == 0) << c.port << c.graphics;
    EXPECT_EQ(door.caller.ModemStatusPort, c.status_port) << c.port;
    EXPECT_EQ(door.caller.ModemControlPort, c.status_port == 0 ? 0 : c.status_port - 2);
    if (c.local == 1) {
      EXPECT_EQ(door.caller.RateText, "Local");
      EXPECT_FALSE(door.caller.add_line_feed);
      continue;
    }
    EXPECT_EQ(door.caller.RateText, c.rate) << "the status line shows the caller's rate";
    EXPECT_TRUE(door.caller.add_line_feed);
    OpenCommPort(door);
    EXPECT_EQ(m.serial.settings(), c.settings);
  }
}

// A file too short for the used lines reads them as empty; the empty port
// name then fails to open.
TEST_F(StartupTest, ShortDoorSys) {
  door_.startup.drop_file_path = "DOOR.SYS";
  files_.files["DOOR.SYS"] = "COM1:\n2400\n";
  ReadDropFile(door_, "DOOR.SYS");
  EXPECT_EQ(door_.caller.UserName, "");
  EXPECT_FALSE(door_.caller.local_call);
  OpenCommPort(door_);
  EXPECT_EQ(serial_.settings(), "COM1:2400,N,8,1,CS,DS,CD");

  files_.files["DOOR.SYS"] = "";
  ReadDropFile(door_, "DOOR.SYS");
  EXPECT_THROW(OpenCommPort(door_), platform::Failure);
}

// A DOOR.SYS as a BBS writes it: 52 lines, CR LF and LF mixed, a local call.
TEST_F(StartupTest, DoorSysAsABoardWritesIt) {
  std::ifstream in(std::string(DOOR_TESTDATA_DIR) + "/door-com0-mixed-line-ends.SYS",
                   std::ios::binary);
  ASSERT_TRUE(in) << "no test drop file";
  std::stringstream bytes;
  bytes << in.rdbuf();
  files_.files["DOOR.SYS"] = bytes.str();
  door_.startup.drop_file_path = "DOOR.SYS";
  ReadDropFile(door_, "DOOR.SYS");
  EXPECT_TRUE(door_.caller.local_call);
  EXPECT_EQ(door_.caller.RateText, "Local");
  EXPECT_EQ(NumericValue(door_.caller.MinutesLeft), 305);
  EXPECT_EQ(door_.caller.UserName, "HALVARD OSTBY");
  EXPECT_EQ(door_.caller.UserName.find('\r'), std::string::npos);
}

// LOCAL in any case starts a local call with its fixed values; the door then
// asks the ANSI question and runs the door program, which hands back.
TEST_F(StartupTest, LocalStartToQuit) {
  door_.startup.command_line = "  LoCaL";
  keyboard_.Type("y\rq\r");
  auto reason = RunToExit([&] { StartDoor(door_, fakes::AnswerOnce); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kQuit);
  EXPECT_TRUE(door_.caller.started_local);
  EXPECT_TRUE(door_.caller.local_call);
  EXPECT_EQ(door_.caller.UserName, "Sysop");
  EXPECT_EQ(door_.caller.RateText, "Local");
  EXPECT_EQ(door_.caller.HostBbsName, "DOS");
  EXPECT_TRUE(door_.caller.ansi);
  EXPECT_FALSE(serial_.IsOpen());
  EXPECT_EQ(serial_.Sent(), "");
  EXPECT_NE(Row(24).find("Sysop"), std::string::npos);
  EXPECT_NE(Row(24).find("(Local)"), std::string::npos);
}

TEST_F(StartupTest, NoArgument) {
  door_.startup.command_line = "   ";
  try {
    StartDoor(door_, fakes::AnswerOnce);
    ADD_FAILURE() << "StartDoor returned";
  } catch (const DoorExit& e) {
    EXPECT_EQ(e.reason, ExitReason::kNoArgument);
    EXPECT_EQ(e.message, "NO CONFIGURATION FILE GIVEN");
  }
  EXPECT_EQ(Text(1), "NO CONFIGURATION FILE GIVEN");
  EXPECT_EQ(files_.files.count("door.ERR"), 0u);
}

// The ANSI question repeats on anything but Y or N, clearing the screen each
// time; the clear code reaches the caller only while the drop file's table is
// filled, and the answer decides the table from then on.
TEST_F(StartupTest, AskAnsiRepeats) {
  MakeRemote(/*ansi=*/true);
  serial_.Type("\rx\rnn\r");
  AskAnsi(door_);
  EXPECT_FALSE(door_.caller.ansi);
  EXPECT_TRUE(door_.out.codes[0].empty());
  std::size_t clears = 0;
  for (std::size_t at = serial_.Sent().find("\x1b[2J"); at != std::string::npos;
       at = serial_.Sent().find("\x1b[2J", at + 1)) {
    ++clears;
  }
  EXPECT_EQ(clears, 3u);
  EXPECT_NE(serial_.Sent().find("\x1b[31;40mDo you want ANSI? (Y/N): \x1b[37;40m"),
            std::string::npos);
  EXPECT_EQ(Text(1), "Do you want ANSI? (Y/N): n");
}

// A full remote start from DOOR.SYS: the line opens at the drop file's
// settings and the caller receives the question in colour.
TEST_F(StartupTest, RemoteDoorSysStart) {
  Config("door.sys");
  files_.files["DOOR.SYS"] = DoorSys("COM1:", "2400", "8", "GR");
  door_.startup.command_line = "door.cfg";
  serial_.Type("y\rq\r");
  auto reason = RunToExit([&] { StartDoor(door_, fakes::AnswerOnce); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kQuit);
  EXPECT_EQ(serial_.settings(), "COM1:2400,N,8,1,CS,DS,CD");
  EXPECT_NE(serial_.Sent().find("\x1b[2J"), std::string::npos);
  EXPECT_NE(serial_.Sent().find("\x1b[31;40mDo you want ANSI? (Y/N): "), std::string::npos);
  EXPECT_EQ(door_.caller.HostBbsName, "Host BBS");
  EXPECT_TRUE(serial_.dtr_raised());
}

// WWIV's CHAIN.TXT on configuration line 5, in any case: the line opens at
// the port's rate, and the screen is cleared with the cursor homed before
// the question in colour.
TEST_F(StartupTest, RemoteChainStart) {
  std::ifstream in(std::string(DOOR_TESTDATA_DIR) + "/chain-wwiv-remote.txt", std::ios::binary);
  ASSERT_TRUE(in) << "no test drop file";
  std::stringstream bytes;
  bytes << in.rdbuf();
  Config("Chain.Txt");
  files_.files["DOOR.SYS"] = bytes.str();
  door_.startup.command_line = "door.cfg";
  serial_.Type("y\rq\r");
  auto reason = RunToExit([&] { StartDoor(door_, fakes::AnswerOnce); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kQuit);
  EXPECT_EQ(serial_.settings(), "COM1:38400,N,8,1,CS,DS,CD");
  const std::string& sent = serial_.Sent();
  ASSERT_NE(sent.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.find("\x1b[2J"), 7), "\x1b[2J\x1b[H");
  EXPECT_NE(serial_.Sent().find("\x1b[31;40mDo you want ANSI? (Y/N): "), std::string::npos);
  EXPECT_EQ(door_.caller.UserName, "Ottilie Fenwick");
  EXPECT_EQ(door_.caller.RateText, "14400");
  EXPECT_NE(Row(24).find("Ottilie Fenwick"), std::string::npos);
}

// A keyword no reader matches (a trailing blank, say) leaves no caller and
// no line: the call fails with 68, logged, before any line is opened, on a
// port as on a line the command line handed over.
TEST_F(StartupTest, UnknownKeywordFailsBeforeAnyLineOpens) {
  struct Case {
    const char* label;
    platform::LineKind kind;
    int handle;
    const char* type;
  };
  const Case cases[] = {
      {"port, trailing blank", platform::LineKind::kPort, -1, "DOOR.SYS "},
      {"stdio, trailing blank", platform::LineKind::kStdio, -1, "DOOR.SYS "},
      {"socket, trailing blank", platform::LineKind::kSocket, 5, "DOOR.SYS "},
      {"stdio, no type at all", platform::LineKind::kStdio, -1, ""},
      {"socket, another BBS's type", platform::LineKind::kSocket, 5, "FIDO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fakes::FakeMachine<> m;
    m.console.headless = c.kind == platform::LineKind::kStdio;
    Config(m.files, c.type);
    m.files.files["DOOR.SYS"] = DoorSys("COM1:", "2400", "8", "GR");
    m.door.startup.command_line = "door.cfg";
    m.door.startup.line.kind = c.kind;
    m.door.startup.line.handle = c.handle;
    m.door.startup.visit_log_path = "visits.log";
    m.serial.Type("n\rq\r");
    std::optional<ExitReason> reason;
    try {
      StartDoor(m.door, fakes::AnswerOnce);
    } catch (const DoorExit& exit) {
      reason = exit.reason;
      EXPECT_EQ(exit.diagnostic,
                "failure 68 (drop-file type \"" + std::string(c.type) +
                    "\" (configuration line 5) is none of WILDCAT, DOOR.SYS, PCBOARD, RBBS, "
                    "DOOR32.SYS, CHAIN.TXT: no drop file is read and no line opened)");
    }
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(*reason, ExitReason::kFailure);
    EXPECT_EQ(ExitCodeFor(*reason), 5);
    EXPECT_NE(m.files.files["door.ERR"].find(" ERROR 68 at line 0 on "), std::string::npos);
    EXPECT_FALSE(m.serial.IsOpen());
    EXPECT_EQ(m.serial.settings(), "") << "a line was opened";
    EXPECT_EQ(m.serial.Sent(), "") << "the caller was sent something";
    EXPECT_EQ(m.door.caller.UserName, "") << "the drop file was read";
    // The visit is logged as one that started and failed.
    const std::string& log = m.files.files["visits.log"];
    EXPECT_NE(log.find("start "), std::string::npos) << log;
    EXPECT_NE(log.find("failure 68"), std::string::npos) << log;
  }
}

// With no console a call at the local keyboard has nobody to answer it: it
// ends before anything is asked, saying why. A remote call needs no console.
TEST_F(StartupTest, LocalCallWithoutConsoleEndsAtOnce) {
  struct Case {
    const char* label;
    const char* command_line;
    const char* port;  // DOOR.SYS line 1
    const char* says;
  };
  const Case cases[] = {
      {"LOCAL", "local", "", "LOCAL needs a terminal"},
      {"DOOR.SYS on COM0", "door.cfg", "COM0:", "DOOR.SYS marks the call local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fakes::FakeMachine<> m;
    // Waiting for a key would be waiting for ever: fail instead.
    m.clock.on_wait = [] { throw std::runtime_error("waited for a key nobody can press"); };
    m.console.headless = true;
    Config(m.files, "DOOR.SYS");
    m.files.files["DOOR.SYS"] = DoorSys(c.port, "2400", "8", "GR");
    m.door.startup.command_line = c.command_line;
    try {
      StartDoor(m.door, fakes::AnswerOnce);
      ADD_FAILURE() << "StartDoor returned";
    } catch (const DoorExit& e) {
      EXPECT_EQ(e.reason, ExitReason::kNoConsole);
      EXPECT_EQ(ExitCodeFor(e.reason), 7);
      EXPECT_NE(e.diagnostic.find(c.says), std::string::npos) << e.diagnostic;
      EXPECT_NE(e.diagnostic.find("needs a terminal"), std::string::npos) << e.diagnostic;
    }
    EXPECT_EQ(m.door.caller.local_call, 1);
    EXPECT_EQ(m.clock.waits(), 0) << "it waited for a key";
    EXPECT_FALSE(m.serial.IsOpen());
    EXPECT_EQ(fakes::Trimmed(m.console.screen(), 1), "") << "something was asked";
    EXPECT_EQ(m.files.files.count("door.ERR"), 0u);
  }
}

// Lines joined with CR LF.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

// A DOOR32.SYS: comm type, handle, rate, ..., name, ..., minutes, emulation.
std::string Door32(const std::string& comm, const std::string& handle) {
  return Lines(
      {comm, handle, "38400", "Some BBS", "7", "Jane Caller", "jane", "100", "45", "1", "1"});
}

// An RBBS file for a caller on COM2 at 38400, from the BBS "Node Two".
std::string Dorinfo() {
  return Lines({"Node Two", "Sysop", "Name", "COM2", "38400 BAUD,N,8,1", "0", "Pat", "Caller",
                "Town", "1", "10", "60"});
}

std::string Wildcat() {
  std::vector<std::string> lines(29, "-");
  lines[0] = "Jane Caller";
  lines[1] = "3";
  lines[4] = "45";
  lines[28] = "COM2";
  return Lines(lines);
}

// What the command line gave and what the configuration file says.
struct Override {
  const char* label;
  const char* config_type;  // line 5; line 4 is always DOOR.SYS
  const char* drop_file;    // DropFileOverride
  const char* drop_type;    // DropTypeOverride
  std::map<std::string, std::string> files;
  const char* opened;  // the settings the line opened with
  const char* host;    // HostBbsName at the end
};

void PrintTo(const Override& o, std::ostream* out) {
  *out << o.label;
}

class DropOverrideTest : public StartupTest, public ::testing::WithParamInterface<Override> {};

// The node's drop file and type from the command line take the place of the
// configuration file's lines 4 and 5; the type follows the file's name
// unless it is given too.
TEST_P(DropOverrideTest, TakesThePlaceOfTheConfiguration) {
  const Override& o = GetParam();
  Config(o.config_type);
  // The configured drop file: any reading of it opens COM1.
  files_.files["DOOR.SYS"] = DoorSys("COM1:", "2400", "8", "GR");
  for (const auto& [path, bytes] : o.files) {
    files_.files[path] = bytes;
  }
  door_.startup.drop_file_override = o.drop_file;
  door_.startup.drop_type_override = o.drop_type;
  door_.startup.command_line = "door.cfg";
  serial_.Type("n\rq\r");
  auto reason = RunToExit([&] { StartDoor(door_, fakes::AnswerOnce); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kQuit) << files_.files["door.ERR"] << door_.failure.detail;
  EXPECT_EQ(serial_.settings(), o.opened);
  EXPECT_EQ(door_.caller.HostBbsName, o.host);
  EXPECT_FALSE(door_.caller.local_call);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, DropOverrideTest,
    ::testing::Values(
        Override{"DorinfoNamedRbbs",
                 "DOOR.SYS",
                 "node2/DORINFO2.DEF",
                 "",
                 {{"node2/DORINFO2.DEF", Dorinfo()}},
                 "COM2:38400,N,8,1,CS,DS,CD",
                 "Node Two"},
        Override{"DoorSysNamedDoorSys",
                 "RBBS",
                 "node2/door.sys",
                 "",
                 {{"node2/door.sys", StartupTest::DoorSys("COM2:", "9600", "7", "NG")}},
                 "COM2:9600,E,7,1,CS,DS,CD",
                 "Host BBS"},
        Override{"Door32Named",
                 "WILDCAT",
                 "node2/door32.sys",
                 "",
                 {{"node2/door32.sys", Door32("2", "0")}},
                 "stdio",
                 "Host BBS"},
        Override{"CallinfoNamedWildcat",
                 "DOOR.SYS",
                 "node2/CALLINFO.BBS",
                 "",
                 {{"node2/CALLINFO.BBS", Wildcat()}},
                 "COM2:9600,N,8,1,CS,DS,CD",
                 "Host BBS"},
        Override{"PcboardNamed",
                 "DOOR.SYS",
                 "node2/PCBOARD.SYS",
                 "",
                 {{"node2/PCBOARD.SYS",
                   [] {
                     std::string record(128, ' ');
                     record[11] = 'Y';
                     record.replace(13, 5, "2400 ");
                     record[109] = 45;
                     record[110] = 0;
                     record[125] = '2';
                     return record;
                   }()}},
                 "COM2:2400,N,8,1,CS,DS,CD",
                 "Host BBS"},
        // A name that says nothing keeps the configured type.
        Override{"UnknownNameKeepsLine5",
                 "door.sys",
                 "node2/caller.dat",
                 "",
                 {{"node2/caller.dat", StartupTest::DoorSys("COM2:", "2400", "8", "GR")}},
                 "COM2:2400,N,8,1,CS,DS,CD",
                 "Host BBS"},
        // A type given beside the file wins over its name.
        Override{"TypeWinsOverName",
                 "WILDCAT",
                 "node2/DOOR.SYS",
                 "door32",
                 {{"node2/DOOR.SYS", Door32("2", "9")}},
                 "socket 9",
                 "Host BBS"},
        // A type alone reads the configured file as that type.
        Override{
            "TypeAlone", "WILDCAT", "", "Door.Sys", {}, "COM1:2400,N,8,1,CS,DS,CD", "Host BBS"},
        // The file named in another case is found all the same.
        Override{"NameInOtherCase",
                 "WILDCAT",
                 "node2/DORINFO1.DEF",
                 "",
                 {{"node2/dorinfo1.def", Dorinfo()}},
                 "COM2:38400,N,8,1,CS,DS,CD",
                 "Node Two"}),
    [](const ::testing::TestParamInfo<Override>& param) { return std::string(param.param.label); });

// A line the command line handed over, and what the drop file says.
struct HandOver {
  const char* label;
  platform::LineKind kind;
  int handle;
  const char* type;
  std::string drop;
  const char* opened;
};

void PrintTo(const HandOver& h, std::ostream* out) {
  *out << h.label;
}

class HandOverTest : public StartupTest, public ::testing::WithParamInterface<HandOver> {};

// The caller is on the line handed over, even when the drop file marks the
// call local or names a port or socket of its own.
TEST_P(HandOverTest, CallIsRemoteOnThatLine) {
  const HandOver& h = GetParam();
  console_.headless = true;  // a local call would end at once
  Config(h.type);
  files_.files["DOOR.SYS"] = h.drop;
  door_.startup.line.kind = h.kind;
  door_.startup.line.handle = h.handle;
  door_.startup.command_line = "door.cfg";
  serial_.Type("n\rq\r");
  auto reason = RunToExit([&] { StartDoor(door_, fakes::AnswerOnce); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kQuit) << files_.files["door.ERR"] << door_.failure.detail;
  EXPECT_FALSE(door_.caller.local_call);
  EXPECT_EQ(serial_.settings(), h.opened);
  EXPECT_NE(serial_.Sent().find("Do you want ANSI? (Y/N): "), std::string::npos);
  // Read as a remote call: lines end in CR LF and the rate is the file's,
  // even where the file marked the call local.
  EXPECT_TRUE(door_.caller.add_line_feed);
  EXPECT_NE(door_.caller.RateText, "Local");
  EXPECT_NE(serial_.Sent().find("n\r\n"), std::string::npos) << serial_.Sent();
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, HandOverTest,
    ::testing::Values(HandOver{"StdioOverLocalDoorSys", platform::LineKind::kStdio, -1, "DOOR.SYS",
                               StartupTest::DoorSys("COM0:", "2400", "8", "GR"), "stdio"},
                      HandOver{"SocketOverLocalDoorSys", platform::LineKind::kSocket, 5, "DOOR.SYS",
                               StartupTest::DoorSys("COM0:", "2400", "8", "GR"), "socket 5"},
                      HandOver{"SocketOverPort", platform::LineKind::kSocket, 5, "DOOR.SYS",
                               StartupTest::DoorSys("COM1:", "2400", "8", "GR"), "socket 5"},
                      HandOver{"StdioOverLocalDoor32", platform::LineKind::kStdio, -1, "DOOR32.SYS",
                               Door32("0", "0"), "stdio"},
                      HandOver{"SocketOverDoor32Socket", platform::LineKind::kSocket, 5,
                               "DOOR32.SYS", Door32("2", "9"), "socket 5"},
                      HandOver{"StdioOverDoor32Socket", platform::LineKind::kStdio, -1,
                               "DOOR32.SYS", Door32("2", "9"), "stdio"},
                      HandOver{"SocketOverDoor32Serial", platform::LineKind::kSocket, 6, "DOOR32",
                               Door32("1", "1"), "socket 6"},
                      // Nothing handed over: the drop file's own socket or stdio door.
                      HandOver{"Door32Socket", platform::LineKind::kPort, -1, "door32.sys",
                               Door32("2", "9"), "socket 9"},
                      HandOver{"Door32Stdio", platform::LineKind::kPort, -1, "door32.sys",
                               Door32("2", "-1"), "stdio"}),
    [](const ::testing::TestParamInfo<HandOver>& param) { return std::string(param.param.label); });

TEST_F(StartupTest, RemoteCallWithoutConsoleGoesAhead) {
  console_.headless = true;
  Config("DOOR.SYS");
  files_.files["DOOR.SYS"] = DoorSys("COM1:", "2400", "8", "GR");
  door_.startup.command_line = "door.cfg";
  serial_.Type("n\rq\r");
  auto reason = RunToExit([&] { StartDoor(door_, fakes::AnswerOnce); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kQuit);
  EXPECT_NE(serial_.Sent().find("Do you want ANSI? (Y/N): "), std::string::npos);
}

// A DOOR32.SYS naming standard input and output puts the caller where the
// sysop's screen would be drawn: the console is given up before the line is
// taken over, and the call goes on headless.
TEST_F(StartupTest, Door32StdioGivesUpTheConsole) {
  Config("DOOR32.SYS");
  files_.files["DOOR.SYS"] = Door32("2", "0");
  door_.startup.command_line = "door.cfg";
  serial_.Type("n\rq\r");
  auto reason = RunToExit([&] { StartDoor(door_, fakes::AnswerOnce); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kQuit) << files_.files["door.ERR"] << door_.failure.detail;
  EXPECT_TRUE(console_.released);
  EXPECT_EQ(serial_.settings(), "stdio");

  // A socket leaves the sysop's screen alone.
  files_.files["DOOR.SYS"] = Door32("2", "7");
  console_.released = false;
  console_.headless = false;
  door_.startup.line.kind = platform::LineKind::kPort;
  serial_.Reconnect();
  serial_.Type("n\rq\r");
  reason = RunToExit([&] { StartDoor(door_, fakes::AnswerOnce); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_FALSE(console_.released);
  EXPECT_EQ(serial_.settings(), "socket 7");
}

}  // namespace
}  // namespace door

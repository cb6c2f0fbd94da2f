#include "setup/drop_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/caller_line.h"
#include "platform/failure.h"
#include "platform/serial.h"
#include "setup/config.h"
#include "setup/drop_file_builders.h"
#include "setup/text.h"

namespace setup {
namespace {

using namespace drop_test;  // NOLINT(google-build-using-namespace)

DropType TypeNamed(const std::string& keyword) {
  std::optional<DropType> type = DropTypeNamed(keyword);
  EXPECT_TRUE(type.has_value()) << keyword;
  return type.value_or(DropType::kWildcat);
}

// What the door opens for a remote call on `line`, as the fake line shows it.
std::string Opened(const LineFacts& line) {
  switch (line.kind) {
    case platform::LineKind::kStdio:
      return "stdio";
    case platform::LineKind::kSocket:
      return "socket " + std::to_string(line.handle);
    case platform::LineKind::kPort:
      break;
  }
  return line.port_name + ":" + line.port_rate + line.line_settings;
}

// The bytes of one of the drop files kept with the tests.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(DOOR_TESTDATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "no test drop file " << name;
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class DropFileTest : public ::testing::Test {
 protected:
  // What start-up knows before the drop file: the configuration's BBS name
  // and line 8, the ANSI the caller had, and any line handed over.
  DropStart Start(const std::string& locked = "NO", bool ansi_before = false) const {
    DropStart start;
    start.known.caller.HostBbsName = kConfigHost;
    start.known.caller.ansi = ansi_before;
    start.known.line = handed_over_;
    start.locked_rate =
        ParseConfig("a\nb\nc\nd\ne\nf\ng\n" + locked + "\n", "door.cfg").locked_rate;
    return start;
  }

  // The line the command line handed over: kPort for none.
  LineFacts handed_over_;

  // Parses the file, and names the line start-up would open from it.
  State Read(const std::string& type, const std::string& bytes, const std::string& locked = "NO",
             bool ansi_before = false) const {
    DropFacts facts = ParseDropFile(bytes, TypeNamed(type), Start(locked, ansi_before));
    const CallerFacts& c = facts.caller;
    EXPECT_TRUE(facts.ansi_given || c.ansi == ansi_before)
        << "a file that says nothing of ANSI leaves it as it was";
    EXPECT_EQ(c.ModemControlPort, c.ModemStatusPort == 0 ? 0 : c.ModemStatusPort - 2);
    std::string opened;
    if (!c.local_call) {
      opened = Opened(facts.line);
      if (facts.line.kind == platform::LineKind::kPort) {
        // The real line must also know the port by that name.
        auto parsed = platform::ParseSerialSettings(opened);
        EXPECT_TRUE(parsed && platform::PortMap().DeviceFor(parsed->port)) << opened;
      }
    }
    return StateOf(c, facts.line, opened);
  }

  // The failure number of reading and, for a remote call, of opening the
  // port it names (68 for settings no line can be opened with); 0 for none.
  int FailureOf(const std::string& type, const std::string& bytes) const {
    try {
      DropFacts facts = ParseDropFile(bytes, TypeNamed(type), Start());
      if (!facts.caller.local_call && facts.line.kind == platform::LineKind::kPort &&
          !platform::ParseSerialSettings(Opened(facts.line))) {
        return platform::failure::kDeviceUnavailable;
      }
    } catch (const platform::Failure& f) {
      return f.number();
    }
    return 0;
  }
};

constexpr const char* kN81 = ",N,8,1,CS,DS,CD";
constexpr const char* kE71 = ",E,7,1,CS,DS,CD";

State LocalState(const std::string& user, const std::string& minutes, int ansi = 0,
                 const std::string& host = kConfigHost) {
  return {host, user, minutes, 1, "Local", ansi, 0, 0, "", "", "", ""};
}

// Every rate code, the colour words, data bits, port pairing, locked rate.
TEST_F(DropFileTest, WildcatReader) {
  struct Input {
    const char* rate_code;  // line 2
    const char* graphics;   // line 6
    const char* bits;       // line 27
    const char* local;      // line 28
    const char* port;       // line 29
    const char* locked;
    bool ansi_before;
  };
  struct Case {
    Input in;
    State want;
  };
  const std::string name = "Jane Caller";
  const Case cases[] = {
      {{"0", "COLOR", "8", "", "COM1", "NO", false},
       {kConfigHost, name, "45", 0, "2400", 1, 1, 1022, "COM1", "2400", kN81,
        "COM1:2400,N,8,1,CS,DS,CD"}},
      {{"1", "MONO", "7", "", "COM2", "NO", true},
       {kConfigHost, name, "45", 0, "300", 0, 1, 766, "COM2", "300", kE71,
        "COM2:300,E,7,1,CS,DS,CD"}},
      {{"2", "COLOR", "7E1", "", "COM3", "no", false},
       {kConfigHost, name, "45", 0, "1200", 1, 1, 766, "COM3", "1200", kE71,
        "COM3:1200,E,7,1,CS,DS,CD"}},
      {{"3", "MONO", "", "", "COM1", "No", false},
       {kConfigHost, name, "45", 0, "9600", 0, 1, 1022, "COM1", "9600", kN81,
        "COM1:9600,N,8,1,CS,DS,CD"}},
      {{"4", "COLOR", "8", "", "COM1", "NO", false},
       {kConfigHost, name, "45", 0, "19200", 1, 1, 1022, "COM1", "19200", kN81,
        "COM1:19200,N,8,1,CS,DS,CD"}},
      // No number at all counts as code 0.
      {{"", "COLOR", "8", "", "COM1", "NO", false},
       {kConfigHost, name, "45", 0, "2400", 1, 1, 1022, "COM1", "2400", kN81,
        "COM1:2400,N,8,1,CS,DS,CD"}},
      {{" 3 ", "COLOR", "8", "", "COM2", "NO", false},
       {kConfigHost, name, "45", 0, "9600", 1, 1, 766, "COM2", "9600", kN81,
        "COM2:9600,N,8,1,CS,DS,CD"}},
      // The colour words are exact: anything else leaves the table as it was.
      {{"0", "color", "8", "", "COM1", "NO", false},
       {kConfigHost, name, "45", 0, "2400", 0, 1, 1022, "COM1", "2400", kN81,
        "COM1:2400,N,8,1,CS,DS,CD"}},
      {{"0", "Mono ", "8", "", "COM1", "NO", true},
       {kConfigHost, name, "45", 0, "2400", 1, 1, 1022, "COM1", "2400", kN81,
        "COM1:2400,N,8,1,CS,DS,CD"}},
      // A locked port rate; the status line still shows the caller's.
      {{"0", "COLOR", "8", "", "COM1", "38400", false},
       {kConfigHost, name, "45", 0, "2400", 1, 1, 1022, "COM1", "38400", kN81,
        "COM1:38400,N,8,1,CS,DS,CD"}},
      {{"3", "COLOR", "8", "LOCAL", "COM1", "NO", false}, LocalState(name, "45")},
      {{"3", "COLOR", "8", "local", "COM1", "NO", false},
       {kConfigHost, name, "45", 0, "9600", 1, 1, 1022, "COM1", "9600", kN81,
        "COM1:9600,N,8,1,CS,DS,CD"}},
  };
  for (const Case& c : cases) {
    const Input& in = c.in;
    std::string file = LineFile({{1, name},
                                 {2, in.rate_code},
                                 {5, "45"},
                                 {6, in.graphics},
                                 {27, in.bits},
                                 {28, in.local},
                                 {29, in.port}},
                                30);
    EXPECT_EQ(Read("WILDCAT", file, in.locked, in.ansi_before), c.want)
        << "code \"" << in.rate_code << "\" graphics \"" << in.graphics << "\" local \"" << in.local
        << "\"";
  }
}

// A rate code outside 0-4 ends the visit with 39 before the line is opened.
TEST_F(DropFileTest, WildcatRateWithoutChoice) {
  for (const char* code : {"5", "-1", "1.5", "99999999999999999999", "4.0001"}) {
    try {
      ParseDropFile(LineFile({{2, code}, {29, "COM1"}}, 30), DropType::kWildcat, Start());
      ADD_FAILURE() << "code " << code << " was accepted";
    } catch (const DropFileFailure& f) {
      EXPECT_EQ(f.number(), platform::failure::kNoChoice) << code;
      EXPECT_EQ(f.read().caller.RateText, "") << code;
    }
  }
}

// Port names to the colon, the rate as written, data bits, GR/NG, local
// calls, and files of any length the BBS software writes.
TEST_F(DropFileTest, DoorSysReader) {
  struct Input {
    const char* port;      // line 1
    const char* rate;      // line 2
    const char* bits;      // line 3
    const char* graphics;  // line 20
    const char* locked;
    int lines;
  };
  struct Case {
    Input in;
    State want;
  };
  const std::string name = "Jane Caller";
  const Case cases[] = {
      {{"COM1:", "2400", "8", "GR", "NO", 52},
       {kConfigHost, name, "45", 0, "2400", 1, 1, 1022, "COM1", "2400", kN81,
        "COM1:2400,N,8,1,CS,DS,CD"}},
      {{"COM2:", "9600", "7", "NG", "NO", 52},
       {kConfigHost, name, "45", 0, "9600", 0, 1, 766, "COM2", "9600", kE71,
        "COM2:9600,E,7,1,CS,DS,CD"}},
      {{"COM3:", "38400", "8", "GR", "NO", 31},
       {kConfigHost, name, "45", 0, "38400", 1, 1, 766, "COM3", "38400", kN81,
        "COM3:38400,N,8,1,CS,DS,CD"}},
      {{"COM10:", "115200", "8", "GR", "NO", 52},
       {kConfigHost, name, "45", 0, "115200", 1, 1, 766, "COM10", "115200", kN81,
        "COM10:115200,N,8,1,CS,DS,CD"}},
      // Without its colon, and with blanks after it.
      {{"COM1", "2400", "8", "GR", "NO", 52},
       {kConfigHost, name, "45", 0, "2400", 1, 1, 1022, "COM1", "2400", kN81,
        "COM1:2400,N,8,1,CS,DS,CD"}},
      {{"COM1: ", "2400", "8", "GR", "NO", 52},
       {kConfigHost, name, "45", 0, "2400", 1, 1, 1022, "COM1", "2400", kN81,
        "COM1:2400,N,8,1,CS,DS,CD"}},
      // The colour words are exact.
      {{"COM1:", "2400", "8", "gr", "NO", 52},
       {kConfigHost, name, "45", 0, "2400", 0, 1, 1022, "COM1", "2400", kN81,
        "COM1:2400,N,8,1,CS,DS,CD"}},
      {{"COM1:", "2400", "8", "GR ", "NO", 20},
       {kConfigHost, name, "45", 0, "2400", 0, 1, 1022, "COM1", "2400", kN81,
        "COM1:2400,N,8,1,CS,DS,CD"}},
      {{"COM2:", "2400", "8", "NG", "38400", 52},
       {kConfigHost, name, "45", 0, "2400", 0, 1, 766, "COM2", "38400", kN81,
        "COM2:38400,N,8,1,CS,DS,CD"}},
      {{"COM0:", "2400", "8", "GR", "NO", 52}, LocalState(name, "45")},
      {{"COM0:", "2400", "8", "GR", "38400", 31}, LocalState(name, "45")},
      // Local however the writer spells it.
      {{"COM0", "2400", "8", "GR", "NO", 52}, LocalState(name, "45")},
      {{"local", "0", "8", "GR", "NO", 52}, LocalState(name, "45")},
  };
  for (const Case& c : cases) {
    const Input& in = c.in;
    std::string file = LineFile(
        {{1, in.port}, {2, in.rate}, {3, in.bits}, {10, name}, {19, "45"}, {20, in.graphics}},
        in.lines);
    EXPECT_EQ(Read("DOOR.SYS", file, in.locked), c.want) << "port \"" << in.port << "\"";
  }
}

// The fixed record: graphics byte, the four speeds, the name at full width,
// signed minutes, the port character.
TEST_F(DropFileTest, PcBoardReader) {
  struct Input {
    char graphics;
    const char* speed;
    std::int16_t minutes;
    char port;
    const char* locked;
    bool ansi_before;
  };
  struct Case {
    Input in;
    State want;
  };
  // Ten letters and 15 blanks: the whole field is the name.
  const std::string name = "JANECALLER               ";
  const Case cases[] = {
      {{'Y', "2400 ", 45, '1', "NO", false},
       {kConfigHost, name, " 45", 0, "2400", 1, 1, 1022, "COM1", "2400", kN81,
        "COM1:2400,N,8,1,CS,DS,CD"}},
      {{'N', "300  ", 300, '2', "NO", true},
       {kConfigHost, name, " 300", 0, "300", 0, 1, 766, "COM2", "300", kN81,
        "COM2:300,N,8,1,CS,DS,CD"}},
      {{'7', "1200 ", -5, '3', "NO", false},
       {kConfigHost, name, "-5", 0, "1200", 0, 1, 766, "COM3", "1200", kE71,
        "COM3:1200,E,7,1,CS,DS,CD"}},
      {{'Y', "19200", 32767, '1', "NO", false},
       {kConfigHost, name, " 32767", 0, "19200", 1, 1, 1022, "COM1", "19200", kN81,
        "COM1:19200,N,8,1,CS,DS,CD"}},
      {{'Y', " 2400", -32768, '1', "no", false},
       {kConfigHost, name, "-32768", 0, "2400", 1, 1, 1022, "COM1", "2400", kN81,
        "COM1:2400,N,8,1,CS,DS,CD"}},
      // Any other graphics byte sets neither colour nor settings.
      {{'y', "2400 ", 45, '1', "NO", true},
       {kConfigHost, name, " 45", 0, "2400", 1, 1, 1022, "COM1", "2400", "", "COM1:2400"}},
      {{'Y', "2400 ", 45, '2', "38400", false},
       {kConfigHost, name, " 45", 0, "2400", 1, 1, 766, "COM2", "38400", kN81,
        "COM2:38400,N,8,1,CS,DS,CD"}},
      // Local: what comes before the port character still counts, the speed
      // does not.
      {{'7', "9600 ", 45, '0', "NO", true},
       {kConfigHost, name, " 45", 1, "Local", 0, 1, 0, "", "", kE71, ""}},
  };
  for (const Case& c : cases) {
    const Input& in = c.in;
    std::string file = PcbRecord(in.graphics, in.speed, name, in.minutes, in.port);
    EXPECT_EQ(Read("PCBOARD", file, in.locked, in.ansi_before), c.want)
        << "graphics " << in.graphics << " speed \"" << in.speed << "\" port " << in.port;
  }
}

// Minutes are two bytes, low first; the name is kept byte for byte; a second
// record is not read.
TEST_F(DropFileTest, PcBoardRecordBytes) {
  std::string cp437 = "J\x81RGEN M\x94LLER\xe1";
  cp437.resize(25, ' ');
  std::string file = PcbRecord('N', "2400 ", cp437, 0x0102, '1') + std::string(128, '0');
  State got = Read("PCBOARD", file);
  EXPECT_EQ(got.minutes, " 258");
  EXPECT_EQ(got.user, cp437);
  EXPECT_EQ(got.opened, "COM1:2400,N,8,1,CS,DS,CD");
}

TEST_F(DropFileTest, PcBoardSpeedWithoutChoice) {
  for (const char* speed : {"9600 ", "38400", "     ", "2401 ", "abc  "}) {
    EXPECT_EQ(FailureOf("PCBOARD", PcbRecord('Y', speed, "X", 45, '1')),
              platform::failure::kNoChoice)
        << "speed \"" << speed << "\" was accepted";
  }
}

// Rates of every width with and without line settings, the port with or
// without its colon, minutes from line 12, the locked rate shown.
TEST_F(DropFileTest, RbbsReader) {
  struct Input {
    const char* port;       // line 4
    const char* rate_line;  // line 5
    const char* graphics;   // line 10
    const char* locked;
    bool ansi_before;
  };
  struct Case {
    Input in;
    State want;
  };
  const std::string host = "Planet Zod", name = "Pat Caller";
  const Case cases[] = {
      {{"COM1", "300 BAUD,N,8,1", "1", "NO", false},
       {host, name, "60", 0, "300", 1, 1, 1022, "COM1", "300", kN81, "COM1:300,N,8,1,CS,DS,CD"}},
      {{"COM2", "14400 BAUD,N,8,1", "0", "NO", true},
       {host, name, "60", 0, "14400", 0, 1, 766, "COM2", "14400", kN81,
        "COM2:14400,N,8,1,CS,DS,CD"}},
      {{"COM2:", "19200 BAUD,N,8,1", "1", "no", false},
       {host, name, "60", 0, "19200", 1, 1, 766, "COM2", "19200", kN81,
        "COM2:19200,N,8,1,CS,DS,CD"}},
      {{"COM1", "38400 BAUD,N,8,1", "1", "NO", false},
       {host, name, "60", 0, "38400", 1, 1, 1022, "COM1", "38400", kN81,
        "COM1:38400,N,8,1,CS,DS,CD"}},
      {{"COM1", "2400,E,7,1", "1", "NO", false},
       {host, name, "60", 0, "2400", 1, 1, 1022, "COM1", "2400", kE71, "COM1:2400,E,7,1,CS,DS,CD"}},
      // A bare rate: the line's own defaults.
      {{"COM2", "57600", "1", "NO", false},
       {host, name, "60", 0, "57600", 1, 1, 766, "COM2", "57600", "", "COM2:57600"}},
      // A locked rate is the rate shown, too.
      {{"COM1", "2400 BAUD,N,8,1", "1", "38400", false},
       {host, name, "60", 0, "38400", 1, 1, 1022, "COM1", "38400", kN81,
        "COM1:38400,N,8,1,CS,DS,CD"}},
      // Only COM1 and COM2 have register addresses.
      {{"COM3", "2400 BAUD,N,8,1", "Y", "NO", true},
       {host, name, "60", 0, "2400", 0, 1, 0, "COM3", "2400", kN81, "COM3:2400,N,8,1,CS,DS,CD"}},
      // Local even though the rest describes a remote caller.
      {{"COM0", "38400 BAUD,N,8,1", "1", "38400", false}, LocalState(name, "60", 1, host)},
      {{"COM0:", "2400 BAUD,N,8,1", "0", "NO", true}, LocalState(name, "60", 0, host)},
      // A tenth line is a line, not a local call; blanks around are no part of it.
      {{"COM10", "38400 BAUD,N,8,1 ", "1", "NO", false},
       {host, name, "60", 0, "38400", 1, 1, 0, "COM10", "38400", kN81,
        "COM10:38400,N,8,1,CS,DS,CD"}},
      {{"COM2 ", "2400 BAUD,N,8,1", "1", "NO", false},
       {host, name, "60", 0, "2400", 1, 1, 766, "COM2", "2400", kN81, "COM2:2400,N,8,1,CS,DS,CD"}},
  };
  for (const Case& c : cases) {
    const Input& in = c.in;
    std::string file = LineFile({{1, host},
                                 {4, in.port},
                                 {5, in.rate_line},
                                 {7, "Pat"},
                                 {8, "Caller"},
                                 {10, in.graphics},
                                 {11, "10"},
                                 {12, "60"}},
                                12);
    EXPECT_EQ(Read("RBBS", file, in.locked, in.ansi_before), c.want)
        << "port \"" << in.port << "\" rate \"" << in.rate_line << "\"";
  }
  // The bare rate opens at 8 data bits, no parity, 1 stop bit.
  auto bare = platform::ParseSerialSettings("COM2:57600");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->rate, 57600);
  EXPECT_EQ(bare->parity, 'N');
  EXPECT_EQ(bare->data_bits, 8);
  EXPECT_EQ(bare->stop_bits, 1);
}

// Twelve lines are needed; the twelfth needs no line end of its own.
TEST_F(DropFileTest, RbbsLineCount) {
  std::map<int, std::string> used = {{4, "COM1"}, {5, "2400,N,8,1"}, {12, "60"}};
  EXPECT_EQ(FailureOf("RBBS", LineFile(used, 11)), platform::failure::kPastEnd);
  std::string twelve = LineFile(used, 12);
  twelve.erase(twelve.size() - 2);
  EXPECT_EQ(Read("RBBS", twelve).minutes, "60");
  EXPECT_EQ(Read("RBBS", LineFile(used, 40)).opened, "COM1:2400,N,8,1,CS,DS,CD");
}

// Comm types local, serial and telnet; the handles BBSes write for a socket
// and for a stdio door; every emulation; names, minutes, line ends, lengths.
TEST_F(DropFileTest, Door32Reader) {
  struct Input {
    const char* comm = "2";
    const char* handle = "7";
    const char* rate = "38400";
    const char* name = "Jane Caller";
    const char* minutes = "45";
    const char* emulation = "1";
    const char* locked = "NO";
    bool ansi_before = false;
    int lines = 11;
    const char* end = "\r\n";
  };
  struct Case {
    Input in;
    State want;
  };
  const std::string name = "Jane Caller";
  // 30 letters: longer than any drop file's name field.
  const std::string long_name = "Bartholomew Jebediah Smithers";
  const std::string cp437 = "J\x81rgen M\x94ller \xb0 ";
  const std::string cut_name = long_name.substr(0, 25);
  const Case cases[] = {
      {{.comm = "0", .handle = "0"}, LocalState(name, "45")},
      // A local call needs no handle, and no node line.
      {{.comm = "0", .handle = "junk", .lines = 10, .end = "\n"}, LocalState(name, "45")},
      {{.comm = "0", .locked = "19200", .ansi_before = true}, LocalState(name, "45", 1)},
      {{.comm = "1", .handle = "1"},
       {kConfigHost, name, "45", 0, "38400", 1, 1, 1022, "COM1", "38400", "", "COM1:38400"}},
      {{.comm = "1",
        .handle = "2",
        .rate = "2400",
        .emulation = "0",
        .ansi_before = true,
        .end = "\n"},
       {kConfigHost, name, "45", 0, "2400", 0, 1, 766, "COM2", "2400", "", "COM2:2400"}},
      {{.comm = "1", .handle = "12", .emulation = "4", .lines = 10},
       {kConfigHost, name, "45", 0, "38400", 1, 1, 766, "COM12", "38400", "", "COM12:38400"}},
      // A locked port rate; the status line still shows the caller's.
      {{.comm = "1", .handle = " 1 ", .locked = "19200"},
       {kConfigHost, name, "45", 0, "38400", 1, 1, 1022, "COM1", "19200", "", "COM1:19200"}},
      {{.comm = "2", .handle = "7", .rate = "115200", .emulation = "2"},
       {kConfigHost, name, "45", 0, "115200", 1, 1, 0, "", "115200", "", "socket 7"}},
      {{.comm = " 2 ", .handle = "2147483647", .emulation = "3", .locked = "no", .lines = 10},
       {kConfigHost, name, "45", 0, "38400", 1, 1, 0, "", "38400", "", "socket 2147483647"}},
      // 0 and -1: the door is on standard input and output.
      {{.comm = "2", .handle = "0", .emulation = "3"},
       {kConfigHost, name, "45", 0, "38400", 1, 1, 0, "", "38400", "", "stdio"}},
      {{.comm = "2", .handle = "-1", .emulation = "0", .ansi_before = true, .end = "\n"},
       {kConfigHost, name, "45", 0, "38400", 0, 1, 0, "", "38400", "", "stdio"}},
      // An emulation outside 0-4 leaves the colour as it was.
      {{.emulation = "5", .ansi_before = true},
       {kConfigHost, name, "45", 0, "38400", 1, 1, 0, "", "38400", "", "socket 7"}},
      {{.emulation = ""},
       {kConfigHost, name, "45", 0, "38400", 0, 1, 0, "", "38400", "", "socket 7"}},
      {{.emulation = "ANSI", .ansi_before = true},
       {kConfigHost, name, "45", 0, "38400", 1, 1, 0, "", "38400", "", "socket 7"}},
      // Names are cut to the widest name field, and otherwise kept byte for byte.
      {{.name = long_name.c_str()},
       {kConfigHost, long_name.substr(0, 25), "45", 0, "38400", 1, 1, 0, "", "38400", "",
        "socket 7"}},
      {{.name = cut_name.c_str()},
       {kConfigHost, long_name.substr(0, 25), "45", 0, "38400", 1, 1, 0, "", "38400", "",
        "socket 7"}},
      {{.name = cp437.c_str()},
       {kConfigHost, cp437, "45", 0, "38400", 1, 1, 0, "", "38400", "", "socket 7"}},
      {{.comm = "0", .name = long_name.c_str()}, LocalState(long_name.substr(0, 25), "45")},
      // Minutes as written: the clock keeps them within a day.
      {{.minutes = "-5"},
       {kConfigHost, name, "-5", 0, "38400", 1, 1, 0, "", "38400", "", "socket 7"}},
      {{.minutes = "99999999999999999999"},
       {kConfigHost, name, "99999999999999999999", 0, "38400", 1, 1, 0, "", "38400", "",
        "socket 7"}},
      {{.comm = "0", .minutes = "-99999999999"}, LocalState(name, "-99999999999")},
  };
  for (const Case& c : cases) {
    const Input& in = c.in;
    std::string file = Door32File(in.comm, in.handle, in.rate, in.name, in.minutes, in.emulation,
                                  in.lines, in.end);
    EXPECT_EQ(Read("DOOR32.SYS", file, in.locked, in.ansi_before), c.want)
        << "comm \"" << in.comm << "\" handle \"" << in.handle << "\" emulation \"" << in.emulation
        << "\" " << in.lines << " lines";
  }
}

// The short keyword names the same reader.
// CHAIN.TXT: the real name (the alias when it is empty), the seconds as
// whole minutes rounded down, ANSI, local or remote, the port, the caller's
// rate shown and the port's rate opened.
TEST_F(DropFileTest, ChainReader) {
  struct Row {
    const char* name;
    std::map<int, std::string> changed;
    int lines = 37;
    const char* locked = "NO";
    bool ansi_before = false;
    State want;
  };
  auto remote = [](const std::string& user, const std::string& minutes, int ansi,
                   std::uint16_t status, const std::string& port, const std::string& rate,
                   const std::string& port_rate, const char* settings) {
    return State{kConfigHost, user,      minutes,  0,
                 rate,        ansi,      1,        status,
                 port,        port_rate, settings, port + ":" + port_rate + settings};
  };
  const std::string cp437 = "J\x81rgen M\x94ller";
  const Row rows[] = {
      {.name = "remote, ANSI, COM1",
       .changed = {},
       .want = remote("Jane Caller", " 45", 1, 1022, "COM1", "2400", "38400", kN81)},
      {.name = "COM2 and the other ports",
       .changed = {{21, "2"}},
       .want = remote("Jane Caller", " 45", 1, 766, "COM2", "2400", "38400", kN81)},
      {.name = "COM12",
       .changed = {{21, " 12 "}},
       .want = remote("Jane Caller", " 45", 1, 766, "COM12", "2400", "38400", kN81)},
      {.name = "no ANSI",
       .changed = {{14, "0"}},
       .ansi_before = true,
       .want = remote("Jane Caller", " 45", 0, 1022, "COM1", "2400", "38400", kN81)},
      {.name = "an ANSI flag of neither word changes nothing",
       .changed = {{14, "2"}},
       .ansi_before = true,
       .want = remote("Jane Caller", " 45", 1, 1022, "COM1", "2400", "38400", kN81)},
      {.name = "seven data bits",
       .changed = {{30, "7E1"}},
       .want = remote("Jane Caller", " 45", 1, 1022, "COM1", "2400", "38400", kE71)},
      {.name = "no port rate: the caller's",
       .changed = {{31, ""}},
       .want = remote("Jane Caller", " 45", 1, 1022, "COM1", "2400", "2400", kN81)},
      {.name = "a short file without the port rate",
       .changed = {},
       .lines = 30,
       .want = remote("Jane Caller", " 45", 1, 1022, "COM1", "2400", "2400", kN81)},
      {.name = "a locked rate",
       .changed = {},
       .locked = "19200",
       .want = remote("Jane Caller", " 45", 1, 1022, "COM1", "2400", "19200", kN81)},
      {.name = "the alias for an empty real name",
       .changed = {{3, ""}},
       .want = remote("JANE", " 45", 1, 1022, "COM1", "2400", "38400", kN81)},
      {.name = "a CP437 name kept byte for byte",
       .changed = {{3, cp437}},
       .want = remote(cp437, " 45", 1, 1022, "COM1", "2400", "38400", kN81)},
      {.name = "a name cut to 25",
       .changed = {{3, "Bartholomew Jebediah Smithers"}},
       .want = remote("Bartholomew Jebediah Smit", " 45", 1, 1022, "COM1", "2400", "38400", kN81)},
      {.name = "59 seconds are no minute",
       .changed = {{16, "59.99"}},
       .want = remote("Jane Caller", " 0", 1, 1022, "COM1", "2400", "38400", kN81)},
      {.name = "negative seconds round down",
       .changed = {{16, "-61"}},
       .want = remote("Jane Caller", "-2", 1, 1022, "COM1", "2400", "38400", kN81)},
      {.name = "seconds that are no number",
       .changed = {{16, "lots"}},
       .want = remote("Jane Caller", " 0", 1, 1022, "COM1", "2400", "38400", kN81)},
      {.name = "seconds too many for any clock",
       .changed = {{16, std::string(40, '9')}},
       .want = remote("Jane Caller", " 1000000", 1, 1022, "COM1", "2400", "38400", kN81)},
      {.name = "local",
       .changed = {{15, "0"}, {20, "KB"}},
       .want = LocalState("Jane Caller", " 45")},
      {.name = "local with any port",
       .changed = {{15, "0"}, {21, "0"}},
       .want = LocalState("Jane Caller", " 45")},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Read("CHAIN.TXT", ChainFile(row.changed, row.lines), row.locked, row.ansi_before),
              row.want)
        << row.name;
  }
}

// A CHAIN.TXT cut short, or with values that mean nothing, ends the visit
// before any line is opened.
TEST_F(DropFileTest, ChainBadValues) {
  struct Row {
    std::string name;
    std::string bytes;
    int failure;
  };
  std::vector<Row> rows;
  for (int lines : {0, 1, 15, 20}) {
    rows.push_back({"cut to " + std::to_string(lines) + " lines", ChainFile({}, lines),
                    platform::failure::kPastEnd});
  }
  for (const char* flag : {"2", "-1", "", "x", "1.0", "yes"}) {
    rows.push_back({std::string("remote flag ") + flag, ChainFile({{15, flag}}),
                    platform::failure::kNoChoice});
  }
  for (const char* port : {"0", "", "100", "COM1", "-1", "1.5"}) {
    rows.push_back({std::string("port ") + port, ChainFile({{21, port}}),
                    platform::failure::kDeviceUnavailable});
  }
  for (const Row& row : rows) {
    EXPECT_EQ(FailureOf("CHAIN.TXT", row.bytes), row.failure) << row.name;
  }
}

TEST_F(DropFileTest, Door32KeywordForms) {
  std::string file = Door32File("1", "2", "9600", "Jane", "45", "1");
  State full = Read("DOOR32.SYS", file);
  EXPECT_EQ(full.opened, "COM2:9600");
  EXPECT_EQ(Read("DOOR32", file), full);
}

// Values with no meaning end the visit before any line is opened.
TEST_F(DropFileTest, Door32BadValues) {
  struct Case {
    std::string bytes;
    int failure;
  };
  std::vector<Case> cases;
  for (const char* comm : {"3", "-1", "", "x", "1.0", "+1", "0x1", "1 2", "99999999999"}) {
    cases.push_back(
        {Door32File(comm, "7", "38400", "Jane", "45", "1"), platform::failure::kNoChoice});
  }
  // A serial handle names the port: none of these is a port to open.
  for (const char* handle : {"0", "100", "-1", "", "COM1", "1.5"}) {
    cases.push_back({Door32File("1", handle, "38400", "Jane", "45", "1"),
                     platform::failure::kDeviceUnavailable});
  }
  for (const char* handle : {"-2", "", "x", "3000000000", "7 8", "-"}) {
    cases.push_back(
        {Door32File("2", handle, "38400", "Jane", "45", "1"), platform::failure::kNoChoice});
  }
  // Up to the emulation every line is needed.
  for (int lines : {0, 1, 6, 9}) {
    cases.push_back(
        {Door32File("2", "7", "38400", "Jane", "45", "1", lines), platform::failure::kPastEnd});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf("DOOR32.SYS", c.bytes), c.failure) << c.bytes;
  }
}

// A line the command line handed over stays the caller's line, whatever
// the drop file's socket, port or local flag says.
TEST_F(DropFileTest, HandedOverLineIsKept) {
  const std::vector<HandedOverRow> rows = HandedOverRows();
  for (const HandedOverRow& row : rows) {
    handed_over_.kind = row.kind;
    handed_over_.handle = row.handle;
    State got = Read(row.type, row.bytes);
    EXPECT_EQ(got.local, 0) << row.name;
    EXPECT_EQ(got.opened, row.opened) << row.name;
    EXPECT_EQ(got.port_name, "") << row.name << ": no port of the file's own";
  }
}

// Line ends as real BBS software writes them: the lines read are the same.
TEST_F(DropFileTest, LineEndsDoNotMatter) {
  struct Case {
    const char* type;
    std::map<int, std::string> used;
    int lines;
  };
  const Case cases[] = {
      {"WILDCAT",
       {{1, "Jane Caller"}, {2, "4"}, {5, "45"}, {6, "COLOR"}, {27, "8"}, {29, "COM2"}},
       29},
      {"DOOR.SYS",
       {{1, "COM1:"}, {2, "9600"}, {3, "7"}, {10, "Jane Caller"}, {19, "45"}, {20, "GR"}},
       52},
      {"RBBS",
       {{1, "Host"},
        {4, "COM2:"},
        {5, "38400 BAUD,N,8,1"},
        {7, "A"},
        {8, ""},
        {10, "1"},
        {12, "19"}},
       12},
      {"DOOR32.SYS",
       {{1, "1"}, {2, "2"}, {3, "38400"}, {6, "Jane Caller"}, {9, "45"}, {10, "1"}},
       11},
      {"DOOR32.SYS", {{1, "2"}, {2, "9"}, {6, "Jane Caller"}, {9, "45"}, {10, "0"}}, 10},
      {"CHAIN.TXT",
       {{3, "Jane Caller"},
        {14, "1"},
        {15, "1"},
        {16, "2735.00"},
        {20, "2400"},
        {21, "2"},
        {30, "7E1"},
        {31, "38400"}},
       37},
  };
  for (const Case& c : cases) {
    State crlf = Read(c.type, LineFile(c.used, c.lines));
    ASSERT_EQ(crlf.local, 0) << c.type;
    ASSERT_FALSE(crlf.user.empty()) << c.type;
    std::string lf = LineFile(c.used, c.lines, "\n");
    std::string cr = LineFile(c.used, c.lines, "\r");
    std::string mixed;
    for (std::size_t i = 0; i < lf.size(); ++i) {
      mixed += lf[i] == '\n' && i % 3 == 0 ? "\r\n" : std::string(1, lf[i]);
    }
    std::string unended = lf.substr(0, lf.size() - 1);
    for (const std::string& bytes : {lf, cr, mixed, unended}) {
      EXPECT_EQ(Read(c.type, bytes), crlf) << c.type;
    }
  }
}

// Names keep every byte, CP437 letters and trailing blanks included.
TEST_F(DropFileTest, NamesKeptByteForByte) {
  const std::string name = "J\x81rgen M\x94ller \xb0 ";
  EXPECT_EQ(Read("WILDCAT", LineFile({{1, name}, {29, "COM1"}}, 29)).user, name);
  EXPECT_EQ(Read("DOOR.SYS", LineFile({{1, "COM1:"}, {2, "2400"}, {10, name}}, 52, "\n")).user,
            name);
  EXPECT_EQ(Read("RBBS", LineFile({{4, "COM1"}, {5, "2400"}, {7, "\x8e"}, {8, "\x99 "}}, 12)).user,
            "\x8e \x99 ");
  EXPECT_EQ(Read("DOOR32.SYS", Door32File("2", "7", "2400", name, "45", "1")).user, name);
}

// Whatever the file holds, a reader ends in a state or a clear failure.
TEST_F(DropFileTest, HostileFiles) {
  const std::string huge(kDropFileLimit + 1000, 'A');
  const std::string nuls(200, '\0');
  const std::string blank_lines(40, '\n');
  struct Case {
    const char* type;
    std::string bytes;
    int failure;
  };
  const Case cases[] = {
      // An empty port name cannot be opened.
      {"WILDCAT", "", platform::failure::kDeviceUnavailable},
      {"WILDCAT", huge, platform::failure::kDeviceUnavailable},
      {"WILDCAT", nuls, platform::failure::kDeviceUnavailable},
      {"DOOR.SYS", "", platform::failure::kDeviceUnavailable},
      {"DOOR.SYS", huge, platform::failure::kDeviceUnavailable},
      {"DOOR.SYS", nuls, platform::failure::kDeviceUnavailable},
      {"DOOR.SYS", ":\n", platform::failure::kDeviceUnavailable},
      {"PCBOARD", "", platform::failure::kPastEnd},
      {"PCBOARD", std::string(127, 'Y'), platform::failure::kPastEnd},
      {"PCBOARD", huge, platform::failure::kNoChoice},
      {"PCBOARD", std::string(128, '\xff'), platform::failure::kNoChoice},
      {"PCBOARD", std::string(128, '\0'), platform::failure::kNoChoice},
      {"RBBS", "", platform::failure::kPastEnd},
      {"RBBS", huge, platform::failure::kPastEnd},
      {"RBBS", nuls, platform::failure::kPastEnd},
      {"RBBS", blank_lines, platform::failure::kDeviceUnavailable},
      {"DOOR32.SYS", "", platform::failure::kPastEnd},
      {"DOOR32.SYS", huge, platform::failure::kPastEnd},
      {"DOOR32.SYS", nuls, platform::failure::kPastEnd},
      {"DOOR32.SYS", blank_lines, platform::failure::kNoChoice},
      {"DOOR32.SYS", std::string(nuls).replace(0, 1, "2") + std::string(20, '\n'),
       platform::failure::kNoChoice},
      {"DOOR32.SYS", LineFile({}, 11), platform::failure::kNoChoice},
      {"DOOR32.SYS", Door32File("2", "7", huge, huge, huge, huge), platform::failure::kPastEnd},
      {"CHAIN.TXT", "", platform::failure::kPastEnd},
      {"CHAIN.TXT", huge, platform::failure::kPastEnd},
      {"CHAIN.TXT", nuls, platform::failure::kPastEnd},
      {"CHAIN.TXT", blank_lines, platform::failure::kNoChoice},
      {"CHAIN.TXT", ChainFile({{3, huge}, {16, huge}, {20, huge}}), platform::failure::kPastEnd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf(c.type, c.bytes), c.failure)
        << c.type << " of " << c.bytes.size() << " bytes";
  }
  // Used lines survive a junk tail past the size read.
  std::string long_file = LineFile({{1, "COM1:"}, {2, "2400"}, {10, "Jane"}}, 52) + huge;
  EXPECT_EQ(Read("DOOR.SYS", long_file).opened, "COM1:2400,N,8,1,CS,DS,CD");
}

// Drop files in the layouts real BBS software writes: line ends, line
// counts, ports with colons, rates with settings, empty fields.
TEST_F(DropFileTest, FilesAsBoardsWriteThem) {
  struct Row {
    const char* name;
    const char* file;
    const char* type;
    const char* locked;
    State want;
  };
  const Row rows[] = {
      {.name = "RBBS, CR LF, COM2, rate with BAUD and settings",
       .file = "dorinfo1-com2-57600.def",
       .type = "RBBS",
       .locked = "NO",
       .want = {"Lamplight Harbour", "Teodor Brandvik", "73", 0, "57600", 1, 1, 766, "COM2",
                "57600", kN81, "COM2:57600,N,8,1,CS,DS,CD"}},
      // The last name is empty; the blank that joins the two stays.
      {.name = "RBBS, port with its colon, no last name",
       .file = "DORINFO1-colon-empty-lastname.DEF",
       .type = "RBBS",
       .locked = "NO",
       .want = {"The Rusty Modem", "moonbeam ", "27", 0, "2400", 1, 1, 766, "COM2", "2400", kN81,
                "COM2:2400,N,8,1,CS,DS,CD"}},
      {.name = "RBBS with a locked rate",
       .file = "DORINFO1-colon-empty-lastname.DEF",
       .type = "RBBS",
       .locked = "19200",
       .want = {"The Rusty Modem", "moonbeam ", "27", 0, "19200", 1, 1, 766, "COM2", "19200", kN81,
                "COM2:19200,N,8,1,CS,DS,CD"}},
      {.name = "DOOR.SYS of 52 lines, line ends mixed, COM0:",
       .file = "door-com0-mixed-line-ends.SYS",
       .type = "DOOR.SYS",
       .locked = "NO",
       .want = LocalState("HALVARD OSTBY", "305")},
      {.name = "DOOR32.SYS, LF, no final line end, comm type 0",
       .file = "door32-local-lf-unterminated.sys",
       .type = "DOOR32.SYS",
       .locked = "NO",
       .want = LocalState("Ingrid Solberg", "37")},
      // Seconds 2735 are 45 whole minutes; the port runs at line 31's rate,
      // the status line shows the caller's of line 20.
      {.name = "CHAIN.TXT, LF, remote on COM1 with ANSI",
       .file = "chain-wwiv-remote.txt",
       .type = "CHAIN.TXT",
       .locked = "NO",
       .want = {kConfigHost, "Ottilie Fenwick", " 45", 0, "14400", 1, 1, 1022, "COM1", "38400",
                kN81, "COM1:38400,N,8,1,CS,DS,CD"}},
      {.name = "CHAIN.TXT with a locked rate",
       .file = "chain-wwiv-remote.txt",
       .type = "CHAIN.TXT",
       .locked = "57600",
       .want = {kConfigHost, "Ottilie Fenwick", " 45", 0, "14400", 1, 1, 1022, "COM1", "57600",
                kN81, "COM1:57600,N,8,1,CS,DS,CD"}},
      {.name = "CHAIN.TXT, CR LF, remote on COM2 without ANSI",
       .file = "CHAIN-wwiv-remote-noansi.TXT",
       .type = "CHAIN.TXT",
       .locked = "NO",
       .want = {kConfigHost, "Casimir Oduya", " 19", 0, "2400", 0, 1, 766, "COM2", "19200", kN81,
                "COM2:19200,N,8,1,CS,DS,CD"}},
      // The real name is empty: the alias stands in.
      {.name = "CHAIN.TXT, CR LF, local, no ANSI",
       .file = "CHAIN-wwiv-local.TXT",
       .type = "CHAIN.TXT",
       .locked = "NO",
       .want = LocalState("GULLWING", " 1437")},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Read(row.type, Fixture(row.file), row.locked), row.want) << row.name;
  }
  // A file whose writing stopped short of the port's line.
  EXPECT_EQ(FailureOf("CHAIN.TXT", Fixture("chain-cut-short.txt")), platform::failure::kPastEnd);
}

// The DOOR32.SYS file with its first two lines made a telnet call: every
// other line is read as that BBS package wrote it.
TEST_F(DropFileTest, Door32FileAsTelnetCall) {
  std::vector<std::string> lines = SplitLines(Fixture("door32-local-lf-unterminated.sys"));
  ASSERT_GE(lines.size(), 10u);
  lines[0] = "2";
  lines[1] = "5";
  std::string telnet;
  for (const std::string& line : lines) {
    telnet += (telnet.empty() ? "" : "\n") + line;
  }
  EXPECT_EQ(Read("DOOR32.SYS", telnet), (State{kConfigHost, "Ingrid Solberg", "37", 0, "115200", 1,
                                               1, 0, "", "115200", "", "socket 5"}));
}

// The type a node's drop file stands for by its name.
TEST(DropTypeForName, Names) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"DOOR.SYS", "DOOR.SYS"},
      {"door.sys", "DOOR.SYS"},
      {"/bbs/Node1/Door.Sys", "DOOR.SYS"},
      {"door32.sys", "DOOR32.SYS"},
      {"/bbs/node1/DOOR32.SYS", "DOOR32.SYS"},
      {"DORINFO1.DEF", "RBBS"},
      {"dorinfo12.def", "RBBS"},
      {"DorInfoX.Def", "RBBS"},
      {"DORINFO.DEF", "RBBS"},
      {"PCBOARD.SYS", "PCBOARD"},
      {"nodes/pcboard.sys", "PCBOARD"},
      {"CALLINFO.BBS", "WILDCAT"},
      {"callinfo.bbs", "WILDCAT"},
      {"CHAIN.TXT", "CHAIN.TXT"},
      {"/bbs/temp1/chain.txt", "CHAIN.TXT"},
      // Any other name keeps the configured type.
      {"", ""},
      {"caller.dat", ""},
      {"DOOR.SYS.bak", ""},
      {"xdoor.sys", ""},
      {"DOOR32", ""},
      {"DOOR32.SY", ""},
      {"DORINFO1.TXT", ""},
      {"DORINFO1", ""},
      {"DORINF.DEF", ""},
      {"CALLINFO.BB", ""},
      {"CHAIN.TX", ""},
      {"xchain.txt", ""},
      // Only the last part of the path is the name.
      {"DOOR.SYS/", ""},
      {"DOOR.SYS/caller", ""},
      {"C:\\BBS\\DOOR.SYS", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DropTypeForName(c.path), c.type) << c.path;
  }
}

// The keywords of configuration line 5 and --droptype, in any case.
TEST(DropTypeNamed, Keywords) {
  struct Case {
    const char* keyword;
    std::optional<DropType> type;
  };
  const Case cases[] = {
      {"WILDCAT", DropType::kWildcat},  {"wildcat", DropType::kWildcat},
      {"DOOR.SYS", DropType::kDoorSys}, {"Door.Sys", DropType::kDoorSys},
      {"PCBOARD", DropType::kPcBoard},  {"RBBS", DropType::kRbbs},
      {"rbbs", DropType::kRbbs},        {"DOOR32.SYS", DropType::kDoor32},
      {"door32", DropType::kDoor32},    {"CHAIN.TXT", DropType::kChain},
      {"chain.txt", DropType::kChain},  {"", std::nullopt},
      {"DOOR.SYS ", std::nullopt},      {" DOOR.SYS", std::nullopt},
      {"DORINFO1.DEF", std::nullopt},   {"PCBOARD.SYS", std::nullopt},
      {"CALLINFO.BBS", std::nullopt},   {"DOOR", std::nullopt},
      {"CHAIN", std::nullopt},          {"FIDO", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DropTypeNamed(c.keyword), c.type) << "\"" << c.keyword << "\"";
  }
  for (std::string_view listed : kDropFileTypes) {
    EXPECT_TRUE(DropTypeNamed(listed).has_value()) << listed;
  }
}

// The command line's drop file and type in place of configuration lines 4
// and 5: the file's name gives its type unless a type is given too.
TEST(ChooseDropFile, CommandLineOverConfiguration) {
  struct Case {
    const char* name;
    const char* file_given;
    const char* type_given;
    DropChoice want;
  };
  const Case cases[] = {
      {"nothing given", "", "", {"DOOR.SYS", "door.sys"}},
      {"a file named for its type", "node2/DORINFO2.DEF", "", {"node2/DORINFO2.DEF", "RBBS"}},
      {"a file in any case", "node2/door32.sys", "", {"node2/door32.sys", "DOOR32.SYS"}},
      {"a name that says nothing", "node2/caller.dat", "", {"node2/caller.dat", "door.sys"}},
      {"a type beside the file", "node2/DOOR.SYS", "door32", {"node2/DOOR.SYS", "door32"}},
      {"a type alone", "", "Door.Sys", {"DOOR.SYS", "Door.Sys"}},
  };
  for (const Case& c : cases) {
    DropChoice got = ChooseDropFile({"DOOR.SYS", "door.sys"}, c.file_given, c.type_given);
    EXPECT_EQ(got.path, c.want.path) << c.name;
    EXPECT_EQ(got.type, c.want.type) << c.name;
  }
}

// A file refused part-way carries what it said before the value that
// failed: the log of visits names that caller and that node.
TEST_F(DropFileTest, RefusedFileCarriesWhatItSaid) {
  struct Row {
    const char* name;
    const char* type;
    std::string bytes;
    int failure;
    std::string user;
    int node;
  };
  const Row rows[] = {
      {.name = "DOOR32.SYS serial handle",
       .type = "DOOR32.SYS",
       .bytes = Door32File("1", "COM1", "38400", "Jane Caller", "45", "1"),
       .failure = platform::failure::kDeviceUnavailable,
       .user = "Jane Caller",
       .node = 1},
      {.name = "DOOR32.SYS socket handle",
       .type = "DOOR32.SYS",
       .bytes = Door32File("2", "-7", "38400", "Jane Caller", "45", "1"),
       .failure = platform::failure::kNoChoice,
       .user = "Jane Caller",
       .node = 1},
      {.name = "CHAIN.TXT port",
       .type = "CHAIN.TXT",
       .bytes = ChainFile({{21, "0"}}),
       .failure = platform::failure::kDeviceUnavailable,
       .user = "Jane Caller",
       .node = -1},
      {.name = "WILDCAT rate code",
       .type = "WILDCAT",
       .bytes = LineFile({{1, "Jane Caller"}, {2, "7"}, {29, "COM1"}}, 30),
       .failure = platform::failure::kNoChoice,
       .user = "Jane Caller",
       .node = -1},
      {.name = "CHAIN.TXT cut short: nothing read",
       .type = "CHAIN.TXT",
       .bytes = ChainFile({}, 20),
       .failure = platform::failure::kPastEnd,
       .user = "",
       .node = -1},
  };
  for (const Row& row : rows) {
    try {
      ParseDropFile(row.bytes, TypeNamed(row.type), Start());
      ADD_FAILURE() << row.name << " was accepted";
    } catch (const DropFileFailure& f) {
      EXPECT_EQ(f.number(), row.failure) << row.name;
      EXPECT_EQ(f.read().caller.UserName, row.user) << row.name;
      EXPECT_EQ(f.read().node, row.node) << row.name;
      EXPECT_EQ(f.read().caller.HostBbsName, kConfigHost) << row.name;
      EXPECT_FALSE(f.read().caller.local_call) << row.name;
    }
  }
}

// What start-up knew stays unless the file says otherwise: the BBS's name
// but for RBBS, the listings' paths, and the node of a file that has none.
TEST_F(DropFileTest, WhatTheFileDoesNotSayStays) {
  DropStart start = Start();
  start.known.caller.PlainExportPath = "plain.bbs";
  start.known.caller.AnsiExportPath = "ansi.scr";
  start.known.node = 7;
  DropFacts chain = ParseDropFile(ChainFile(), DropType::kChain, start);
  EXPECT_EQ(chain.caller.HostBbsName, kConfigHost);
  EXPECT_EQ(chain.caller.PlainExportPath, "plain.bbs");
  EXPECT_EQ(chain.caller.AnsiExportPath, "ansi.scr");
  EXPECT_EQ(chain.node, 7);
  DropFacts rbbs =
      ParseDropFile(LineFile({{1, "Node Two"}, {4, "COM2"}, {5, "2400"}, {7, "Pat"}}, 12),
                    DropType::kRbbs, start);
  EXPECT_EQ(rbbs.caller.HostBbsName, "Node Two");
  EXPECT_EQ(rbbs.caller.AnsiExportPath, "ansi.scr");
  DropFacts door_sys =
      ParseDropFile(LineFile({{1, "COM1:"}, {4, "x"}}, 52), DropType::kDoorSys, start);
  EXPECT_EQ(door_sys.node, -1) << "a node line without a number names no node";
}

}  // namespace
}  // namespace setup

#include "door/dropfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/output.h"
#include "door/startup.h"
#include "door/text.h"
#include "fakes/door_fixture.h"
#include "platform/failure.h"
#include "platform/serial.h"

namespace door {
namespace {

constexpr const char* kConfigHost = "Config BBS";

// Everything a reader leaves behind for the rest of the call.
struct State {
  std::string host;
  std::string user;
  std::string minutes;
  int local;
  std::string rate_text;
  int ansi;
  int line_feed;
  std::uint16_t status_port;  // the control register sits two below; 0: none set
  std::string port_name;
  std::string port_rate;
  std::string line_settings;
  std::string opened;  // what OpenCommPort opens; unused on a local call

  bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& out, const State& s) {
  return out << "{host \"" << s.host << "\" user \"" << s.user << "\" minutes \"" << s.minutes
             << "\" local " << s.local << " rate \"" << s.rate_text << "\" ansi " << s.ansi
             << " lf " << s.line_feed << " status " << s.status_port << " port \"" << s.port_name
             << "\" at \"" << s.port_rate << "\" settings \"" << s.line_settings << "\" opened \""
             << s.opened << "\"}";
}

// Lines 1..count; the used ones from `used`, the rest "-".
std::string LineFile(const std::map<int, std::string>& used, int count,
                     const std::string& end = "\r\n") {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    auto it = used.find(n);
    text += (it == used.end() ? "-" : it->second) + end;
  }
  return text;
}

std::string PcbRecord(char graphics, const std::string& speed, const std::string& name,
                      std::int16_t minutes, char port) {
  std::string record(128, 'x');
  record[11] = graphics;
  record.replace(13, 5, FixedWidth(speed, 5));
  record.replace(84, 25, FixedWidth(name, 25));
  auto bits = static_cast<std::uint16_t>(minutes);
  record[109] = static_cast<char>(bits & 0xff);
  record[110] = static_cast<char>(bits >> 8);
  record[125] = port;
  return record;
}

// The bytes of one real drop file, or false when the fixtures are absent.
bool ReadFixture(const std::string& name, std::string* bytes) {
  std::ifstream in(std::string(DOOR_FIXTURE_DIR) + "/" + name, std::ios::binary);
  if (!in) {
    return false;
  }
  std::stringstream all;
  all << in.rdbuf();
  *bytes = all.str();
  return true;
}

class DropFileTest : public fakes::DoorTest {
 protected:
  // A fresh start-up: the configuration read, nothing from the drop file yet.
  void Prepare(const std::string& bytes, const std::string& locked, bool ansi_before) {
    door_.caller = CallerInfo{};
    door_.caller.HostBbsName = kConfigHost;
    door_.AnsiCodes = {};
    if (ansi_before) {
      door_.caller.AnsiOn = 1;
      EnableAnsi(door_);
    }
    door_.PortName.clear();
    door_.PortRate.clear();
    door_.LineSettings.clear();
    door_.LockedRate = locked;
    door_.DropFilePath = "DROP";
    files_.files["DROP"] = bytes;
  }

  // Runs the reader, then opens the line as start-up does for a remote call.
  State Read(const std::string& type, const std::string& bytes, const std::string& locked = "NO",
             bool ansi_before = false) {
    Prepare(bytes, locked, ansi_before);
    ReadDropFile(door_, type);
    const CallerInfo& c = door_.caller;
    EXPECT_EQ(door_.AnsiCodes[kAnsiBold].empty(), c.AnsiOn == 0) << "the code table follows AnsiOn";
    EXPECT_EQ(c.ModemControlPort, c.ModemStatusPort == 0 ? 0 : c.ModemStatusPort - 2);
    std::string opened;
    if (c.LocalCall == 0) {
      OpenCommPort(door_);
      opened = serial_.settings();
      EXPECT_TRUE(serial_.IsOpen()) << opened;
      // The real line must also know the port by that name.
      auto parsed = platform::ParseSerialSettings(opened);
      EXPECT_TRUE(parsed && platform::PortMap().DeviceFor(parsed->port)) << opened;
      serial_.Close();
    }
    return {c.HostBbsName,  c.UserName,     c.MinutesLeft,      c.LocalCall,
            c.RateText,     c.AnsiOn,       c.AddLineFeed,      c.ModemStatusPort,
            door_.PortName, door_.PortRate, door_.LineSettings, opened};
  }

  // The failure number of reading (and, for a remote call, opening); 0 for none.
  int FailureOf(const std::string& type, const std::string& bytes) {
    Prepare(bytes, "NO", false);
    try {
      ReadDropFile(door_, type);
      if (door_.caller.LocalCall == 0) {
        OpenCommPort(door_);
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
    Prepare(LineFile({{2, code}, {29, "COM1"}}, 30), "NO", false);
    try {
      ReadDropFile(door_, "WILDCAT");
      ADD_FAILURE() << "code " << code << " was accepted";
    } catch (const platform::Failure& f) {
      EXPECT_EQ(f.number(), platform::failure::kNoChoice) << code;
    }
    EXPECT_EQ(door_.caller.RateText, "") << code;
    EXPECT_FALSE(serial_.IsOpen());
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
    Prepare(PcbRecord('Y', speed, "X", 45, '1'), "NO", false);
    try {
      ReadDropFile(door_, "PCBOARD");
      ADD_FAILURE() << "speed \"" << speed << "\" was accepted";
    } catch (const platform::Failure& f) {
      EXPECT_EQ(f.number(), platform::failure::kNoChoice) << speed;
    }
    EXPECT_FALSE(serial_.IsOpen());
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf(c.type, c.bytes), c.failure)
        << c.type << " of " << c.bytes.size() << " bytes";
  }
  // Used lines survive a junk tail past the size read.
  std::string long_file = LineFile({{1, "COM1:"}, {2, "2400"}, {10, "Jane"}}, 52) + huge;
  EXPECT_EQ(Read("DOOR.SYS", long_file).opened, "COM1:2400,N,8,1,CS,DS,CD");
}

TEST_F(DropFileTest, MissingFile) {
  for (const char* type : {"WILDCAT", "DOOR.SYS", "PCBOARD", "RBBS"}) {
    Prepare("", "NO", false);
    files_.files.clear();
    try {
      ReadDropFile(door_, type);
      ADD_FAILURE() << type << " read a missing file";
    } catch (const platform::Failure& f) {
      EXPECT_EQ(f.number(), platform::failure::kFileNotFound) << type;
    }
  }
}

// Drop files written by real BBS software.
TEST_F(DropFileTest, RealFiles) {
  struct Case {
    const char* file;
    const char* type;
    const char* locked;
    State want;
  };
  const Case cases[] = {
      {"rbbs-crlf-com2-38400.DEF",
       "RBBS",
       "NO",
       {"Planet Zod", "Pat Caller", "60", 0, "38400", 1, 1, 766, "COM2", "38400", kN81,
        "COM2:38400,N,8,1,CS,DS,CD"}},
      // The last name is empty; the blank that joins the two stays.
      {"rbbs-crlf-colon-empty-lastname.def",
       "RBBS",
       "NO",
       {"Sonic BBS", "anubis ", "19", 0, "2400", 1, 1, 766, "COM2", "2400", kN81,
        "COM2:2400,N,8,1,CS,DS,CD"}},
      {"rbbs-crlf-colon-empty-lastname.def",
       "RBBS",
       "19200",
       {"Sonic BBS", "anubis ", "19", 0, "19200", 1, 1, 766, "COM2", "19200", kN81,
        "COM2:19200,N,8,1,CS,DS,CD"}},
      {"doorsys-52-mixed-line-ends-local.SYS", "DOOR.SYS", "NO", LocalState("BEAN ZILLA", "452")},
  };
  for (const Case& c : cases) {
    std::string bytes;
    if (!ReadFixture(c.file, &bytes)) {
      GTEST_SKIP() << "drop-file fixtures not present";
    }
    EXPECT_EQ(Read(c.type, bytes, c.locked), c.want) << c.file;
  }
}

struct LocalDrop {
  const char* type;  // as the configuration file writes it
  std::string bytes;
};

void PrintTo(const LocalDrop& drop, std::ostream* out) {
  *out << drop.type;
}

class LocalDropTest : public fakes::DoorTest, public ::testing::WithParamInterface<LocalDrop> {};

// A local call found in any kind of drop file opens no line at all, even
// with a locked rate and a speed that has no choice.
TEST_P(LocalDropTest, OpensNoLine) {
  files_.files["door.cfg"] = std::string("Host BBS\r\nfree\r\nfree\r\nDROP\r\n") + GetParam().type +
                             "\r\nplain.bbs\r\nansi.scr\r\n38400\r\n";
  files_.files["DROP"] = GetParam().bytes;
  door_.CommandLine = "door.cfg";
  keyboard_.Type("n\rq\r");
  auto reason = RunToExit([&] { StartDoor(door_, fakes::AnswerOnce); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kQuit);
  EXPECT_EQ(door_.caller.LocalCall, 1);
  EXPECT_EQ(door_.caller.RateText, "Local");
  EXPECT_FALSE(serial_.IsOpen());
  EXPECT_EQ(serial_.settings(), "") << "a line was opened";
  EXPECT_EQ(files_.files.count("door.ERR"), 0u);
  EXPECT_NE(Row(24).find("(Local)"), std::string::npos) << Row(24);
}

INSTANTIATE_TEST_SUITE_P(
    EveryReader, LocalDropTest,
    ::testing::Values(
        LocalDrop{"wildcat", LineFile({{1, "Jane"}, {2, "9"}, {5, "45"}, {28, "LOCAL"}}, 29)},
        LocalDrop{"DOOR.SYS", LineFile({{1, "COM0:"}, {10, "Jane"}, {19, "45"}}, 52)},
        LocalDrop{"PCBOARD", PcbRecord('Y', "9600 ", "Jane", 45, '0')},
        LocalDrop{"Rbbs",
                  LineFile({{1, "Local Host"}, {4, "COM0"}, {7, "Jane"}, {12, "45"}}, 12)}));

}  // namespace
}  // namespace door

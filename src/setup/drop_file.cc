#include "setup/drop_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "setup/text.h"

namespace setup {

namespace {

constexpr std::uint16_t kCom1Control = 1020, kCom1Status = 1022;
constexpr std::uint16_t kCom2Control = 764, kCom2Status = 766;
constexpr const char* kEven7 = ",E,7,1,CS,DS,CD";
constexpr const char* kNone8 = ",N,8,1,CS,DS,CD";
constexpr const char* kNoWaits = ",CS,DS,CD";
// Only the first lines of a line-oriented drop file are ever used.
constexpr std::size_t kDropLineTable = 35;
constexpr std::size_t kRbbsLines = 12;
constexpr std::size_t kPcbRecordSize = 128;
// DOOR32.SYS: lines 1 to 10 carry what the door needs; the node on line 11
// is for the log only.
constexpr std::size_t kDoor32Lines = 10;
constexpr int kDoor32Local = 0, kDoor32Serial = 1, kDoor32Telnet = 2;
constexpr int kHighestComPort = 99;
// A hostile value quoted in a failure's detail is cut to this.
constexpr std::size_t kQuoteLimit = 20;

// One reading of one file: the bytes, what start-up knew, and the facts as
// far as the file has been read.
struct Reading {
  std::string_view bytes;
  const DropStart& start;
  DropFacts& facts;
};

void SetPorts(CallerFacts& caller, bool com1) {
  caller.ModemControlPort = com1 ? kCom1Control : kCom2Control;
  caller.ModemStatusPort = com1 ? kCom1Status : kCom2Status;
}

// A line the BBS handed over on the command line carries the caller, so a
// drop file's word for a local call does not make one; the rest of the file
// is read as for a remote call.
bool HandedOver(const Reading& r) {
  return r.facts.line.kind != platform::LineKind::kPort;
}

void SetLocal(Reading& r) {
  r.facts.caller.local_call = true;
  r.facts.caller.RateText = "Local";
}

bool RateLocked(const Reading& r) {
  return r.start.locked_rate.has_value();
}

std::string PortRateFor(const Reading& r, const std::string& drop_rate) {
  return RateLocked(r) ? *r.start.locked_rate : drop_rate;
}

// Line n (from 1) of the file, empty when the file is shorter.
std::string Line(const std::vector<std::string>& lines, std::size_t n) {
  return n <= lines.size() ? lines[n - 1] : std::string();
}

std::string TrimBlanks(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) {
    return std::string();
  }
  return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

// Writers differ on whether a port name carries its colon and on blanks
// around it; the name is what comes before the colon.
std::string PortNameOf(const std::string& line) {
  return TrimBlanks(line.substr(0, line.find(':')));
}

// "COM0", "0" or "LOCAL": no port at all. A name whose number merely ends in
// 0 ("COM10") is a real line on a board with ten or more of them.
bool LocalPortName(const std::string& name) {
  if (UpperCase(name) == "LOCAL") {
    return true;
  }
  std::size_t digits = name.find_last_not_of("0123456789");
  digits = digits == std::string::npos ? 0 : digits + 1;
  return digits < name.size() && name.find_first_not_of('0', digits) == std::string::npos;
}

// A whole number with nothing but blanks around it that fits an int.
std::optional<int> WholeNumber(const std::string& line) {
  std::string text = TrimBlanks(line);
  int value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return value;
}

// The node a drop file names on `line`, for the log; none when it holds no
// whole number of 0 or more.
void SetDropNode(Reading& r, const std::string& line) {
  std::optional<int> node = WholeNumber(line);
  r.facts.node = node && *node >= 0 ? *node : -1;
}

std::string Quoted(const std::string& text) {
  return "\"" + text.substr(0, kQuoteLimit) + "\"";
}

std::vector<std::string> DropLines(const Reading& r) {
  std::vector<std::string> lines = SplitLines(r.bytes.substr(0, kDropFileLimit));
  if (lines.size() > kDropLineTable) {
    lines.resize(kDropLineTable);
  }
  return lines;
}

// The drop file's lines, of which a `type` file needs at least `count`:
// fewer is a file cut short.
std::vector<std::string> DropLinesAtLeast(const Reading& r, std::size_t count,
                                          const std::string& type) {
  std::vector<std::string> lines = DropLines(r);
  if (lines.size() < count) {
    throw platform::Failure(platform::failure::kPastEnd,
                            type + " drop file has fewer than " + std::to_string(count) + " lines");
  }
  return lines;
}

const char* DataBitsSettings(const std::string& line) {
  return !line.empty() && line[0] == '7' ? kEven7 : kNone8;
}

void SetAnsi(Reading& r, bool on) {
  r.facts.caller.ansi = on;
  r.facts.ansi_given = true;
}

// The rest of a remote call from a line-oriented file: rate, colour (changed
// only by one of its two exact words), line feeds, data bits, the rate shown.
void SetRemoteLine(Reading& r, const std::string& drop_rate, const std::string& graphics,
                   const char* colour_word, const char* mono_word, const std::string& bits_line) {
  r.facts.line.port_rate = PortRateFor(r, drop_rate);
  if (graphics == colour_word || graphics == mono_word) {
    SetAnsi(r, graphics == colour_word);
  }
  r.facts.caller.add_line_feed = true;
  r.facts.line.line_settings = DataBitsSettings(bits_line);
  r.facts.caller.RateText = drop_rate;
}

const char* WildcatRate(const std::string& line) {
  static const char* const kRates[] = {"2400", "300", "1200", "9600", "19200"};
  double code = NumericValue(line);
  for (std::size_t i = 0; i < std::size(kRates); ++i) {
    if (code == static_cast<double>(i)) {
      return kRates[i];
    }
  }
  throw platform::Failure(platform::failure::kNoChoice,
                          "WILDCAT rate code " + Quoted(line) + " has no rate");
}

void ReadWildcat(Reading& r) {
  std::vector<std::string> lines = DropLines(r);
  r.facts.caller.UserName = Line(lines, 1);
  r.facts.caller.MinutesLeft = Line(lines, 5);
  if (Line(lines, 28) == "LOCAL" && !HandedOver(r)) {
    SetLocal(r);
    return;
  }
  r.facts.line.port_name = PortNameOf(Line(lines, 29));
  SetPorts(r.facts.caller, r.facts.line.port_name == "COM1");
  SetRemoteLine(r, WildcatRate(Line(lines, 2)), Line(lines, 6), "COLOR", "MONO", Line(lines, 27));
}

void ReadDoorSys(Reading& r) {
  std::vector<std::string> lines = DropLines(r);
  r.facts.caller.UserName = Line(lines, 10);
  r.facts.caller.MinutesLeft = Line(lines, 19);
  SetDropNode(r, Line(lines, 4));
  // "COM10:" is COM10, so the name runs to the colon, not four characters.
  std::string port = PortNameOf(Line(lines, 1));
  if (LocalPortName(port) && !HandedOver(r)) {
    SetLocal(r);
    return;
  }
  r.facts.line.port_name = port;
  SetPorts(r.facts.caller, port == "COM1");
  SetRemoteLine(r, Line(lines, 2), Line(lines, 20), "GR", "NG", Line(lines, 3));
}

void ReadPcBoard(Reading& r) {
  std::string record(r.bytes.substr(0, kPcbRecordSize));
  if (record.size() < kPcbRecordSize) {
    throw platform::Failure(platform::failure::kPastEnd,
                            "PCBOARD drop file is shorter than 128 bytes");
  }
  CallerFacts& caller = r.facts.caller;
  LineFacts& line = r.facts.line;
  caller.UserName = record.substr(84, kUserNameWidth);
  switch (record[11]) {
    case '7':
      line.line_settings = kEven7;
      SetAnsi(r, false);
      break;
    case 'N':
      line.line_settings = kNone8;
      SetAnsi(r, false);
      break;
    case 'Y':
      line.line_settings = kNone8;
      SetAnsi(r, true);
      break;
    default:
      break;
  }
  caller.add_line_feed = true;
  auto lo = static_cast<unsigned char>(record[109]);
  auto hi = static_cast<unsigned char>(record[110]);
  auto minutes = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  caller.MinutesLeft = NumberText(minutes);
  char port = record[125];
  if (port == '0' && !HandedOver(r)) {
    SetLocal(r);
    return;
  }
  SetPorts(caller, port == '1');
  line.port_name = std::string("COM") + port;
  std::string speed_field = record.substr(13, 5);
  double speed = NumericValue(speed_field);
  std::string drop_rate;
  for (const char* rate : {"300", "1200", "2400", "19200"}) {
    if (speed == NumericValue(rate)) {
      drop_rate = rate;
    }
  }
  if (drop_rate.empty()) {
    throw platform::Failure(platform::failure::kNoChoice,
                            "PCBOARD speed " + Quoted(speed_field) + " has no rate");
  }
  line.port_rate = PortRateFor(r, drop_rate);
  caller.RateText = drop_rate;
}

// Line 5 of an RBBS file: "38400 BAUD,N,8,1", "2400,N,8,1" or a bare
// "57600". The rate is its whole leading number; the line settings are the
// part from the first comma on, and without one the line's defaults (8N1).
std::string RbbsRate(const std::string& line) {
  std::size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) {
    return std::string();
  }
  std::size_t end = start;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
    ++end;
  }
  return line.substr(start, end - start);
}

std::string RbbsLineSettings(const std::string& line) {
  std::string text = TrimBlanks(line);
  std::size_t comma = text.find(',');
  return comma == std::string::npos ? std::string() : text.substr(comma) + kNoWaits;
}

void ReadRbbs(Reading& r) {
  std::vector<std::string> lines = DropLinesAtLeast(r, kRbbsLines, "RBBS");
  CallerFacts& caller = r.facts.caller;
  caller.HostBbsName = Line(lines, 1);
  caller.UserName = Line(lines, 7) + " " + Line(lines, 8);
  SetAnsi(r, Line(lines, 10) == "1");
  // Line 11 holds the caller's security level; the minutes follow it.
  caller.MinutesLeft = Line(lines, 12);
  std::string port = PortNameOf(Line(lines, 4));
  if (LocalPortName(port) && !HandedOver(r)) {
    SetLocal(r);
    return;
  }
  caller.add_line_feed = true;
  std::string drop_rate = RbbsRate(Line(lines, 5));
  if (RateLocked(r)) {
    drop_rate = *r.start.locked_rate;
  }
  r.facts.line.port_rate = drop_rate;
  r.facts.line.line_settings = RbbsLineSettings(Line(lines, 5));
  r.facts.line.port_name = port;
  if (port == "COM1" || port == "COM2") {
    SetPorts(caller, port == "COM1");
  }
  caller.RateText = drop_rate;
}

// A line that holds the number of a COM port (`what` names it in the
// failure): "COMn".
std::string ComPortName(const std::string& line, const std::string& what) {
  std::optional<int> port = WholeNumber(line);
  // The same failure an unknown port name gets when it is opened: there is
  // no such port to open.
  if (!port || *port < 1 || *port > kHighestComPort) {
    throw platform::Failure(platform::failure::kDeviceUnavailable,
                            what + " " + Quoted(line) + " is no port COM1-COM99");
  }
  return "COM" + std::to_string(*port);
}

// Line 2 of a serial DOOR32.SYS: the number of the COM port. (A Windows BBS
// writes its own handle of the open port here, which no other process can
// use.)
std::string Door32PortName(const std::string& line) {
  return ComPortName(line, "DOOR32.SYS serial handle");
}

// Line 2 of a telnet DOOR32.SYS: the socket the door inherits, or 0 or -1,
// which BBS packages write for a door on standard input and output.
void SetDoor32Socket(Reading& r, const std::string& line) {
  std::optional<int> handle = WholeNumber(line);
  if (!handle || *handle < -1) {
    throw platform::Failure(platform::failure::kNoChoice,
                            "DOOR32.SYS socket handle " + Quoted(line) + " is no descriptor");
  }
  if (*handle > 0) {
    r.facts.line.kind = platform::LineKind::kSocket;
    r.facts.line.handle = *handle;
  } else {
    r.facts.line.kind = platform::LineKind::kStdio;
    r.facts.line.handle = -1;
  }
}

void ReadDoor32(Reading& r) {
  std::vector<std::string> lines = DropLinesAtLeast(r, kDoor32Lines, "DOOR32.SYS");
  std::optional<int> comm_type = WholeNumber(Line(lines, 1));
  if (!comm_type || *comm_type < kDoor32Local || *comm_type > kDoor32Telnet) {
    throw platform::Failure(platform::failure::kNoChoice,
                            "DOOR32.SYS comm type " + Quoted(Line(lines, 1)) +
                                " is none of 0 (local), 1 (serial), 2 (telnet)");
  }
  CallerFacts& caller = r.facts.caller;
  // Line 6 is the caller's real name, line 7 the alias.
  caller.UserName = Line(lines, 6).substr(0, kUserNameWidth);
  caller.MinutesLeft = Line(lines, 9);
  SetDropNode(r, Line(lines, 11));
  if (*comm_type == kDoor32Local && !HandedOver(r)) {
    SetLocal(r);
    return;
  }
  if (HandedOver(r)) {
    // The handle names what the command line has already handed over.
  } else if (*comm_type == kDoor32Serial) {
    r.facts.line.port_name = Door32PortName(Line(lines, 2));
    SetPorts(caller, r.facts.line.port_name == "COM1");
  } else if (*comm_type == kDoor32Telnet) {
    SetDoor32Socket(r, Line(lines, 2));
  }
  std::string drop_rate = Line(lines, 3);
  r.facts.line.port_rate = PortRateFor(r, drop_rate);
  // 0 is plain ASCII; 1 ANSI, and AVATAR, RIP and beyond (2 to 4) all
  // understand ANSI. Anything else leaves the colour as it was.
  std::optional<int> emulation = WholeNumber(Line(lines, 10));
  if (emulation && *emulation >= 0 && *emulation <= 4) {
    SetAnsi(r, *emulation != 0);
  }
  caller.add_line_feed = true;
  // Eight data bits, no parity: the line's own defaults.
  r.facts.line.line_settings.clear();
  caller.RateText = drop_rate;
}

// CHAIN.TXT as WWIV writes it, one value a line: 2 the alias, 3 the real
// name, 14 ANSI (1) or not (0), 15 a remote call (1) or a local one (0), 16
// the seconds left ("  3540.00"), 20 the caller's rate ("KB" at the
// keyboard), 21 the number of the COM port, 30 the line settings ("8N1"), 31
// the rate of the port.
constexpr std::size_t kChainLines = 21;
// Minutes far beyond any time limit; the clock clamps what it is given.
constexpr double kChainMinutesLimit = 1e6;

std::string ChainMinutes(const std::string& seconds_line) {
  double minutes = std::floor(NumericValue(seconds_line) / 60);
  return NumberText(
      static_cast<long>(std::clamp(minutes, -kChainMinutesLimit, kChainMinutesLimit)));
}

void ReadChain(Reading& r) {
  std::vector<std::string> lines = DropLinesAtLeast(r, kChainLines, "CHAIN.TXT");
  std::optional<int> remote = WholeNumber(Line(lines, 15));
  if (!remote || (*remote != 0 && *remote != 1)) {
    throw platform::Failure(platform::failure::kNoChoice,
                            "CHAIN.TXT remote flag " + Quoted(Line(lines, 15)) +
                                " is neither 0 (local) nor 1 (remote)");
  }
  CallerFacts& caller = r.facts.caller;
  std::string name = Line(lines, 3);
  if (TrimBlanks(name).empty()) {
    name = Line(lines, 2);
  }
  caller.UserName = name.substr(0, kUserNameWidth);
  caller.MinutesLeft = ChainMinutes(Line(lines, 16));
  if (*remote == 0 && !HandedOver(r)) {
    SetLocal(r);
    return;
  }
  if (!HandedOver(r)) {
    r.facts.line.port_name = ComPortName(Line(lines, 21), "CHAIN.TXT COM port");
    SetPorts(caller, r.facts.line.port_name == "COM1");
  }
  SetRemoteLine(r, TrimBlanks(Line(lines, 20)), TrimBlanks(Line(lines, 14)), "1", "0",
                Line(lines, 30));
  // Line 20 is the caller's connection, which the status line shows; the
  // port itself runs at the rate of line 31, as WWIV opened it.
  std::string port_rate = TrimBlanks(Line(lines, 31));
  if (!RateLocked(r) && !port_rate.empty()) {
    r.facts.line.port_rate = port_rate;
  }
}

}  // namespace

std::optional<DropType> DropTypeNamed(std::string_view keyword) {
  std::string name = UpperCase(keyword);
  if (name == "WILDCAT") {
    return DropType::kWildcat;
  }
  if (name == "DOOR.SYS") {
    return DropType::kDoorSys;
  }
  if (name == "PCBOARD") {
    return DropType::kPcBoard;
  }
  if (name == "RBBS") {
    return DropType::kRbbs;
  }
  if (name == "DOOR32.SYS" || name == "DOOR32") {
    return DropType::kDoor32;
  }
  if (name == "CHAIN.TXT") {
    return DropType::kChain;
  }
  return std::nullopt;
}

std::string DropTypeForName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string name = UpperCase(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (name == "DOOR.SYS" || name == "DOOR32.SYS" || name == "CHAIN.TXT") {
    return name;
  }
  if (name == "PCBOARD.SYS") {
    return "PCBOARD";
  }
  if (name == "CALLINFO.BBS") {
    return "WILDCAT";
  }
  // DORINFO1.DEF for node 1, DORINFO2.DEF, ... and DORINFOx.DEF.
  if (name.size() >= 11 && name.starts_with("DORINFO") && name.ends_with(".DEF")) {
    return "RBBS";
  }
  return std::string();
}

DropChoice ChooseDropFile(DropChoice configured, std::string_view file_given,
                          std::string_view type_given) {
  DropChoice choice = std::move(configured);
  if (!file_given.empty()) {
    choice.path = file_given;
    // A node's own drop file says by its name what it is, whatever the
    // shared configuration file was written for.
    if (std::string named = DropTypeForName(file_given); !named.empty() && type_given.empty()) {
      choice.type = named;
    }
  }
  if (!type_given.empty()) {
    choice.type = type_given;
  }
  return choice;
}

DropFacts ParseDropFile(std::string_view bytes, DropType type, const DropStart& start) {
  DropFacts facts = start.known;
  Reading reading{bytes, start, facts};
  try {
    switch (type) {
      case DropType::kWildcat:
        ReadWildcat(reading);
        break;
      case DropType::kDoorSys:
        ReadDoorSys(reading);
        break;
      case DropType::kPcBoard:
        ReadPcBoard(reading);
        break;
      case DropType::kRbbs:
        ReadRbbs(reading);
        break;
      case DropType::kDoor32:
        ReadDoor32(reading);
        break;
      case DropType::kChain:
        ReadChain(reading);
        break;
    }
  } catch (const platform::Failure& failure) {
    throw DropFileFailure(failure, std::move(facts));
  }
  return facts;
}

std::string ReadDropFileBytes(platform::Files& files, std::string& path, DropType type) {
  std::size_t limit = type == DropType::kPcBoard ? kPcbRecordSize : kDropFileLimit;
  std::optional<std::string> other_case;
  try {
    return files.ReadFile(path, limit);
  } catch (const platform::Failure& failure) {
    if (failure.number() != platform::failure::kFileNotFound) {
      throw;
    }
    other_case = files.FindCaseInsensitive(path);
    if (!other_case || *other_case == path) {
      throw;
    }
  }
  // From here on messages name the file that was read.
  path = *other_case;
  return files.ReadFile(path, limit);
}

}  // namespace setup

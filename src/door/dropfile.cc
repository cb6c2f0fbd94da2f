#include "door/dropfile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include "door/output.h"
#include "door/text.h"
#include "platform/caller_line.h"
#include "platform/failure.h"

namespace door {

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

void SetPorts(CallerInfo& caller, bool com1) {
  caller.ModemControlPort = com1 ? kCom1Control : kCom2Control;
  caller.ModemStatusPort = com1 ? kCom1Status : kCom2Status;
}

// A line the BBS handed over on the command line carries the caller, so a
// drop file's word for a local call does not make one; the rest of the file
// is read as for a remote call.
bool HandedOver(const DoorContext& door) {
  return door.LineKind != platform::LineKind::kPort;
}

void SetLocal(DoorContext& door) {
  door.caller.local_call = true;
  door.caller.RateText = "Local";
}

bool RateLocked(const DoorContext& door) {
  return UpperCase(door.LockedRate) != "NO";
}

std::string PortRateFor(const DoorContext& door, const std::string& drop_rate) {
  return RateLocked(door) ? door.LockedRate : drop_rate;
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

std::optional<int> WholeNumber(const std::string& line);

// The node a drop file names on `line`, for the log; none when it holds no
// whole number of 0 or more.
void SetDropNode(DoorContext& door, const std::string& line) {
  std::optional<int> node = WholeNumber(line);
  door.DropNode = node && *node >= 0 ? *node : -1;
}

std::string Quoted(const std::string& text) {
  return "\"" + text.substr(0, kQuoteLimit) + "\"";
}

// The drop file's first `limit` bytes. BBS packages disagree on the case of
// its name (door32.sys, DOOR32.SYS, dorinfo1.def), so a name not found as
// given is looked for in its folder ignoring case.
std::string DropBytes(DoorContext& door, std::size_t limit) {
  std::optional<std::string> other_case;
  try {
    return door.machine.files.ReadFile(door.DropFilePath, limit);
  } catch (const platform::Failure& failure) {
    if (failure.number() != platform::failure::kFileNotFound) {
      throw;
    }
    other_case = door.machine.files.FindCaseInsensitive(door.DropFilePath);
    if (!other_case || *other_case == door.DropFilePath) {
      throw;
    }
  }
  // From here on messages name the file that was read.
  door.DropFilePath = *other_case;
  return door.machine.files.ReadFile(door.DropFilePath, limit);
}

std::vector<std::string> DropLines(DoorContext& door) {
  std::vector<std::string> lines = SplitLines(DropBytes(door, kDropFileLimit));
  if (lines.size() > kDropLineTable) {
    lines.resize(kDropLineTable);
  }
  return lines;
}

// The drop file's lines, of which a `type` file needs at least `count`:
// fewer is a file cut short.
std::vector<std::string> DropLinesAtLeast(DoorContext& door, std::size_t count,
                                          const std::string& type) {
  std::vector<std::string> lines = DropLines(door);
  if (lines.size() < count) {
    throw platform::Failure(platform::failure::kPastEnd,
                            type + " drop file has fewer than " + std::to_string(count) + " lines");
  }
  return lines;
}

const char* DataBitsSettings(const std::string& line) {
  return !line.empty() && line[0] == '7' ? kEven7 : kNone8;
}

void SetAnsi(DoorContext& door, bool on) {
  door.caller.ansi = on;
  if (on) {
    EnableAnsi(door);
  } else {
    DisableAnsi(door);
  }
}

// The rest of a remote call from a line-oriented file: rate, colour (changed
// only by one of its two exact words), line feeds, data bits, the rate shown.
void SetRemoteLine(DoorContext& door, const std::string& drop_rate, const std::string& graphics,
                   const char* colour_word, const char* mono_word, const std::string& bits_line) {
  door.PortRate = PortRateFor(door, drop_rate);
  if (graphics == colour_word || graphics == mono_word) {
    SetAnsi(door, graphics == colour_word);
  }
  door.caller.add_line_feed = true;
  door.LineSettings = DataBitsSettings(bits_line);
  door.caller.RateText = drop_rate;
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

void ReadWildcat(DoorContext& door) {
  std::vector<std::string> lines = DropLines(door);
  door.caller.UserName = Line(lines, 1);
  door.caller.MinutesLeft = Line(lines, 5);
  if (Line(lines, 28) == "LOCAL" && !HandedOver(door)) {
    SetLocal(door);
    return;
  }
  door.PortName = PortNameOf(Line(lines, 29));
  SetPorts(door.caller, door.PortName == "COM1");
  SetRemoteLine(door, WildcatRate(Line(lines, 2)), Line(lines, 6), "COLOR", "MONO",
                Line(lines, 27));
}

void ReadDoorSys(DoorContext& door) {
  std::vector<std::string> lines = DropLines(door);
  door.caller.UserName = Line(lines, 10);
  door.caller.MinutesLeft = Line(lines, 19);
  SetDropNode(door, Line(lines, 4));
  // "COM10:" is COM10, so the name runs to the colon, not four characters.
  std::string port = PortNameOf(Line(lines, 1));
  if (LocalPortName(port) && !HandedOver(door)) {
    SetLocal(door);
    return;
  }
  door.PortName = port;
  SetPorts(door.caller, door.PortName == "COM1");
  SetRemoteLine(door, Line(lines, 2), Line(lines, 20), "GR", "NG", Line(lines, 3));
}

void ReadPcBoard(DoorContext& door) {
  std::string record = DropBytes(door, kPcbRecordSize);
  if (record.size() < kPcbRecordSize) {
    throw platform::Failure(platform::failure::kPastEnd,
                            "PCBOARD drop file is shorter than 128 bytes");
  }
  door.caller.UserName = record.substr(84, kUserNameWidth);
  switch (record[11]) {
    case '7':
      door.LineSettings = kEven7;
      SetAnsi(door, false);
      break;
    case 'N':
      door.LineSettings = kNone8;
      SetAnsi(door, false);
      break;
    case 'Y':
      door.LineSettings = kNone8;
      SetAnsi(door, true);
      break;
    default:
      break;
  }
  door.caller.add_line_feed = true;
  auto lo = static_cast<unsigned char>(record[109]);
  auto hi = static_cast<unsigned char>(record[110]);
  auto minutes = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  door.caller.MinutesLeft = NumberText(minutes);
  char port = record[125];
  if (port == '0' && !HandedOver(door)) {
    SetLocal(door);
    return;
  }
  SetPorts(door.caller, port == '1');
  door.PortName = std::string("COM") + port;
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
  door.PortRate = PortRateFor(door, drop_rate);
  door.caller.RateText = drop_rate;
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

void ReadRbbs(DoorContext& door) {
  std::vector<std::string> lines = DropLinesAtLeast(door, kRbbsLines, "RBBS");
  door.caller.HostBbsName = Line(lines, 1);
  door.caller.UserName = Line(lines, 7) + " " + Line(lines, 8);
  SetAnsi(door, Line(lines, 10) == "1");
  // Line 11 holds the caller's security level; the minutes follow it.
  door.caller.MinutesLeft = Line(lines, 12);
  std::string port = PortNameOf(Line(lines, 4));
  if (LocalPortName(port) && !HandedOver(door)) {
    SetLocal(door);
    return;
  }
  door.caller.add_line_feed = true;
  std::string drop_rate = RbbsRate(Line(lines, 5));
  if (RateLocked(door)) {
    drop_rate = door.LockedRate;
  }
  door.PortRate = drop_rate;
  door.LineSettings = RbbsLineSettings(Line(lines, 5));
  door.PortName = port;
  if (port == "COM1" || port == "COM2") {
    SetPorts(door.caller, port == "COM1");
  }
  door.caller.RateText = drop_rate;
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
void SetDoor32Socket(DoorContext& door, const std::string& line) {
  std::optional<int> handle = WholeNumber(line);
  if (!handle || *handle < -1) {
    throw platform::Failure(platform::failure::kNoChoice,
                            "DOOR32.SYS socket handle " + Quoted(line) + " is no descriptor");
  }
  if (*handle > 0) {
    door.LineKind = platform::LineKind::kSocket;
    door.LineHandle = *handle;
  } else {
    door.LineKind = platform::LineKind::kStdio;
    door.LineHandle = -1;
  }
}

void ReadDoor32(DoorContext& door) {
  std::vector<std::string> lines = DropLinesAtLeast(door, kDoor32Lines, "DOOR32.SYS");
  std::optional<int> comm_type = WholeNumber(Line(lines, 1));
  if (!comm_type || *comm_type < kDoor32Local || *comm_type > kDoor32Telnet) {
    throw platform::Failure(platform::failure::kNoChoice,
                            "DOOR32.SYS comm type " + Quoted(Line(lines, 1)) +
                                " is none of 0 (local), 1 (serial), 2 (telnet)");
  }
  // Line 6 is the caller's real name, line 7 the alias.
  door.caller.UserName = Line(lines, 6).substr(0, kUserNameWidth);
  door.caller.MinutesLeft = Line(lines, 9);
  SetDropNode(door, Line(lines, 11));
  if (*comm_type == kDoor32Local && !HandedOver(door)) {
    SetLocal(door);
    return;
  }
  if (HandedOver(door)) {
    // The handle names what the command line has already handed over.
  } else if (*comm_type == kDoor32Serial) {
    door.PortName = Door32PortName(Line(lines, 2));
    SetPorts(door.caller, door.PortName == "COM1");
  } else if (*comm_type == kDoor32Telnet) {
    SetDoor32Socket(door, Line(lines, 2));
  }
  std::string drop_rate = Line(lines, 3);
  door.PortRate = PortRateFor(door, drop_rate);
  // 0 is plain ASCII; 1 ANSI, and AVATAR, RIP and beyond (2 to 4) all
  // understand ANSI. Anything else leaves the colour as it was.
  std::optional<int> emulation = WholeNumber(Line(lines, 10));
  if (emulation && *emulation >= 0 && *emulation <= 4) {
    SetAnsi(door, *emulation != 0);
  }
  door.caller.add_line_feed = true;
  // Eight data bits, no parity: the line's own defaults.
  door.LineSettings.clear();
  door.caller.RateText = drop_rate;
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

void ReadChain(DoorContext& door) {
  std::vector<std::string> lines = DropLinesAtLeast(door, kChainLines, "CHAIN.TXT");
  std::optional<int> remote = WholeNumber(Line(lines, 15));
  if (!remote || (*remote != 0 && *remote != 1)) {
    throw platform::Failure(platform::failure::kNoChoice,
                            "CHAIN.TXT remote flag " + Quoted(Line(lines, 15)) +
                                " is neither 0 (local) nor 1 (remote)");
  }
  std::string name = Line(lines, 3);
  if (TrimBlanks(name).empty()) {
    name = Line(lines, 2);
  }
  door.caller.UserName = name.substr(0, kUserNameWidth);
  door.caller.MinutesLeft = ChainMinutes(Line(lines, 16));
  if (*remote == 0 && !HandedOver(door)) {
    SetLocal(door);
    return;
  }
  if (!HandedOver(door)) {
    door.PortName = ComPortName(Line(lines, 21), "CHAIN.TXT COM port");
    SetPorts(door.caller, door.PortName == "COM1");
  }
  SetRemoteLine(door, TrimBlanks(Line(lines, 20)), TrimBlanks(Line(lines, 14)), "1", "0",
                Line(lines, 30));
  // Line 20 is the caller's connection, which the status line shows; the
  // port itself runs at the rate of line 31, as WWIV opened it.
  std::string port_rate = TrimBlanks(Line(lines, 31));
  if (!RateLocked(door) && !port_rate.empty()) {
    door.PortRate = port_rate;
  }
}

}  // namespace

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

void ReadDropFile(DoorContext& door, const std::string& type) {
  if (type == "WILDCAT") {
    ReadWildcat(door);
  } else if (type == "DOOR.SYS") {
    ReadDoorSys(door);
  } else if (type == "PCBOARD") {
    ReadPcBoard(door);
  } else if (type == "RBBS") {
    ReadRbbs(door);
  } else if (type == "DOOR32.SYS" || type == "DOOR32") {
    ReadDoor32(door);
  } else if (type == "CHAIN.TXT") {
    ReadChain(door);
  }
}

void OpenCommPort(DoorContext& door) {
  if (door.LineKind != platform::LineKind::kPort) {
    door.machine.line.OpenInherited(door.LineKind, door.LineHandle);
    return;
  }
  door.machine.line.Open(door.PortName + ":" + door.PortRate + door.LineSettings);
}

}  // namespace door

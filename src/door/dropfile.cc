#include "door/dropfile.h"

#include <vector>

#include "door/output.h"
#include "door/text.h"
#include "platform/failure.h"

namespace door {

namespace {

constexpr std::uint16_t kCom1Control = 1020, kCom1Status = 1022;
constexpr std::uint16_t kCom2Control = 764, kCom2Status = 766;
constexpr const char* kEven7 = ",E,7,1,CS,DS,CD";
constexpr const char* kNone8 = ",N,8,1,CS,DS,CD";
// Only the first lines of a line-oriented drop file are ever used.
constexpr std::size_t kDropLineTable = 35;

void SetPorts(CallerInfo& caller, bool com1) {
  caller.ModemControlPort = com1 ? kCom1Control : kCom2Control;
  caller.ModemStatusPort = com1 ? kCom1Status : kCom2Status;
}

void SetLocal(DoorContext& door) {
  door.caller.LocalCall = 1;
  door.caller.RateText = "Local";
}

std::string PortRateFor(const DoorContext& door, const std::string& drop_rate) {
  return UpperCase(door.LockedRate) == "NO" ? drop_rate : door.LockedRate;
}

// Line n (from 1) of the file, empty when the file is shorter.
std::string Line(const std::vector<std::string>& lines, std::size_t n) {
  return n <= lines.size() ? lines[n - 1] : std::string();
}

std::vector<std::string> DropLines(DoorContext& door) {
  std::vector<std::string> lines =
      SplitLines(door.files.ReadFile(door.DropFilePath, kDropFileLimit));
  if (lines.size() > kDropLineTable) {
    lines.resize(kDropLineTable);
  }
  return lines;
}

const char* DataBitsSettings(const std::string& line) {
  return !line.empty() && line[0] == '7' ? kEven7 : kNone8;
}

void SetAnsi(DoorContext& door, bool on) {
  door.caller.AnsiOn = on ? 1 : 0;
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
  door.caller.AddLineFeed = 1;
  door.LineSettings = DataBitsSettings(bits_line);
  door.caller.RateText = drop_rate;
}

void ReadWildcat(DoorContext& door) {
  std::vector<std::string> lines = DropLines(door);
  door.caller.UserName = Line(lines, 1);
  door.caller.MinutesLeft = Line(lines, 5);
  if (Line(lines, 28) == "LOCAL") {
    SetLocal(door);
    return;
  }
  door.PortName = Line(lines, 29);
  SetPorts(door.caller, door.PortName == "COM1");
  static const char* const kRates[] = {"2400", "300", "1200", "9600", "19200"};
  double code = NumericValue(Line(lines, 2));
  if (code < 0 || code > 4 || code != static_cast<int>(code)) {
    throw platform::Failure(platform::failure::kNoChoice,
                            "WILDCAT rate code " + Line(lines, 2) + " has no rate");
  }
  SetRemoteLine(door, kRates[static_cast<int>(code)], Line(lines, 6), "COLOR", "MONO",
                Line(lines, 27));
}

void ReadDoorSys(DoorContext& door) {
  std::vector<std::string> lines = DropLines(door);
  door.caller.UserName = Line(lines, 10);
  door.caller.MinutesLeft = Line(lines, 19);
  std::string port = Line(lines, 1);
  if (port == "COM0:") {
    SetLocal(door);
    return;
  }
  door.PortName = port.substr(0, 4);
  SetPorts(door.caller, door.PortName == "COM1");
  SetRemoteLine(door, Line(lines, 2), Line(lines, 20), "GR", "NG", Line(lines, 3));
}

void ReadPcBoard(DoorContext& door) {
  std::string record = door.files.ReadFile(door.DropFilePath, 128);
  if (record.size() < 128) {
    throw platform::Failure(platform::failure::kPastEnd,
                            "PCBOARD drop file is shorter than 128 bytes");
  }
  door.caller.UserName = record.substr(84, 25);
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
  door.caller.AddLineFeed = 1;
  auto lo = static_cast<unsigned char>(record[109]);
  auto hi = static_cast<unsigned char>(record[110]);
  auto minutes = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  door.caller.MinutesLeft = NumberText(minutes);
  char port = record[125];
  if (port == '0') {
    SetLocal(door);
    return;
  }
  SetPorts(door.caller, port == '1');
  door.PortName = std::string("COM") + port;
  double speed = NumericValue(record.substr(13, 5));
  std::string drop_rate;
  if (speed == 300 || speed == 1200 || speed == 2400 || speed == 19200) {
    drop_rate = std::to_string(static_cast<int>(speed));
  } else {
    throw platform::Failure(platform::failure::kNoChoice,
                            "PCBOARD speed " + record.substr(13, 5) + " has no rate");
  }
  door.PortRate = PortRateFor(door, drop_rate);
  door.caller.RateText = drop_rate;
}

void ReadRbbs(DoorContext& door) {
  std::vector<std::string> lines =
      SplitLines(door.files.ReadFile(door.DropFilePath, kDropFileLimit));
  if (lines.size() < 12) {
    throw platform::Failure(platform::failure::kPastEnd, "RBBS drop file has fewer than 12 lines");
  }
  door.caller.HostBbsName = lines[0];
  door.caller.UserName = lines[6] + " " + lines[7];
  SetAnsi(door, lines[9] == "1");
  door.caller.MinutesLeft = lines[10];
  const std::string& port = lines[3];
  if (!port.empty() && port.back() == '0') {
    SetLocal(door);
    return;
  }
  door.caller.AddLineFeed = 1;
  const std::string& rate_line = lines[4];
  std::string drop_rate = rate_line.substr(0, 4);
  if (drop_rate == "1920") {
    drop_rate = "19200";
  }
  if (UpperCase(door.LockedRate) != "NO") {
    drop_rate = door.LockedRate;
  }
  door.PortRate = drop_rate;
  door.LineSettings =
      (rate_line.size() >= 6 ? rate_line.substr(rate_line.size() - 6) : rate_line) + ",CS,DS,CD";
  door.PortName = port;
  if (port == "COM1" || port == "COM2") {
    SetPorts(door.caller, port == "COM1");
  }
  door.caller.RateText = drop_rate;
}

}  // namespace

void ReadDropFile(DoorContext& door, const std::string& type) {
  if (type == "WILDCAT") {
    ReadWildcat(door);
  } else if (type == "DOOR.SYS") {
    ReadDoorSys(door);
  } else if (type == "PCBOARD") {
    ReadPcBoard(door);
  } else if (type == "RBBS") {
    ReadRbbs(door);
  }
}

void OpenCommPort(DoorContext& door) {
  door.serial.Open(door.PortName + ":" + door.PortRate + door.LineSettings);
}

}  // namespace door

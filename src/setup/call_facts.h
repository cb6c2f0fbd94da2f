// What start-up learns of a call before it begins: the caller's record and
// the caller's line, as the command line, the configuration file and the
// drop file give them. Plain values: the door keeps them for the call, the
// sysop's doctor only looks at them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/caller_line.h"

namespace setup {

// The record of the current call. Filled at start-up, read-only afterwards
// (but `ansi`, which the ANSI question sets last).
struct CallerFacts {
  std::string UserName;
  // As the drop file writes them (PCBOARD's and CHAIN.TXT's as NumberText
  // makes them); the clock reads the number at the start of the text.
  std::string MinutesLeft;
  // The rate the status line and the log show: the caller's, or "Local".
  std::string RateText;
  std::string HostBbsName;
  // At the local keyboard: no line, no carrier to watch.
  bool local_call = false;
  bool ansi = false;
  // A line feed after every carriage return sent to the caller.
  bool add_line_feed = false;
  // LOCAL on the command line, not a drop file's local caller.
  bool started_local = false;
  // The modem's registers on COM1 or COM2; 0 on any other line.
  std::uint16_t ModemControlPort = 0;
  std::uint16_t ModemStatusPort = 0;
  std::string PlainExportPath;
  std::string AnsiExportPath;
};

// The caller's line: a port opened by name as port_name + ":" + port_rate +
// line_settings, or a line handed over to the door.
struct LineFacts {
  std::string port_name;
  std::string port_rate;
  // ",N,8,1,CS,DS,CD" and the like; empty for the line's own defaults (8N1).
  std::string line_settings;
  // The caller's line when it is no port: set from the command line, or by
  // a drop file that hands over a socket. kPort opens port_name.
  platform::LineKind kind = platform::LineKind::kPort;
  // The socket's descriptor for kSocket; -1 otherwise.
  int handle = -1;
};

}  // namespace setup

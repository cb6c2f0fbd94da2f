// Drop files as BBS software lays them out, built line by line for the
// tests of the parsers and of the door that applies them, and the state a
// reading leaves for the rest of the call.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/caller_line.h"
#include "setup/call_facts.h"
#include "setup/text.h"

namespace drop_test {

inline constexpr const char* kConfigHost = "Config BBS";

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
  std::string opened;  // the line start-up opens; unused on a local call

  bool operator==(const State&) const = default;
};

// The state a reading leaves: the caller's facts, the line's, and what
// start-up opened.
inline State StateOf(const setup::CallerFacts& c, const setup::LineFacts& line,
                     const std::string& opened) {
  return {c.HostBbsName,  c.UserName,     c.MinutesLeft,      c.local_call,
          c.RateText,     c.ansi,         c.add_line_feed,    c.ModemStatusPort,
          line.port_name, line.port_rate, line.line_settings, opened};
}

inline std::ostream& operator<<(std::ostream& out, const State& s) {
  return out << "{host \"" << s.host << "\" user \"" << s.user << "\" minutes \"" << s.minutes
             << "\" local " << s.local << " rate \"" << s.rate_text << "\" ansi " << s.ansi
             << " lf " << s.line_feed << " status " << s.status_port << " port \"" << s.port_name
             << "\" at \"" << s.port_rate << "\" settings \"" << s.line_settings << "\" opened \""
             << s.opened << "\"}";
}

// Lines 1..count; the used ones from `used`, the rest "-".
inline std::string LineFile(const std::map<int, std::string>& used, int count,
                            const std::string& end = "\r\n") {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    auto it = used.find(n);
    text += (it == used.end() ? "-" : it->second) + end;
  }
  return text;
}

inline std::string PcbRecord(char graphics, const std::string& speed, const std::string& name,
                             std::int16_t minutes, char port) {
  std::string record(128, 'x');
  record[11] = graphics;
  record.replace(13, 5, setup::FixedWidth(speed, 5));
  record.replace(84, 25, setup::FixedWidth(name, 25));
  auto bits = static_cast<std::uint16_t>(minutes);
  record[109] = static_cast<char>(bits & 0xff);
  record[110] = static_cast<char>(bits >> 8);
  record[125] = port;
  return record;
}

// The first `count` of the eleven DOOR32.SYS lines: comm type, handle, rate,
// BBS software, user record, real name, alias, security, minutes, emulation,
// node.
inline std::string Door32File(const std::string& comm, const std::string& handle,
                              const std::string& rate, const std::string& name,
                              const std::string& minutes, const std::string& emulation,
                              int count = 11, const std::string& end = "\r\n") {
  const std::string lines[] = {comm,    handle, rate,    "Some BBS 1.0", "7", name,
                               "alias", "100",  minutes, emulation,      "1"};
  std::string text;
  for (int n = 0; n < count && n < static_cast<int>(std::size(lines)); ++n) {
    text += lines[n] + end;
  }
  return text;
}

// A CHAIN.TXT of `count` lines in WWIV's layout (a remote caller "Jane
// Caller" on COM1 with ANSI, 2735 seconds left, 2400 on a port at 38400),
// with the lines of `changed` in place of those.
inline std::string ChainFile(const std::map<int, std::string>& changed = {}, int count = 37,
                             const std::string& end = "\n") {
  std::map<int, std::string> lines = {
      {1, "7"},     {2, "JANE"}, {3, "Jane Caller"}, {14, "1"},    {15, "1"}, {16, "    2735.00"},
      {20, "2400"}, {21, "1"},   {30, "8N1"},        {31, "38400"}};
  for (const auto& [n, text] : changed) {
    lines[n] = text;
  }
  return LineFile(lines, count, end);
}

// A line the command line handed over, and the drop file that names another:
// the line handed over must stay the caller's.
struct HandedOverRow {
  const char* name;
  const char* type;
  std::string bytes;
  platform::LineKind kind;
  int handle;
  const char* opened;
};

inline std::vector<HandedOverRow> HandedOverRows() {
  return {
      {.name = "DOOR32.SYS socket 9, socket 5 handed over",
       .type = "DOOR32.SYS",
       .bytes = Door32File("2", "9", "38400", "Jane", "45", "1"),
       .kind = platform::LineKind::kSocket,
       .handle = 5,
       .opened = "socket 5"},
      {.name = "DOOR32.SYS socket 9, stdio handed over",
       .type = "DOOR32.SYS",
       .bytes = Door32File("2", "9", "38400", "Jane", "45", "1"),
       .kind = platform::LineKind::kStdio,
       .handle = -1,
       .opened = "stdio"},
      {.name = "CHAIN.TXT of a local call, stdio handed over",
       .type = "CHAIN.TXT",
       .bytes = ChainFile({{15, "0"}, {21, "0"}}),
       .kind = platform::LineKind::kStdio,
       .handle = -1,
       .opened = "stdio"},
      {.name = "CHAIN.TXT on COM1, socket 5 handed over",
       .type = "CHAIN.TXT",
       .bytes = ChainFile(),
       .kind = platform::LineKind::kSocket,
       .handle = 5,
       .opened = "socket 5"},
  };
}

}  // namespace drop_test

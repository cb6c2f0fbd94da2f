/*
 * Turns the events of a call into single text lines and appends them to the log file named at
 * startup. Each event routine builds its text and hands it to LogVisit, which has VisitLogLine put
 * date, time, node and caller in front. Text from outside goes through one of two escapers,
 * LogText for bytes of the PC character set and LogSystemText for UTF-8, which keep line breaks
 * out of a line. VisitLogLine adds the event unescaped, so its builder must have escaped the parts
 * already.
 */
#include "door/visit_log.h"

#include <cstdint>
#include <cstdio>

#include "door/text.h"
#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/utf8.h"

namespace door {

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(byte));
  out += hex;
}

// A control byte, DEL or the backslash that starts an escape; true when it
// was one and is written.
bool AppendIfSpecial(std::string& out, unsigned char byte) {
  // Without the doubling, a typed \x0a would read the same in the log as an escaped line feed.
  if (byte == '\\') {
    out += "\\\\";
    return true;
  }
  if (byte < 0x20 || byte == 0x7F) {
    AppendEscaped(out, byte);
    return true;
  }
  return false;
}

// The length of the well-formed UTF-8 sequence at text[i] (no overlong
// forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = at(i);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // The size test must come before the loop, which reads text[i + k] with no check of its own.
  // 0xC0 and 0xC1 could start only overlong forms.
  if (length == 0 || lead > 0xF4 || lead == 0xC0 || lead == 0xC1 || i + length > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) {
      return 0;
    }
  }
  unsigned char second = at(i + 1);
  // The second byte settles the rest: E0 9F BF would spell U+07FF, which fits two bytes, ED A0 80
  // the surrogate U+D800, and F4 90 80 80 is U+110000, past the end.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
    return 0;
  }
  return length;
}

std::string WithoutTrailingBlanks(std::string_view text) {
  // Empty or all-blank text finds nothing and gives an empty string, which VisitLogLine relies on
  // to write a dash.
  std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// "YYYY-MM-DD" from the clock's "mm-dd-yyyy".
std::string IsoDate(const std::string& date) {
  // Any other length goes through unchanged, which also keeps substr from throwing on a short
  // text.
  if (date.size() != 10) {
    return date;
  }
  return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2);
}

std::string EndEvent(const DoorContext& door, const DoorExit& exit) {
  switch (exit.reason) {
    case ExitReason::kQuit:
    case ExitReason::kNoArgument:
      return "quit";
    case ExitReason::kCarrierLost:
      return "carrier lost";
    case ExitReason::kKickBack:
      return "sent back by the sysop";
    case ExitReason::kTimeUp:
      return "time limit";
    case ExitReason::kInactivity:
      return "inactivity";
    case ExitReason::kFailure:
      if (!exit.diagnostic.empty()) {
        return LogSystemText(exit.diagnostic);
      }
      return "failure " + std::to_string(door.failure.number);
    case ExitReason::kDamagedData:
      return "damaged list file (" + LogSystemText(exit.diagnostic) + ")";
    case ExitReason::kNoConsole:
      return "no terminal (" + LogSystemText(exit.diagnostic) + ")";
  }
  return "ended";
}

}  // namespace

// A negative number means not given, so node 0 counts as a given one.
int VisitNode(const DoorContext& door) {
  if (door.startup.node_number >= 0) {
    return door.startup.node_number;
  }
  return door.startup.drop_node >= 0 ? door.startup.drop_node : kDefaultNode;
}

std::string LogText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    // Where char is signed, a byte from 128 on would be negative and pass the test for ASCII
    // below.
    auto byte = static_cast<unsigned char>(c);
    if (AppendIfSpecial(out, byte)) {
      continue;
    }
    if (byte < 0x80) {
      out += c;
    } else {
      platform::AppendUtf8(out, platform::Cp437ToUnicode(byte));
    }
  }
  return out;
}

std::string LogSystemText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (AppendIfSpecial(out, byte)) {
      ++i;
    } else if (byte < 0x80) {
      out += text[i++];
    } else if (std::size_t length = Utf8Length(text, i); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // Only this one byte is given up; the scan goes on at the next, so in C3 28 the parenthesis
      // is kept.
      AppendEscaped(out, byte);
      ++i;
    }
  }
  return out;
}

std::string VisitLogLine(DoorContext& door, std::string_view event) {
  std::string name = LogText(WithoutTrailingBlanks(door.caller.UserName));
  if (name.empty()) {
    name = "-";  // not known yet: the call failed before the drop file said
  }
  std::string line = LogSystemText(IsoDate(door.machine.clock.DateText())) + " " +
                     LogSystemText(door.machine.clock.TimeText()) + " node " +
                     std::to_string(VisitNode(door)) + " caller " + name + " ";
  line += event;
  return line;
}

void LogVisit(DoorContext& door, std::string_view event) {
  if (door.startup.visit_log_path.empty()) {
    return;
  }
  try {
    door.machine.files.AppendLocked(door.startup.visit_log_path, VisitLogLine(door, event) + "\n");
  } catch (const platform::Failure& failure) {
    if (door.visit_log_trouble.empty()) {
      door.visit_log_trouble = "the log " + door.startup.visit_log_path + " cannot be written (" +
                               std::string(failure.what()) + "); the call goes on without it";
    }
  }
}

void LogVisitStart(DoorContext& door) {
  if (door.caller.started_local) {
    LogVisit(door, "start LOCAL");
    return;
  }
  // Upper case comes before escaping, or an escape such as \x0a would turn into \X0A.
  LogVisit(door, "start " + LogText(UpperCase(door.startup.drop_file_type)) + " " +
                     LogText(door.caller.RateText));
}

void LogAdded(DoorContext& door, std::string_view bbs_name, long record) {
  std::string name = LogText(WithoutTrailingBlanks(bbs_name));
  // Quoted, so a quote inside cannot end the name early.
  std::string quoted;
  for (char c : name) {
    quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  }
  LogVisit(door, "added \"" + quoted + "\" as record " + std::to_string(record));
}

void LogSearched(DoorContext& door, std::string_view area_code) {
  LogVisit(door, "searched " + LogText(area_code));
}

void LogVisitEnd(DoorContext& door, const DoorExit& exit) {
  LogVisit(door, EndEvent(door, exit));
}

}  // namespace door

// The log of visits: with --log PATH the door appends one line per event of
// a call (its start, what the caller did, how it ended), so the sysop can
// see who used the listing on which node. Every node may log to one file.
#pragma once

#include <string>
#include <string_view>

#include "door/door_context.h"

namespace door {

// The node a log line names when neither the command line nor the drop file
// gives one.
inline constexpr int kDefaultNode = 1;

// The node of this call: --node, else the drop file's (DOOR.SYS line 4,
// DOOR32.SYS line 11), else kDefaultNode.
int VisitNode(const DoorContext& door);

// Text from outside (a caller's or BBS's name, what the caller typed), in
// the PC character set, as part of one line of UTF-8: bytes 128-255 as
// their glyphs, control bytes as \xNN, a backslash doubled.
std::string LogText(std::string_view cp437);
// The same for text of the system (a path in a failure's reason): valid
// UTF-8 is kept, any other byte from 128 on is escaped as \xNN too.
std::string LogSystemText(std::string_view text);

// "YYYY-MM-DD HH:MM:SS node N caller NAME EVENT", without its line end.
// `event` is taken as it is: build it from the routines below.
std::string VisitLogLine(DoorContext& door, std::string_view event);

// Appends the line of `event` when the call has a log (startup.visit_log_path), in one
// write under the log's lock. Never throws: the first failure to write it
// is kept in visit_log_trouble for the sysop, and the call goes on.
void LogVisit(DoorContext& door, std::string_view event);

// The events of a call.
void LogVisitStart(DoorContext& door);  // the drop-file type and rate
void LogAdded(DoorContext& door, std::string_view bbs_name, long record);
void LogSearched(DoorContext& door, std::string_view area_code);
// How the call ended, from what ends it: quit, carrier lost, time limit,
// inactivity, sent back by the sysop, or the failure with its reason.
void LogVisitEnd(DoorContext& door, const DoorExit& exit);

}  // namespace door

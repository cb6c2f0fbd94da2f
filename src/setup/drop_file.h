// Drop files: the six formats BBS software writes for a caller, read into
// the caller's record and the caller's line. The parse is pure; the one
// reading routine goes through platform::Files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/failure.h"
#include "platform/files.h"
#include "setup/call_facts.h"

namespace setup {

// Largest drop file read; every format fits many times over. Bytes past it
// are never looked at.
inline constexpr std::size_t kDropFileLimit = std::size_t{64} * 1024;

// The widest caller's name a drop file gives (PCBOARD's name field); longer
// names from line files are cut to it.
inline constexpr std::size_t kUserNameWidth = 25;

// The drop-file types the door reads, as the command line and the
// configuration file name them (compared in upper case).
inline constexpr std::string_view kDropFileTypes[] = {"WILDCAT", "DOOR.SYS",   "PCBOARD",
                                                      "RBBS",    "DOOR32.SYS", "CHAIN.TXT"};

enum class DropType { kWildcat, kDoorSys, kPcBoard, kRbbs, kDoor32, kChain };

// The type a configuration's line 5 or --droptype names, ASCII case ignored:
// one of kDropFileTypes, or DOOR32 for DOOR32.SYS. nullopt for any other
// text, for which the door reads no drop file at all.
std::optional<DropType> DropTypeNamed(std::string_view keyword);

// The type a drop file's name stands for, ASCII case ignored: DOOR.SYS,
// DOOR32.SYS, CHAIN.TXT, DORINFO*.DEF (RBBS), PCBOARD.SYS (PCBOARD),
// CALLINFO.BBS (WILDCAT). Only the part after the last '/' counts; "" for
// any other name.
std::string DropTypeForName(std::string_view path);

// The drop file a node reads and the type it is read as.
struct DropChoice {
  std::string path;
  std::string type;
};
// Configuration lines 4 and 5 (`configured`), unless the command line names
// this node's own: a file given there takes the place of line 4 and, when
// its name says what it is (DropTypeForName) and no type is given, of line
// 5 too; a type given there takes the place of line 5. Empty: not given.
DropChoice ChooseDropFile(DropChoice configured, std::string_view file_given,
                          std::string_view type_given);

// What a drop file says, laid over what was known before it was read.
struct DropFacts {
  CallerFacts caller;
  LineFacts line;
  // The node the file names (DOOR.SYS line 4, DOOR32.SYS line 11), for the
  // log; -1 when it names none. Other types leave it as it was.
  int node = -1;
  // The file said whether the caller has ANSI (caller.ansi then says which);
  // otherwise caller.ansi is as it was.
  bool ansi_given = false;
};

// What start-up knows when it reads the drop file.
struct DropStart {
  // The caller as the configuration left it (the BBS's name, the paths of
  // the listings), and a line the command line handed over (line.kind and
  // line.handle): such a line keeps the call remote on it, whatever the file
  // says of ports, sockets and local calls.
  DropFacts known;
  // Configuration line 8: the rate the port always runs at, in place of the
  // file's (the rate shown stays the caller's, but for RBBS); nullopt: the
  // file's.
  std::optional<std::string> locked_rate;
};

// The drop file in `bytes` read as `type`, over `start`: the caller's name,
// minutes and rate, local or remote, ANSI, line feeds, the modem registers,
// and the line to open (port, rate and settings, or a DOOR32.SYS socket or
// stdio door). A file cut short or a value with no meaning is a Failure
// (62, 39, 68) whose text says which, raised as a DropFileFailure.
DropFacts ParseDropFile(std::string_view bytes, DropType type, const DropStart& start = {});

// A drop file refused part-way: the failure, and what the file had said up
// to the value that failed (the caller's name, say, which the log of
// visits still names).
class DropFileFailure : public platform::Failure {
 public:
  DropFileFailure(const platform::Failure& failure, DropFacts read)
      : platform::Failure(failure), read_(std::move(read)) {}
  const DropFacts& read() const { return read_; }

 private:
  DropFacts read_;
};

// The bytes of the drop file at `path`, as many as `type` uses. BBS packages
// disagree on the case of its name (door32.sys, DOOR32.SYS, dorinfo1.def),
// so a name not found as given is looked for in its folder ignoring case;
// `path` then names the file found, before it is read. The Failure of
// reading it otherwise (53 when it is nowhere).
std::string ReadDropFileBytes(platform::Files& files, std::string& path, DropType type);

}  // namespace setup

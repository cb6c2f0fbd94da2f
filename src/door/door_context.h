// The one context of a call: the caller's record, the state each part of the
// door kit keeps between its routines, and the machine they run on. main owns it; tests
// build their own over fakes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dialupalmanac/version.h"
#include "door/phase.h"
#include "platform/caller_line.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/shell.h"
#include "platform/signals.h"
#include "platform/waiter.h"
#include "setup/call_facts.h"
#include "setup/program.h"

namespace door {

using setup::ProgramName;
using setup::ProgramVersion;
inline constexpr char CR = 13;
inline constexpr char LF = 10;
inline constexpr std::string_view LocalErase = "\x1d \x1d";
inline constexpr std::string_view RemoteErase = "\b \b";

// The record of the current call, as start-up found it (setup/call_facts.h).
using CallerInfo = setup::CallerFacts;

// Why a call ended; main turns it into the exit status (ExitCodeFor, given
// after each). A usage error on the command line ends with 64 before any call.
enum class ExitReason {
  kQuit,         // 0: Q at the menu, or an orderly hand-back
  kNoArgument,   // 0: started without a command-line argument
  kKickBack,     // 2: F10
  kTimeUp,       // 3
  kCarrierLost,  // 1: includes SIGHUP/SIGTERM
  kInactivity,   // 4
  kFailure,      // 5: logged to door.ERR
  kDamagedData,  // 6: the application's own data file is damaged
  kNoConsole,    // 7: a call at the local keyboard with no keyboard to answer it
};

// Thrown by the routines that end the program; caught once, in main. Not a
// std::exception, so no stray handler can swallow it.
struct DoorExit {
  ExitReason reason;
  // Shown on standard output after the terminal is restored, when not empty.
  std::string message;
  // For the sysop: why, on standard error after the terminal is restored.
  std::string diagnostic;
};

int ExitCodeFor(ExitReason reason);

// References to the machine; they must outlive the context.
struct Machine {
  platform::Console& console;
  platform::Keyboard& keyboard;
  platform::CallerLine& line;
  platform::Files& files;
  platform::Clock& clock;
  platform::Shell& shell;
  platform::Signals& signals;
  platform::Waiter& waiter;
};

// The call's clock: its deadlines in seconds of the day the call started
// (past 86399 after midnight), and where that count starts.
struct CallClock {
  // Until StartClock runs there is no deadline to check and no status line to
  // refresh (a failure while reading the configuration is not a time-out).
  bool started = false;
  // The time limit, one minute held back.
  long deadline = 0;
  // The three-minute warning is still to come.
  bool warning_armed = false;
  // The inactivity time-out of the answer being read.
  long idle_deadline = 0;
  // The time of day at the first reading and the steady clock then; every
  // later reading is that plus the steady time since.
  bool base_taken = false;
  long base_seconds = 0;
  long long base_ms = 0;
};

inline constexpr std::size_t kAnsiCodeCount = 18;

// What the output routines keep from one call to the next (output.h).
struct Terminal {
  // The local colours: the foreground 9-15 last selected (1-7 while a text
  // in normal intensity is written), the background 0-7.
  int foreground = 0;
  int background = 0;
  // false: the next text is written in normal intensity, once. The first
  // text of a run is.
  bool bright = false;
  // AnsiBold, AnsiReset, AnsiClear, foregrounds 9-15, backgrounds 0-7; every
  // entry empty while the caller has no ANSI, and until that is known.
  std::array<std::string, kAnsiCodeCount> codes;
  // Bytes handed to the line since output was last flushed.
  std::size_t gathered_bytes = 0;
  // When the local screen was last presented (steady ms; none yet: false).
  bool presented = false;
  long long presented_ms = 0;

  // What is on its way when a sysop key's action breaks in at a routine's
  // poll point: the action writes with these same routines, and what it
  // finds here it writes again or drops (output.h says which).
  //
  // The escape sequence that goes to the caller ahead of the next text: a
  // colour, the clear code, or a cursor position, which stays pending after
  // it is sent.
  std::string pending_code;
  // The text the running routine was given and has not yet written; while
  // ReadLine's line is open, the key echoed last.
  std::string pending_text;
  // The next SendLine ends no line (and clears this): set by LineEnd::kOpen
  // for that SendLine, and by ReadLine after every echoed key.
  bool line_open = false;
};

// What line input keeps from one call to the next (input.h).
struct LineInput {
  // The answer ReadLine is collecting; a sysop chat empties it.
  std::string answer;
  // Answers stacked with ";" for the prompts that follow, each ended by CR.
  std::string typeahead;
  // How long a remote caller may leave a prompt unanswered.
  std::chrono::minutes idle_limit{5};
};

// What start-up works out before the call begins, from the command line,
// the configuration file and the drop file.
struct StartUp {
  // The configuration file's path or LOCAL, as the command line gave it.
  std::string command_line;
  std::string drop_file_path;
  std::string drop_file_type;
  // Configuration line 8: the rate the port always runs at; nullopt (NO):
  // the drop file's.
  std::optional<std::string> locked_rate;
  // The caller's line: the port the drop file names, or the line the
  // command line or a DOOR32.SYS handed over.
  setup::LineFacts line;
  // From the command line: the drop file and its type for this node, in
  // place of the configuration file's lines 4 and 5 (empty: as configured).
  std::string drop_file_override;
  std::string drop_type_override;
  // --log PATH; empty: no log of visits is kept.
  std::string visit_log_path;
  // --node N, and the node the drop file names; -1 when not given.
  int node_number = -1;
  int drop_node = -1;
};

// The status lines and the sysop keys.
struct StatusLines {
  // The minutes-left field as drawn, so it is drawn again only on a change.
  std::string minutes_shown;
  // The sysop keys are in force (ArmSysopKeys ran).
  bool keys_armed = false;
};

// The failure the failure path is reporting.
struct FailureReport {
  // What failed, in words, for the sysop: shown on standard error at the end.
  std::string detail;
  int number = 0;
};

struct DoorContext {
  explicit DoorContext(Machine m) : machine(m) {}
  DoorContext(const DoorContext&) = delete;
  DoorContext& operator=(const DoorContext&) = delete;

  platform::ScreenBuffer& screen() { return machine.console.screen(); }

  // -- the machine --
  Machine machine;

  // -- how the call stands --
  CallState call;
  // What a wait, a write or a look at the carrier last told of the line.
  LineState line_state = LineState::kUnasked;

  // -- start-up --
  CallerInfo caller;
  StartUp startup;
  // The folder the door runs in, absolute, for messages to the sysop that
  // name its files; empty when it cannot be told.
  std::string working_directory;

  // -- the log of visits --
  // Why the log could not be written, the first time; for standard error.
  std::string visit_log_trouble;

  // -- output (output.h) --
  Terminal out;

  // -- input (input.h) --
  LineInput in;

  // -- clock --
  CallClock clock;

  // -- status lines and sysop keys (sysop_keys.h) --
  StatusLines status;

  // -- failure path (errors.h) --
  FailureReport failure;
};

}  // namespace door

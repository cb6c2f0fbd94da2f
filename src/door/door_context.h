// The one context of a call: the caller's record, the shared values every
// routine reads and writes, and the machine they run on. main owns it; tests
// build their own over fakes.
#pragma once

#include <array>
#include <cstdint>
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

namespace door {

inline constexpr std::string_view ProgramName = "Dialupalmanac";
inline constexpr std::string_view ProgramVersion = dialupalmanac::kVersion;
inline constexpr char CR = 13;
inline constexpr char LF = 10;
inline constexpr std::string_view LocalErase = "\x1d \x1d";
inline constexpr std::string_view RemoteErase = "\b \b";

// The record of the current call. Filled at start-up, read-only afterwards
// (but `ansi`, which the ANSI question sets last).
struct CallerInfo {
  std::string UserName;
  std::string MinutesLeft;
  std::string RateText;
  std::string HostBbsName;
  // At the local keyboard: no line, no carrier to watch.
  bool local_call = false;
  bool ansi = false;
  // A line feed after every carriage return sent to the caller.
  bool add_line_feed = false;
  // LOCAL on the command line, not a drop file's local caller.
  bool started_local = false;
  std::uint16_t ModemControlPort = 0;
  std::uint16_t ModemStatusPort = 0;
  std::string PlainExportPath;
  std::string AnsiExportPath;
};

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
  std::string CommandLine;
  std::string DropFilePath;
  std::string DropFileType;
  std::string LockedRate;
  std::string PortName;
  std::string PortRate;
  std::string LineSettings;
  // The caller's line when it is no port: set from the command line, or by
  // a drop file that hands over a socket. kPort opens PortName.
  platform::LineKind LineKind = platform::LineKind::kPort;
  int LineHandle = -1;
  // From the command line: the drop file and its type for this node, in
  // place of the configuration file's lines 4 and 5 (empty: as configured).
  std::string DropFileOverride;
  std::string DropTypeOverride;
  // The folder the door runs in, absolute, for messages to the sysop that
  // name its files; empty when it cannot be told.
  std::string WorkingDirectory;

  // -- the log of visits --
  // --log PATH; empty: no log is kept.
  std::string VisitLogPath;
  // --node N, and the node the drop file names; -1 when not given.
  int NodeNumber = -1;
  int DropNode = -1;
  // Why the log could not be written, the first time; for standard error.
  std::string VisitLogTrouble;

  // -- output --
  std::string OutText;
  std::string AnsiPrefix;
  std::string AnnounceText;
  std::string CursorRow;
  std::string CursorColumn;
  int ForeColor = 0;
  int BackColor = 0;
  int BrightMode = 0;
  int NoNewline = 0;
  // AnsiBold, AnsiReset, AnsiClear, foregrounds 9-15, backgrounds 0-7.
  std::array<std::string, kAnsiCodeCount> AnsiCodes;
  // Bytes handed to the line since output was last flushed.
  std::size_t gathered_bytes = 0;
  // When the local screen was last presented (steady ms; none yet: false).
  bool presented = false;
  long long presented_ms = 0;

  // -- input --
  std::string InputText;
  int MaxInputLength = 0;
  std::string Typeahead;
  std::string IdleMinutes;

  // -- clock --
  CallClock clock;

  // -- status lines and sysop keys --
  std::string MinutesShown;
  bool sysop_keys_armed = false;

  // -- failure path --
  // What failed, in words, for the sysop: shown on standard error at the end.
  std::string FailureDetail;
  int failure_number = 0;
};

}  // namespace door

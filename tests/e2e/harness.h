// Runs the real door binary on pseudo-terminals: one as the sysop's console,
// optionally a second as the caller's line, and talks to both ends. Also what
// the end-to-end tests share besides: failure messages and the bytes of the
// files the door reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/caller_screen.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest any single wait lasts: roomy for sanitizer builds, short enough
// that a stuck door fails the test instead of hanging it.
inline constexpr milliseconds kWait{5000};

// What every call shows the caller, as the end-to-end tests wait for it.
inline constexpr char kQuestion[] = "Do you want ANSI? (Y/N): ";
inline constexpr char kMenuPrompt[] = "Enter Choice >> ";
inline constexpr char kPause[] = "to continue <--";
inline constexpr char kGoodbye[] = "Closing Dialupalmanac\r\nNow Returning to BBS\r\n";

inline constexpr int kConsoleRows = 25;
inline constexpr int kConsoleColumns = 80;

// `raw` without terminal control: escape sequences (CSI, OSC, charset
// selection, two-byte ESC codes) and control characters other than newline.
// Multibyte UTF-8 text passes through unchanged.
std::string StripEscapes(std::string_view raw);

// A fresh directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

// Both ends of a pseudo-terminal, close-on-exec.
class Pty {
 public:
  Pty(int rows, int columns);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& slave_name() const { return slave_name_; }
  void CloseMaster();
  // Once a program holds the slave, the master then reads end of input
  // (EIO) as soon as that program is gone.
  void CloseSlave();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_name_;
};

// How a process ended: its exit status, or minus the signal that killed it.
std::string DescribeEnd(int end);

// The door on a console pseudo-terminal (80x25, TERM=xterm, C.UTF-8), started
// in `cwd`. With `with_line` a second pseudo-terminal is the caller's line,
// given to the door as `--port COM1=<its slave>` ahead of `args`; the test is
// the caller at its master. Both masters are read continuously while waiting,
// so the door never blocks on a full pseudo-terminal.
class DoorProcess {
 public:
  struct Options {
    std::vector<std::string> args;
    std::string cwd;
    bool with_line = false;
    // "NAME=VALUE" entries for the door's environment, over the ones it
    // gets anyway (a name given twice keeps the last value).
    std::vector<std::string> env = {};
    // With `with_line`: the name of a variable of the door's environment
    // that holds the line's device path (for a preloaded library).
    std::string line_env = {};
    // With `with_line`: the line's settings before the door starts, as the
    // BBS left them; the pseudo-terminal's own when not given.
    std::optional<termios> line_settings = {};
    // With `with_line`: the port name the line is given to the door as.
    std::string line_port = "COM1";
  };

  explicit DoorProcess(const Options& options);
  // Kills the door if it still runs, so no test leaves it behind.
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  pid_t pid() const { return pid_; }
  // When the door was seen to have ended (within one polling slice).
  Clock::time_point ended_at() const { return ended_at_; }

  const std::string& console_raw() const { return console_; }
  std::string console_text() const { return StripEscapes(console_); }
  // The console as an xterm would show it now.
  const fakes::CallerScreen& console_screen() const { return screen_; }
  // The console's device path, the door's controlling terminal.
  const std::string& console_name() const { return console_pty_.slave_name(); }
  const std::string& line_bytes() const { return line_; }

  // True once the console, escapes stripped, shows `text`. Also after the
  // door has ended: its last output may still be on the way.
  bool WaitForConsole(std::string_view text, milliseconds timeout = kWait);
  // True once the caller has received `bytes` exactly, at or after byte
  // `from` of everything received.
  bool WaitForLine(std::string_view bytes, std::size_t from = 0, milliseconds timeout = kWait);
  // True once the console's screen shows `text` at `row` and `column`, both
  // from 1.
  bool WaitForConsoleAt(int row, int column, std::string_view text, milliseconds timeout = kWait);
  // Reads both ends for `duration`, whatever arrives.
  void Drain(milliseconds duration);
  // Reads both ends until neither has said anything for `quiet`, at most
  // for kWait.
  void ReadUntilQuiet(milliseconds quiet = milliseconds(50));

  void TypeOnConsole(std::string_view keys);
  void SendFromCaller(std::string_view bytes);
  // The caller hangs up: its end of the line is closed.
  void HangUp();

  // The door's end (see DescribeEnd), or nullopt when it still runs after
  // `timeout`.
  std::optional<int> WaitExit(milliseconds timeout = kWait);

  // The console's settings now, and as they were before the door started.
  termios ConsoleTermios() const;
  const termios& ConsoleTermiosBefore() const { return console_before_; }
  // The line's settings as the door left them; Linux reports the pair's
  // settings through the master.
  termios LineTermios() const;
  // The line's settings before the door started, and its device path.
  const termios& LineTermiosBefore() const { return line_before_; }
  const std::string& line_name() const;

 private:
  // Reads until `done` holds or the deadline passes; returns `done()`.
  template <typename Done>
  bool PumpUntil(Done done, Clock::time_point deadline);
  void ReadAvailable(milliseconds wait);
  void Reap(bool block);

  Pty console_pty_;
  std::optional<Pty> line_pty_;
  termios console_before_{};
  termios line_before_{};
  pid_t pid_ = -1;
  std::optional<int> end_;
  Clock::time_point ended_at_{};
  std::string console_;
  std::string line_;
  fakes::CallerScreen screen_{kConsoleRows, kConsoleColumns, fakes::CallerScreen::Text::kUtf8};
};

struct PipeRun {
  int end = 0;  // see DescribeEnd; -SIGKILL when it had to be killed
  std::string out;
  std::string err;
};

// Runs the door with standard input, output and error on pipes and no
// controlling terminal; standard input is at end of file.
PipeRun RunWithPipes(const std::vector<std::string>& args, const std::string& cwd,
                     milliseconds timeout = kWait);

// The door's CPU time so far (user plus system), in seconds, in clock ticks
// from /proc/<pid>/stat.
double CpuSeconds(pid_t pid);
// The same to the nanosecond from /proc/<pid>/schedstat, where the kernel
// keeps it; nullopt otherwise.
std::optional<double> PreciseCpuSeconds(pid_t pid);
// How often the door has gone to sleep and woken again (voluntary context
// switches, /proc/<pid>/status); nullopt when the kernel does not say.
std::optional<long> Wakeups(pid_t pid);
// The most memory the door has held resident so far, in kB (VmHWM of
// /proc/<pid>/status); nullopt when the kernel does not say.
std::optional<long> PeakResidentKb(pid_t pid);

// The whole content of a file, nullopt when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

// ---------------------------------------------------------------------------
// Failure messages, and the checks every run of the door ends with.

// Bytes as C-style escapes, so control codes can be read in a failure.
std::string Visible(std::string_view bytes);
// The last `keep` bytes of `bytes` (all of them when fewer), as Visible
// shows them.
std::string VisibleTail(std::string_view bytes, std::size_t keep);
// The last part of what the console shows, escapes stripped.
std::string ConsoleTail(const DoorProcess& door);
// The last part of what the caller received on `line`, made visible.
std::string LineTail(std::string_view line);
// The end a wait came back with (see DescribeEnd), or that it still runs.
std::string Ended(const std::optional<int>& end);

// A sanitizer build reports on the door's standard error: a report in
// `output` fails the test even when the exit status matches. `where` names
// the output in the message.
void ExpectNoSanitizerReport(const std::string& output, std::string_view where);
// Once the door has ended, the same for its console, where its standard
// error goes; what it still had to say is read first, as a report comes
// last. A door that still runs is left to the test.
void ExpectNoSanitizerReportOnConsole(DoorProcess& door);

// How often `what` stands in `text`, the places not overlapping.
std::size_t Occurrences(std::string_view text, std::string_view what);

// Every CR in `bytes` is followed by LF and every LF follows a CR.
::testing::AssertionResult LinesEndWithCrLf(std::string_view bytes);

// ---------------------------------------------------------------------------
// What the door reads and writes, from the layouts rather than taken from
// the door.

// Lines 1..count, each ending in `end`: the used ones from `used`, the rest
// "0".
std::string LineFile(const std::map<int, std::string>& used, int count,
                     std::string_view end = "\r\n");

// One entry of the listing, each field before its blank fill.
struct Entry {
  std::string name;
  std::string phone;
  std::string rate;
  std::string sysop;
  std::string type;
  std::string hours;
  std::string notes;
};

// `text` left-aligned and blank-filled to `width`. Expected values are given
// already cut, so a value too long is a mistake in the test itself: it
// throws std::logic_error.
std::string Field(std::string_view text, std::size_t width);
// The entry as the list file stores it.
std::string RecordBytes(const Entry& entry);
// The list file holding `entries`, in this order.
std::string ListFileBytes(const std::vector<Entry>& entries);
// The plain listing file and the ANSI one of `entries`.
std::string PlainListing(const std::vector<Entry>& entries);
std::string AnsiListing(const std::vector<Entry>& entries);

// A descriptor the test owns: closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
};

// TCP on 127.0.0.1, all descriptors close-on-exec. A listening socket on a
// port the kernel picks, returned in `port`.
Descriptor ListenOnLoopback(int& port);
// A port nobody listened on a moment ago, for a program that must be told
// one; it may be taken again before the program binds it.
int FreeLoopbackPort();
Descriptor ConnectToLoopback(int port);
// The next connection on `listener`; an empty descriptor after `timeout`.
Descriptor AcceptWithin(int listener, milliseconds timeout = kWait);

// A program of the test's own choosing (socat, the telnet client, the door
// with a line handed over) in a session and process group of its own, with
// the known environment of the door's runs.
class Program {
 public:
  struct Options {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string cwd;
    // "NAME=VALUE" entries over the environment every program gets.
    std::vector<std::string> env = {};
    // The descriptors the program starts with: its number for each, and the
    // test's descriptor it is a copy of (not close-on-exec in the program).
    // 0, 1 and 2 not given are /dev/null; nothing else is inherited.
    std::vector<std::pair<int, int>> fds = {};
    // One of the program's numbers whose terminal becomes its controlling
    // terminal; -1 for none.
    int controlling_terminal = -1;
  };

  explicit Program(const Options& options);
  // Kills the program's whole process group if the program still runs.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // The program's end (see DescribeEnd) once it has ended; never waits.
  std::optional<int> Poll();
  // Waits at most `timeout` for the end.
  std::optional<int> WaitExit(milliseconds timeout = kWait);
  void Signal(int signal) const;

 private:
  pid_t pid_ = -1;
  std::optional<int> end_;
};

// The eight-line configuration file door.cfg in `dir`: `bbs` on line 1, the
// drop file `drop` of `type`, the listings LISTING.TXT and LISTING.ANS in
// `dir`, and `locked_rate`. Returns its path.
std::string WriteConfig(const TempDir& dir, std::string_view bbs, const std::string& drop,
                        std::string_view type, std::string_view locked_rate = "NO");

// The door run as a Program in `dir` with `args`, starting with the
// descriptors `fds`; its standard output, unless `fds` gives one, and its
// standard error go to door.out and door.err in `dir`, opened into `out` and
// `err`, which must outlive the start.
Program::Options DoorProgram(const TempDir& dir, const std::vector<std::string>& args,
                             std::vector<std::pair<int, int>> fds, Descriptor& out,
                             Descriptor& err);

// The test's end of a conversation on one descriptor (a pseudo-terminal's
// master, a socket): everything received is kept, read while a wait runs.
class Inbox {
 public:
  explicit Inbox(int fd) : fd_(fd) {}  // not owned

  // Reads until `done` holds or `timeout` passes; returns done(). Reading
  // stops at the end of input, waiting does not.
  bool PumpUntil(const std::function<bool()>& done, milliseconds timeout = kWait);
  // True once `bytes` has arrived at or after byte `from`.
  bool WaitFor(std::string_view bytes, std::size_t from = 0, milliseconds timeout = kWait);
  // Reads until nothing has come for `quiet`, at most for kWait.
  void ReadUntilQuiet(milliseconds quiet = milliseconds(50));
  void Send(std::string_view bytes) const;
  // On a socket: sends `bytes` while reading what comes back, so a peer that
  // answers as it reads can never block both ends. False when not all of
  // them have gone within `timeout`.
  bool SendWhileReading(std::string_view bytes, milliseconds timeout = kWait);

  const std::string& bytes() const { return bytes_; }
  // End of input, a reset, or EIO on a master whose slave is closed.
  bool ended() const { return ended_; }

 private:
  void ReadAvailable(milliseconds wait);

  int fd_;
  std::string bytes_;
  bool ended_ = false;
};

}  // namespace e2e

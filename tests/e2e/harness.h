// Runs the real door binary on pseudo-terminals: one as the sysop's console,
// optionally a second as the caller's line, and talks to both ends.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest any single wait lasts: roomy for sanitizer builds, short enough
// that a stuck door fails the test instead of hanging it.
inline constexpr milliseconds kWait{5000};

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
  const std::string& line_bytes() const { return line_; }

  // True once the console, escapes stripped, shows `text`. Also after the
  // door has ended: its last output may still be on the way.
  bool WaitForConsole(std::string_view text, milliseconds timeout = kWait);
  // True once the caller has received `bytes` exactly, at or after byte
  // `from` of everything received.
  bool WaitForLine(std::string_view bytes, std::size_t from = 0, milliseconds timeout = kWait);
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

}  // namespace e2e

// The real door on pseudo-terminals, measured from outside, each figure
// beside a small program that does the same job at once, run in the same
// iterations: what the door costs while it waits at a prompt (against a
// process blocked in poll), what a redraw of the main menu costs (the same
// menu again, and the menu over another screen), how fast a reader that
// answers at once gets the pages of a long listing and how soon a typed key
// comes back as its echo (against a process that writes the same bytes at
// once), and how long the door takes to ask its first question (against a
// program that starts and writes one line).
//
// Build with -DDOOR_BENCH=ON and run
//   ./build/wait_bench [--door PATH] [--before PATH] [--seconds N] [--starts N]
//                      [--only idle|redraw|reader|echo|startup]
//                      [--console yes|no|both] [--rows FILE] [--strace FILE]
// PATH defaults to the door built beside it; --before adds an older build to
// the echo, the one figure whose target is the door as it was; --seconds is
// the idle watch, --starts the start-ups of each; --rows appends one
// tab-separated line per figure for bench/run; --strace writes strace's
// count of the redraws' calls.
//
// Costs come from /proc/<pid>: CPU time to the nanosecond (schedstat), wake-
// ups (voluntary context switches) and write calls (syscw of io).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_call.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPatience{10000};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "wait_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "wait_bench: %s\n", what.c_str());
  std::exit(1);
}

double SecondsSince(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  auto at = static_cast<std::size_t>(q * static_cast<double>(values.size()));
  return values[std::min(values.size() - 1, at)];
}

double Median(std::vector<double> values) {
  return Quantile(std::move(values), 0.5);
}

// --- the table's rows --------------------------------------------------------

std::FILE* g_rows = nullptr;

// One figure: what, under which conditions, the door's value, the
// baseline's, how many times the baseline the door costs, the target and
// whether it was met. Tab-separated for bench/run.
void Emit(const std::string& measure, const std::string& where, const std::string& door,
          const std::string& baseline, const std::string& ratio, const std::string& target,
          const std::string& verdict) {
  if (g_rows == nullptr) {
    return;
  }
  std::fprintf(g_rows, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", measure.c_str(), where.c_str(), door.c_str(),
               baseline.c_str(), ratio.c_str(), target.c_str(), verdict.c_str());
  std::fflush(g_rows);
}

std::string Ratio(double door, double baseline) {
  return baseline > 0 ? Format("%.2f", door / baseline) : "-";
}

// "met", or by how much the figure is over its limit.
std::string AtMost(double value, double limit) {
  if (value <= limit) {
    return "met";
  }
  return limit > 0 ? Format("MISSED (%.2fx the limit)", value / limit) : "MISSED";
}

std::string Micros(double seconds) {
  double us = seconds * 1e6;
  return us < 100 ? Format("%.1f us", us) : Format("%.0f us", us);
}

// --- the counters of a process in /proc -------------------------------------

struct Counters {
  double cpu_seconds = 0;
  long wakeups = 0;  // voluntary context switches: each sleep that ended
  long writes = 0;   // write calls of every kind
};

std::string ReadProc(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::ostringstream whole;
  whole << in.rdbuf();
  return whole.str();
}

long Field(const std::string& text, const std::string& name) {
  std::size_t at = text.find(name);
  if (at == std::string::npos) {
    return -1;
  }
  return std::strtol(text.c_str() + at + name.size(), nullptr, 10);
}

Counters Read(pid_t pid) {
  Counters c;
  std::istringstream sched(ReadProc(pid, "schedstat"));
  double ns = 0;
  sched >> ns;
  c.cpu_seconds = ns / 1e9;
  c.wakeups = Field(ReadProc(pid, "status"), "voluntary_ctxt_switches:");
  c.writes = Field(ReadProc(pid, "io"), "syscw:");
  return c;
}

Counters operator-(const Counters& a, const Counters& b) {
  return {a.cpu_seconds - b.cpu_seconds, a.wakeups - b.wakeups, a.writes - b.writes};
}

// --- pseudo-terminals and the processes on them ------------------------------

struct Pty {
  int master = -1;
  int slave = -1;
  std::string name;

  Pty() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      Die("openpty");
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    char buffer[128];
    if (::ptsname_r(master, buffer, sizeof buffer) != 0) {
      Die("ptsname_r");
    }
    name = buffer;
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void MakeRaw() const {
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
  }
};

// In a forked child: every descriptor but the ones it needs is closed, so
// that no pseudo-terminal of the door stays open through it.
void KeepOnly(int a, int b) {
  long most = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
  for (int fd = 3; fd < most; ++fd) {
    if (fd != a && fd != b) {
      ::close(fd);
    }
  }
}

void WriteAll(int fd, std::string_view bytes) {
  if (!bench::WriteAll(fd, bytes)) {
    ::_exit(1);
  }
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "wait-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      Die("mkdtemp");
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string PathOf(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary);
    out << bytes;
    if (!out.flush()) {
      Die("write " + name);
    }
  }

 private:
  fs::path path_;
};

std::string g_door = DOOR_BINARY;
std::string g_before;  // an older door for the echo; empty for none
std::string g_self;    // this program, for the start-up baseline
// Where strace's count of the redraws goes; empty for none.
std::string g_strace;

// A remote caller at 38400 with ANSI, and `records` entries in the listing.
void WriteCall(const ScratchDir& dir, int records) {
  dir.Write("DOOR.SYS", bench::DoorSysText());
  dir.Write("door.cfg", bench::DoorConfigText(dir.PathOf("DOOR.SYS"), dir.PathOf("LIST.TXT"),
                                              dir.PathOf("LIST.ANS")));
  auto field = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  std::string list;
  for (int i = 0; i < records; ++i) {
    std::string n = std::to_string(i + 1);
    list += field("The Harbour Lights BBS " + n, 30) + field("503-555-" + n, 12) +
            field("9600", 4) + field("Martha Quince", 30) + field("Wildcat", 10) +
            field("24 hours", 10) + field("Files, echoes and doors for the coast; node " + n, 70);
  }
  dir.Write("DIALALM.DAT", list);
}

constexpr char kQuestion[] = "Do you want ANSI? (Y/N): ";
constexpr char kMenuPrompt[] = "Enter Choice >> ";
constexpr char kSearchPrompt[] = "Search By: ";

// A child process of the benchmark's, killed and reaped when it goes.
class Child {
 public:
  Child() = default;
  ~Child() { Reap(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

 protected:
  // Forks; true in the child.
  bool Fork() {
    pid_ = ::fork();
    if (pid_ < 0) {
      Die("fork");
    }
    return pid_ == 0;
  }
  void Reap() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
};

// What runs on the line: the door, or the program that only says the ANSI
// question and ends.
enum class Program { kDoor, kSayLine };

class Door : public Child {
 public:
  // With `console` the door's terminal is a pseudo-terminal read here;
  // without, its standard streams are /dev/null and nobody is at the console.
  Door(const ScratchDir& dir, bool console, const std::string& binary = g_door,
       Program program = Program::kDoor) {
    std::vector<std::string> args = {binary, "--port", "COM1=" + line_.name,
                                     dir.PathOf("door.cfg")};
    if (program == Program::kSayLine) {
      args = {g_self, "--say-line", line_.name};
    }
    std::vector<std::string> env = {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                    "HOME=" + dir.path().string()};
    if (const char* path = std::getenv("PATH")) {
      env.push_back(std::string("PATH=") + path);
    }
    std::vector<char*> argv, envp;
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    for (std::string& e : env) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    if (console) {
      console_.emplace();
    }
    started_ = Clock::now();
    if (Fork()) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (console_) {
        if (::login_tty(console_->slave) != 0) {
          ::_exit(126);
        }
      } else {
        int null = ::open("/dev/null", O_RDWR);
        if (::setsid() < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) {
          ::_exit(126);
        }
      }
      if (::chdir(dir.path().c_str()) != 0) {
        ::_exit(126);
      }
      ::close_range(3, ~0U, 0);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  // Asked to end as a BBS would ask, so whatever wraps it (a tracer) reports.
  ~Door() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      Drain(milliseconds(10));
    }
    Reap();
  }

  const std::string& line() const { return line_bytes_; }
  const std::string& console() const { return console_bytes_; }
  double SecondsSinceStart() const { return SecondsSince(started_); }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(line_.master, bytes.data(), bytes.size());
      if (n <= 0) {
        Die("write to the line");
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads what has come on both ends, waiting at most `wait` for the first
  // of it; true when anything came.
  bool Pump(milliseconds wait) {
    pollfd fds[2] = {{line_.master, POLLIN, 0}, {console_ ? console_->master : -1, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) {
      return false;
    }
    bool any = false;
    char buffer[65536];
    if ((fds[0].revents & POLLIN) != 0) {
      ssize_t n = ::read(line_.master, buffer, sizeof buffer);
      if (n > 0) {
        line_bytes_.append(buffer, static_cast<std::size_t>(n));
        any = true;
      }
    }
    if ((fds[1].revents & POLLIN) != 0) {
      ssize_t n = ::read(console_->master, buffer, sizeof buffer);
      if (n > 0) {
        console_bytes_.append(buffer, static_cast<std::size_t>(n));
        any = true;
      }
    }
    return any;
  }

  // Reads until the line holds `text` at or after `from`; its end.
  std::size_t WaitFor(std::string_view text, std::size_t from = 0) {
    Clock::time_point deadline = Clock::now() + kPatience;
    while (true) {
      std::size_t at = line_bytes_.find(text, from);
      if (at != std::string::npos) {
        return at + text.size();
      }
      if (Clock::now() > deadline) {
        Fail("no \"" + std::string(text) + "\" from " + line_.name);
      }
      Pump(milliseconds(50));
    }
  }

  // Reads until neither end has said anything for `quiet`.
  void Quiet(milliseconds quiet = milliseconds(100)) {
    Clock::time_point deadline = Clock::now() + kPatience;
    while (Pump(quiet) && Clock::now() < deadline) {
    }
  }

  // Reads whatever comes for `duration`.
  void Drain(milliseconds duration) {
    Clock::time_point end = Clock::now() + duration;
    while (Clock::now() < end) {
      Pump(std::chrono::ceil<milliseconds>(end - Clock::now()));
    }
  }

 private:
  Pty line_;
  std::optional<Pty> console_;
  Clock::time_point started_;
  std::string line_bytes_;
  std::string console_bytes_;
};

// The baseline of the answers: a process that waits for a key on its line
// and writes its answer at once, one write call to the line (and one to its
// console when the answer has a part for it).
class Responder : public Child {
 public:
  struct Answer {
    std::string_view line;
    std::string_view console;
  };
  // The answer to the n-th key (from 0); its bytes stay valid in the child.
  using Answers = std::function<Answer(char key, long n)>;

  explicit Responder(const Answers& answers) {
    line_.MakeRaw();
    console_.MakeRaw();
    if (Fork()) {
      KeepOnly(line_.slave, console_.slave);
      for (long n = 0;; ++n) {
        char key = 0;
        ssize_t got = ::read(line_.slave, &key, 1);
        if (got < 0 && errno == EINTR) {
          --n;
          continue;
        }
        if (got != 1) {
          ::_exit(0);
        }
        Answer answer = answers(key, n);
        WriteAll(line_.slave, answer.line);
        if (!answer.console.empty()) {
          WriteAll(console_.slave, answer.console);
        }
      }
    }
  }
  ~Responder() { Reap(); }

  // Sends `key` and reads until the answer's bytes have come on both ends;
  // the seconds it took.
  double Ask(char key, std::size_t line_bytes, std::size_t console_bytes) {
    Clock::time_point start = Clock::now();
    if (::write(line_.master, &key, 1) != 1) {
      Die("write to the responder");
    }
    std::size_t line_got = 0, console_got = 0;
    char buffer[65536];
    while (line_got < line_bytes || console_got < console_bytes) {
      pollfd fds[2] = {{line_.master, POLLIN, 0}, {console_.master, POLLIN, 0}};
      if (::poll(fds, 2, static_cast<int>(kPatience.count())) <= 0) {
        Fail("the responder stopped answering");
      }
      for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & POLLIN) != 0) {
          ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
          if (n <= 0) {
            Die("read from the responder");
          }
          (i == 0 ? line_got : console_got) += static_cast<std::size_t>(n);
        }
      }
    }
    return SecondsSince(start);
  }

 private:
  Pty line_;
  Pty console_;
};

// The baseline of waiting: a process blocked in poll on a terminal.
class Poller : public Child {
 public:
  Poller() {
    if (Fork()) {
      KeepOnly(line_.slave, -1);
      pollfd fd = {line_.slave, POLLIN, 0};
      while (::poll(&fd, 1, -1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
  }
  ~Poller() { Reap(); }

 private:
  Pty line_;
};

// From the start to the main menu, answering as a caller.
void ToMenu(Door& door) {
  std::size_t at = door.WaitFor(kQuestion);
  door.Send("y\r");
  at = door.WaitFor("to continue <--", at);
  door.Send("\r");
  door.WaitFor(kMenuPrompt, at);
  door.Quiet();
}

const char* Where(bool console) {
  return console ? "console on a terminal" : "no console";
}

const char* Case(bool console) {
  return console ? "with console" : "headless";
}

// --- the measurements --------------------------------------------------------

void IdleRows(const char* prompt, bool console, const Counters& door, const Counters& base,
              double wall) {
  double door_pct = 100 * door.cpu_seconds / wall;
  double base_pct = 100 * base.cpu_seconds / wall;
  double door_rate = static_cast<double>(door.wakeups) / wall;
  double base_rate = static_cast<double>(base.wakeups) / wall;
  std::printf("  at %s: door CPU %.4f%% of a core (%.1f us/s), %ld wake-ups (%.2f/s), %ld writes\n",
              prompt, door_pct, 1e6 * door.cpu_seconds / wall, door.wakeups, door_rate,
              door.writes);
  std::string where = Format("%s, %.0f s", Case(console), wall);
  Emit(Format("idle CPU at %s vs poll", prompt), where, Format("%.4f%%", door_pct),
       Format("%.4f%%", base_pct), Ratio(door_pct, base_pct), "< 0.01% of a core",
       AtMost(door_pct, 0.01));
  Emit(Format("idle wake-ups at %s vs poll", prompt), where, Format("%.2f/s", door_rate),
       Format("%.2f/s", base_rate), Ratio(door_rate, base_rate), "none",
       door.wakeups == 0 ? "met" : Format("MISSED (%ld in all)", door.wakeups));
}

// Two doors waiting, one at its first question and one at the main menu,
// beside a process blocked in poll, over the same seconds.
void Idle(bool console, double seconds) {
  ScratchDir dir;
  WriteCall(dir, 0);
  Door asking(dir, console);
  Door menu(dir, console);
  asking.WaitFor(kQuestion);
  ToMenu(menu);
  Poller poller;
  asking.Quiet(milliseconds(300));
  menu.Quiet(milliseconds(300));
  Counters asking_before = Read(asking.pid());
  Counters menu_before = Read(menu.pid());
  Counters poll_before = Read(poller.pid());
  Clock::time_point start = Clock::now();
  // Nothing is read meanwhile, so this side makes no event for the doors.
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double wall = SecondsSince(start);
  Counters asking_cost = Read(asking.pid()) - asking_before;
  Counters menu_cost = Read(menu.pid()) - menu_before;
  Counters poll_cost = Read(poller.pid()) - poll_before;
  std::printf("idle, %s, %.1f s; a process blocked in poll: CPU %.4f%%, %ld wake-ups\n",
              Where(console), wall, 100 * poll_cost.cpu_seconds / wall, poll_cost.wakeups);
  IdleRows("the ANSI question", console, asking_cost, poll_cost, wall);
  IdleRows("the main menu", console, menu_cost, poll_cost, wall);
}

void MenuRedraw(bool console, int redraws) {
  ScratchDir dir;
  WriteCall(dir, 0);
  Door door(dir, console);
  ToMenu(door);
  // Two redraws for nothing, the second of which the baseline then writes
  // at once: the first differs from the rest (it follows the title).
  std::size_t at = 0, console_at = 0;
  for (int i = 0; i < 2; ++i) {
    at = door.line().size();
    console_at = door.console().size();
    door.Send("\r");
    door.WaitFor(kMenuPrompt, at);
    door.Quiet();
  }
  const std::string redraw_line = door.line().substr(at);
  const std::string redraw_console = door.console().substr(console_at);
  Responder responder([&](char, long) { return Responder::Answer{redraw_line, redraw_console}; });

  // Counted by strace as well, when asked: which calls, how many.
  pid_t tracer = -1;
  if (!g_strace.empty()) {
    std::string out = g_strace + (console ? ".console" : ".headless");
    std::string pid = std::to_string(door.pid());
    tracer = ::fork();
    if (tracer == 0) {
      ::execlp("strace", "strace", "-c", "-f", "-o", out.c_str(), "-p", pid.c_str(), nullptr);
      ::_exit(127);
    }
    door.Drain(milliseconds(500));  // until it is attached
  }
  Counters before = Read(door.pid());
  Counters responder_before = Read(responder.pid());
  std::size_t line_before = door.line().size();
  std::size_t console_before = door.console().size();
  double door_wall = 0, responder_wall = 0;
  for (int i = 0; i < redraws; ++i) {
    auto redraw_door = [&] {
      Clock::time_point start = Clock::now();
      std::size_t from = door.line().size();
      door.Send("\r");
      door.WaitFor(kMenuPrompt, from);
      door_wall += SecondsSince(start);
    };
    auto redraw_responder = [&] {
      responder_wall += responder.Ask('\r', redraw_line.size(), redraw_console.size());
    };
    if (i % 2 == 0) {
      redraw_door();
      redraw_responder();
    } else {
      redraw_responder();
      redraw_door();
    }
  }
  door.Quiet();
  Counters cost = Read(door.pid()) - before;
  Counters responder_cost = Read(responder.pid()) - responder_before;
  if (tracer > 0) {
    ::kill(tracer, SIGINT);
    int status = 0;
    ::waitpid(tracer, &status, 0);
  }
  double per = 1.0 / redraws;
  double writes = static_cast<double>(cost.writes) * per;
  double base_writes = static_cast<double>(responder_cost.writes) * per;
  std::printf(
      "menu redraw (ENTER at the menu), %s, %d redraws in %.2f s (written at once %.2f s):\n",
      Where(console), redraws, door_wall, responder_wall);
  std::printf(
      "  per redraw: %.1f us CPU, %.2f writes, %.0f bytes to the caller, %.0f bytes to the "
      "console; written at once %.1f us CPU, %.2f writes\n",
      1e6 * cost.cpu_seconds * per, writes,
      static_cast<double>(door.line().size() - line_before) * per,
      static_cast<double>(door.console().size() - console_before) * per,
      1e6 * responder_cost.cpu_seconds * per, base_writes);
  std::string where = Format("%s, the same menu again", Case(console));
  Emit("menu redraw: write calls (line and console) vs at once", where, Format("%.2f", writes),
       Format("%.2f", base_writes), Ratio(writes, base_writes), "<= 3", AtMost(writes, 3));
  Emit("menu redraw: CPU vs at once", where, Micros(cost.cpu_seconds * per),
       Micros(responder_cost.cpu_seconds * per),
       Ratio(cost.cpu_seconds, responder_cost.cpu_seconds), "< 100 us",
       AtMost(1e6 * cost.cpu_seconds * per, 100));
}

// The menu drawn again over another screen, as after every action: S, then
// ENTER at the area-code question, which leaves the search at once. Only
// the way back is counted, beside a process that writes the same bytes at
// once (one call to the line, one to the console).
void MenuOverAnotherScreen(bool console, int returns) {
  ScratchDir dir;
  WriteCall(dir, 0);
  Door door(dir, console);
  ToMenu(door);
  auto to_search = [&door] {
    std::size_t from = door.line().size();
    door.Send("s\r");
    door.WaitFor(kSearchPrompt, from);
  };
  // Once for the bytes the baseline is to write.
  to_search();
  door.Quiet();
  std::size_t at = door.line().size();
  std::size_t console_at = door.console().size();
  door.Send("\r");
  door.WaitFor(kMenuPrompt, at);
  door.Quiet();
  const std::string back_line = door.line().substr(at);
  const std::string back_console = door.console().substr(console_at);
  Responder responder([&](char, long) { return Responder::Answer{back_line, back_console}; });

  Counters cost, responder_cost;
  for (int i = 0; i < returns; ++i) {
    to_search();
    auto back_door = [&] {
      Counters before = Read(door.pid());
      std::size_t from = door.line().size();
      door.Send("\r");
      door.WaitFor(kMenuPrompt, from);
      Counters spent = Read(door.pid()) - before;
      cost = {cost.cpu_seconds + spent.cpu_seconds, cost.wakeups + spent.wakeups,
              cost.writes + spent.writes};
    };
    auto back_responder = [&] {
      Counters before = Read(responder.pid());
      responder.Ask('\r', back_line.size(), back_console.size());
      Counters spent = Read(responder.pid()) - before;
      responder_cost = {responder_cost.cpu_seconds + spent.cpu_seconds,
                        responder_cost.wakeups + spent.wakeups,
                        responder_cost.writes + spent.writes};
    };
    if (i % 2 == 0) {
      back_door();
      back_responder();
    } else {
      back_responder();
      back_door();
    }
  }
  double per = 1.0 / returns;
  double writes = static_cast<double>(cost.writes) * per;
  double base_writes = static_cast<double>(responder_cost.writes) * per;
  std::printf(
      "menu over the search screen, %s, %d times: per return %.1f us CPU, %.2f writes, %zu "
      "bytes to the caller, %zu bytes to the console; written at once %.1f us CPU, %.2f writes\n",
      Where(console), returns, 1e6 * cost.cpu_seconds * per, writes, back_line.size(),
      back_console.size(), 1e6 * responder_cost.cpu_seconds * per, base_writes);
  std::string where = Format("%s, over the search screen", Case(console));
  Emit("menu redraw: write calls (line and console) vs at once", where, Format("%.2f", writes),
       Format("%.2f", base_writes), Ratio(writes, base_writes), "<= 3", AtMost(writes, 3));
  Emit("menu redraw: CPU vs at once", where, Micros(cost.cpu_seconds * per),
       Micros(responder_cost.cpu_seconds * per),
       Ratio(cost.cpu_seconds, responder_cost.cpu_seconds), "< 100 us",
       AtMost(1e6 * cost.cpu_seconds * per, 100));
}

// Waits for the end of the next page of the multi-record listing: five
// records, then the continue prompt; the last page ends in the pause. The
// page's end, and whether more pages follow.
std::pair<std::size_t, bool> NextPage(Door& door, std::size_t from) {
  constexpr std::string_view kMore = " to quit <--";
  constexpr std::string_view kLast = " to continue <--";
  Clock::time_point deadline = Clock::now() + kPatience;
  while (true) {
    std::size_t more = door.line().find(kMore, from);
    if (more != std::string::npos) {
      return {more + kMore.size(), true};
    }
    std::size_t last = door.line().find(kLast, from);
    if (last != std::string::npos) {
      return {last + kLast.size(), false};
    }
    if (Clock::now() > deadline) {
      Fail("the listing stopped");
    }
    door.Pump(milliseconds(50));
  }
}

void StartListing(Door& door) {
  std::size_t at = door.line().size();
  door.Send("v\r");
  door.WaitFor("ulti-Record Format: ", at);
  door.Quiet();
}

// The figures of one pass over the listing.
struct ReaderPass {
  double door_seconds = 0;
  double responder_seconds = 0;
  Counters door_cost;
  Counters responder_cost;
  std::size_t bytes = 0;
  std::size_t console_bytes = 0;

  double ratio() const { return door_seconds / responder_seconds; }
};

// The listing once to learn its pages, then `passes` times page by page
// beside a process that writes each of them in one call on a key. The pass
// of the median ratio is the one shown: a busy moment of the machine spoils
// a pass, not the figure.
void FastReader(bool console, int records, int passes) {
  ScratchDir dir;
  WriteCall(dir, records);
  Door door(dir, console);
  ToMenu(door);
  StartListing(door);
  std::vector<std::string> pages;
  std::size_t page_start = door.line().size();
  door.Send("m\r");
  for (bool more = true; more;) {
    std::size_t end = 0;
    std::tie(end, more) = NextPage(door, page_start);
    pages.push_back(door.line().substr(page_start, end - page_start));
    page_start = end;
    if (more) {
      door.Send("\r");
    }
  }
  Responder responder([&](char, long n) {
    return Responder::Answer{pages[static_cast<std::size_t>(n) % pages.size()], {}};
  });

  std::vector<ReaderPass> done;
  for (int pass = 0; pass < passes; ++pass) {
    door.Send("\r");
    door.WaitFor(kMenuPrompt, page_start);
    door.Quiet();
    StartListing(door);
    ReaderPass p;
    Counters before = Read(door.pid());
    Counters responder_before = Read(responder.pid());
    std::size_t console_before = door.console().size();
    page_start = door.line().size();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      auto door_page = [&] {
        Clock::time_point start = Clock::now();
        // The first page answers the format question, the others the prompt.
        door.Send(i == 0 ? "m\r" : "\r");
        auto [end, more] = NextPage(door, page_start);
        p.door_seconds += SecondsSince(start);
        p.bytes += end - page_start;
        page_start = end;
        if (more != (i + 1 < pages.size())) {
          Fail("the listing had other pages the second time");
        }
      };
      auto responder_page = [&] { p.responder_seconds += responder.Ask('\r', pages[i].size(), 0); };
      if (i % 2 == 0) {
        door_page();
        responder_page();
      } else {
        responder_page();
        door_page();
      }
    }
    p.door_cost = Read(door.pid()) - before;
    p.responder_cost = Read(responder.pid()) - responder_before;
    p.console_bytes = door.console().size() - console_before;
    done.push_back(p);
  }
  std::vector<ReaderPass> sorted = done;
  std::sort(sorted.begin(), sorted.end(),
            [](const ReaderPass& a, const ReaderPass& b) { return a.ratio() < b.ratio(); });
  const ReaderPass& p = sorted[sorted.size() / 2];
  double n = static_cast<double>(pages.size());
  double door_rate = static_cast<double>(p.bytes) / p.door_seconds / 1e6;
  double base_rate = static_cast<double>(p.bytes) / p.responder_seconds / 1e6;
  std::printf(
      "fast reader of the multi-record listing, %s, %d records, %zu pages, %zu bytes, %d "
      "passes:\n",
      Where(console), records, pages.size(), p.bytes, passes);
  std::printf("  ratio of each pass:");
  for (const ReaderPass& each : done) {
    std::printf(" %.2f", each.ratio());
  }
  std::printf("\n");
  std::printf(
      "  median pass: door %.2f MB/s (%.1f us a page, %.1f writes a page, %.1f us CPU a page, "
      "%.0f bytes a page to the console); written at once %.2f MB/s (%.1f us a page, %.1f us "
      "CPU a page); ratio %.2f\n",
      door_rate, 1e6 * p.door_seconds / n, static_cast<double>(p.door_cost.writes) / n,
      1e6 * p.door_cost.cpu_seconds / n, static_cast<double>(p.console_bytes) / n, base_rate,
      1e6 * p.responder_seconds / n, 1e6 * p.responder_cost.cpu_seconds / n, p.ratio());
  Emit("fast reader: output vs at once (ratio of times)",
       Format("%s, %zu pages of %.1f KB, median of %d", Case(console), pages.size(),
              static_cast<double>(p.bytes) / n / 1e3, passes),
       Format("%.1f MB/s", door_rate), Format("%.1f MB/s", base_rate),
       Ratio(p.door_seconds, p.responder_seconds), "<= 2x", AtMost(p.ratio(), 2));
}

// One side of the echo: sends a key, waits for its echo, the seconds it took.
struct Echoer {
  std::string name;
  std::function<double(bool letter)> key;
  std::vector<double> seconds;
};

void EchoLatency(bool console, int keys) {
  ScratchDir dir;
  WriteCall(dir, 0);
  // The menu takes one character: a letter is echoed, a backspace erases it.
  auto door_echo = [](Door& door) {
    return [&door](bool letter) {
      std::size_t at = door.line().size();
      Clock::time_point sent = Clock::now();
      door.Send(letter ? "x" : "\b");
      door.WaitFor(letter ? "x" : "\b \b", at);
      return SecondsSince(sent);
    };
  };
  Door door(dir, console);
  ToMenu(door);
  std::optional<Door> before;
  if (!g_before.empty()) {
    before.emplace(dir, console, g_before);
    ToMenu(*before);
  }
  Responder responder([](char key, long) {
    return Responder::Answer{key == '\b' ? std::string_view("\b \b") : std::string_view("x"), {}};
  });
  std::vector<Echoer> sides;
  sides.push_back({"door", door_echo(door), {}});
  sides.push_back(
      {"echo at once",
       [&responder](bool letter) { return responder.Ask(letter ? 'x' : '\b', letter ? 1 : 3, 0); },
       {}});
  if (before) {
    sides.push_back({"door before the batching", door_echo(*before), {}});
  }
  for (Echoer& side : sides) {
    side.seconds.reserve(static_cast<std::size_t>(keys));
  }
  // Key by key in turns, the first of the turn moving on each time.
  for (int i = 0; i < keys; ++i) {
    bool letter = i % 2 == 0;
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Echoer& side = sides[(static_cast<std::size_t>(i) + k) % sides.size()];
      side.seconds.push_back(side.key(letter));
    }
  }
  std::printf("echo latency, %s, %d keys:\n", Where(console), keys);
  for (const Echoer& side : sides) {
    std::printf("  %s: median %.1f us, 99th percentile %.1f us, worst %.1f us\n", side.name.c_str(),
                1e6 * Median(side.seconds), 1e6 * Quantile(side.seconds, 0.99),
                1e6 * Quantile(side.seconds, 1.0));
  }
  std::string where = Format("%s, %d keys", Case(console), keys);
  // How much worse than before still counts as no worse: two runs of the
  // same build differ by up to a tenth in the median, and by a quarter in
  // the 99th percentile, which rests on the ten slowest keys.
  struct Quantity {
    double q;
    const char* name;
    double slack;
  };
  for (auto [q, name, slack] : {Quantity{0.5, "median", 1.1}, Quantity{0.99, "99th pct.", 1.25}}) {
    double d = Quantile(sides[0].seconds, q);
    double base = Quantile(sides[1].seconds, q);
    std::string target = "no worse than before";
    std::string verdict = "not measured (no --before)";
    if (before) {
      double was = Quantile(sides[2].seconds, q);
      target = Format("<= %.3gx before (%s)", slack, Micros(was).c_str());
      verdict =
          d <= slack * was ? "met" : Format("MISSED (%.0f%% over before)", 100 * (d / was - 1));
    }
    Emit(Format("echo %s vs echo at once", name), where, Micros(d), Micros(base), Ratio(d, base),
         target, verdict);
    if (before) {
      double was = Quantile(sides[2].seconds, q);
      Emit(Format("echo %s vs echo at once", name), "before the batching, " + where, Micros(was),
           Micros(base), Ratio(was, base), "-", "-");
    }
  }
}

// Start to the ANSI question, beside a program that starts and writes that
// one line, in turns.
void Startup(bool console, int starts) {
  ScratchDir dir;
  WriteCall(dir, 0);
  std::vector<double> door_seconds, base_seconds;
  auto start = [&](Program program) {
    Door door(dir, console, g_door, program);
    door.WaitFor(kQuestion);
    (program == Program::kDoor ? door_seconds : base_seconds).push_back(door.SecondsSinceStart());
  };
  for (int i = 0; i < starts; ++i) {
    if (i % 2 == 0) {
      start(Program::kDoor);
      start(Program::kSayLine);
    } else {
      start(Program::kSayLine);
      start(Program::kDoor);
    }
  }
  double door = Median(door_seconds), base = Median(base_seconds);
  std::printf(
      "start-up to the ANSI question, %s, %d starts: door median %.2f ms (fastest %.2f ms), "
      "a program that writes one line %.2f ms (fastest %.2f ms)\n",
      Where(console), starts, 1e3 * door, 1e3 * Quantile(door_seconds, 0), 1e3 * base,
      1e3 * Quantile(base_seconds, 0));
  Emit("start-up to the ANSI question vs one line", Format("%s, %d starts", Case(console), starts),
       Format("%.2f ms", 1e3 * door), Format("%.2f ms", 1e3 * base), Ratio(door, base), "none set",
       "-");
}

// The baseline of the start-up: open the line and say the question.
int SayLine(const char* device) {
  int fd = ::open(device, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return 1;
  }
  WriteAll(fd, kQuestion);
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--say-line") {
    return SayLine(argv[2]);
  }
  double seconds = 20;
  int starts = 30;
  std::string only;
  std::vector<bool> consoles = {true, false};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool value = i + 1 < argc;
    if (arg == "--door" && value) {
      g_door = argv[++i];
    } else if (arg == "--before" && value) {
      g_before = argv[++i];
    } else if (arg == "--seconds" && value) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--starts" && value) {
      starts = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--console" && value) {
      std::string which = argv[++i];
      consoles = which == "yes"  ? std::vector<bool>{true}
                 : which == "no" ? std::vector<bool>{false}
                                 : std::vector<bool>{true, false};
    } else if (arg == "--strace" && value) {
      g_strace = argv[++i];
    } else if (arg == "--rows" && value) {
      g_rows = std::fopen(argv[++i], "a");
      if (g_rows == nullptr) {
        Die(std::string("open ") + argv[i]);
      }
    } else if (arg == "--only" && value) {
      only = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: wait_bench [--door PATH] [--before PATH] [--seconds N] [--starts N]\n"
                   "                  [--only idle|redraw|reader|echo|startup]\n"
                   "                  [--console yes|no|both] [--rows FILE] [--strace FILE]\n");
      return 2;
    }
  }
  std::error_code ec;
  g_self = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec) {
    Die("/proc/self/exe");
  }
  ::signal(SIGPIPE, SIG_IGN);
  std::printf("door: %s\n", g_door.c_str());
  if (!g_before.empty()) {
    std::printf("before the batching: %s\n", g_before.c_str());
  }
  for (bool console : consoles) {
    if (only.empty() || only == "idle") {
      Idle(console, seconds);
    }
    if (only.empty() || only == "redraw") {
      MenuRedraw(console, 500);
      MenuOverAnotherScreen(console, 200);
    }
    if (only.empty() || only == "reader") {
      FastReader(console, 2000, 5);
    }
    if (only.empty() || only == "echo") {
      EchoLatency(console, 1000);
    }
    if (only.empty() || only == "startup") {
      Startup(console, starts);
    }
  }
  if (g_rows != nullptr) {
    std::fclose(g_rows);
  }
  return 0;
}

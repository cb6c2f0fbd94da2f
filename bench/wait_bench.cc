// The real door on pseudo-terminals, measured from outside: what it costs
// while it waits at a prompt, what one redraw of the main menu costs, how
// fast a reader that answers at once gets the pages of a long listing, and
// how soon a typed key comes back as its echo. Build with -DDOOR_BENCH=ON and
// run ./build/wait_bench [--door PATH] [--seconds N] [--only NAME]
// [--console yes|no] [--strace FILE] (strace's count of the redraws'
// calls); PATH
// defaults to the door built beside it, so two builds compare one against
// the other.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPatience{10000};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "wait_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

double SecondsSince(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// --- the door's counters in /proc --------------------------------------

struct Counters {
  double cpu_seconds = 0;
  long wakeups = 0;  // voluntary context switches: each sleep that ended
  long writes = 0;   // write calls of every kind
};

std::string ReadProc(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

// --- pseudo-terminals and the door process ---------------------------------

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
};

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
// Where strace's count of the redraws goes; empty for none.
std::string g_strace;

// A remote caller at 38400 with ANSI, and `records` entries in the listing.
void WriteCall(const ScratchDir& dir, int records) {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM1:";
  lines[1] = "38400";
  lines[2] = "8";
  lines[9] = "MARTHA QUINCE";
  lines[18] = "60";
  lines[19] = "GR";
  std::string drop;
  for (const std::string& line : lines) {
    drop += line + "\r\n";
  }
  dir.Write("DOOR.SYS", drop);
  dir.Write("door.cfg", "Bench BBS\r\nSysop\r\nfree\r\n" + dir.PathOf("DOOR.SYS") +
                            "\r\nDOOR.SYS\r\n" + dir.PathOf("LIST.TXT") + "\r\n" +
                            dir.PathOf("LIST.ANS") + "\r\nNO\r\n");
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

class Door {
 public:
  // With `console` the door's terminal is a pseudo-terminal read here;
  // without, its standard streams are /dev/null and nobody is at the console.
  Door(const ScratchDir& dir, bool console) {
    std::vector<std::string> args = {g_door, "--port", "COM1=" + line_.name,
                                     dir.PathOf("door.cfg")};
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
    pid_ = ::fork();
    if (pid_ < 0) {
      Die("fork");
    }
    if (pid_ == 0) {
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
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& line() const { return line_bytes_; }
  std::size_t console_bytes() const { return console_bytes_; }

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
        console_bytes_ += static_cast<std::size_t>(n);
        any = true;
      }
    }
    return any;
  }

  // Reads until the line holds `text` at or after `from`; its end, or npos.
  std::size_t WaitFor(std::string_view text, std::size_t from = 0) {
    Clock::time_point deadline = Clock::now() + kPatience;
    while (true) {
      std::size_t at = line_bytes_.find(text, from);
      if (at != std::string::npos) {
        return at + text.size();
      }
      if (Clock::now() > deadline) {
        std::fprintf(stderr, "wait_bench: no \"%.*s\" from the door\n",
                     static_cast<int>(text.size()), text.data());
        std::exit(1);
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
  pid_t pid_ = -1;
  std::string line_bytes_;
  std::size_t console_bytes_ = 0;
};

constexpr char kQuestion[] = "Do you want ANSI? (Y/N): ";
constexpr char kMenuPrompt[] = "Enter Choice >> ";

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

// --- the measurements --------------------------------------------------------

void Idle(bool console, double seconds) {
  ScratchDir dir;
  WriteCall(dir, 0);
  Door door(dir, console);
  door.WaitFor(kQuestion);
  door.Quiet(milliseconds(300));
  Counters before = Read(door.pid());
  Clock::time_point start = Clock::now();
  door.Drain(milliseconds(static_cast<long>(seconds * 1000)));
  Counters after = Read(door.pid());
  double wall = SecondsSince(start);
  std::printf("idle at the ANSI question, %s, %.1f s:\n", Where(console), wall);
  std::printf("  CPU %.4f%% of a core (%.1f us/s), %ld wake-ups (%.1f/s), %ld writes\n",
              100 * (after.cpu_seconds - before.cpu_seconds) / wall,
              1e6 * (after.cpu_seconds - before.cpu_seconds) / wall, after.wakeups - before.wakeups,
              static_cast<double>(after.wakeups - before.wakeups) / wall,
              after.writes - before.writes);
}

void MenuRedraw(bool console, int redraws) {
  ScratchDir dir;
  WriteCall(dir, 0);
  Door door(dir, console);
  ToMenu(door);
  // One redraw for nothing: the first may differ from the rest (the first
  // after the title).
  std::size_t at = door.line().size();
  door.Send("\r");
  at = door.WaitFor(kMenuPrompt, at);
  door.Quiet();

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
  std::size_t line_before = door.line().size();
  std::size_t console_before = door.console_bytes();
  Clock::time_point start = Clock::now();
  for (int i = 0; i < redraws; ++i) {
    at = door.line().size();
    door.Send("\r");
    door.WaitFor(kMenuPrompt, at);
  }
  double wall = SecondsSince(start);
  door.Quiet();
  Counters after = Read(door.pid());
  if (tracer > 0) {
    ::kill(tracer, SIGINT);
    int status = 0;
    ::waitpid(tracer, &status, 0);
  }
  double per = 1.0 / redraws;
  std::printf("menu redraw (ENTER at the menu), %s, %d redraws in %.2f s:\n", Where(console),
              redraws, wall);
  std::printf(
      "  per redraw: %.1f us CPU, %.2f writes, %.0f bytes to the caller, %.0f bytes to "
      "the console\n",
      1e6 * (after.cpu_seconds - before.cpu_seconds) * per,
      static_cast<double>(after.writes - before.writes) * per,
      static_cast<double>(door.line().size() - line_before) * per,
      static_cast<double>(door.console_bytes() - console_before) * per);
}

// The same pages written by a process that writes each whole in one call when
// it reads the reader's key: what the reader could get at best.
double Reference(const std::vector<std::string>& pages) {
  Pty pty;
  termios raw{};
  ::tcgetattr(pty.slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(pty.slave, TCSANOW, &raw);
  pid_t writer = ::fork();
  if (writer == 0) {
    for (const std::string& page : pages) {
      char key = 0;
      if (::read(pty.slave, &key, 1) != 1) {
        ::_exit(1);
      }
      std::string_view left = page;
      while (!left.empty()) {
        ssize_t n = ::write(pty.slave, left.data(), left.size());
        if (n <= 0) {
          ::_exit(1);
        }
        left.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    ::_exit(0);
  }
  char buffer[65536];
  Clock::time_point start = Clock::now();
  for (const std::string& page : pages) {
    if (::write(pty.master, "\r", 1) != 1) {
      Die("write to the reference");
    }
    std::size_t got = 0;
    while (got < page.size()) {
      ssize_t n = ::read(pty.master, buffer, sizeof buffer);
      if (n <= 0) {
        Die("read from the reference");
      }
      got += static_cast<std::size_t>(n);
    }
  }
  double took = SecondsSince(start);
  int status = 0;
  ::waitpid(writer, &status, 0);
  return took;
}

void FastReader(bool console, int records) {
  ScratchDir dir;
  WriteCall(dir, records);
  Door door(dir, console);
  ToMenu(door);
  std::size_t at = door.line().size();
  door.Send("v\r");
  at = door.WaitFor("ulti-Record Format: ", at);
  door.Quiet();
  door.Send("m\r");
  // Five records a page, each page ending in the continue prompt; the last
  // one in the pause.
  std::vector<std::string> pages;
  constexpr std::string_view kMore = " to quit <--";
  constexpr std::string_view kLast = " to continue <--";
  Counters before = Read(door.pid());
  Clock::time_point start = Clock::now();
  std::size_t page_start = door.line().size();
  while (true) {
    Clock::time_point deadline = Clock::now() + kPatience;
    std::size_t more = std::string::npos, last = std::string::npos;
    while ((more = door.line().find(kMore, page_start)) == std::string::npos &&
           (last = door.line().find(kLast, page_start)) == std::string::npos) {
      if (Clock::now() > deadline) {
        std::fprintf(stderr, "wait_bench: the listing stopped\n");
        std::exit(1);
      }
      door.Pump(milliseconds(50));
    }
    std::size_t end = more != std::string::npos ? more + kMore.size() : last + kLast.size();
    pages.push_back(door.line().substr(page_start, end - page_start));
    page_start = end;
    if (more == std::string::npos) {
      break;
    }
    door.Send("\r");
  }
  double took = SecondsSince(start);
  Counters after = Read(door.pid());
  std::size_t bytes = 0;
  for (const std::string& page : pages) {
    bytes += page.size();
  }
  // The first page answered the format question rather than a key of the
  // reader's; the reference starts with a key all the same.
  double reference = Reference(pages);
  std::printf("fast reader of the multi-record listing, %s, %d records, %zu pages, %zu bytes:\n",
              Where(console), records, pages.size(), bytes);
  std::printf(
      "  door %.2f MB/s (%.1f us a page, %.1f writes a page, %.1f us CPU a page); "
      "written at once %.2f MB/s (%.1f us a page); ratio %.2f\n",
      static_cast<double>(bytes) / took / 1e6, 1e6 * took / static_cast<double>(pages.size()),
      static_cast<double>(after.writes - before.writes) / static_cast<double>(pages.size()),
      1e6 * (after.cpu_seconds - before.cpu_seconds) / static_cast<double>(pages.size()),
      static_cast<double>(bytes) / reference / 1e6,
      1e6 * reference / static_cast<double>(pages.size()), took / reference);
}

void EchoLatency(bool console, int keys) {
  ScratchDir dir;
  WriteCall(dir, 0);
  Door door(dir, console);
  ToMenu(door);
  // The menu takes one character: a letter is echoed, a backspace erases it.
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(keys));
  for (int i = 0; i < keys; ++i) {
    bool letter = i % 2 == 0;
    std::size_t at = door.line().size();
    Clock::time_point sent = Clock::now();
    door.Send(letter ? "x" : "\b");
    door.WaitFor(letter ? "x" : "\b \b", at);
    micros.push_back(1e6 * SecondsSince(sent));
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
  };
  std::printf("echo latency, %s, %d keys: median %.1f us, 99th percentile %.1f us, worst %.1f us\n",
              Where(console), keys, at(0.5), at(0.99), micros.back());
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::string only;
  std::vector<bool> consoles = {true, false};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--door" && i + 1 < argc) {
      g_door = argv[++i];
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--console" && i + 1 < argc) {
      consoles =
          std::string(argv[++i]) == "yes" ? std::vector<bool>{true} : std::vector<bool>{false};
    } else if (arg == "--strace" && i + 1 < argc) {
      g_strace = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: wait_bench [--door PATH] [--seconds N] "
                   "[--only idle|redraw|reader|echo] [--console yes|no] [--strace FILE]\n");
      return 2;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  std::printf("door: %s\n", g_door.c_str());
  for (bool console : consoles) {
    if (only.empty() || only == "idle") {
      Idle(console, seconds);
    }
    if (only.empty() || only == "redraw") {
      MenuRedraw(console, 500);
    }
    if (only.empty() || only == "reader") {
      FastReader(console, 2000);
    }
    if (only.empty() || only == "echo") {
      EchoLatency(console, 1000);
    }
  }
  return 0;
}

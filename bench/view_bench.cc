// The real door showing a long listing to a caller who has typed every
// answer ahead, on each kind of caller's line (a serial line on a
// pseudo-terminal, standard input and output on a pseudo-terminal, a telnet
// socket over TCP), beside cat of the very bytes the door sent, into the same
// kind of line, read by the same reader. Nothing but the line holds either
// up, so the ratio of the times is what the door costs over a blocking
// writer of the same bytes: the pages' own work (the door's CPU time is
// shown beside) and the way it waits for the line.
//
// Build with -DDOOR_BENCH=ON and run
//   ./build/view_bench [--door PATH] [--before PATH] [--records N] [--runs N]
//                      [--only pty|stdio|socket] [--rows FILE]
// --before adds an older build, measured in the same turns (its rows have no
// target); --rows appends one tab-separated line per figure for bench/run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_call.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kQuestion = "Do you want ANSI? (Y/N): ";
constexpr std::string_view kPause = "to continue <--";
constexpr std::string_view kMenuPrompt = "Enter Choice >> ";
constexpr std::string_view kFormatPrompt = "ulti-Record Format: ";
// The door may take this many times cat's time.
constexpr double kLimit = 1.5;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "view_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "view_bench: %s\n", what.c_str());
  std::exit(1);
}

enum class Kind { kPty, kStdio, kSocket };

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::kPty:
      return "serial line on a pty";
    case Kind::kStdio:
      return "stdio on a pty";
    case Kind::kSocket:
      return "telnet socket (TCP)";
  }
  return "?";
}

// Both ends of one line: the caller's, read and typed on here, and the one
// handed to the program on it. A pseudo-terminal's is raw, as the door makes
// it, so the baseline's bytes pass as they are.
struct Line {
  int caller = -1;
  int far = -1;
  std::string far_name;  // the pseudo-terminal's device

  explicit Line(Kind kind) {
    if (kind == Kind::kSocket) {
      int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof at;
      if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
          ::listen(listener, 1) != 0 ||
          ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        Die("listen on the loopback");
      }
      caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (caller < 0 || ::connect(caller, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        Die("connect");
      }
      far = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (far < 0) {
        Die("accept");
      }
      ::close(listener);
      return;
    }
    if (::openpty(&caller, &far, nullptr, nullptr, nullptr) != 0) {
      Die("openpty");
    }
    ::fcntl(caller, F_SETFD, FD_CLOEXEC);
    ::fcntl(far, F_SETFD, FD_CLOEXEC);
    termios raw{};
    ::tcgetattr(far, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(far, TCSANOW, &raw);
    far_name = ::ttyname(far);
  }
  ~Line() {
    ::close(caller);
    ::close(far);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
};

// The reader both sides share: takes what comes in 64 KB reads, looking
// only at what is new for the text that ends the wait.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  // Reads until `text` has come after what was read so far, or `bytes` more
  // have; the count read. With `keep` the bytes are kept (see kept()).
  std::size_t Until(std::string_view text, std::size_t bytes, bool keep) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    std::size_t got = 0;
    tail_.clear();
    char buffer[65536];
    while (true) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) {
        if (Clock::now() > deadline) {
          Fail("nothing more came on the line after " + std::to_string(got) + " bytes");
        }
        continue;
      }
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        Fail("the line ended after " + std::to_string(got) + " bytes");
      }
      auto size = static_cast<std::size_t>(n);
      got += size;
      if (keep) {
        kept_.append(buffer, size);
      }
      tail_.append(buffer, size);
      if (got >= bytes || (!text.empty() && tail_.find(text) != std::string::npos)) {
        return got;
      }
      if (tail_.size() > text.size()) {
        tail_.erase(0, tail_.size() - text.size());
      }
    }
  }
  std::string& kept() { return kept_; }

 private:
  int fd_;
  std::string tail_;
  std::string kept_;
};

void Type(int fd, std::string_view bytes) {
  if (!bench::WriteAll(fd, bytes)) {
    Die("type on the line");
  }
}

// Asked to end as a BBS would ask first, so whatever wraps it (a tracer)
// reports.
void Reap(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid, &status, WNOHANG) != 0) {
      return;
    }
    ::poll(nullptr, 0, 10);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

// One door at the main menu of a call on its own line.
class Door {
 public:
  Door(const std::string& binary, const fs::path& dir, Kind kind)
      : line_(kind), reader_(line_.caller) {
    std::vector<std::string> args = {binary};
    int in = -1;
    int out = -1;
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    switch (kind) {
      case Kind::kPty:
        args.insert(args.end(), {"--port", "COM1=" + line_.far_name});
        in = out = null;
        break;
      case Kind::kStdio:
        args.emplace_back("--stdio");
        in = out = line_.far;
        break;
      case Kind::kSocket:
        // Handed over as descriptor 3, which the child keeps (open across
        // the exec even when it was 3 already).
        args.insert(args.end(), {"--socket", "3"});
        in = out = null;
        break;
    }
    args.push_back((dir / "door.cfg").string());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
      Die("fork");
    }
    if (pid_ == 0) {
      if (::setsid() < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(null, 2) < 0 ||
          ::dup2(line_.far, 3) < 0 || ::fcntl(3, F_SETFD, 0) != 0 || ::chdir(dir.c_str()) != 0) {
        ::_exit(126);
      }
      ::close_range(4, ~0U, 0);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(null);
    reader_.Until(kQuestion, SIZE_MAX, false);
    Type(line_.caller, "y\r");
    reader_.Until(kPause, SIZE_MAX, false);
    Type(line_.caller, "\r");
    reader_.Until(kMenuPrompt, SIZE_MAX, false);
  }
  ~Door() { Reap(pid_); }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // The whole listing once, every answer typed ahead: the seconds from the
  // first key to the menu again, the bytes between (kept when asked) and
  // the door's CPU seconds meanwhile.
  double View(int records, std::string* bytes, double* cpu = nullptr) {
    Type(line_.caller, "v\r");
    reader_.Until(kFormatPrompt, SIZE_MAX, false);
    // "M", an Enter at each of the pages' prompts and one at the last pause.
    std::string keys = "m\r" + std::string(static_cast<std::size_t>((records + 4) / 5), '\r');
    reader_.kept().clear();
    const double cpu_before = CpuSeconds();
    Clock::time_point start = Clock::now();
    Type(line_.caller, keys);
    reader_.Until(kMenuPrompt, SIZE_MAX, bytes != nullptr);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (cpu != nullptr) {
      *cpu = CpuSeconds() - cpu_before;
    }
    if (bytes != nullptr) {
      bytes->swap(reader_.kept());
    }
    return seconds;
  }

 private:
  // The door's CPU time so far, to the nanosecond.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/schedstat");
    double ns = 0;
    in >> ns;
    return ns / 1e9;
  }

  Line line_;
  Reader reader_;
  pid_t pid_ = -1;
};

// cat of `file` into a line of `kind` once a key comes on it: the seconds
// from the key to the last byte read. The reader looks for the menu prompt
// at their end as it does in the door's.
double Cat(Kind kind, const std::string& file, std::size_t size) {
  Line line(kind);
  pid_t pid = ::fork();
  if (pid < 0) {
    Die("fork");
  }
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (::setsid() < 0 || ::dup2(line.far, 1) < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 2) < 0) {
      ::_exit(126);
    }
    char key = 0;
    while (::read(line.far, &key, 1) < 0 && errno == EINTR) {
    }
    ::close_range(3, ~0U, 0);
    ::execlp("cat", "cat", file.c_str(), nullptr);
    ::_exit(127);
  }
  Reader reader(line.caller);
  Clock::time_point start = Clock::now();
  Type(line.caller, "\r");
  std::size_t got = reader.Until(kMenuPrompt, size, false);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Reap(pid);
  if (got != size) {
    Fail("cat sent " + std::to_string(got) + " bytes of " + std::to_string(size));
  }
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  if (!(out << bytes).flush()) {
    Die("write " + path.string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string door = DOOR_BINARY;
  std::string before;
  int records = 10000;
  int runs = 9;
  std::string only;
  std::FILE* rows = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool value = i + 1 < argc;
    // The doors start in a folder of their own: a path is taken from here.
    if (arg == "--door" && value) {
      door = fs::absolute(argv[++i]).string();
    } else if (arg == "--before" && value) {
      before = fs::absolute(argv[++i]).string();
    } else if (arg == "--records" && value) {
      records = std::max(5, std::atoi(argv[++i]));
    } else if (arg == "--runs" && value) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--only" && value) {
      only = argv[++i];
    } else if (arg == "--rows" && value) {
      rows = std::fopen(argv[++i], "a");
      if (rows == nullptr) {
        Die("open the rows file");
      }
    } else {
      std::fprintf(stderr,
                   "usage: view_bench [--door PATH] [--before PATH] [--records N] [--runs N]\n"
                   "                  [--only pty|stdio|socket] [--rows FILE]\n");
      return 2;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/view-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    Die("mkdtemp");
  }
  const fs::path dir = pattern;
  WriteFile(dir / "DOOR.SYS", bench::DoorSysText());
  WriteFile(dir / "door.cfg",
            bench::DoorConfigText((dir / "DOOR.SYS").string(), "LIST.TXT", "LIST.ANS"));
  WriteFile(dir / "DIALALM.DAT", bench::ListRecords(records));

  struct Side {
    std::string name;
    std::unique_ptr<Door> door;
    std::vector<double> seconds;
    std::vector<double> ratios;  // to the cat run beside it
    std::vector<double> cpu;
  };
  for (Kind kind : {Kind::kPty, Kind::kStdio, Kind::kSocket}) {
    const char* short_name = kind == Kind::kPty ? "pty" : kind == Kind::kStdio ? "stdio" : "socket";
    if (!only.empty() && only != short_name) {
      continue;
    }
    std::vector<Side> sides;
    sides.push_back({"door", std::make_unique<Door>(door, dir, kind), {}, {}, {}});
    if (!before.empty()) {
      sides.push_back({"door before", std::make_unique<Door>(before, dir, kind), {}, {}, {}});
    }
    // The bytes cat sends: the door's own, from a pass not counted.
    std::string bytes;
    sides[0].door->View(records, &bytes);
    const fs::path file = dir / (std::string("view-") + short_name);
    WriteFile(file, bytes);
    std::vector<double> cat_seconds;
    for (int run = 0; run < runs; ++run) {
      // In turns, the first of the turn moving on each run.
      const std::size_t turn = sides.size() + 1;
      std::vector<double> now(turn, 0);
      for (std::size_t k = 0; k < turn; ++k) {
        std::size_t which = (static_cast<std::size_t>(run) + k) % turn;
        if (which == sides.size()) {
          now[which] = Cat(kind, file.string(), bytes.size());
          continue;
        }
        double cpu = 0;
        now[which] = sides[which].door->View(records, nullptr, &cpu);
        sides[which].cpu.push_back(cpu);
      }
      cat_seconds.push_back(now[sides.size()]);
      for (std::size_t s = 0; s < sides.size(); ++s) {
        sides[s].seconds.push_back(now[s]);
        sides[s].ratios.push_back(now[s] / now[sides.size()]);
      }
    }
    const double mb = static_cast<double>(bytes.size()) / 1e6;
    const double cat = Median(cat_seconds);
    std::printf("%s, %d records, %zu bytes, %d runs: cat %.1f MB/s (%.1f ms)\n", NameOf(kind),
                records, bytes.size(), runs, mb / cat, 1e3 * cat);
    for (const Side& side : sides) {
      const double ratio = Median(side.ratios);
      std::printf("  %s: %.1f MB/s (%.1f ms, %.1f ms of it CPU), ratio to cat", side.name.c_str(),
                  mb / Median(side.seconds), 1e3 * Median(side.seconds), 1e3 * Median(side.cpu));
      for (double r : side.ratios) {
        std::printf(" %.2f", r);
      }
      std::printf(" (median %.2f)\n", ratio);
      if (rows == nullptr) {
        continue;
      }
      const bool now = &side == &sides.front();
      char verdict[64] = "met";
      if (ratio > kLimit) {
        std::snprintf(verdict, sizeof verdict, "MISSED (%.2fx the limit)", ratio / kLimit);
      }
      std::fprintf(rows,
                   "viewing the listing vs cat of its bytes\t%s%s, %d records, median of "
                   "%d\t%.1f MB/s\t%.1f MB/s\t%.2f\t%s\t%s\n",
                   now ? "" : "before, ", NameOf(kind), records, runs, mb / Median(side.seconds),
                   mb / cat, ratio, now ? "<= 1.5x" : "-", now ? verdict : "-");
      std::fflush(rows);
    }
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  if (rows != nullptr) {
    std::fclose(rows);
  }
  return 0;
}

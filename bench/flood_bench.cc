// The real door flooded at its main menu on each kind of caller's line (a
// serial line on a pseudo-terminal, standard input and output, a telnet
// socket, the socket with --utf8): its peak memory after the flood beside
// its own peak while it waited at the menu before it.
//
// Build with -DDOOR_BENCH=ON and run
//   ./build/flood_bench [--door PATH] [--megabytes N] [--rows FILE]
// --rows appends one tab-separated line per figure for bench/run.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_call.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "flood_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

enum class Kind { kSerial, kStdio, kSocket, kSocketUtf8 };
constexpr Kind kKinds[] = {Kind::kSerial, Kind::kStdio, Kind::kSocket, Kind::kSocketUtf8};

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::kSerial:
      return "serial line (pty)";
    case Kind::kStdio:
      return "stdio";
    case Kind::kSocket:
      return "telnet socket";
    case Kind::kSocketUtf8:
      return "telnet socket, --utf8";
  }
  return "?";
}

// Peak and present memory of `pid` in bytes, from its status.
long StatusBytes(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::ostringstream text;
  text << in.rdbuf();
  const std::string status = text.str();
  std::size_t at = status.find(field);
  return at == std::string::npos
             ? -1
             : 1024 * std::strtol(status.c_str() + at + std::strlen(field), nullptr, 10);
}

// One door on one line, with the caller's end of it.
class Call {
 public:
  Call(const std::string& door, const fs::path& dir, Kind kind) {
    std::vector<std::string> args = {door};
    int door_end = -1;
    if (kind == Kind::kSerial) {
      int slave = -1;
      if (::openpty(&caller_, &slave, nullptr, nullptr, nullptr) != 0) {
        Die("openpty");
      }
      args.push_back("--port");
      args.push_back("COM1=" + std::string(::ttyname(slave)));
      door_end = slave;
    } else {
      int sv[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        Die("socketpair");
      }
      caller_ = sv[1];
      door_end = sv[0];
      if (kind == Kind::kStdio) {
        args.push_back("--stdio");
      } else {
        args.push_back("--socket");
        args.push_back("3");
      }
      if (kind == Kind::kSocketUtf8) {
        args.push_back("--utf8");
      }
    }
    args.push_back((dir / "door.cfg").string());
    pid_ = ::fork();
    if (pid_ < 0) {
      Die("fork");
    }
    if (pid_ == 0) {
      int null = ::open("/dev/null", O_RDWR);
      int in = kind == Kind::kStdio ? door_end : null;
      if (::setsid() < 0 || ::dup2(in, 0) < 0 || ::dup2(in, 1) < 0 || ::dup2(null, 2) < 0 ||
          ::dup2(door_end, 3) < 0 || ::chdir(dir.c_str()) != 0) {
        ::_exit(126);
      }
      ::close_range(4, ~0U, 0);
      std::vector<char*> argv;
      for (std::string& a : args) {
        argv.push_back(a.data());
      }
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (kind == Kind::kSerial) {
      slave_ = door_end;  // kept open so the pty lives until the door has it
    } else {
      ::close(door_end);
    }
  }
  ~Call() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(caller_);
    if (slave_ >= 0) {
      ::close(slave_);
    }
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  pid_t pid() const { return pid_; }
  int caller() const { return caller_; }

  // Reads the door's output until it holds `text` after `from`; its end.
  std::size_t WaitFor(std::string_view text, std::size_t from) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (seen_.find(text, from) == std::string::npos) {
      if (Clock::now() > deadline || !Pump(1000)) {
        std::fprintf(stderr, "flood_bench: no \"%.*s\" from the door\n",
                     static_cast<int>(text.size()), text.data());
        std::exit(1);
      }
    }
    return seen_.find(text, from) + text.size();
  }
  // Waits up to `ms` for output and takes what came; false when the door's
  // end has closed.
  bool Pump(int ms) {
    pollfd p{caller_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) {
      return true;
    }
    char buffer[65536];
    ssize_t n = ::read(caller_, buffer, sizeof buffer);
    if (n <= 0) {
      return n < 0 && errno == EINTR;
    }
    seen_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  void Type(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(caller_, bytes.data(), bytes.size());
      if (n <= 0) {
        if (n < 0 && errno == EINTR) {
          continue;
        }
        Die("write to the door");
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  std::size_t seen() const { return seen_.size(); }

 private:
  pid_t pid_ = -1;
  int caller_ = -1;
  int slave_ = -1;
  std::string seen_;
};

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  if (!(out << bytes).flush()) {
    Die("write " + path.string());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string door = DOOR_BINARY;
  long megabytes = 100;
  std::FILE* rows = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--door" && i + 1 < argc) {
      door = argv[++i];
    } else if (arg == "--megabytes" && i + 1 < argc) {
      megabytes = std::max(1L, std::atol(argv[++i]));
    } else if (arg == "--rows" && i + 1 < argc) {
      rows = std::fopen(argv[++i], "a");
      if (rows == nullptr) {
        Die("open the rows file");
      }
    } else {
      std::fprintf(stderr, "usage: flood_bench [--door PATH] [--megabytes N] [--rows FILE]\n");
      return 2;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/flood-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    Die("mkdtemp");
  }
  const fs::path dir = pattern;
  WriteFile(dir / "DOOR.SYS", bench::DoorSysText());
  WriteFile(dir / "door.cfg",
            bench::DoorConfigText((dir / "DOOR.SYS").string(), "LIST.TXT", "LIST.ANS"));

  const std::size_t flood = static_cast<std::size_t>(megabytes) << 20;
  for (Kind kind : kKinds) {
    Call call(door, dir, kind);
    std::size_t at = call.WaitFor("Do you want ANSI? (Y/N): ", 0);
    call.Type("y\r");
    at = call.WaitFor("to continue <--", at);
    call.Type("\r");
    at = call.WaitFor("Enter Choice >> ", at);
    const long idle = StatusBytes(call.pid(), "VmHWM:");

    // The caller floods while the door's answers are read, then presses
    // Enter: the menu again says every byte before it has been read.
    std::atomic<bool> done{false};
    std::thread flooder([&] {
      const std::string chunk(64 * 1024, 'x');
      for (std::size_t sent = 0; sent < flood; sent += chunk.size()) {
        call.Type(chunk);
      }
      done = true;
    });
    const Clock::time_point start = Clock::now();
    while (!done) {
      call.Pump(10);
    }
    flooder.join();
    call.Type("\r");
    call.WaitFor("Enter Choice >> ", call.seen());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long peak = StatusBytes(call.pid(), "VmHWM:");
    const double idle_mb = static_cast<double>(idle) / (1 << 20);
    const double peak_mb = static_cast<double>(peak) / (1 << 20);
    std::printf("%s: peak %.1f MB idle at the menu, %.1f MB after %ld MB of flood (%.1f s)\n",
                NameOf(kind), idle_mb, peak_mb, megabytes, seconds);
    if (rows != nullptr) {
      const bool met = peak - idle < (1L << 20);
      std::fprintf(rows,
                   "peak memory after a %ld MB flood at the menu vs idle\t%s\t%.1f MB\t%.1f "
                   "MB\t%.2f\t< idle + 1 MB\t%s\n",
                   megabytes, NameOf(kind), peak_mb, idle_mb, idle > 0 ? peak_mb / idle_mb : 0.0,
                   met ? "met" : "MISSED");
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

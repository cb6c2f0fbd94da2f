/*
 * Starts programs in child processes on pseudo-terminals, pipes or passed descriptors, collects
 * what they write, and builds the exact bytes that tests compare against. A DoorProcess forks in
 * its constructor, and its waits share one loop that reaps the child and reads both terminals into
 * growing buffers, so output moves only while a test is waiting. Program and Inbox divide that
 * work: one starts and reaps, the other reads and writes a single descriptor. Failures in the
 * parent throw, while the forked child can report trouble only through exit status 126 or 127.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

// Reads errno, so it has to be called straight after the system call that failed, before anything
// else can change it.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads the flags first and adds one bit, so other descriptor flags are kept.
void SetCloseOnExec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) {
    Fail("fcntl FD_CLOEXEC");
  }
}

// A terminal or pipe may take only part of the bytes: if write accepts 3 of 5, the view shrinks to
// the last 2 and the loop goes on. A result of 0 counts as failure, since repeating it could loop
// for ever.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      Fail("write");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The child's environment: a known terminal and locale, nothing else from the
// test's environment except what the sanitizers and the shell look at.
std::vector<std::string> ChildEnvironment(const std::string& home) {
  std::vector<std::string> env = {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "HOME=" + home};
  // Copied only if set, so a variable missing in the test's environment stays missing in the child
  // and does not become an empty string.
  for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      env.push_back(std::string(name) + "=" + value);
    }
  }
  return env;
}

// Puts "NAME=VALUE" into `env`, replacing an entry of the same name.
void SetVariable(std::vector<std::string>& env, const std::string& entry) {
  // The '=' is part of the compared prefix. Setting TERM thus replaces "TERM=xterm" but leaves an
  // entry such as "TERMINFO=..." alone.
  std::string name = entry.substr(0, entry.find('=')) + "=";
  auto same = [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; };
  env.erase(std::remove_if(env.begin(), env.end(), same), env.end());
  env.push_back(entry);
}

// The result points into the strings themselves, so the vector must outlive it and must not change
// afterwards. The closing null pointer is how execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, before exec: whatever the test runner blocked or ignored must
// not reach the door.
void ResetSignals() {
  // A signal mask and ignored signals survive execve, unlike handlers. Without this, a runner
  // started with SIGHUP ignored would pass that on, and the signal tests would depend on how they
  // were launched.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD}) {
    ::signal(sig, SIG_DFL);
  }
}

// Packs both kinds of ending into one int: exit status 64 stays 64, death by SIGTERM becomes -15.
// The value -1000 lies outside both ranges and marks a status that is neither.
int EndFromStatus(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return -WTERMSIG(status);
  }
  return -1000;
}

}  // namespace

// Turns "\x1b[31;40mDo" into "Do". Carriage returns, tabs and other controls go too; newlines and
// bytes from 0x80 up stay. Cursor movements vanish without a trace, so texts drawn at different
// places on the screen can end up side by side.
std::string StripEscapes(std::string_view raw) {
  std::string text;
  std::size_t i = 0;
  const std::size_t n = raw.size();
  // Finds the end of a string sequence, which is either BEL or ESC with a backslash, and returns
  // the index after it. If neither has arrived it returns n + 1, which ends the main loop.
  auto skip_to_string_terminator = [&](std::size_t from) {
    while (from < n && raw[from] != '\a' &&
           !(raw[from] == '\x1b' && from + 1 < n && raw[from + 1] == '\\')) {
      ++from;
    }
    return from < n && raw[from] == '\x1b' ? from + 2 : from + 1;
  };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == 0x1b) {
      // An escape as the last byte is probably a sequence cut off by a read. It is dropped for
      // now; WaitForConsole strips the whole buffer anew each time and sees it complete later.
      if (i + 1 >= n) {
        break;
      }
      char kind = raw[i + 1];
      if (kind == '[') {
        // In "\x1b[31;40m" j passes over "31;40" and stops at 'm'. An incomplete sequence leaves j
        // at n, and the main loop ends without having copied half of it as text.
        std::size_t j = i + 2;
        while (j < n && static_cast<unsigned char>(raw[j]) >= 0x20 &&
               static_cast<unsigned char>(raw[j]) <= 0x3f) {
          ++j;  // parameters and intermediates
        }
        i = j + 1;  // the final byte
      } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
        // These four introducers carry a whole string, such as a window title, which must not be
        // taken for text on the screen.
        i = skip_to_string_terminator(i + 2);
      } else if (std::strchr("()*+-./#%", kind) != nullptr) {
        i += 3;  // charset selection and the like: one more byte
      } else {
        i += 2;
      }
      continue;
    }
    if ((c < 0x20 && c != '\n') || c == 0x7f) {
      ++i;
      continue;
    }
    text.push_back(raw[i]);
    ++i;
  }
  return text;
}

namespace {

// Characters of UTF-8 text: every byte that does not continue a sequence.
int CharacterCount(std::string_view text) {
  // Continuation bytes have the bit pattern 10xxxxxx. The rule character e2 94 80 therefore counts
  // as one, not three.
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

}  // namespace

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so it needs this writable string, and the
  // string holds the real path only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "door-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    Fail("mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // A destructor must not throw, so an error while removing is dropped and may leave the directory
  // behind.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(PathOf(name), std::ios::binary);
  out << content;
  // Flushing here brings a write error to light while it can still be thrown; the stream's
  // destructor would swallow it. A file that could not be opened ends up here as well.
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + PathOf(name));
  }
}

bool TempDir::Exists(const std::string& name) const {
  return std::filesystem::exists(PathOf(name));
}

Pty::Pty(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    Fail("openpty");
  }
  // Both ends are kept from programs started later. A stray copy of the master in another child
  // would keep the line open after CloseMaster, and the hang-up would not happen.
  SetCloseOnExec(master_);
  SetCloseOnExec(slave_);
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) {
    Fail("ptsname_r");
  }
  slave_name_ = name;
}

Pty::~Pty() {
  CloseMaster();
  if (slave_ >= 0) {
    ::close(slave_);
  }
}

// Closing the last copy of the master is what hangs up the line. The -1 makes a second call, or
// the destructor after it, do nothing.
void Pty::CloseMaster() {
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
}

void Pty::CloseSlave() {
  if (slave_ >= 0) {
    ::close(slave_);
    slave_ = -1;
  }
}

// Undoes the encoding of EndFromStatus: -15 becomes "killed by signal 15" followed by the system's
// name for it.
std::string DescribeEnd(int end) {
  if (end >= 0) {
    return "exit status " + std::to_string(end);
  }
  return "killed by signal " + std::to_string(-end) + " (" + ::strsignal(-end) + ")";
}

// Everything that may throw or allocate happens before fork. The console settings are saved while
// no child exists yet, so they are certain to be those from before the door touched them.
DoorProcess::DoorProcess(const Options& options) : console_pty_(kConsoleRows, kConsoleColumns) {
  if (::tcgetattr(console_pty_.slave(), &console_before_) != 0) {
    Fail("tcgetattr console");
  }
  std::vector<std::string> argv = {DOOR_BINARY};
  std::vector<std::string> env = ChildEnvironment(options.cwd);
  for (const std::string& entry : options.env) {
    SetVariable(env, entry);
  }
  if (options.with_line) {
    line_pty_.emplace(kConsoleRows, kConsoleColumns);
    // Optional settings are applied before line_before_ is read, so the saved state includes them.
    if (options.line_settings &&
        ::tcsetattr(line_pty_->slave(), TCSANOW, &*options.line_settings) != 0) {
      Fail("tcsetattr line");
    }
    if (::tcgetattr(line_pty_->slave(), &line_before_) != 0) {
      Fail("tcgetattr line");
    }
    argv.push_back("--port");
    // Gives, for example, "COM1=/dev/pts/5" if line_port is COM1. The option goes in front of the
    // test's own arguments.
    argv.push_back(options.line_port + "=" + line_pty_->slave_name());
    // Comes after the test's own variables, so this one wins if both use the same name.
    if (!options.line_env.empty()) {
      SetVariable(env, options.line_env + "=" + line_pty_->slave_name());
    }
  }
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  // Taken once both vectors are complete. Another push_back could move the strings and leave these
  // pointers dangling.
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);

  pid_ = ::fork();
  if (pid_ < 0) {
    Fail("fork");
  }
  // The child leaves through execve or _exit and nothing else. An exception or a plain exit would
  // run the test runner's code a second time in the copy. 126 means that the set-up failed, 127
  // that the program could not be started.
  if (pid_ == 0) {
    ResetSignals();
    // A session of its own with the console as controlling terminal and as
    // standard input, output and error.
    if (::login_tty(console_pty_.slave()) != 0 || ::chdir(options.cwd.c_str()) != 0) {
      ::_exit(126);
    }
    // Nothing the test runner itself inherited reaches the door.
    ::close_range(3, ~0U, 0);
    ::execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
    ::_exit(127);
  }
}

DoorProcess::~DoorProcess() {
  // Once a child has been reaped its number may belong to another process, so the signal is sent
  // only while end_ is empty. The blocking Reap then leaves no zombie.
  if (pid_ > 0 && !end_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
}

// Collects the exit status at most once; later calls return immediately, because waitpid would no
// longer know the child. With block false it only looks.
void DoorProcess::Reap(bool block) {
  if (end_ || pid_ <= 0) {
    return;
  }
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid_) {
    end_ = EndFromStatus(status);
    // The moment the exit was noticed, not when it happened. Tests that measure time get a value
    // slightly too large, never too small.
    ended_at_ = Clock::now();
  }
}

// Does one poll and at most one read of 4096 bytes per terminal, so longer output takes several
// calls. A master closed by HangUp is left out, and an interrupted poll counts as nothing to read.
void DoorProcess::ReadAvailable(milliseconds wait) {
  pollfd fds[2];
  std::string* sinks[2];
  nfds_t count = 0;
  if (console_pty_.master() >= 0) {
    fds[count] = pollfd{console_pty_.master(), POLLIN, 0};
    sinks[count++] = &console_;
  }
  if (line_pty_ && line_pty_->master() >= 0) {
    fds[count] = pollfd{line_pty_->master(), POLLIN, 0};
    sinks[count++] = &line_;
  }
  if (::poll(fds, count, static_cast<int>(wait.count())) <= 0) {
    return;
  }
  for (nfds_t k = 0; k < count; ++k) {
    if ((fds[k].revents & POLLIN) == 0) {
      continue;
    }
    char buffer[4096];
    ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
    if (got > 0) {
      sinks[k]->append(buffer, static_cast<std::size_t>(got));
      // The screen model gets the same bytes in the same order as the buffer, so both describe the
      // same moment.
      if (sinks[k] == &console_) {
        screen_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
      }
    }
  }
}

// Tests the condition before the clock, so one that already holds succeeds even with a zero
// time-out, and the last read is still evaluated. The door's end does not stop the loop: waiting
// for text that never comes takes the full time.
template <typename Done>
bool DoorProcess::PumpUntil(Done done, Clock::time_point deadline) {
  // Short slices so that the door's end is noticed promptly. After the end
  // reading goes on: the kernel hands what the door wrote last to the master
  // a little later, and the slaves held here keep it readable.
  constexpr milliseconds kSlice{20};
  while (!done()) {
    Reap(false);
    Clock::time_point now = Clock::now();
    if (now >= deadline) {
      return false;
    }
    // Rounded up, because with 0.4 ms left rounding down would give 0 and the loop would spin
    // without sleeping.
    ReadAvailable(std::min(kSlice, std::chrono::ceil<milliseconds>(deadline - now)));
  }
  return true;
}

// Searches everything since the start, so text that appeared earlier matches at once. To wait for
// a second appearance of the same prompt this is not enough.
bool DoorProcess::WaitForConsole(std::string_view text, milliseconds timeout) {
  return PumpUntil([&] { return StripEscapes(console_).find(text) != std::string::npos; },
                   Clock::now() + timeout);
}

// Works on the raw bytes, so escape sequences can be part of the pattern. Passing the earlier size
// of the buffer as from restricts the match to newer output.
bool DoorProcess::WaitForLine(std::string_view bytes, std::size_t from, milliseconds timeout) {
  return PumpUntil(
      [&] { return line_.size() >= from && line_.find(bytes, from) != std::string::npos; },
      Clock::now() + timeout);
}

// The width is counted in characters, as one character of text is taken for one cell; the byte
// length would ask for too many cells where the text is not plain ASCII.
bool DoorProcess::WaitForConsoleAt(int row, int column, std::string_view text,
                                   milliseconds timeout) {
  const int width = CharacterCount(text);
  return PumpUntil([&] { return screen_.Cells(row, column, width) == text; },
                   Clock::now() + timeout);
}

void DoorProcess::Drain(milliseconds duration) {
  // The condition is never true, so this lasts the whole duration, reading all the while. The
  // false result is expected and ignored.
  PumpUntil([] { return false; }, Clock::now() + duration);
}

void DoorProcess::ReadUntilQuiet(milliseconds quiet) {
  // Two limits apply: silence for the time asked, and kWait overall. The second one stops the loop
  // for a door that keeps printing.
  const Clock::time_point deadline = Clock::now() + kWait;
  Clock::time_point last_news = Clock::now();
  while (Clock::now() - last_news < quiet && Clock::now() < deadline) {
    std::size_t before = console_.size() + line_.size();
    Reap(false);
    ReadAvailable(milliseconds(10));
    if (console_.size() + line_.size() != before) {
      last_news = Clock::now();
    }
  }
}

void DoorProcess::TypeOnConsole(std::string_view keys) {
  WriteAll(console_pty_.master(), keys);
}

void DoorProcess::SendFromCaller(std::string_view bytes) {
  // A missing line is a mistake in the test, hence logic_error and not the errno text of Fail.
  if (!line_pty_ || line_pty_->master() < 0) {
    throw std::logic_error("no caller on the line");
  }
  WriteAll(line_pty_->master(), bytes);
}

void DoorProcess::HangUp() {
  if (line_pty_) {
    line_pty_->CloseMaster();
  }
}

std::optional<int> DoorProcess::WaitExit(milliseconds timeout) {
  // The result of the wait is ignored because end_ already says it: empty means that the door was
  // still running at the deadline. With a zero time-out the child is checked exactly once.
  PumpUntil([&] { return end_.has_value(); }, Clock::now() + timeout);
  return end_;
}

termios DoorProcess::ConsoleTermios() const {
  // Asked through the slave held open here, which keeps the terminal alive after the door has
  // gone. That is how the tests can check what it left behind.
  termios now{};
  if (::tcgetattr(console_pty_.slave(), &now) != 0) {
    Fail("tcgetattr console");
  }
  return now;
}

termios DoorProcess::LineTermios() const {
  if (!line_pty_) {
    throw std::logic_error("no line");
  }
  // On Linux tcgetattr on the master reports the settings of the slave side, that is, what the
  // door has set.
  int fd = line_pty_->master() >= 0 ? line_pty_->master() : line_pty_->slave();
  termios now{};
  if (::tcgetattr(fd, &now) != 0) {
    Fail("tcgetattr line");
  }
  return now;
}

const std::string& DoorProcess::line_name() const {
  if (!line_pty_) {
    throw std::logic_error("no line");
  }
  return line_pty_->slave_name();
}

// Reads standard output and standard error side by side, so the child cannot block on one full
// pipe while the other is being emptied. One deadline covers both the reading and the wait for the
// exit.
PipeRun RunWithPipes(const std::vector<std::string>& args, const std::string& cwd,
                     milliseconds timeout) {
  int in[2], out[2], err[2];
  // Close-on-exec applies to these descriptors; the copies that dup2 makes on 0, 1 and 2 do not
  // inherit it and so survive execve.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    Fail("pipe2");
  }
  std::vector<std::string> argv = {DOOR_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = ChildEnvironment(cwd);
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);

  pid_t pid = ::fork();
  if (pid < 0) {
    Fail("fork");
  }
  if (pid == 0) {
    ResetSignals();
    // setsid: no controlling terminal either, as under a BBS without console.
    if (::setsid() < 0 || ::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0 ||
        ::chdir(cwd.c_str()) != 0) {
      ::_exit(126);
    }
    ::close_range(3, ~0U, 0);
    ::execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(in[1]);  // standard input at end of file
  ::close(out[1]);
  ::close(err[1]);

  // The parent's copies of the write ends are closed by now. If they were open, read would not
  // return 0 after the child's exit, and each run would last until the deadline.
  PipeRun run;
  const Clock::time_point deadline = Clock::now() + timeout;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && Clock::now() < deadline) {
    auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    // The deadline may pass between the loop's test and this line. Without the lower bound of 0,
    // poll would take the negative value as an order to wait for ever.
    if (::poll(fds, 2, static_cast<int>(std::max<milliseconds::rep>(left.count(), 0))) <= 0) {
      continue;
    }
    for (int k = 0; k < 2; ++k) {
      // Any event counts, not just POLLIN: a closed and empty pipe may report POLLHUP alone, and
      // only the read that follows finds the end. An entry set to -1 is skipped by poll itself.
      if (fds[k].fd < 0 || fds[k].revents == 0) {
        continue;
      }
      char buffer[4096];
      ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) {
      ::close(p.fd);
    }
  }
  int status = 0;
  // End of file on both pipes does not prove that the child has exited, since it may have closed
  // them itself. Past the deadline it is killed and reaped, and the caller sees -9.
  while (true) {
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      run.end = EndFromStatus(status);
      break;
    }
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.end = -SIGKILL;
      break;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  return run;
}

double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::ostringstream whole;
  whole << in.rdbuf();
  std::string stat = whole.str();
  // The command name in parentheses may hold spaces; the fields after it do not.
  std::size_t close = stat.rfind(')');
  // The last ')' is the right one even if the name contains one itself. For a process that is gone
  // the text is empty and this throws.
  if (close == std::string::npos) {
    throw std::runtime_error("no /proc stat for pid " + std::to_string(pid));
  }
  std::istringstream fields(stat.substr(close + 1));
  std::vector<std::string> values;
  for (std::string field; fields >> field;) {
    values.push_back(field);
  }
  // Fields 14 and 15 of the line (utime, stime) are the 12th and 13th after
  // the name.
  if (values.size() < 13) {
    throw std::runtime_error("short /proc stat for pid " + std::to_string(pid));
  }
  // The list starts with field 3, so field n sits at index n - 3: 14 and 15 are at 11 and 12. At
  // 100 ticks a second, a sum of 150 gives 1.5 seconds.
  double ticks = std::stod(values[11]) + std::stod(values[12]);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::optional<double> PreciseCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = 0;
  // The first number in schedstat is the time spent on the CPU in nanoseconds. Where the file
  // cannot be read, the caller gets nothing instead of a misleading zero.
  if (!(in >> nanoseconds)) {
    return std::nullopt;
  }
  return nanoseconds / 1e9;
}

namespace {

// The number after `key` on its line of /proc/<pid>/status.
std::optional<long> StatusNumber(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // Compares at the start of the line only, so "voluntary_ctxt_switches:" does not match the
    // line for nonvoluntary ones. stol skips the blanks before the number and stops at a unit such
    // as " kB".
    if (line.compare(0, key.size(), key) == 0) {
      return std::stol(line.substr(key.size()));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<long> Wakeups(pid_t pid) {
  return StatusNumber(pid, "voluntary_ctxt_switches:");
}

std::optional<long> PeakResidentKb(pid_t pid) {
  return StatusNumber(pid, "VmHWM:");
}

// An empty file gives an empty string, so callers can tell it from one that cannot be opened.
std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream whole;
  whole << in.rdbuf();
  return whole.str();
}

namespace {

// Returns a view into the argument, so the text it came from must live as long as the result is
// used.
std::string_view LastPart(std::string_view text, std::size_t keep) {
  return text.size() > keep ? text.substr(text.size() - keep) : text;
}

}  // namespace

// Makes control and non-ASCII bytes readable in failure messages, for example 0xC4 as \xc4. A real
// backslash is left as it is, so the output cannot be turned back into bytes.
std::string Visible(std::string_view bytes) {
  std::string out;
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\x1b') {
      out += "\\e";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string VisibleTail(std::string_view bytes, std::size_t keep) {
  // Cut first, expanded afterwards: the result can be longer than keep, but no escape is split in
  // the middle.
  return Visible(LastPart(bytes, keep));
}

std::string ConsoleTail(const DoorProcess& door) {
  const std::string text = door.console_text();
  return "\n--- console (escapes stripped, last part) ---\n" + std::string(LastPart(text, 1500)) +
         "\n---";
}

std::string LineTail(std::string_view line) {
  return "\n--- caller received (last part) ---\n" + VisibleTail(line, 3000) + "\n---";
}

std::string Ended(const std::optional<int>& end) {
  return end ? DescribeEnd(*end) : "still running";
}

void ExpectNoSanitizerReport(const std::string& output, std::string_view where) {
  for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
    std::size_t at = output.find(marker);
    EXPECT_EQ(at, std::string::npos) << "sanitizer report in " << where << ":\n"
                                     << output.substr(at == std::string::npos ? 0 : at, 2000);
  }
}

void ExpectNoSanitizerReportOnConsole(DoorProcess& door) {
  // Only a door that has ended is examined. Leak reports are written during exit and may still be
  // on their way through the terminal, hence the reading until quiet before the search.
  if (door.WaitExit(milliseconds(0))) {
    door.ReadUntilQuiet();
    ExpectNoSanitizerReport(door.console_text(), "the console");
  }
}

// Counts without overlap: "aa" occurs twice in "aaaa". The pattern must not be empty, as the
// search would then not advance.
std::size_t Occurrences(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

::testing::AssertionResult LinesEndWithCrLf(std::string_view bytes) {
  // A CR needs an LF right after it and an LF a CR right before it, so "\n\r" fails at byte 0. The
  // first violation ends the search and is shown with up to 60 bytes before it.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bool lone_cr = bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n');
    bool lone_lf = bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r');
    if (lone_cr || lone_lf) {
      std::size_t from = i > 60 ? i - 60 : 0;
      return ::testing::AssertionFailure()
             << (lone_cr ? "CR without LF" : "LF without CR") << " at byte " << i << ": ..."
             << Visible(bytes.substr(from, 80));
    }
  }
  return ::testing::AssertionSuccess();
}

std::string LineFile(const std::map<int, std::string>& used, int count, std::string_view end) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    auto it = used.find(n);
    text += it == used.end() ? "0" : it->second;
    text += end;
  }
  return text;
}

std::string Field(std::string_view text, std::size_t width) {
  // Throws instead of cutting, so an expected value that is too long shows up as a mistake in the
  // test and not as a puzzling mismatch. Width is in bytes.
  if (text.size() > width) {
    throw std::logic_error("expected field longer than its width: " + std::string(text));
  }
  std::string field(text);
  field.resize(width, ' ');
  return field;
}

// The widths add up to 166 bytes with no separator, so in ListFileBytes record k, counted from 0,
// begins at byte 166 * k.
std::string RecordBytes(const Entry& entry) {
  return Field(entry.name, 30) + Field(entry.phone, 12) + Field(entry.rate, 4) +
         Field(entry.sysop, 30) + Field(entry.type, 10) + Field(entry.hours, 10) +
         Field(entry.notes, 70);
}

std::string ListFileBytes(const std::vector<Entry>& entries) {
  std::string bytes;
  for (const Entry& entry : entries) {
    bytes += RecordBytes(entry);
  }
  return bytes;
}

namespace {

constexpr char kCrLf[] = "\r\n";

// The 23 blanks after the phone number align the right-hand column: 14 + 12 + 23 is 49, the same
// as 14 + 30 + 5 in the two lines above. Changing a field's width means adjusting them.
std::string PlainBlock(const Entry& e) {
  return "BBS Name:     " + Field(e.name, 30) + "     BBS Type:  " + Field(e.type, 10) + kCrLf +
         "Sysop's Name: " + Field(e.sysop, 30) + "     Hours:     " + Field(e.hours, 10) + kCrLf +
         "Phone Number: " + Field(e.phone, 12) + std::string(23, ' ') +
         "Baud Rate: " + Field(e.rate, 4) + kCrLf + "Notes: " + Field(e.notes, 70) + kCrLf +
         std::string(78, '-') + kCrLf;
}

// Bold, the colour, on black.
const std::string kRed = "\x1b[1;31;40m";
const std::string kGreen = "\x1b[1;32;40m";
const std::string kYellow = "\x1b[1;33;40m";
const std::string kBlue = "\x1b[1;34;40m";
const std::string kCyan = "\x1b[1;36;40m";
const std::string kWhite = "\x1b[1;37;40m";

// The same text as PlainBlock with a colour set before each label and value; without the colour
// codes the two are identical. A change to one layout has to be made in both.
std::string AnsiBlock(const Entry& e) {
  return kRed + "BBS Name:     " + kGreen + Field(e.name, 30) + kCyan + "     BBS Type:  " + kBlue +
         Field(e.type, 10) + kCrLf + kCyan + "Sysop's Name: " + kYellow + Field(e.sysop, 30) +
         kRed + "     Hours:     " + kWhite + Field(e.hours, 10) + kCrLf + kRed +
         "Phone Number: " + kWhite + Field(e.phone, 12) + std::string(23, ' ') + kCyan +
         "Baud Rate: " + kYellow + Field(e.rate, 4) + kCrLf + kCyan + "Notes: " + kYellow +
         Field(e.notes, 70) + kCrLf + kWhite + std::string(78, '-') + kCrLf;
}

}  // namespace

std::string PlainListing(const std::vector<Entry>& entries) {
  std::string bytes;
  for (const Entry& entry : entries) {
    bytes += PlainBlock(entry);
  }
  return bytes;
}

std::string AnsiListing(const std::vector<Entry>& entries) {
  // The clearing at the start and the reset at the end are written even for an empty list, whereas
  // PlainListing then returns an empty string.
  std::string bytes = "\x1b[2J";
  for (const Entry& entry : entries) {
    bytes += AnsiBlock(entry);
  }
  return bytes + "\x1b[0m";
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this test, assigning an object to itself would close its descriptor. The exchange
  // leaves -1 in the source, so exactly one owner closes the number.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Descriptor::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// Binding to port 0 lets the kernel pick a free one, which getsockname then reports through port.
// Clients can connect from this moment, since listen queues them until they are accepted.
Descriptor ListenOnLoopback(int& port) {
  Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) {
    Fail("socket");
  }
  sockaddr_in address = Loopback(0);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 4) != 0) {
    Fail("bind/listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail("getsockname");
  }
  port = ntohs(address.sin_port);
  return listener;
}

int FreeLoopbackPort() {
  int port = 0;
  // The returned listener is a temporary and closes at the end of this statement. The port was
  // free just now but is not reserved for the caller.
  ListenOnLoopback(port);
  return port;
}

Descriptor ConnectToLoopback(int port) {
  Descriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!client) {
    Fail("socket");
  }
  sockaddr_in address = Loopback(port);
  int result;
  do {
    result = ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    Fail("connect to 127.0.0.1:" + std::to_string(port));
  }
  return client;
}

// Gives an empty Descriptor if nobody connects in time, so callers have to test the result before
// using it.
Descriptor AcceptWithin(int listener, milliseconds timeout) {
  pollfd ready{listener, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
    return Descriptor();
  }
  int fd;
  do {
    fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return Descriptor(fd);
}

// Each entry of options.fds pairs the number the program will see with the descriptor it comes
// from here. The lists are prepared before fork, because the child must not allocate memory.
Program::Program(const Options& options) {
  if (options.argv.empty()) {
    throw std::logic_error("a program needs its path");
  }
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> env = ChildEnvironment(options.cwd);
  for (const std::string& entry : options.env) {
    SetVariable(env, entry);
  }
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);
  // Starts at 2 so that the temporary copies, made from highest + 1 upwards, also stay clear of
  // standard input, output and error.
  int highest = 2;
  for (const auto& [number, source] : options.fds) {
    highest = std::max(highest, number);
  }
  std::vector<int> numbers;
  for (const auto& [number, source] : options.fds) {
    numbers.push_back(number);
  }
  // Sorted for two uses in the child: the binary search for missing standard descriptors and the
  // walk over the gaps.
  std::sort(numbers.begin(), numbers.end());

  pid_ = ::fork();
  if (pid_ < 0) {
    Fail("fork");
  }
  if (pid_ != 0) {
    return;
  }
  // The child: only async-signal-safe calls from here on.
  ResetSignals();
  if (::setsid() < 0) {
    ::_exit(126);
  }
  // Every source out of the way first, so that no copy lands on a source
  // still to be copied.
  int moved[16];
  if (options.fds.size() > std::size(moved)) {
    ::_exit(126);
  }
  for (std::size_t i = 0; i < options.fds.size(); ++i) {
    // With the pairs 3 from 4 and 4 from 3, highest is 4 and the copies land on 5 and above.
    // Copying directly would overwrite one source before it was used.
    moved[i] = ::fcntl(options.fds[i].second, F_DUPFD, highest + 1);
    if (moved[i] < 0) {
      ::_exit(126);
    }
  }
  int null = ::open("/dev/null", O_RDWR);
  if (null < 0) {
    ::_exit(126);
  }
  // Standard descriptors the test did not supply go to /dev/null, so the program does not inherit
  // the runner's own terminal there.
  for (int standard = 0; standard <= 2; ++standard) {
    if (!std::binary_search(numbers.begin(), numbers.end(), standard) &&
        ::dup2(null, standard) < 0) {
      ::_exit(126);
    }
  }
  for (std::size_t i = 0; i < options.fds.size(); ++i) {
    if (::dup2(moved[i], options.fds[i].first) < 0) {
      ::_exit(126);
    }
  }
  // Nothing the test runner holds reaches the program: every gap between
  // the numbers given is closed.
  unsigned int from = 3;
  // For the numbers 1, 2, 3 and 6, the first two are skipped, 3 moves from to 4, and 6 closes 4
  // and 5 and moves it to 7. The call after the loop closes the rest, temporary copies included.
  for (int number : numbers) {
    if (number >= static_cast<int>(from)) {
      if (number > static_cast<int>(from)) {
        ::close_range(from, static_cast<unsigned int>(number) - 1, 0);
      }
      from = static_cast<unsigned int>(number) + 1;
    }
  }
  ::close_range(from, ~0U, 0);
  // The number is the one in the child, so it must be among those just installed. TIOCSCTTY works
  // only for a session leader that has no terminal yet, which the setsid above provides.
  if (options.controlling_terminal >= 0 &&
      ::ioctl(options.controlling_terminal, TIOCSCTTY, 0) != 0) {
    ::_exit(126);
  }
  if (::chdir(options.cwd.c_str()) != 0) {
    ::_exit(126);
  }
  ::execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
  ::_exit(127);
}

Program::~Program() {
  // setsid made the child leader of a group with its own number, so the negative pid reaches its
  // descendants as well. The second kill covers a child that has not got as far as setsid.
  if (pid_ > 0 && !Poll()) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::optional<int> Program::Poll() {
  // The status can be fetched just once, so it is kept in end_ and later calls return the stored
  // value.
  if (!end_ && pid_ > 0) {
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
      end_ = EndFromStatus(status);
    }
  }
  return end_;
}

// Unlike DoorProcess::WaitExit, this reads no output. A program with much to write needs its Inbox
// read first, or it may block and run into the time-out.
std::optional<int> Program::WaitExit(milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!Poll() && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  return end_;
}

void Program::Signal(int signal) const {
  // A child that has ended but has not been reaped still holds its pid, so the signal cannot reach
  // a stranger. After reaping nothing is sent.
  if (pid_ > 0 && !end_) {
    ::kill(pid_, signal);
  }
}

void Inbox::ReadAvailable(milliseconds wait) {
  if (ended_) {
    // After the end of the stream poll would return at once each time. Sleeping instead keeps the
    // loops that call this from spinning until their deadline.
    std::this_thread::sleep_for(wait);
    return;
  }
  pollfd ready{fd_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) {
    return;
  }
  char buffer[4096];
  ssize_t got = ::read(fd_, buffer, sizeof buffer);
  if (got > 0) {
    bytes_.append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    // End of file and real errors are treated alike: no more data will be read. An interruption or
    // an empty non-blocking descriptor leaves the inbox open.
    ended_ = true;
  }
}

bool Inbox::PumpUntil(const std::function<bool()>& done, milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  constexpr milliseconds kSlice{10};
  while (!done()) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) {
      return false;
    }
    ReadAvailable(std::min(kSlice, std::chrono::ceil<milliseconds>(deadline - now)));
  }
  return true;
}

bool Inbox::WaitFor(std::string_view bytes, std::size_t from, milliseconds timeout) {
  return PumpUntil(
      [&] { return bytes_.size() >= from && bytes_.find(bytes, from) != std::string::npos; },
      timeout);
}

void Inbox::ReadUntilQuiet(milliseconds quiet) {
  const Clock::time_point deadline = Clock::now() + kWait;
  Clock::time_point last_news = Clock::now();
  // Stops at the end of the stream too, in addition to the two time limits.
  while (!ended_ && Clock::now() - last_news < quiet && Clock::now() < deadline) {
    std::size_t before = bytes_.size();
    ReadAvailable(milliseconds(10));
    if (bytes_.size() != before) {
      last_news = Clock::now();
    }
  }
}

void Inbox::Send(std::string_view bytes) const {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed connection into an error that Fail throws, where SIGPIPE would
    // kill the test runner. Descriptors that are not sockets, such as a terminal's master, are
    // written with write instead.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) {
      n = ::write(fd_, bytes.data(), bytes.size());
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      Fail("send");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// For large transfers to a program that answers while it receives. With Send, both sides could
// wait for each other once their buffers are full; here incoming bytes are taken out between the
// writes. Works on sockets only, as there is no fallback to write.
bool Inbox::SendWhileReading(std::string_view bytes, milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!bytes.empty() && Clock::now() < deadline) {
    // POLLIN is dropped once the stream has ended, because an ended stream stays readable and
    // would wake poll on every round.
    pollfd ready{fd_, static_cast<short>(POLLOUT | (ended_ ? 0 : POLLIN)), 0};
    if (::poll(&ready, 1, 10) <= 0) {
      continue;
    }
    if ((ready.revents & POLLIN) != 0) {
      ReadAvailable(milliseconds(0));
    }
    // Error and hang-up go on to send, which then returns the actual error for Fail to report.
    if ((ready.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
      continue;
    }
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (n <= 0) {
      Fail("send");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // False means that the deadline came first and part of the bytes was not sent.
  return bytes.empty();
}

std::string WriteConfig(const TempDir& dir, std::string_view bbs, const std::string& drop,
                        std::string_view type, std::string_view locked_rate) {
  dir.Write("door.cfg", std::string(bbs) + "\r\nSysop Name\r\nfree text\r\n" + drop + "\r\n" +
                            std::string(type) + "\r\n" + dir.PathOf("LISTING.TXT") + "\r\n" +
                            dir.PathOf("LISTING.ANS") + "\r\n" + std::string(locked_rate) + "\r\n");
  return dir.PathOf("door.cfg");
}

// The options hold bare descriptor numbers, so out and err must stay open in the caller until the
// Program has been constructed.
Program::Options DoorProgram(const TempDir& dir, const std::vector<std::string>& args,
                             std::vector<std::pair<int, int>> fds, Descriptor& out,
                             Descriptor& err) {
  // Not to be confused with door.ERR, the door's own log that tests look for: the names of the
  // files opened here are in lower case.
  out = Descriptor(
      ::open(dir.PathOf("door.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  err = Descriptor(
      ::open(dir.PathOf("door.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  Program::Options options;
  options.argv = {DOOR_BINARY};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = dir.path();
  options.fds = std::move(fds);
  // Standard output goes to the file only if the caller has not assigned number 1 itself, for
  // instance to a line. Number 2 is added in any case, so fds must not contain it.
  if (std::none_of(options.fds.begin(), options.fds.end(),
                   [](const auto& fd) { return fd.first == 1; })) {
    options.fds.emplace_back(1, out.get());
  }
  options.fds.emplace_back(2, err.get());
  return options;
}

}  // namespace e2e

// Calls the way today's Linux BBS packages hand them to a door, run on
// loopback with real programs: a stdio door behind socat, a socket door given
// its caller's connection in DOOR32.SYS, the Debian telnet client as the
// caller, hang-ups on every kind of line, and callers whose terminals speak
// UTF-8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

using e2e::Descriptor;
using e2e::Ended;
using e2e::ExpectNoSanitizerReport;
using e2e::Inbox;
using e2e::kGoodbye;
using e2e::kMenuPrompt;
using e2e::kPause;
using e2e::kQuestion;
using e2e::milliseconds;
using e2e::Occurrences;
using e2e::Program;
using e2e::Visible;

constexpr char kBbsName[] = "Harbour Lights BBS";
constexpr char kCallerName[] = "MARTHA QUINCE";
constexpr char kCrLf[] = "\r\n";
constexpr int kQuitExit = 0;
constexpr int kHangUpExit = 1;
constexpr int kFailureExit = 5;
// The descriptor the tests' BBS hands its caller's connection over on.
constexpr int kSocketNumber = 5;
// How soon a door must be gone after its caller.
constexpr milliseconds kHangUpLimit{1000};

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSuppressGoAhead = 3;

bool Installed(const char* path) {
  return path[0] == '/' && ::access(path, X_OK) == 0;
}

// ---------------------------------------------------------------------------
// Reporting.

// What an end of the line received, the last part, for a failure message.
std::string Tail(std::string_view bytes) {
  return e2e::VisibleTail(bytes, 2500);
}

// Nothing but whole, shortest-form UTF-8 characters, none of them a
// surrogate or past U+10FFFF.
::testing::AssertionResult ValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 1;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (first < 0x80) {
      length = 1;
    } else if (first >= 0xc2 && first <= 0xdf) {
      length = 2;
    } else if (first >= 0xe0 && first <= 0xef) {
      length = 3;
      low = first == 0xe0 ? 0xa0 : 0x80;
      high = first == 0xed ? 0x9f : 0xbf;
    } else if (first >= 0xf0 && first <= 0xf4) {
      length = 4;
      low = first == 0xf0 ? 0x90 : 0x80;
      high = first == 0xf4 ? 0x8f : 0xbf;
    } else {
      length = 0;
    }
    bool good = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; good && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      good = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xbf;
    }
    if (!good) {
      std::size_t from = i > 40 ? i - 40 : 0;
      return ::testing::AssertionFailure()
             << "not UTF-8 at byte " << i << ": ..." << Visible(bytes.substr(from, 60));
    }
    i += length;
  }
  return ::testing::AssertionSuccess();
}

// The position after any escape sequences starting at `at`; the end of
// `bytes` when one has not arrived whole.
std::size_t SkipEscapes(std::string_view bytes, std::size_t at) {
  while (at < bytes.size() && bytes[at] == '\x1b') {
    if (at + 1 >= bytes.size()) {
      return bytes.size();
    }
    if (bytes[at + 1] != '[') {
      at += 2;
      continue;
    }
    std::size_t end = at + 2;
    while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) < 0x40 ||
                                  static_cast<unsigned char>(bytes[end]) > 0x7e)) {
      ++end;
    }
    if (end >= bytes.size()) {
      return bytes.size();
    }
    at = end + 1;
  }
  return at;
}

// ---------------------------------------------------------------------------
// Drop files, the configuration, and what the door must write, from their
// layouts.

std::string DoorSys(const std::string& port) {
  return e2e::LineFile(
      {{1, port}, {2, "38400"}, {3, "8"}, {10, kCallerName}, {19, "45"}, {20, "GR"}}, 52);
}

// DOOR32.SYS: comm type, handle, rate, BBS software, user number, real name,
// alias, security level, minutes, emulation (1 ANSI), node.
std::string Door32Sys(const std::string& comm_type, const std::string& handle) {
  return e2e::LineFile({{1, comm_type},
                        {2, handle},
                        {3, "115200"},
                        {4, "Mystic BBS 1.12"},
                        {5, "7"},
                        {6, kCallerName},
                        {7, "Martha"},
                        {8, "100"},
                        {9, "45"},
                        {10, "1"},
                        {11, "3"}},
                       11);
}

// Typed through the plain form with rate choice 3.
const e2e::Entry kEntry{"Night Owl Exchange",    "212-555-0199", "2400",
                        "Ray Dunmore",           "Searchlite",   "10pm-6am",
                        "Files and weather maps"};

// ---------------------------------------------------------------------------
// The caller's end of the line, three ways: the telnet client on a terminal
// of the test's, a telnet client of the test's own on a socket, and the bare
// terminal a stdio door was given.

class CallerEnd {
 public:
  virtual ~CallerEnd() = default;
  // Reads on until `done` holds or `timeout` passes; returns done().
  virtual bool PumpUntil(const std::function<bool()>& done, milliseconds timeout) = 0;
  // What the caller's screen has been given so far.
  virtual const std::string& Received() const = 0;
  virtual void Type(std::string_view keys) = 0;
};

// Debian's telnet client on a pseudo-terminal of the test's, the test at its
// keyboard and screen (the master).
class TelnetTerminal final : public CallerEnd {
 public:
  TelnetTerminal(const std::string& cwd, int port)
      : pty_(e2e::kConsoleRows, e2e::kConsoleColumns), screen_(pty_.master()) {
    Program::Options options;
    options.argv = {DOOR_TELNET, "127.0.0.1", std::to_string(port)};
    options.cwd = cwd;
    options.fds = {{0, pty_.slave()}, {1, pty_.slave()}, {2, pty_.slave()}};
    options.controlling_terminal = 0;
    telnet_.emplace(options);
    pty_.CloseSlave();
  }

  bool PumpUntil(const std::function<bool()>& done, milliseconds timeout) override {
    return screen_.PumpUntil(done, timeout);
  }
  const std::string& Received() const override { return screen_.bytes(); }
  void Type(std::string_view keys) override { screen_.Send(keys); }

  ::testing::AssertionResult Connected() {
    if (screen_.WaitFor("Escape character is '^]'.\r\n")) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "telnet did not connect: " << Tail(Received());
  }

  // Against a port that speaks no telnet the client stays in line-by-line
  // mode and echoes what is typed itself; the door echoes too, so its caller
  // turns the local echo off. Only once the door's first bytes are on the
  // screen: the client sets its terminal up after it has connected.
  void LocalEchoOff() {
    termios settings{};
    ASSERT_EQ(::tcgetattr(pty_.master(), &settings), 0);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    ASSERT_EQ(::tcsetattr(pty_.master(), TCSANOW, &settings), 0);
  }

  // The caller's program is gone at once, its connection with it.
  void Kill() {
    telnet_->Signal(SIGKILL);
    telnet_->WaitExit();
  }
  Program& program() { return *telnet_; }

 private:
  e2e::Pty pty_;
  Inbox screen_;
  std::optional<Program> telnet_;
};

// A telnet client of the test's own on a TCP connection: what it shows of
// the door's bytes (IAC IAC as one 255, commands taken out), the commands
// themselves, and the answers a client gives them: the door may echo and
// suppress go-ahead, everything else is refused.
class TelnetSocket final : public CallerEnd {
 public:
  explicit TelnetSocket(Descriptor socket) : socket_(std::move(socket)), wire_(socket_.get()) {}

  bool PumpUntil(const std::function<bool()>& done, milliseconds timeout) override {
    return wire_.PumpUntil(
        [&] {
          Decode();
          return done();
        },
        timeout);
  }
  const std::string& Received() const override { return text_; }
  // A 255 typed goes out doubled, as telnet has it.
  void Type(std::string_view keys) override {
    std::string bytes;
    for (char c : keys) {
      bytes.push_back(c);
      if (static_cast<unsigned char>(c) == kIac) {
        bytes.push_back(c);
      }
    }
    wire_.Send(bytes);
  }

  const std::string& wire() const { return wire_.bytes(); }
  bool ended() const { return wire_.ended(); }
  // The commands that came before the first byte of text.
  std::vector<std::string> OpeningCommands() const {
    std::vector<std::string> opening;
    for (const auto& [text_at, command] : commands_) {
      if (text_at == 0) {
        opening.push_back(command);
      }
    }
    return opening;
  }
  // Where in the text a 255 came neither doubled nor as a command.
  const std::vector<std::size_t>& lone_iacs() const { return lone_iacs_; }

  // Hangs up: with `reset` the connection is dropped (RST), otherwise
  // closed in order (FIN).
  void HangUp(bool reset) {
    if (reset) {
      linger abort{1, 0};
      ::setsockopt(socket_.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    socket_.Close();
  }

 private:
  enum class State { kText, kAfterIac, kOption, kSub, kSubIac };

  void Decode() {
    const std::string& raw = wire_.bytes();
    for (; decoded_ < raw.size(); ++decoded_) {
      const auto c = static_cast<unsigned char>(raw[decoded_]);
      switch (state_) {
        case State::kText:
          if (c == kIac) {
            command_.assign(1, static_cast<char>(c));
            state_ = State::kAfterIac;
          } else {
            text_.push_back(static_cast<char>(c));
          }
          break;
        case State::kAfterIac:
          if (c == kIac) {
            text_.push_back(static_cast<char>(c));
            state_ = State::kText;
          } else if (c >= kWill) {
            command_.push_back(static_cast<char>(c));
            state_ = State::kOption;
          } else if (c == kSb) {
            command_.push_back(static_cast<char>(c));
            state_ = State::kSub;
          } else if (c >= kSe) {
            command_.push_back(static_cast<char>(c));
            Finish();
          } else {
            // A 255 the door did not double: a client would lose it.
            lone_iacs_.push_back(text_.size());
            text_.push_back(static_cast<char>(kIac));
            text_.push_back(static_cast<char>(c));
            state_ = State::kText;
          }
          break;
        case State::kOption:
          command_.push_back(static_cast<char>(c));
          Respond(static_cast<unsigned char>(command_[1]), c);
          Finish();
          break;
        case State::kSub:
          command_.push_back(static_cast<char>(c));
          if (c == kIac) {
            state_ = State::kSubIac;
          }
          break;
        case State::kSubIac:
          command_.push_back(static_cast<char>(c));
          if (c == kSe) {
            Finish();
          } else {
            state_ = State::kSub;
          }
          break;
      }
    }
  }

  void Finish() {
    commands_.emplace_back(text_.size(), command_);
    state_ = State::kText;
  }

  void Respond(unsigned char verb, unsigned char option) {
    if ((verb != kWill && verb != kDo) || !answered_.insert({verb, option}).second) {
      return;
    }
    unsigned char answer;
    if (verb == kWill) {
      answer = option == kEcho || option == kSuppressGoAhead ? kDo : kDont;
    } else {
      answer = option == kSuppressGoAhead ? kWill : kWont;
    }
    const char bytes[] = {static_cast<char>(kIac), static_cast<char>(answer),
                          static_cast<char>(option)};
    wire_.Send(std::string_view(bytes, sizeof bytes));
  }

  Descriptor socket_;
  Inbox wire_;
  std::size_t decoded_ = 0;
  State state_ = State::kText;
  std::string command_;
  std::string text_;
  std::vector<std::pair<std::size_t, std::string>> commands_;  // (text before it, bytes)
  std::vector<std::size_t> lone_iacs_;
  std::set<std::pair<unsigned char, unsigned char>> answered_;
};

// The master of the pseudo-terminal a stdio door was given as its standard
// input and output: the caller's terminal with nothing between.
class TerminalEnd final : public CallerEnd {
 public:
  explicit TerminalEnd(e2e::Pty& pty) : pty_(pty), screen_(pty.master()) {}

  bool PumpUntil(const std::function<bool()>& done, milliseconds timeout) override {
    return screen_.PumpUntil(done, timeout);
  }
  const std::string& Received() const override { return screen_.bytes(); }
  void Type(std::string_view keys) override { screen_.Send(keys); }
  void HangUp() { pty_.CloseMaster(); }

 private:
  e2e::Pty& pty_;
  Inbox screen_;
};

// What the caller has received is read on from where the last expectation
// ended, so every expectation is about what came after the one before.
class Caller {
 public:
  // `enter`: what the caller's ENTER key sends.
  Caller(CallerEnd& end, std::string enter) : end_(end), enter_(std::move(enter)) {}

  ::testing::AssertionResult Receives(std::string_view bytes) {
    const std::string& got = end_.Received();
    if (!end_.PumpUntil([&] { return got.find(bytes, at_) != std::string::npos; }, e2e::kWait)) {
      return ::testing::AssertionFailure()
             << "the caller did not receive \"" << Visible(bytes) << "\"; last received:\n"
             << Tail(got);
    }
    at_ = got.find(bytes, at_) + bytes.size();
    return ::testing::AssertionSuccess();
  }

  // `bytes` arrives right after what was expected before, nothing between.
  ::testing::AssertionResult ReceivesNext(std::string_view bytes) {
    const std::size_t from = at_;
    ::testing::AssertionResult received = Receives(bytes);
    if (received && at_ - bytes.size() != from) {
      return ::testing::AssertionFailure()
             << "before \"" << Visible(bytes) << "\" came \""
             << Visible(std::string_view(end_.Received()).substr(from, at_ - bytes.size() - from))
             << "\"";
    }
    return received;
  }

  void Type(std::string_view keys) { end_.Type(keys); }
  void Enter(std::string_view answer) { end_.Type(std::string(answer) + enter_); }

  // Waits for `prompt`, then types `answer` and ENTER.
  ::testing::AssertionResult Answer(std::string_view prompt, std::string_view answer) {
    ::testing::AssertionResult received = Receives(prompt);
    if (received) {
      Enter(answer);
    }
    return received;
  }

  // What was just typed comes back once, as `echo` and a line end: only
  // escape sequences before it, and not a second copy after it (a terminal
  // left echoing would send its own first).
  ::testing::AssertionResult Echoes(std::string_view echo) {
    const std::string& got = end_.Received();
    std::size_t start = std::string::npos;
    std::size_t line_end = std::string::npos;
    auto arrived = [&] {
      start = SkipEscapes(got, at_);
      if (got.size() < start + echo.size()) {
        return false;
      }
      line_end = SkipEscapes(got, start + echo.size());
      return got.size() >= line_end + 2;
    };
    if (!end_.PumpUntil(arrived, e2e::kWait)) {
      return ::testing::AssertionFailure() << "no echo \"" << Visible(echo) << "\" and line end"
                                           << "; last received:\n"
                                           << Tail(got);
    }
    if (got.compare(start, echo.size(), echo) != 0) {
      return ::testing::AssertionFailure()
             << "instead of the echo \"" << Visible(echo) << "\" came \""
             << Visible(got.substr(start, echo.size() + 20)) << "\"";
    }
    if (got.compare(line_end, 2, kCrLf) != 0) {
      return ::testing::AssertionFailure() << "after the echo \"" << Visible(echo) << "\" came \""
                                           << Visible(got.substr(line_end, 20)) << "\", not CR LF";
    }
    at_ = line_end + 2;
    end_.PumpUntil([] { return false; }, milliseconds(60));
    std::string after = e2e::StripEscapes(got.substr(at_));
    after.erase(0, after.find_first_not_of('\n'));
    if (!echo.empty() && after.compare(0, echo.size(), echo) == 0) {
      return ::testing::AssertionFailure()
             << "\"" << Visible(echo) << "\" was echoed twice: " << Visible(got.substr(at_, 200));
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult AnswerEchoed(std::string_view prompt, std::string_view answer) {
    ::testing::AssertionResult answered = Answer(prompt, answer);
    return answered ? Echoes(answer) : answered;
  }

  const std::string& received() const { return end_.Received(); }

 private:
  CallerEnd& end_;
  std::string enter_;
  std::size_t at_ = 0;
};

// From the ANSI question of a caller without ANSI to the main menu.
void ReachPlainMenu(Caller& caller) {
  ASSERT_TRUE(caller.AnswerEchoed(kQuestion, "n"));
  ASSERT_TRUE(caller.Answer(kPause, ""));
  ASSERT_TRUE(caller.Receives(kMenuPrompt));
}

// From the main menu of a caller without ANSI: adds `entry` through the plain
// form, every answer echoed once, and saves it.
void AddPlainEntry(Caller& caller, const e2e::Entry& entry) {
  ASSERT_TRUE(caller.AnswerEchoed("Do you wish to add a BBS to the listing? (y/N): ", "y"));
  ASSERT_TRUE(caller.AnswerEchoed(
      std::string("BBS Name: [----:----[----:----]----:-----]\r\n") + std::string(11, ' '),
      entry.name));
  ASSERT_TRUE(caller.AnswerEchoed("Phone (XXX-XXX-XXXX format): ", entry.phone));
  ASSERT_TRUE(caller.AnswerEchoed("(7) Other\r\nEnter Choice: ", "3"));
  ASSERT_TRUE(caller.AnswerEchoed(
      std::string("Sysop's Name: [----:----[----:----]----:-----]\r\n") + std::string(15, ' '),
      entry.sysop));
  ASSERT_TRUE(caller.AnswerEchoed(std::string("BBS Type: (----------)\r\n") + std::string(11, ' '),
                                  entry.type));
  ASSERT_TRUE(caller.AnswerEchoed(std::string("Hours: (----------)\r\n") + std::string(8, ' '),
                                  entry.hours));
  ASSERT_TRUE(caller.AnswerEchoed("----:-----]\r\n" + std::string(8, ' '), entry.notes));
  ASSERT_TRUE(caller.AnswerEchoed("Is this what you want? (Y/n): ", ""));
}

// ---------------------------------------------------------------------------
// socat relaying one TCP connection on 127.0.0.1 to the door it starts for it
// (EXEC), as a BBS without door support of its own does. Its log, at the
// level that names the door's process and its end, is the door's standard
// error too.

class Socat {
 public:
  // `door_args` are words without blanks or socat's special characters;
  // `exec_options` follow the command ("" for socat's socket pair).
  Socat(const e2e::TempDir& dir, const std::vector<std::string>& door_args,
        const std::string& exec_options)
      : log_path_(dir.PathOf("socat.log")) {
    std::string command = DOOR_BINARY;
    for (const std::string& arg : door_args) {
      command += " " + arg;
    }
    if (command.find_first_of(",:!'\"\\()[]{}%") != std::string::npos) {
      ADD_FAILURE() << "socat cannot take the command " << command;
      return;
    }
    const std::string exec = "EXEC:" + command + (exec_options.empty() ? "" : "," + exec_options);
    // socat leaves without waiting for a door that outlives the connection;
    // the door then comes to the test, which learns its end itself.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The port is free when picked; should another program take it first,
    // another is picked.
    for (int attempt = 0; attempt < 3 && !listening_; ++attempt) {
      socat_.reset();
      port_ = e2e::FreeLoopbackPort();
      Descriptor log(::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      if (!log) {
        ADD_FAILURE() << "cannot create " << log_path_;
        return;
      }
      Program::Options options;
      options.argv = {DOOR_SOCAT,
                      "-d",
                      "-d",
                      "-d",
                      "TCP-LISTEN:" + std::to_string(port_) + ",reuseaddr,bind=127.0.0.1",
                      exec};
      options.cwd = dir.path();
      options.fds = {{2, log.get()}};
      socat_.emplace(options);
      const e2e::Clock::time_point deadline = e2e::Clock::now() + e2e::kWait;
      while (!listening_ && !socat_->Poll() && e2e::Clock::now() < deadline) {
        listening_ = Log().find("listening on") != std::string::npos;
        if (!listening_) {
          ::usleep(5000);
        }
      }
    }
  }

  ~Socat() {
    // The door is socat's child, not the test's: should it outlive the test
    // it is ended by its number, and reaped once it has come to the test.
    std::optional<pid_t> door = DoorPid();
    if (door && !DoorEnd()) {
      ::kill(*door, SIGKILL);
    }
    socat_.reset();
    if (door && !door_end_) {
      int status = 0;
      while (::waitpid(*door, &status, 0) < 0 && errno == EINTR) {
      }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  Socat(const Socat&) = delete;
  Socat& operator=(const Socat&) = delete;

  ::testing::AssertionResult Listening() const {
    if (listening_) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "socat is not listening:\n" << Log();
  }
  int port() const { return port_; }
  std::string Log() const { return e2e::ReadFileBytes(log_path_).value_or(""); }

  std::optional<pid_t> DoorPid() const { return NumberAfter(Log(), "forked off child process "); }

  // The door's end (see e2e::DescribeEnd): as socat saw it, or as the test
  // did when socat had gone first.
  std::optional<int> DoorEnd() {
    if (door_end_) {
      return door_end_;
    }
    const std::string log = Log();
    std::optional<pid_t> door = NumberAfter(log, "forked off child process ");
    if (!door) {
      return std::nullopt;
    }
    const std::string child = "waitpid(): child " + std::to_string(*door) + " exited ";
    if (std::optional<int> status = NumberAfter(log, child + "with status ")) {
      door_end_ = status;
    } else if (std::optional<int> signal = NumberAfter(log, child + "on signal ")) {
      door_end_ = -*signal;
    } else if (int reaped = 0; ::waitpid(*door, &reaped, WNOHANG) == *door) {
      door_end_ = WIFEXITED(reaped) ? WEXITSTATUS(reaped) : -WTERMSIG(reaped);
    }
    return door_end_;
  }

 private:
  static std::optional<int> NumberAfter(const std::string& text, const std::string& prefix) {
    std::size_t at = text.find(prefix);
    if (at == std::string::npos) {
      return std::nullopt;
    }
    at += prefix.size();
    std::size_t end = text.find_first_not_of("0123456789", at);
    if (end == at || end == std::string::npos) {
      return std::nullopt;
    }
    return std::stoi(text.substr(at, end - at));
  }

  std::string log_path_;
  int port_ = 0;
  bool listening_ = false;
  std::optional<Program> socat_;
  std::optional<int> door_end_;
};

// ---------------------------------------------------------------------------

class LoopbackTest : public ::testing::Test {
 protected:
  // Line 4 names a drop file that is not there: only the one given with
  // --dropfile can bring the call.
  std::string WriteConfig(const std::string& type) {
    return e2e::WriteConfig(dir_, kBbsName, dir_.PathOf("node1/DOOR.SYS"), type);
  }

  // The door's standard output and error go to files in the test's folder.
  Program::Options DoorOptions(std::vector<std::string> args,
                               std::vector<std::pair<int, int>> fds) {
    return e2e::DoorProgram(dir_, args, std::move(fds), out_, err_);
  }

  std::string DoorErrors() const {
    return e2e::ReadFileBytes(dir_.PathOf("door.err")).value_or("");
  }

  std::string File(const std::string& name) const {
    return e2e::ReadFileBytes(dir_.PathOf(name)).value_or("(missing)");
  }

  void ExpectNoFailureLogged() const { EXPECT_FALSE(dir_.Exists("door.ERR")) << File("door.ERR"); }

  void ExpectEntrySaved(const e2e::Entry& entry) const {
    EXPECT_EQ(Visible(File("DIALALM.DAT")), Visible(e2e::RecordBytes(entry)));
    EXPECT_EQ(Visible(File("LISTING.TXT")), Visible(e2e::PlainListing({entry})));
    EXPECT_EQ(Visible(File("LISTING.ANS")), Visible(e2e::AnsiListing({entry})));
  }

  e2e::TempDir dir_;
  Descriptor out_;
  Descriptor err_;
};

class StdioDoorTest : public LoopbackTest {
 protected:
  void SetUp() override {
    if (!Installed(DOOR_SOCAT) || !Installed(DOOR_TELNET)) {
      GTEST_SKIP() << "needs socat and telnet";
    }
  }

  // The door as socat starts it: a stdio door on this node's drop file.
  std::vector<std::string> StdioDoorArgs(const std::string& drop, const std::string& type,
                                         std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--stdio", "--dropfile", dir_.PathOf(drop)};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(WriteConfig(type));
    return args;
  }

  // Reads the caller's screen until socat has seen the door end.
  static std::optional<int> DoorEnd(Socat& socat, CallerEnd& caller,
                                    milliseconds timeout = e2e::kWait) {
    caller.PumpUntil([&] { return socat.DoorEnd().has_value(); }, timeout);
    return socat.DoorEnd();
  }
};

// ---------------------------------------------------------------------------
// A stdio door behind socat, the caller on telnet: whatever socat's
// pseudo-terminal was set to, the door makes it raw, so each key comes back
// once and the CR of ENTER arrives as CR.

struct StdioCase {
  const char* label;
  const char* exec_options;  // socat's for the door's line
  const char* drop;          // the drop file's name
  std::string drop_text;
  const char* type;  // configuration line 5
};

void PrintTo(const StdioCase& c, std::ostream* os) {
  *os << c.label;
}

class StdioDoorCallTest : public StdioDoorTest, public ::testing::WithParamInterface<StdioCase> {};

TEST_P(StdioDoorCallTest, CallerAddsAnEntryAndQuits) {
  const StdioCase& c = GetParam();
  dir_.Write(c.drop, c.drop_text);
  Socat socat(dir_, StdioDoorArgs(c.drop, c.type), c.exec_options);
  ASSERT_TRUE(socat.Listening());
  TelnetTerminal telnet(dir_.path(), socat.port());
  ASSERT_TRUE(telnet.Connected());
  Caller caller(telnet, "\r");

  ASSERT_TRUE(caller.Receives(kQuestion)) << socat.Log();
  ASSERT_NO_FATAL_FAILURE(telnet.LocalEchoOff());
  caller.Enter("n");
  ASSERT_TRUE(caller.Echoes("n"));
  ASSERT_TRUE(caller.Answer(kPause, ""));
  ASSERT_TRUE(caller.AnswerEchoed(kMenuPrompt, "a"));
  ASSERT_NO_FATAL_FAILURE(AddPlainEntry(caller, kEntry));
  ASSERT_TRUE(caller.AnswerEchoed(kMenuPrompt, "q"));
  ASSERT_TRUE(caller.Receives(kGoodbye));
  std::optional<int> end = DoorEnd(socat, telnet);
  ASSERT_EQ(end, kQuitExit) << Ended(end) << "\n" << socat.Log();

  // The door's end closes the connection.
  EXPECT_TRUE(caller.Receives("Connection closed by foreign host."));
  EXPECT_EQ(Occurrences(caller.received(), kMenuPrompt), 2u) << Tail(caller.received());
  ExpectEntrySaved(kEntry);
  ExpectNoFailureLogged();
  ExpectNoSanitizerReport(socat.Log(), "socat's log");
}

INSTANTIATE_TEST_SUITE_P(
    Loopback, StdioDoorCallTest,
    ::testing::Values(StdioCase{"Raw", "pty,raw,echo=0", "DOOR.SYS", DoorSys("COM1:"), "DOOR.SYS"},
                      // Line editing, echo and line-end translation left on by the BBS.
                      StdioCase{"Cooked", "pty,echo=1", "DOOR.SYS", DoorSys("COM1:"), "DOOR.SYS"},
                      // The caller's terminal is the door's controlling terminal too.
                      StdioCase{"CookedControllingTerminal", "pty,setsid,ctty,echo=1", "DOOR.SYS",
                                DoorSys("COM1:"), "DOOR.SYS"},
                      // No terminal at all: socat's socket pair.
                      StdioCase{"SocketPair", "", "DOOR.SYS", DoorSys("COM1:"), "DOOR.SYS"},
                      // A telnet node's DOOR.SYS names no port; the line given still is
                      // the caller's.
                      StdioCase{"DoorSysWithoutPort", "pty,raw,echo=0", "DOOR.SYS",
                                DoorSys("COM0:"), "DOOR.SYS"},
                      // DOOR32.SYS for a stdio door, its type known from its name alone.
                      StdioCase{"Door32Handle0", "pty,raw,echo=0", "door32.sys",
                                Door32Sys("2", "0"), "DOOR.SYS"}),
    [](const ::testing::TestParamInfo<StdioCase>& param_info) { return param_info.param.label; });

// ---------------------------------------------------------------------------
// The caller hangs up at a prompt: telnet is gone, socat closes the door's
// line (half a second after the connection, as socat does by default), and
// the door ends at once as a lost carrier.

struct StdioHangUpCase {
  const char* label;
  const char* exec_options;
};

void PrintTo(const StdioHangUpCase& c, std::ostream* os) {
  *os << c.label;
}

class StdioDoorHangUpTest : public StdioDoorTest,
                            public ::testing::WithParamInterface<StdioHangUpCase> {};

TEST_P(StdioDoorHangUpTest, EndsTheDoorAtOnce) {
  dir_.Write("DOOR.SYS", DoorSys("COM1:"));
  Socat socat(dir_, StdioDoorArgs("DOOR.SYS", "DOOR.SYS"), GetParam().exec_options);
  ASSERT_TRUE(socat.Listening());
  TelnetTerminal telnet(dir_.path(), socat.port());
  ASSERT_TRUE(telnet.Connected());
  Caller caller(telnet, "\r");
  ASSERT_TRUE(caller.Receives(kQuestion)) << socat.Log();
  ASSERT_NO_FATAL_FAILURE(telnet.LocalEchoOff());
  caller.Enter("n");
  ASSERT_TRUE(caller.Answer(kPause, ""));
  ASSERT_TRUE(caller.AnswerEchoed(kMenuPrompt, "a"));
  ASSERT_TRUE(caller.AnswerEchoed("Do you wish to add a BBS to the listing? (y/N): ", "y"));
  ASSERT_TRUE(caller.Receives("BBS Name: "));

  const e2e::Clock::time_point gone = e2e::Clock::now();
  telnet.Kill();
  std::optional<int> end = DoorEnd(socat, telnet);
  const auto took = std::chrono::duration_cast<milliseconds>(e2e::Clock::now() - gone);
  ASSERT_EQ(end, kHangUpExit) << Ended(end) << "\n" << socat.Log();
  EXPECT_LT(took, kHangUpLimit) << "the door ended " << took.count() << " ms after the caller";
  EXPECT_FALSE(dir_.Exists("DIALALM.DAT")) << "nothing was saved";
  ExpectNoFailureLogged();
  ExpectNoSanitizerReport(socat.Log(), "socat's log");
}

INSTANTIATE_TEST_SUITE_P(Loopback, StdioDoorHangUpTest,
                         ::testing::Values(StdioHangUpCase{"Raw", "pty,raw,echo=0"},
                                           StdioHangUpCase{"CookedControllingTerminal",
                                                           "pty,setsid,ctty,echo=1"},
                                           StdioHangUpCase{"SocketPair", ""}),
                         [](const ::testing::TestParamInfo<StdioHangUpCase>& param_info) {
                           return param_info.param.label;
                         });

// ---------------------------------------------------------------------------
// --utf8: the door's PC characters reach the caller as UTF-8 and nothing
// else; what the caller types in UTF-8 is stored as PC characters.

// CP437 codes and the UTF-8 of their glyphs, as the title and the menu use
// them.
const std::string kHorizontal = "\xe2\x94\x80";  // 196
const std::string kDownRight = "\xe2\x94\x8c";   // 218
const std::string kDownLeft = "\xe2\x94\x90";    // 191
const std::string kUpRight = "\xe2\x94\x94";     // 192
const std::string kUpLeft = "\xe2\x94\x98";      // 217
const std::string kVertical = "\xe2\x94\x82";    // 179
const std::string kTeeDown = "\xe2\x94\xac";     // 194
const std::string kTeeUp = "\xe2\x94\xb4";       // 193
const std::string kTeeRight = "\xe2\x94\x9c";    // 195
const std::string kTeeLeft = "\xe2\x94\xa4";     // 180
const std::string kDegree = "\xc2\xb0";          // 248

std::string Times(const std::string& text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) {
    repeated += text;
  }
  return repeated;
}

// A field of the ANSI form: its label, the blanks marking its width, then
// the answer typed over them and echoed once (as `echo` when given).
::testing::AssertionResult AnswerField(Caller& caller, std::string_view label, int width,
                                       std::string_view answer,
                                       std::optional<std::string_view> echo = std::nullopt) {
  ::testing::AssertionResult received = caller.Receives(label);
  if (received && width > 0) {
    received = caller.Receives(std::string(static_cast<std::size_t>(width), ' '));
  }
  if (!received) {
    return received;
  }
  caller.Enter(answer);
  return caller.Echoes(echo.value_or(answer));
}

TEST_F(StdioDoorTest, Utf8CallerGetsBoxesAndTypesAccents) {
  dir_.Write("DOOR.SYS", DoorSys("COM1:"));
  Socat socat(dir_, StdioDoorArgs("DOOR.SYS", "DOOR.SYS", {"--utf8"}), "pty,raw,echo=0");
  ASSERT_TRUE(socat.Listening());
  TelnetTerminal telnet(dir_.path(), socat.port());
  ASSERT_TRUE(telnet.Connected());
  Caller caller(telnet, "\r");

  ASSERT_TRUE(caller.Receives(kQuestion)) << socat.Log();
  ASSERT_NO_FATAL_FAILURE(telnet.LocalEchoOff());
  caller.Enter("y");
  ASSERT_TRUE(caller.Echoes("y"));
  // The title: the rule over it, the first and last rows of its lettering,
  // the two degree signs under it.
  ASSERT_TRUE(caller.Receives("   " + Times(kHorizontal, 73)));
  const std::string top =
      "     " + kTeeDown + Times(kHorizontal, 2) + kDownLeft + " " + kTeeDown + " " + kDownRight +
      Times(kHorizontal, 2) + kDownLeft + " " + kTeeDown + "    " + kTeeDown + "  " + kTeeDown +
      " " + kDownRight + Times(kHorizontal, 2) + kDownLeft + " " + kDownRight +
      Times(kHorizontal, 2) + kDownLeft + " " + kTeeDown + "    " + kDownRight + kHorizontal +
      kTeeDown + kHorizontal + kDownLeft + " " + kDownRight + Times(kHorizontal, 2) + kDownLeft +
      " " + kDownRight + Times(kHorizontal, 2) + kDownLeft + " " + kDownRight +
      Times(kHorizontal, 2) + kDownLeft + " " + kDownRight + Times(kHorizontal, 3);
  ASSERT_TRUE(caller.Receives(top));
  const std::string legs = kTeeUp + "  " + kTeeUp;
  const std::string bottom =
      "     " + kTeeUp + Times(kHorizontal, 2) + kUpLeft + " " + kTeeUp + " " + legs + " " +
      kUpRight + Times(kHorizontal, 3) + " " + kUpRight + Times(kHorizontal, 2) + kUpLeft + " " +
      kTeeUp + "    " + legs + " " + kUpRight + Times(kHorizontal, 3) + " " + kTeeUp + "   " +
      kTeeUp + " " + legs + " " + legs + " " + legs + " " + kUpRight + Times(kHorizontal, 3);
  ASSERT_TRUE(caller.Receives(bottom));
  ASSERT_TRUE(caller.Receives("(" + kDegree + kDegree + ")"));
  ASSERT_TRUE(caller.Answer(kPause, ""));
  // The menu's frame.
  ASSERT_TRUE(caller.Receives(kDownRight + kHorizontal + kHorizontal + " "));
  ASSERT_TRUE(caller.Receives(kTeeRight + Times(kHorizontal, 42) + kTeeLeft));
  ASSERT_TRUE(caller.Receives(kVertical + kVertical));
  ASSERT_TRUE(caller.Receives(kUpRight + Times(kHorizontal, 42) + kUpLeft));
  ASSERT_TRUE(caller.AnswerEchoed(kMenuPrompt, "a"));

  // The ANSI form, with accents, a fraction, and a sign the PC set lacks.
  ASSERT_TRUE(caller.AnswerEchoed("Do you wish to add a BBS to the listing? (y/N): ", "y"));
  ASSERT_TRUE(AnswerField(caller, "BBS Name: ", 30, "Caf\xc3\xa9 Ol\xc3\xa9"));
  ASSERT_TRUE(AnswerField(caller, "Enter choice >>", 0, "3"));
  ASSERT_TRUE(AnswerField(caller, "Phone Number (XXX-XXX-XXXX): ", 0, "212-555-0142"));
  ASSERT_TRUE(AnswerField(caller, "SysOp's Name: ", 30, "Ren\xc3\xa9\x65 Dor\xc3\xa9"));
  ASSERT_TRUE(AnswerField(caller, "BBS Type: ", 10, "Mystic"));
  ASSERT_TRUE(AnswerField(caller, "Hours: ", 10, "24 hours"));
  ASSERT_TRUE(AnswerField(caller, "Notes: ", 70,
                          "\xc3\x91\x61nd\xc3\xba \xc2\xbd price \xe2\x82\xac\x35",
                          "\xc3\x91\x61nd\xc3\xba \xc2\xbd price ?5"));
  // The review shows the fields as typed, in UTF-8.
  ASSERT_TRUE(caller.Receives("Caf\xc3\xa9 Ol\xc3\xa9"));
  ASSERT_TRUE(caller.AnswerEchoed("Is this what you want? (Y/n): ", ""));
  ASSERT_TRUE(caller.AnswerEchoed(kMenuPrompt, "q"));
  ASSERT_TRUE(caller.Receives("Now Returning to BBS"));
  std::optional<int> end = DoorEnd(socat, telnet);
  ASSERT_EQ(end, kQuitExit) << Ended(end) << "\n" << socat.Log();
  EXPECT_TRUE(caller.Receives("Connection closed by foreign host."));

  EXPECT_TRUE(ValidUtf8(caller.received()));
  // The files keep the PC character set the BBS shows them in.
  ExpectEntrySaved({"Caf\x82 Ol\x82", "212-555-0142", "2400", "Ren\x82\x65 Dor\x82", "Mystic",
                    "24 hours", "\xa5\x61nd\xa3 \xab price ?5"});
  ExpectNoFailureLogged();
  ExpectNoSanitizerReport(socat.Log(), "socat's log");
}

// ---------------------------------------------------------------------------
// A stdio door straight on a terminal of the test's, left cooked the way a
// BBS leaves it: raw while the call runs, put back exactly at every end.

// Cooked, with a few settings no default has, so that only a door that puts
// back what it found passes.
termios BbsTerminalSettings(int fd) {
  termios settings{};
  ::tcgetattr(fd, &settings);
  settings.c_iflag |= ICRNL | IXON;
  settings.c_oflag |= OPOST | ONLCR;
  settings.c_lflag |= ICANON | ECHO | ECHOE | ISIG;
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  settings.c_cc[VERASE] = '\b';
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  ::cfsetspeed(&settings, B9600);
  return settings;
}

::testing::AssertionResult SameSettings(const termios& now, const termios& before) {
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  bool same = true;
  auto flags = [&](const char* name, tcflag_t a, tcflag_t b) {
    if (a != b) {
      same = false;
      result << name << " is " << std::hex << a << ", was " << b << std::dec << "; ";
    }
  };
  flags("c_iflag", now.c_iflag, before.c_iflag);
  flags("c_oflag", now.c_oflag, before.c_oflag);
  flags("c_cflag", now.c_cflag, before.c_cflag);
  flags("c_lflag", now.c_lflag, before.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (now.c_cc[i] != before.c_cc[i]) {
      same = false;
      result << "c_cc[" << i << "] is " << int{now.c_cc[i]} << ", was " << int{before.c_cc[i]}
             << "; ";
    }
  }
  if (::cfgetospeed(&now) != ::cfgetospeed(&before)) {
    same = false;
    result << "the speed changed; ";
  }
  if (same) {
    return result;
  }
  return ::testing::AssertionFailure() << result.message();
}

class StdioOnTerminalTest : public LoopbackTest {
 protected:
  // The door with the slave of `line` as standard input and output, and as
  // its controlling terminal when `controlling`.
  Program::Options StdioDoor(e2e::Pty& line, bool controlling) {
    dir_.Write("DOOR.SYS", DoorSys("COM1:"));
    Program::Options options =
        DoorOptions({"--stdio", "--dropfile", dir_.PathOf("DOOR.SYS"), WriteConfig("DOOR.SYS")},
                    {{0, line.slave()}, {1, line.slave()}});
    options.controlling_terminal = controlling ? 0 : -1;
    return options;
  }
};

enum class TerminalEnding { kQuit, kSighup, kSigterm };

struct TerminalEndingCase {
  const char* label;
  TerminalEnding ending;
};

void PrintTo(const TerminalEndingCase& c, std::ostream* os) {
  *os << c.label;
}

class StdioOnTerminalEndingTest : public StdioOnTerminalTest,
                                  public ::testing::WithParamInterface<TerminalEndingCase> {};

TEST_P(StdioOnTerminalEndingTest, PutsTheTerminalBack) {
  e2e::Pty line(e2e::kConsoleRows, e2e::kConsoleColumns);
  const termios bbs = BbsTerminalSettings(line.slave());
  ASSERT_EQ(::tcsetattr(line.slave(), TCSANOW, &bbs), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(line.slave(), &before), 0);
  const int flags_before = ::fcntl(line.slave(), F_GETFL);
  TerminalEnd terminal(line);
  Caller caller(terminal, "\r");
  Program door(StdioDoor(line, true));

  ASSERT_TRUE(caller.Receives(kQuestion)) << DoorErrors();
  termios during{};
  ASSERT_EQ(::tcgetattr(line.slave(), &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u) << "the terminal is not raw";
  EXPECT_EQ(during.c_iflag & ICRNL, 0u) << "ENTER would arrive as LF";

  std::optional<int> end;
  if (GetParam().ending == TerminalEnding::kQuit) {
    caller.Enter("n");
    ASSERT_TRUE(caller.Echoes("n"));
    ASSERT_TRUE(caller.Answer(kPause, ""));
    ASSERT_TRUE(caller.AnswerEchoed(kMenuPrompt, "q"));
    ASSERT_TRUE(caller.Receives(kGoodbye));
    end = door.WaitExit();
    ASSERT_EQ(end, kQuitExit) << Ended(end) << DoorErrors();
  } else {
    const e2e::Clock::time_point sent = e2e::Clock::now();
    door.Signal(GetParam().ending == TerminalEnding::kSighup ? SIGHUP : SIGTERM);
    end = door.WaitExit();
    const auto took = std::chrono::duration_cast<milliseconds>(e2e::Clock::now() - sent);
    ASSERT_EQ(end, kHangUpExit) << Ended(end) << DoorErrors();
    EXPECT_LT(took, kHangUpLimit) << took.count() << " ms";
  }

  termios after{};
  ASSERT_EQ(::tcgetattr(line.slave(), &after), 0);
  EXPECT_TRUE(SameSettings(after, before));
  EXPECT_EQ(::fcntl(line.slave(), F_GETFL), flags_before) << "descriptor flags left changed";
  ExpectNoFailureLogged();
  ExpectNoSanitizerReport(DoorErrors(), "the door's standard error");
}

INSTANTIATE_TEST_SUITE_P(Loopback, StdioOnTerminalEndingTest,
                         ::testing::Values(TerminalEndingCase{"Quit", TerminalEnding::kQuit},
                                           TerminalEndingCase{"Sighup", TerminalEnding::kSighup},
                                           TerminalEndingCase{"Sigterm", TerminalEnding::kSigterm}),
                         [](const ::testing::TestParamInfo<TerminalEndingCase>& param_info) {
                           return param_info.param.label;
                         });

// The far end of the terminal closes: once with the door's controlling
// terminal (a hang-up signal comes too), once without (the line alone must
// tell).
class StdioOnTerminalHangUpTest : public StdioOnTerminalTest,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(StdioOnTerminalHangUpTest, EndsTheDoorAtOnce) {
  e2e::Pty line(e2e::kConsoleRows, e2e::kConsoleColumns);
  TerminalEnd terminal(line);
  Caller caller(terminal, "\r");
  Program door(StdioDoor(line, GetParam()));
  ASSERT_TRUE(caller.AnswerEchoed(kQuestion, "n")) << DoorErrors();
  ASSERT_TRUE(caller.Receives(kPause));

  const e2e::Clock::time_point gone = e2e::Clock::now();
  terminal.HangUp();
  std::optional<int> end = door.WaitExit();
  const auto took = std::chrono::duration_cast<milliseconds>(e2e::Clock::now() - gone);
  ASSERT_EQ(end, kHangUpExit) << Ended(end) << DoorErrors();
  EXPECT_LT(took, kHangUpLimit) << took.count() << " ms";
  ExpectNoFailureLogged();
  ExpectNoSanitizerReport(DoorErrors(), "the door's standard error");
}

INSTANTIATE_TEST_SUITE_P(Loopback, StdioOnTerminalHangUpTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return std::string(param_info.param ? "ControllingTerminal"
                                                               : "NoControllingTerminal");
                         });

// ---------------------------------------------------------------------------
// A socket door: the test is the BBS that accepted the caller's connection
// and hands it to the door as descriptor 5.

class SocketDoorTest : public LoopbackTest {
 protected:
  void SetUp() override { listener_ = e2e::ListenOnLoopback(port_); }

  // The BBS answers the call that has come in.
  ::testing::AssertionResult Accept() {
    line_ = e2e::AcceptWithin(listener_.get());
    if (!line_) {
      return ::testing::AssertionFailure() << "no caller connected";
    }
    line_flags_ = ::fcntl(line_.get(), F_GETFL);
    return ::testing::AssertionSuccess();
  }

  // The door on the accepted connection, with `args` before the
  // configuration file.
  Program::Options SocketDoor(std::vector<std::string> args, const std::string& type) {
    args.push_back(WriteConfig(type));
    return DoorOptions(std::move(args), {{kSocketNumber, line_.get()}});
  }

  // After the door the connection is still the BBS's, as it handed it over.
  void ExpectLineHandedBack(TelnetSocket& caller) {
    EXPECT_EQ(::fcntl(line_.get(), F_GETFL), line_flags_) << "descriptor flags left changed";
    const std::string back = "Back at " + std::string(kBbsName) + "\r\n";
    ASSERT_EQ(::send(line_.get(), back.data(), back.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(back.size()))
        << "the BBS cannot write to its caller: " << std::strerror(errno);
    Caller bbs_caller(caller, kCrLf);
    EXPECT_TRUE(bbs_caller.Receives(back));
    EXPECT_FALSE(caller.ended()) << "the door closed the BBS's connection";
  }

  Descriptor listener_;
  int port_ = 0;
  Descriptor line_;
  int line_flags_ = -1;
};

struct SocketCase {
  const char* label;
  const char* drop;  // the drop file's name
  std::string drop_text;
  std::vector<std::string> args;  // before --dropfile
  std::string enter;              // what the caller's ENTER sends
};

void PrintTo(const SocketCase& c, std::ostream* os) {
  *os << c.label;
}

class SocketDoorCallTest : public SocketDoorTest,
                           public ::testing::WithParamInterface<SocketCase> {};

// The entry's notes hold a 255 (a no-break space in the PC set), which
// telnet doubles both ways.
const e2e::Entry kEntryWith255{"Night Owl Exchange",
                               "212-555-0199",
                               "2400",
                               "Ray Dunmore",
                               "Searchlite",
                               "10pm-6am",
                               "Files\xff"
                               "and weather maps"};

TEST_P(SocketDoorCallTest, CallerAddsAnEntryAndQuits) {
  const SocketCase& c = GetParam();
  dir_.Write(c.drop, c.drop_text);
  TelnetSocket client(e2e::ConnectToLoopback(port_));
  ASSERT_TRUE(Accept());
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--dropfile", dir_.PathOf(c.drop)});
  Program door(SocketDoor(args, "DOOR.SYS"));
  Caller caller(client, c.enter);

  ASSERT_TRUE(caller.Receives(kQuestion)) << DoorErrors();
  // The negotiation comes before anything else.
  EXPECT_EQ(static_cast<unsigned char>(client.wire().at(0)), kIac) << Tail(client.wire());
  const std::vector<std::string> opening = client.OpeningCommands();
  for (unsigned char option : {kEcho, kSuppressGoAhead}) {
    const char will[] = {static_cast<char>(kIac), static_cast<char>(kWill),
                         static_cast<char>(option)};
    EXPECT_NE(std::find(opening.begin(), opening.end(), std::string(will, 3)), opening.end())
        << "no IAC WILL " << int{option} << " before the text: " << Tail(client.wire());
  }

  caller.Enter("n");
  ASSERT_TRUE(caller.Echoes("n"));
  ASSERT_TRUE(caller.Answer(kPause, ""));
  ASSERT_TRUE(caller.AnswerEchoed(kMenuPrompt, "a"));
  ASSERT_NO_FATAL_FAILURE(AddPlainEntry(caller, kEntryWith255));
  ASSERT_TRUE(caller.AnswerEchoed(kMenuPrompt, "q"));
  ASSERT_TRUE(caller.Receives(kGoodbye));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, kQuitExit) << Ended(end) << DoorErrors();

  client.PumpUntil([] { return false; }, milliseconds(50));
  EXPECT_TRUE(client.lone_iacs().empty())
      << "a 255 not doubled at text byte " << client.lone_iacs().front() << ": "
      << Tail(client.wire());
  // One ENTER each: no prompt was answered by the LF or NUL after a CR.
  EXPECT_EQ(Occurrences(caller.received(), kMenuPrompt), 2u) << Tail(caller.received());
  EXPECT_EQ(Occurrences(caller.received(), kPause), 1u) << Tail(caller.received());
  ExpectEntrySaved(kEntryWith255);
  ExpectNoFailureLogged();
  ExpectNoSanitizerReport(DoorErrors(), "the door's standard error");
  ExpectLineHandedBack(client);
}

INSTANTIATE_TEST_SUITE_P(
    Loopback, SocketDoorCallTest,
    ::testing::Values(
        // The type from the file's name, the socket from its lines 1 and 2.
        SocketCase{"Door32", "DOOR32.SYS", Door32Sys("2", "5"), {}, kCrLf},
        SocketCase{
            "Door32LowerCaseCrNul", "door32.sys", Door32Sys("2", "5"), {}, std::string("\r\0", 2)},
        // The socket named on the command line, the drop file a DOOR.SYS.
        SocketCase{"SocketOptionDoorSys", "DOOR.SYS", DoorSys("COM1:"), {"--socket", "5"}, kCrLf}),
    [](const ::testing::TestParamInfo<SocketCase>& param_info) { return param_info.param.label; });

// A handle that is no socket (a pipe, or nothing at all) is refused before a
// byte is sent: the failure is logged in door.ERR and said on standard error.
TEST_F(SocketDoorTest, HandleThatIsNoSocketIsALoggedFailure) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0) << std::strerror(errno);
  Descriptor read_end(pipe_ends[0]);
  Descriptor write_end(pipe_ends[1]);
  dir_.Write("DOOR.SYS", DoorSys("COM1:"));
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "a pipe" : "no descriptor");
    std::vector<std::pair<int, int>> fds;
    if (open) {
      fds.emplace_back(kSocketNumber, write_end.get());
    }
    Program door(DoorOptions({"--socket", std::to_string(kSocketNumber), "--dropfile",
                              dir_.PathOf("DOOR.SYS"), WriteConfig("DOOR.SYS")},
                             std::move(fds)));
    std::optional<int> end = door.WaitExit();
    ASSERT_EQ(end, kFailureExit) << Ended(end) << DoorErrors();
    EXPECT_NE(DoorErrors().find("is not a socket"), std::string::npos) << DoorErrors();
    EXPECT_NE(File("door.ERR").find("ERROR 68"), std::string::npos) << File("door.ERR");
    ::unlink(dir_.PathOf("door.ERR").c_str());
  }
  pollfd ready{read_end.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 0), 0) << "the door wrote into the pipe";
}

// Debian's telnet client on the socket door: the door's negotiation puts it
// in character mode, so keys go one by one and come back once.
TEST_F(SocketDoorTest, TelnetClientAddsAnEntryAndQuits) {
  if (!Installed(DOOR_TELNET)) {
    GTEST_SKIP() << "needs telnet";
  }
  dir_.Write("DOOR32.SYS", Door32Sys("2", "5"));
  TelnetTerminal telnet(dir_.path(), port_);
  ASSERT_TRUE(Accept());
  Program door(SocketDoor({"--dropfile", dir_.PathOf("DOOR32.SYS")}, "DOOR.SYS"));
  ASSERT_TRUE(telnet.Connected());
  Caller caller(telnet, "\r");

  ASSERT_TRUE(caller.Receives(kQuestion)) << DoorErrors();
  caller.Enter("n");
  ASSERT_TRUE(caller.Echoes("n"));
  ASSERT_TRUE(caller.Answer(kPause, ""));
  ASSERT_TRUE(caller.AnswerEchoed(kMenuPrompt, "a"));
  ASSERT_NO_FATAL_FAILURE(AddPlainEntry(caller, kEntry));
  ASSERT_TRUE(caller.AnswerEchoed(kMenuPrompt, "q"));
  ASSERT_TRUE(caller.Receives(kGoodbye));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, kQuitExit) << Ended(end) << DoorErrors();

  EXPECT_EQ(Occurrences(caller.received(), kMenuPrompt), 2u) << Tail(caller.received());
  ExpectEntrySaved(kEntry);
  ExpectNoFailureLogged();
  ExpectNoSanitizerReport(DoorErrors(), "the door's standard error");
}

// The caller hangs up at the menu: the connection closed in order, dropped,
// or the telnet client killed.
enum class SocketHangUp { kClose, kReset, kKillTelnet };

struct SocketHangUpCase {
  const char* label;
  SocketHangUp how;
};

void PrintTo(const SocketHangUpCase& c, std::ostream* os) {
  *os << c.label;
}

class SocketDoorHangUpTest : public SocketDoorTest,
                             public ::testing::WithParamInterface<SocketHangUpCase> {};

TEST_P(SocketDoorHangUpTest, EndsTheDoorAtOnce) {
  const SocketHangUp how = GetParam().how;
  if (how == SocketHangUp::kKillTelnet && !Installed(DOOR_TELNET)) {
    GTEST_SKIP() << "needs telnet";
  }
  dir_.Write("DOOR32.SYS", Door32Sys("2", "5"));
  std::optional<TelnetSocket> client;
  std::optional<TelnetTerminal> telnet;
  if (how == SocketHangUp::kKillTelnet) {
    telnet.emplace(dir_.path(), port_);
  } else {
    client.emplace(e2e::ConnectToLoopback(port_));
  }
  ASSERT_TRUE(Accept());
  Program door(SocketDoor({"--dropfile", dir_.PathOf("DOOR32.SYS")}, "DOOR.SYS"));
  CallerEnd& end_point = telnet ? static_cast<CallerEnd&>(*telnet) : *client;
  Caller caller(end_point, telnet ? "\r" : kCrLf);
  ASSERT_NO_FATAL_FAILURE(ReachPlainMenu(caller)) << DoorErrors();

  const e2e::Clock::time_point gone = e2e::Clock::now();
  if (telnet) {
    telnet->Kill();
  } else {
    // Bytes left unread would turn an orderly close into a reset.
    end_point.PumpUntil([] { return false; }, milliseconds(50));
    client->HangUp(how == SocketHangUp::kReset);
  }
  std::optional<int> end = door.WaitExit();
  const auto took = std::chrono::duration_cast<milliseconds>(e2e::Clock::now() - gone);
  ASSERT_EQ(end, kHangUpExit) << Ended(end) << DoorErrors();
  EXPECT_LT(took, kHangUpLimit) << took.count() << " ms";
  EXPECT_EQ(::fcntl(line_.get(), F_GETFL), line_flags_) << "descriptor flags left changed";
  ExpectNoFailureLogged();
  ExpectNoSanitizerReport(DoorErrors(), "the door's standard error");
}

INSTANTIATE_TEST_SUITE_P(Loopback, SocketDoorHangUpTest,
                         ::testing::Values(SocketHangUpCase{"Close", SocketHangUp::kClose},
                                           SocketHangUpCase{"Reset", SocketHangUp::kReset},
                                           SocketHangUpCase{"KillTelnet",
                                                            SocketHangUp::kKillTelnet}),
                         [](const ::testing::TestParamInfo<SocketHangUpCase>& param_info) {
                           return param_info.param.label;
                         });

}  // namespace

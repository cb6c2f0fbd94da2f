// What the tests of the POSIX layer share: the caller's end read within a
// time, descriptors looked at, standard input and output swapped, and a
// signal sent while the test's thread waits, a terminal of 80x25; and checks
// run as an account that permissions bind, also when the tests run as root.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

#include "platform/caller_line.h"
#include "platform/failure.h"

namespace posix_test {

// Reads from `fd` until `want` bytes came or the time is up.
inline std::string ReadUpTo(int fd, std::size_t want, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  std::string got;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (got.size() < want) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      break;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
      break;
    }
    char buf[8192];
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
    if (n <= 0) {
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Something is there to read now.
inline bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

inline bool IsOpenFd(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

inline std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) {
    bytes.push_back(static_cast<char>(i));
  }
  return bytes;
}

// Waits until `line` has `count` characters waiting; false when `timeout`
// passes first.
inline bool WaitForWaiting(platform::CallerLine& line, int count,
                           std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (line.Waiting() < count) {
    if (Clock::now() > deadline) {
      return false;
    }
    pollfd p{line.WaitHandle(), POLLIN, 0};
    ::poll(&p, 1, 10);
  }
  return true;
}

// Fills the output queue behind `fd` as far as it goes, through a
// description of the test's own so `fd` keeps its flags (a socket, which
// cannot be opened again, through calls that do not wait). False when
// neither can be had.
inline bool FillOutput(int fd) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int writer = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const bool socket = writer < 0;
  if (socket) {
    int type = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0) {
      return false;
    }
    writer = fd;
  }
  std::string chunk(4096, 'f');
  // A terminal moves what it holds on to the reader's side a little later,
  // which makes room again; full is when no room comes for a while.
  pollfd room{writer, POLLOUT, 0};
  int rounds = 0;
  do {
    while ((socket ? ::send(writer, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                   : ::write(writer, chunk.data(), chunk.size())) > 0) {
    }
  } while (++rounds < 50 && ::poll(&room, 1, 200) > 0);
  if (!socket) {
    ::close(writer);
  }
  return true;
}

// A line that is not open does nothing and says so: no handle, nothing
// waiting, no carrier, output dropped, a read failure 57, Close harmless.
inline void ExpectInert(platform::CallerLine& line) {
  EXPECT_FALSE(line.IsOpen());
  EXPECT_EQ(line.WaitHandle(), -1);
  EXPECT_EQ(line.Waiting(), 0);
  EXPECT_FALSE(line.CarrierDetect());
  EXPECT_NO_THROW(line.Send("lost"));
  EXPECT_NO_THROW(line.Flush());
  EXPECT_NO_THROW(line.RaiseDtr());
  try {
    line.ReadChar();
    ADD_FAILURE() << "read from a closed line";
  } catch (const platform::Failure& f) {
    EXPECT_EQ(f.number(), platform::failure::kDeviceIo);
  }
  EXPECT_NO_THROW(line.Close());
}

// Puts pipes in place of this process's standard input and output while it
// lives; what was there comes back, also when a check fails half-way.
class StdioSwap {
 public:
  StdioSwap(int in, int out) {
    std::cout.flush();
    std::fflush(stdout);
    saved_in_ = ::dup(STDIN_FILENO);
    saved_out_ = ::dup(STDOUT_FILENO);
    ok_ = saved_in_ >= 0 && saved_out_ >= 0 && ::dup2(in, STDIN_FILENO) == STDIN_FILENO &&
          ::dup2(out, STDOUT_FILENO) == STDOUT_FILENO;
  }
  ~StdioSwap() {
    if (saved_in_ >= 0) {
      ::dup2(saved_in_, STDIN_FILENO);
      ::close(saved_in_);
    }
    if (saved_out_ >= 0) {
      ::dup2(saved_out_, STDOUT_FILENO);
      ::close(saved_out_);
    }
  }
  StdioSwap(const StdioSwap&) = delete;
  StdioSwap& operator=(const StdioSwap&) = delete;
  bool ok() const { return ok_; }

 private:
  int saved_in_ = -1;
  int saved_out_ = -1;
  bool ok_ = false;
};

// A raw 80x25 pseudo-terminal whose far end is read as fast as anything
// comes, as a sysop's terminal shows what it is sent. Keys typed on it are
// written to master().
class DrainedPty {
 public:
  DrainedPty() {
    ok_ = ::openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0;
    if (!ok_) {
      return;
    }
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(slave_, TIOCSWINSZ, &size);
    reader_ = std::thread([fd = master_] {
      char buffer[65536];
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~DrainedPty() {
    if (!ok_) {
      return;
    }
    ::close(slave_);
    reader_.join();  // the read ends once the slave is closed
    ::close(master_);
  }
  DrainedPty(const DrainedPty&) = delete;
  DrainedPty& operator=(const DrainedPty&) = delete;
  bool ok() const { return ok_; }
  int master() const { return master_; }
  int slave() const { return slave_; }

 private:
  bool ok_ = false;
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
};

// Sends `signal` to the thread that made it, from a thread of its own, once
// `first` has returned.
class SignalFromThread {
 public:
  SignalFromThread(int signal, std::function<void()> first)
      : thread_([target = ::pthread_self(), signal, first = std::move(first)] {
          first();
          ::pthread_kill(target, signal);
        }) {}
  ~SignalFromThread() { Join(); }
  SignalFromThread(const SignalFromThread&) = delete;
  SignalFromThread& operator=(const SignalFromThread&) = delete;

  // Returns once the signal has been sent.
  void Join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  std::thread thread_;
};

// The signal once `delay` has passed: the BBS ending the door while it waits.
class SignalAfter : public SignalFromThread {
 public:
  SignalAfter(int signal, std::chrono::milliseconds delay)
      : SignalFromThread(signal, [delay] { std::this_thread::sleep_for(delay); }) {}
};

// The signal once `fd` has no room for output left (the door is waiting for
// a caller who does not read), or after `patience` at the latest.
class SignalWhenFull : public SignalFromThread {
 public:
  SignalWhenFull(int signal, int fd,
                 std::chrono::milliseconds patience = std::chrono::milliseconds(10000))
      : SignalFromThread(signal, [fd, patience] { WaitUntilFull(fd, patience); }) {}

  static void WaitUntilFull(int fd, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, 0) != 0 && std::chrono::steady_clock::now() < deadline) {
      // Room comes and goes while the door writes; look again soon.
      ::poll(nullptr, 0, 1);
    }
  }
};

// The account root's tests become to meet the permissions other users
// meet: nobody, or its usual ids where the machine has no such entry.
struct Account {
  uid_t uid;
  gid_t gid;
};
inline Account Unprivileged() {
  if (const passwd* nobody = ::getpwnam("nobody")) {
    return {nobody->pw_uid, nobody->pw_gid};
  }
  return {65534, 65534};
}

// Runs `checks` in a child process as an account that permissions bind:
// this one, or, when this process is root (whom they do not bind), the
// unprivileged account, to whom `folder` and everything in it is given first
// so that its owner's permissions are that account's. The checks' gtest
// failures count as this test's; an exception or a crash in the child, or a
// child that cannot give up root, fails the test too. What `checks` changes
// in memory stays in the child.
inline void AsUnprivileged(const std::filesystem::path& folder,
                           const std::function<void()>& checks) {
  const bool root = ::geteuid() == 0;
  const Account account = Unprivileged();
  if (root) {
    ASSERT_EQ(::lchown(folder.c_str(), account.uid, account.gid), 0) << std::strerror(errno);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), account.uid, account.gid), 0)
          << entry.path() << ": " << std::strerror(errno);
    }
  }
  // The child's failures are printed by its own copy of gtest, which knows
  // of those before the fork too: only parts added after these are its own.
  const ::testing::TestResult& result =
      *::testing::UnitTest::GetInstance()->current_test_info()->result();
  const int parts_before = result.total_part_count();
  std::cout.flush();
  std::fflush(stdout);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    int status = 0;
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 ||
                 ::setuid(account.uid) != 0 || ::setuid(0) == 0)) {
      ADD_FAILURE() << "cannot become uid " << account.uid << ": " << std::strerror(errno);
    } else {
      try {
        checks();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the checks threw: " << e.what();
      } catch (...) {
        ADD_FAILURE() << "the checks threw";
      }
    }
    for (int i = parts_before; i < result.total_part_count(); ++i) {
      status = result.GetTestPartResult(i).failed() ? 1 : status;
    }
    std::cout.flush();
    std::fflush(stdout);
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child) << std::strerror(errno);
  const char* who = root ? "the unprivileged account" : "this account";
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "the checks as " << who << " ended by signal " << WTERMSIG(status);
  } else {
    const int exit_status = WEXITSTATUS(status);
    EXPECT_EQ(exit_status, 0) << "the checks as " << who << " failed (see above)";
  }
}

}  // namespace posix_test

#include "platform/posix/shell_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace platform {
namespace {

Failure CannotStart(const std::string& shell, int err) {
  return Failure(failure::kShellUnavailable,
                 "command interpreter \"" + shell + "\" cannot be started: " + std::strerror(err));
}

// Ignores SIGINT and SIGQUIT while the interpreter has the terminal: a ^C
// typed there is for it, not for the door. Restored on every way out.
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~IgnoreInterrupts() {
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
    ::sigaction(SIGINT, &old_int_, nullptr);
  }
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// Only async-signal-safe calls from here on: the parent may have threads.
[[noreturn]] void ExecChild(const char* path, char* const argv[], int report_fd) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) {
    ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(path, argv);
  int err = errno;
  // The pipe closes itself on a successful exec; reaching here means failure.
  while (::write(report_fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

void Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void PosixShell::RunInteractive(std::string_view banner) {
  console_.Suspend();
  // The door's own screen is gone while the terminal is the shell's, so the
  // way back is written where the shell starts.
  if (!banner.empty()) {
    std::string line = std::string(banner) + "\r\n";
    for (std::size_t done = 0; done < line.size();) {
      ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  try {
    Run();
  } catch (...) {
    console_.Resume();
    throw;
  }
  console_.Resume();
}

void PosixShell::Run() {
  const char* from_env = std::getenv("SHELL");
  std::string shell = (from_env != nullptr && *from_env != '\0') ? from_env : "/bin/sh";
  // Built before fork: the child must not allocate.
  std::vector<char> path(shell.begin(), shell.end());
  path.push_back('\0');
  char* const argv[] = {path.data(), nullptr};

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    throw CannotStart(shell, errno);
  }
  IgnoreInterrupts ignore;
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw CannotStart(shell, err);
  }
  if (pid == 0) {
    ::close(report[0]);
    ExecChild(path.data(), argv, report[1]);
  }
  ::close(report[1]);
  int child_errno = 0;
  ssize_t got;
  while ((got = ::read(report[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  Reap(pid);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    throw CannotStart(shell, child_errno);
  }
}

}  // namespace platform

#include "platform/posix/shell_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/posix/files_posix.h"
#include "platform/posix/serial_posix.h"

namespace platform {
namespace {

class RecordingConsole : public Console {
 public:
  ScreenBuffer& screen() override { return screen_; }
  void Present() override { events.push_back("present"); }
  void Suspend() override { events.push_back("suspend"); }
  void Resume() override { events.push_back("resume"); }

  std::vector<std::string> events;

 private:
  ScreenBuffer screen_;
};

// Sets an environment variable for the test and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class PosixShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "doorshell.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Script(const std::string& name, const std::string& body,
                     std::filesystem::perms perms = std::filesystem::perms::owner_all) {
    std::filesystem::path path = dir_ / name;
    std::ofstream(path) << body;
    std::filesystem::permissions(path, perms);
    return path.string();
  }

  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name);
    std::ostringstream whole;
    whole << in.rdbuf();
    return whole.str();
  }

  std::filesystem::path dir_;
  RecordingConsole console_;
};

// The interpreter runs with the terminal handed over and signal dispositions
// back to their defaults; the door's own come back when it ends.
TEST_F(PosixShellTest, RunsTheShellAndTakesTheTerminalBack) {
  ScopedEnv shell("SHELL", Script("shell.sh",
                                  "#!/bin/sh\n"
                                  "echo ran > \"$MARKER\"\n"
                                  "grep '^SigIgn:' /proc/$$/status >> \"$MARKER\"\n"));
  ScopedEnv marker("MARKER", (dir_ / "marker").string());

  // The door ignores a broken pipe and may have its own interrupt handler.
  struct sigaction ignore {
  }, old_pipe{}, old_int{}, now{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  ::sigaction(SIGINT, nullptr, &old_int);

  PosixShell(console_).RunInteractive("");

  ::sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, old_int.sa_handler) << "interrupts not restored";
  ::sigaction(SIGPIPE, &old_pipe, nullptr);

  EXPECT_EQ(console_.events, (std::vector<std::string>{"suspend", "resume"}));
  std::istringstream out(Read("marker"));
  std::string first, label, mask;
  std::getline(out, first);
  EXPECT_EQ(first, "ran");
  out >> label >> mask;
  ASSERT_EQ(label, "SigIgn:");
  unsigned long long ignored = std::stoull(mask, nullptr, 16);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) {
    EXPECT_EQ(ignored & (1ULL << (sig - 1)), 0u) << "signal " << sig << " still ignored";
  }
}

TEST_F(PosixShellTest, ShellThatCannotStartIsFailure73) {
  struct Case {
    const char* what;
    std::string shell;
  };
  const Case cases[] = {
      {"missing", (dir_ / "no-such-shell").string()},
      {"not executable",
       Script("plain.sh", "#!/bin/sh\nexit 0\n", std::filesystem::perms::owner_read)},
      {"a directory", dir_.string()},
  };
  for (const Case& c : cases) {
    ScopedEnv shell("SHELL", c.shell);
    console_.events.clear();
    try {
      PosixShell(console_).RunInteractive("");
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), failure::kShellUnavailable) << c.what;
      EXPECT_NE(std::string(f.what()).find(c.shell), std::string::npos) << f.what();
    }
    EXPECT_EQ(console_.events, (std::vector<std::string>{"suspend", "resume"})) << c.what;
  }
}

// Descriptors of this process, 3 and up, that a program it starts inherits.
std::set<int> InheritableDescriptors() {
  std::set<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    int flags = ::fcntl(fd, F_GETFD);
    if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0) {
      fds.insert(fd);
    }
  }
  return fds;
}

// The shell gets the local terminal and nothing else: not the caller's line
// (so nothing typed in the shell can reach the caller, nor the caller's
// bytes the shell), nor the list file. A descriptor left inheritable on
// purpose shows that the listing would see one.
TEST_F(PosixShellTest, ShellInheritsNoDescriptorOfTheDoor) {
  // ls runs as the shell's child and lists the shell's descriptors; the
  // output is redirected once and for all first, so the shell keeps no
  // saved copy of its standard output open while ls looks.
  std::string script = Script("fds.sh",
                              "#!/bin/sh\n"
                              "exec > \"$MARKER\"\n"
                              "ls -l /proc/$$/fd/\n");
  ScopedEnv shell("SHELL", script);
  ScopedEnv marker("MARKER", (dir_ / "marker").string());
  std::string script_path = std::filesystem::canonical(script).string();
  // Whatever the test runner left open for us is not the door's doing.
  std::set<int> before = InheritableDescriptors();

  // Descriptor -> target of what the shell had open, past 0-2 and its script.
  auto shells_descriptors = [&] {
    PosixShell(console_).RunInteractive("");
    std::map<int, std::string> open;
    std::istringstream lines(Read("marker"));
    for (std::string line; std::getline(lines, line);) {
      std::size_t arrow = line.find(" -> ");
      if (arrow == std::string::npos) {
        continue;  // "total 0"
      }
      std::size_t start = line.rfind(' ', arrow - 1) + 1;
      int fd = std::stoi(line.substr(start, arrow - start));
      std::string target = line.substr(arrow + 4);
      if (fd > 2 && target != script_path && before.count(fd) == 0) {
        open[fd] = target;
      }
    }
    return open;
  };

  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
  char name[256];
  ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
  ::close(slave);
  // The caller's end belongs to the test, not to the door.
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } caller_end{master};

  int leaked = ::open(name, O_RDWR | O_NOCTTY);
  ASSERT_GE(leaked, 0) << std::strerror(errno);
  std::map<int, std::string> seen = shells_descriptors();
  EXPECT_EQ(seen.count(leaked), 1u) << "the listing does not see descriptors";
  ::close(leaked);

  PortMap ports;
  ports.Map("COM1", name);
  PosixSerialLine line(ports);
  line.Open("COM1:2400,N,8,1,CS,DS,CD");
  ASSERT_TRUE(line.IsOpen());
  PosixFiles files;
  std::unique_ptr<RecordFile> list = files.OpenRecordFile((dir_ / "DIALALM.DAT").string());
  ASSERT_TRUE(list->Lock(FileLock::kShared));

  seen = shells_descriptors();
  for (const auto& [fd, target] : seen) {
    ADD_FAILURE() << "the shell inherited descriptor " << fd << " (" << target << ")";
  }
}

}  // namespace
}  // namespace platform

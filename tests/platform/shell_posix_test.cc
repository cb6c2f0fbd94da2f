#include "platform/posix/shell_posix.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/failure.h"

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
    return std::string(std::istreambuf_iterator<char>(in), {});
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

}  // namespace
}  // namespace platform

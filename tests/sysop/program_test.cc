// The installed program as scripts run it: its exit statuses, where its
// output and messages go, and a failed write of standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sysop_fixture.h"

namespace sysop_test {
namespace {

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Drain(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Runs the program with `args`; standard output goes to `out_path` when one
// is given, else it is caught. Standard error is caught into a file, so
// neither pipe can fill while the other is read.
Ran Program(const std::vector<std::string>& args, const std::string& err_path,
            const std::string& out_path = "") {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_t child = ::fork();
  if (child == 0) {
    int out_fd = out_path.empty() ? out[1] : ::open(out_path.c_str(), O_WRONLY);
    int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    ::close(out[0]);
    std::vector<char*> argv = {const_cast<char*>(DOOR_SYSOP_BINARY)};
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  Ran ran;
  ran.out = Drain(out[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ran;
}

TEST_F(SysopTest, TheProgramsExitStatusesAndStreams) {
  WriteList(Bytes({Entry("Alpha", "201-555-0001"), Entry("Beta", "201 555 0001")}));
  const std::string err = Path("err.txt");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // a part of standard output, "" for none at all
    const char* err;  // a part of standard error, "" for none at all
  };
  const Row rows[] = {
      {.name = "help", .args = {"--help"}, .status = 0, .out = "Commands:", .err = ""},
      {.name = "list", .args = {"--file", list(), "list"}, .status = 0, .out = "Beta", .err = ""},
      {.name = "check finds",
       .args = {"--file", list(), "check"},
       .status = 1,
       .out = "records 1 and 2 share a phone number",
       .err = ""},
      {.name = "usage",
       .args = {"lsit"},
       .status = 64,
       .out = "",
       .err = "unknown command 'lsit'; did you mean 'list'?"},
      {.name = "bad data",
       .args = {"--file", list(), "remove", "3"},
       .status = 65,
       .out = "",
       .err = "there is no record 3"},
      {.name = "missing list",
       .args = {"--file", Path("none.DAT"), "list"},
       .status = 66,
       .out = "",
       .err = "no such list file"},
      {.name = "output not creatable",
       .args = {"--file", list(), "export", "csv", Path("none/out.csv")},
       .status = 73,
       .out = "",
       .err = "none/out.csv"},
  };
  for (const Row& row : rows) {
    Ran ran = Program(row.args, err);
    ran.err = ReadFile(err);
    EXPECT_EQ(ran.status, row.status) << row.name << ": " << ran.err;
    if (*row.out == '\0') {
      EXPECT_EQ(ran.out, "") << row.name;
    } else {
      EXPECT_NE(ran.out.find(row.out), std::string::npos) << row.name << ": " << ran.out;
    }
    if (*row.err == '\0') {
      EXPECT_EQ(ran.err, "") << row.name;
    } else {
      EXPECT_NE(ran.err.find(row.err), std::string::npos) << row.name << ": " << ran.err;
      EXPECT_EQ(ran.err.rfind("dialupalmanac-sysop: ", 0), 0u) << row.name << ": " << ran.err;
    }
  }
}

TEST_F(SysopTest, AFullStandardOutputIsAnIoError) {
  if (::access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << "no /dev/full here";
  }
  WriteList(Bytes({Entry("Alpha")}));
  const std::string err = Path("err.txt");
  for (const char* command : {"list", "check"}) {
    Ran ran = Program({"--file", list(), command}, err, "/dev/full");
    EXPECT_EQ(ran.status, 74) << command;
    EXPECT_NE(ReadFile(err).find("standard output could not be written"), std::string::npos)
        << command << ": " << ReadFile(err);
  }
}

}  // namespace
}  // namespace sysop_test

// The command line as a BBS's door setup writes it, the log of visits shared
// by the nodes, and a stdio door whose standard error is the caller's line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::DoorProcess;
using e2e::Ended;
using e2e::Visible;

constexpr char kHangUpExit = 1;
constexpr int kFailureExit = 5;
constexpr int kUsageExit = 64;

class CommandLineE2eTest : public ::testing::Test {
 protected:
  // A configuration whose drop file is a DOOR.SYS for Jane Caller on COM1,
  // in `dir_`; returns its path.
  std::string WriteCall(bool with_drop_file = true) {
    if (with_drop_file) {
      dir_.Write(
          "DOOR.SYS",
          e2e::LineFile(
              {{1, "COM1:"}, {2, "2400"}, {3, "8"}, {10, "Jane Caller"}, {19, "30"}, {20, "GR"}},
              52));
    }
    dir_.Write("door.cfg", "Test BBS\r\n\r\n\r\n" + dir_.PathOf("DOOR.SYS") + "\r\nDOOR.SYS\r\n" +
                               dir_.PathOf("plain.bbs") + "\r\n" + dir_.PathOf("ansi.scr") +
                               "\r\nNO\r\n");
    return dir_.PathOf("door.cfg");
  }

  std::vector<std::string> LogLines(const std::string& name) {
    std::vector<std::string> lines;
    std::string text = e2e::ReadFileBytes(dir_.PathOf(name)).value_or("");
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      EXPECT_NE(end, std::string::npos) << "a last line without its end: " << Visible(text);
      if (end == std::string::npos) {
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  e2e::TempDir dir_;
};

// Each command line a BBS or a sysop may write, through the real program:
// the exit status, and where a call starts, that the configuration was the
// first argument alone (a missing one is failure 53 naming it).
TEST_F(CommandLineE2eTest, ExitStatuses) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Expected on standard output (exit 0), standard error otherwise.
    std::string says;
  };
  const Row rows[] = {
      {.name = "-h", .args = {"-h"}, .status = 0, .says = "usage: dialupalmanac"},
      {.name = "-?", .args = {"-?"}, .status = 0, .says = "usage: dialupalmanac"},
      // No terminal here, so a local visit is refused with its own status.
      {.name = "-L", .args = {"-L"}, .status = 7, .says = "LOCAL needs a terminal"},
      {.name = "-l", .args = {"-l"}, .status = 7, .says = "LOCAL needs a terminal"},
      {.name = "--node 3",
       .args = {"--node", "3", "door.cfg"},
       .status = kFailureExit,
       .says = "\"door.cfg\""},
      {.name = "door.cfg 3",
       .args = {"door.cfg", "3"},
       .status = kFailureExit,
       .says = "\"door.cfg\""},
      {.name = "door.cfg extra",
       .args = {"door.cfg", "extra"},
       .status = kUsageExit,
       .says = "'extra'"},
      {.name = "-x", .args = {"-x"}, .status = kUsageExit, .says = "unknown option -x"},
      {.name = "-", .args = {"-"}, .status = kUsageExit, .says = "'-'"},
  };
  for (const Row& row : rows) {
    e2e::PipeRun run = e2e::RunWithPipes(row.args, dir_.path());
    EXPECT_EQ(run.end, row.status) << row.name << ": " << e2e::DescribeEnd(run.end) << "\n"
                                   << run.err;
    const std::string& said = row.status == 0 ? run.out : run.err;
    EXPECT_NE(said.find(row.says), std::string::npos) << row.name << ": " << said;
    e2e::ExpectNoSanitizerReport(run.err, row.name);
  }
}

// Two nodes at once log to one file: every line whole, each node's start
// before its end, each with its own node number (one from --node, one from
// the number after the configuration file).
TEST_F(CommandLineE2eTest, TwoNodesShareOneLog) {
  std::string config = WriteCall();
  std::string log = dir_.PathOf("visits.log");
  auto node = [&](std::vector<std::string> args) {
    args.insert(args.begin(), DOOR_BINARY);
    // Standard input at its end: the caller hangs up at once.
    return e2e::Program::Options{.argv = args, .cwd = dir_.path()};
  };
  e2e::Program first(node({"--stdio", "--log", log, "--node", "1", config}));
  e2e::Program second(node({"--stdio", "--log=" + log, config, "2"}));
  EXPECT_EQ(first.WaitExit(), kHangUpExit);
  EXPECT_EQ(second.WaitExit(), kHangUpExit);

  std::vector<std::string> lines = LogLines("visits.log");
  ASSERT_EQ(lines.size(), 4u);
  for (const char* n : {"1", "2"}) {
    std::string head = std::string(" node ") + n + " caller Jane Caller ";
    std::vector<std::string> events;
    for (const std::string& line : lines) {
      // "YYYY-MM-DD HH:MM:SS"
      ASSERT_GE(line.size(), 19u) << line;
      EXPECT_EQ(line[4], '-') << line;
      EXPECT_EQ(line[10], ' ') << line;
      EXPECT_EQ(line[13], ':') << line;
      if (line.compare(19, head.size(), head) == 0) {
        events.push_back(line.substr(19 + head.size()));
      }
    }
    EXPECT_EQ(events, (std::vector<std::string>{"start DOOR.SYS 2400", "carrier lost"}))
        << "node " << n;
  }
}

// A stdio door given its line as standard error too says nothing there when
// it fails: the caller would read it. The reason is in the log and door.ERR.
TEST_F(CommandLineE2eTest, NothingOnStandardErrorWhenItIsTheLine) {
  std::string config = WriteCall(false);  // the drop file is missing
  DoorProcess door(
      {.args = {"--stdio", "--log", dir_.PathOf("visits.log"), config}, .cwd = dir_.path()});
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, kFailureExit) << Ended(end) << Visible(door.console_raw());
  door.ReadUntilQuiet();
  EXPECT_EQ(door.console_raw().find("dialupalmanac"), std::string::npos)
      << Visible(door.console_raw());
  EXPECT_EQ(door.console_raw().find("failure"), std::string::npos) << Visible(door.console_raw());
  std::vector<std::string> lines = LogLines("visits.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" caller - failure 53 (open \"" + dir_.PathOf("DOOR.SYS")),
            std::string::npos)
      << lines[0];
  EXPECT_TRUE(dir_.Exists("door.ERR"));

  // The same failure with standard error apart from the line says why there.
  e2e::PipeRun apart = e2e::RunWithPipes({"--stdio", config}, dir_.path());
  EXPECT_EQ(apart.end, kFailureExit) << e2e::DescribeEnd(apart.end);
  EXPECT_NE(apart.err.find("dialupalmanac: failure 53 (open"), std::string::npos) << apart.err;
}

// A log that cannot be written is said once on standard error, and the
// call goes on to its normal end.
TEST_F(CommandLineE2eTest, UnwritableLogIsReportedOnce) {
  std::string config = WriteCall();
  e2e::PipeRun run = e2e::RunWithPipes(
      {"--stdio", "--log", dir_.PathOf("no/such/folder/visits.log"), config}, dir_.path());
  EXPECT_EQ(run.end, kHangUpExit) << e2e::DescribeEnd(run.end) << run.err;
  std::size_t first = run.err.find("cannot be written");
  ASSERT_NE(first, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("cannot be written", first + 1), std::string::npos) << run.err;
  EXPECT_FALSE(dir_.Exists("door.ERR"));
}

}  // namespace

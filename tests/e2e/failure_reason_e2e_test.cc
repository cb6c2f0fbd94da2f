// The reason of a failure, said to the sysop on standard error, quotes what
// the door read: a drop file's values, a file's name. Control bytes in them
// arrive escaped as the log of visits writes them, so a drop file cannot
// put an escape sequence on the sysop's terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::Visible;

constexpr int kFailureExit = 5;

// DOOR32.SYS with `comm_type` on line 1, a telnet call otherwise.
std::string Door32Sys(const std::string& comm_type) {
  return e2e::LineFile({{1, comm_type},
                        {2, "5"},
                        {3, "38400"},
                        {4, "Mystic BBS 1.12"},
                        {5, "12"},
                        {6, "OTIS REDDING"},
                        {7, "Otis"},
                        {8, "100"},
                        {9, "45"},
                        {10, "1"},
                        {11, "2"}},
                       11);
}

TEST(FailureReasonE2eTest, ControlBytesFromTheDropFileArriveEscaped) {
  struct Case {
    const char* label;
    std::string file_name;  // of the drop file the configuration names
    bool exists;
    std::string comm_type;
    std::string quoted;  // as standard error must show it
  };
  const std::string title = "\x1b]0;owned\a\x1b[2J";
  const Case cases[] = {
      {"a value", "DOOR32.SYS", true, title + "\x9b" + "1\\",
       R"("\x1b]0;owned\x07\x1b[2J\x9b1\\" is none of)"},
      {"the file's name", "door32\x1b[31m.sys", false, "2", R"(door32\x1b[31m.sys": )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    e2e::TempDir dir;
    if (c.exists) {
      dir.Write(c.file_name, Door32Sys(c.comm_type));
    }
    const std::string config =
        e2e::WriteConfig(dir, "Dock of the Bay BBS", dir.PathOf(c.file_name), "DOOR32.SYS");
    e2e::PipeRun run = e2e::RunWithPipes({"--log", dir.PathOf("visits.log"), config}, dir.path());
    EXPECT_EQ(run.end, kFailureExit) << e2e::DescribeEnd(run.end) << "\n" << Visible(run.err);
    EXPECT_NE(run.err.find(c.quoted), std::string::npos) << Visible(run.err);
    for (char control : {'\x1b', '\a', '\x9b'}) {
      EXPECT_EQ(run.err.find(control), std::string::npos) << Visible(run.err);
    }
    // The same words, escaped once, as the log has them.
    const std::string reason = run.err.substr(0, run.err.find('\n'));
    const std::string prefix = "dialupalmanac: ";
    ASSERT_EQ(reason.substr(0, prefix.size()), prefix) << Visible(run.err);
    const std::string log = e2e::ReadFileBytes(dir.PathOf("visits.log")).value_or("");
    EXPECT_NE(log.find(" caller - " + reason.substr(prefix.size()) + "\n"), std::string::npos)
        << Visible(log) << "\n"
        << Visible(run.err);
    e2e::ExpectNoSanitizerReport(run.err, "the door's standard error");
  }
}

}  // namespace

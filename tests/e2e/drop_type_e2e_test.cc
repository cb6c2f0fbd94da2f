// A configuration whose line 5 names no drop-file type the door reads (a
// trailing blank is enough) leaves the door without a caller: on every kind
// of line the call ends as one failure, logged in door.ERR and said on
// standard error, before the caller is sent a byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

using e2e::Descriptor;
using e2e::Program;
using e2e::Visible;

constexpr int kFailureExit = 5;
constexpr int kSocketNumber = 5;

// The door on a line of `kind` (--port, --stdio or --socket).
void ExpectOneLoggedFailure(const std::string& kind) {
  e2e::TempDir dir;
  dir.Write(
      "DOOR.SYS",
      e2e::LineFile(
          {{1, "COM1:"}, {2, "2400"}, {3, "8"}, {10, "Jane Caller"}, {19, "30"}, {20, "GR"}}, 52));
  const std::string config = e2e::WriteConfig(dir, "Test BBS", dir.PathOf("DOOR.SYS"), "DOOR.SYS ");
  const std::string log = dir.PathOf("visits.log");

  // The caller's end of the line: a pseudo-terminal for a port and a
  // stdio door, a TCP connection for a socket door.
  e2e::Pty pty(25, 80);
  int port = 0;
  Descriptor listener = e2e::ListenOnLoopback(port);
  Descriptor client = e2e::ConnectToLoopback(port);
  Descriptor socket = e2e::AcceptWithin(listener.get());
  ASSERT_TRUE(socket) << "no caller connected";
  std::vector<std::string> args = {"--log", log};
  std::vector<std::pair<int, int>> fds;
  int caller_end = pty.master();
  if (kind == "--port") {
    args.insert(args.end(), {"--port", "COM1=" + pty.slave_name()});
  } else if (kind == "--stdio") {
    args.emplace_back("--stdio");
    fds = {{0, pty.slave()}, {1, pty.slave()}};
  } else {
    args.insert(args.end(), {"--socket", std::to_string(kSocketNumber)});
    fds = {{kSocketNumber, socket.get()}};
    caller_end = client.get();
  }
  args.push_back(config);
  Descriptor out;
  Descriptor err;
  Program door(e2e::DoorProgram(dir, args, std::move(fds), out, err));
  std::optional<int> end = door.WaitExit();
  std::string errors = e2e::ReadFileBytes(dir.PathOf("door.err")).value_or("");
  EXPECT_EQ(end, kFailureExit) << e2e::Ended(end) << Visible(errors);

  EXPECT_NE(e2e::ReadFileBytes(dir.PathOf("door.ERR")).value_or("").find("ERROR 68 at line 0"),
            std::string::npos);
  const std::string reason =
      "failure 68 (drop-file type \"DOOR.SYS \" (configuration line 5) is none of";
  EXPECT_NE(errors.find("dialupalmanac: " + reason), std::string::npos) << Visible(errors);
  std::string visits = e2e::ReadFileBytes(log).value_or("");
  EXPECT_NE(visits.find(" start DOOR.SYS  \n"), std::string::npos) << Visible(visits);
  EXPECT_NE(visits.find(reason), std::string::npos) << Visible(visits);

  // Nothing reached the caller: no question, no time limit, no goodbye.
  pty.CloseSlave();
  e2e::Inbox caller(caller_end);
  caller.ReadUntilQuiet();
  EXPECT_EQ(caller.bytes(), "") << Visible(caller.bytes());
  e2e::ExpectNoSanitizerReport(errors, "the door's standard error");
}

TEST(DropTypeE2eTest, AnUnknownTypeIsOneLoggedFailureOnEveryLine) {
  for (const char* kind : {"--port", "--stdio", "--socket"}) {
    SCOPED_TRACE(kind);
    ExpectOneLoggedFailure(kind);
  }
}

}  // namespace

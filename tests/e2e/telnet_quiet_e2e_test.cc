// A socket door whose caller's client begins a subnegotiation and never ends
// it (a broken client, or line noise through a telnet-modem bridge): once the
// line has been quiet a moment the door reads the caller's keys again, so the
// call goes on instead of ending for want of input.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "harness.h"

namespace {

using e2e::Descriptor;
using e2e::Ended;
using e2e::milliseconds;
using e2e::Program;

constexpr int kSocketNumber = 5;
constexpr int kQuitExit = 0;

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kTerminalType = 24;

// Longer than the door lets a subnegotiation lie open on a quiet line.
constexpr milliseconds kQuietSpell{3000};

// DOOR32.SYS of a socket call: comm type 2, the handle, rate, BBS software,
// user number, real name, alias, security level, minutes, emulation, node.
std::string Door32Sys() {
  return e2e::LineFile({{1, "2"},
                        {2, std::to_string(kSocketNumber)},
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

TEST(TelnetQuietE2eTest, UnfinishedSubnegotiationGivesWayToTheCallersKeys) {
  e2e::TempDir dir;
  int port = 0;
  Descriptor listener = e2e::ListenOnLoopback(port);
  Descriptor client = e2e::ConnectToLoopback(port);
  Descriptor line = e2e::AcceptWithin(listener.get());
  ASSERT_TRUE(line) << "no caller connected";
  dir.Write("DOOR32.SYS", Door32Sys());
  const std::string config =
      e2e::WriteConfig(dir, "Dock of the Bay BBS", dir.PathOf("node1/DOOR.SYS"), "DOOR.SYS");
  Descriptor out;
  Descriptor err;
  Program door(e2e::DoorProgram(dir, {"--dropfile", dir.PathOf("DOOR32.SYS"), config},
                                {{kSocketNumber, line.get()}}, out, err));
  auto errors = [&] { return e2e::ReadFileBytes(dir.PathOf("door.err")).value_or(""); };

  e2e::Inbox caller(client.get());
  ASSERT_TRUE(caller.WaitFor(e2e::kQuestion)) << e2e::VisibleTail(caller.bytes(), 500) << errors();
  std::size_t from = caller.bytes().size();
  // IAC SB TERMINAL-TYPE IS "xte", and nothing more of it, ever.
  std::string noise{static_cast<char>(kIac), static_cast<char>(kSb),
                    static_cast<char>(kTerminalType), '\0'};
  caller.Send(noise + "xte");
  caller.PumpUntil([] { return false; }, kQuietSpell);
  EXPECT_EQ(door.Poll(), std::nullopt) << "the door ended meanwhile";

  caller.Send("n\r\n");
  ASSERT_TRUE(caller.WaitFor(e2e::kPause, from))
      << "the answer was swallowed: " << e2e::VisibleTail(caller.bytes(), 500) << errors();
  EXPECT_NE(caller.bytes().find('n', from), std::string::npos) << "the key was echoed";
  caller.Send("\r\n");
  ASSERT_TRUE(caller.WaitFor(e2e::kMenuPrompt, from)) << e2e::VisibleTail(caller.bytes(), 500);
  caller.Send("Q\r\n");
  ASSERT_TRUE(caller.WaitFor(e2e::kGoodbye, from)) << e2e::VisibleTail(caller.bytes(), 500);
  std::optional<int> end = door.WaitExit();
  EXPECT_EQ(end, kQuitExit) << Ended(end) << errors();
  EXPECT_FALSE(dir.Exists("door.ERR"));
  e2e::ExpectNoSanitizerReport(errors(), "the door's standard error");
}

}  // namespace

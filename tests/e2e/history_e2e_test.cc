// The real door as a stdio door on node 5: the entry a caller adds gets its
// history beside the list, in the layout the README gives, naming the
// drop file's caller and the node.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "harness.h"

namespace {

using e2e::Ended;
using e2e::Program;

// Reads `size` bytes from `at` with the lowest byte first: 05 00 00 00 gives 5, and 10 01 gives
// 0x110. The caller must keep `at + size` inside `bytes` and `size` at most 8.
std::uint64_t Little(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // Through unsigned char first, or a byte of 0x80 and up could sign-extend and set all the
    // higher bits.
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

TEST(HistoryE2eTest, AStdioDoorsEntryNamesItsCallerAndNode) {
  e2e::TempDir dir;
  dir.Write(
      "DOOR.SYS",
      e2e::LineFile(
          {{1, "COM1:"}, {2, "38400"}, {3, "8"}, {10, "MARTHA QUINCE"}, {19, "45"}, {20, "NG"}},
          52));
  const std::string config =
      e2e::WriteConfig(dir, "Harbour Lights BBS", dir.PathOf("DOOR.SYS"), "DOOR.SYS");
  e2e::Pty pty(e2e::kConsoleRows, e2e::kConsoleColumns);
  e2e::Descriptor out;
  e2e::Descriptor err;
  // Taken before the start and again after the exit, so the entry's time must lie between the two,
  // both ends included.
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  Program door(e2e::DoorProgram(
      dir, {"--stdio", "--node", "5", "--dropfile", dir.PathOf("DOOR.SYS"), config},
      {{0, pty.slave()}, {1, pty.slave()}}, out, err));
  // Only after the door has started with its own copies; with this one closed, the master reaches
  // its end once the door is gone.
  pty.CloseSlave();
  e2e::Inbox caller(pty.master());
  const std::pair<const char*, const char*> answers[] = {
      {"Do you want ANSI? (Y/N):", "n"},
      {"to continue <--", ""},
      {"Enter Choice >>", "a"},
      {"Do you wish to add a BBS to the listing? (y/N):", "y"},
      {"BBS Name: [", "History BBS"},
      {"Phone (XXX-XXX-XXXX format):", "503-555-0142"},
      {"(7) Other", "2"},
      {"Sysop's Name: [", "Ann Dale"},
      {"BBS Type: (", "Wildcat"},
      {"Hours: (", "24 hours"},
      {"Notes: [", "telnet://history.example.net:2323"},
      {"Is this what you want? (Y/n):", ""},
      {"Enter Choice >>", "q"},
  };
  std::size_t mark = 0;
  for (const auto& [prompt, keys] : answers) {
    ASSERT_TRUE(caller.WaitFor(prompt, mark)) << prompt;
    // The next wait skips all received so far, so the second "Enter Choice >>" cannot match the
    // first menu.
    mark = caller.bytes().size();
    caller.Send(std::string(keys) + "\r");
  }
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end);
  const auto after = static_cast<std::uint64_t>(std::time(nullptr));

  ASSERT_EQ(e2e::ReadFileBytes(dir.PathOf("DIALALM.DAT")).value_or("").size(), 166u);
  const std::string inf = e2e::ReadFileBytes(dir.PathOf("DIALALM.INF")).value_or("");
  // Fatal, since the fixed offsets below need both 128-byte blocks: the heading, then one entry.
  ASSERT_EQ(inf.size(), 2u * 128);
  EXPECT_EQ(inf.substr(0, 24), "DIALUPALMANAC HISTORY 1\n");
  const std::string_view entry = std::string_view(inf).substr(128);
  EXPECT_EQ(entry.substr(0, 4), "INF1");
  EXPECT_EQ(Little(entry, 4, 4), 1u);
  EXPECT_GE(Little(entry, 8, 8), before);
  EXPECT_LE(Little(entry, 8, 8), after);
  EXPECT_EQ(Little(entry, 52, 4), 5u);
  EXPECT_EQ(static_cast<unsigned char>(entry[56]), 1 | 2);  // added, caller and node
  // Byte 58 holds the name's length, here 13, so the name fills bytes 60 to 72.
  EXPECT_EQ(entry.substr(60, static_cast<unsigned char>(entry[58])), "MARTHA QUINCE");
}

}  // namespace

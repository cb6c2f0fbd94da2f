#include "platform/key_map.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/keyboard.h"

namespace platform {
namespace {

std::string Door(int scan_code) {
  return std::string(1, '\0') + static_cast<char>(scan_code);
}

TEST(KeyMap, NamedKeysBecomeScanCodes) {
  struct Case {
    LogicalKey key;
    std::string expected;
  };
  const Case cases[] = {
      {LogicalKey::kF1, std::string("\0\x3b", 2)},
      {LogicalKey::kF7, std::string("\0\x41", 2)},
      {LogicalKey::kF10, std::string("\0\x44", 2)},
      {LogicalKey::kF11, Door(133)},
      {LogicalKey::kF12, Door(134)},
      {LogicalKey::kUp, Door(72)},
      {LogicalKey::kDown, Door(80)},
      {LogicalKey::kLeft, Door(75)},
      {LogicalKey::kRight, Door(77)},
      {LogicalKey::kHome, Door(71)},
      {LogicalKey::kEnd, Door(79)},
      {LogicalKey::kPgUp, Door(73)},
      {LogicalKey::kPgDn, Door(81)},
      {LogicalKey::kIns, Door(82)},
      {LogicalKey::kDel, Door(83)},
      {LogicalKey::kAltD, Door(32)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoorKeyFor(c.key), c.expected) << "key " << static_cast<int>(c.key);
  }
}

// F1-F10 run 59-68 with no gap or repeat; a slip of one would swap the
// sysop's chat and hang-up keys.
TEST(KeyMap, FunctionKeysByNumber) {
  std::set<std::string> seen;
  for (int number = 1; number <= 10; ++number) {
    auto key = FunctionKey(number);
    ASSERT_TRUE(key.has_value()) << "F" << number;
    EXPECT_EQ(DoorKeyFor(*key), Door(scan::kF1 + number - 1)) << "F" << number;
    seen.insert(DoorKeyFor(*key));
  }
  EXPECT_EQ(seen.size(), 10u);
  EXPECT_EQ(FunctionKey(7), LogicalKey::kF7);
  EXPECT_EQ(FunctionKey(11), LogicalKey::kF11);
  EXPECT_EQ(FunctionKey(12), LogicalKey::kF12);
  EXPECT_FALSE(FunctionKey(0).has_value());
  EXPECT_FALSE(FunctionKey(13).has_value());
}

// The keys the sysop traps reach the trap as the codes it looks for.
TEST(KeyMap, SysopKeysAreTrapped) {
  KeyTrap trap;
  trap.Arm(true, true, true);
  trap.Feed(DoorKeyFor(LogicalKey::kF7));
  trap.Feed(DoorKeyFor(LogicalKey::kF10));
  trap.Feed(DoorKeyFor(LogicalKey::kAltD));
  EXPECT_EQ(trap.TakeSysopKey(), SysopKey::kChat);
  EXPECT_EQ(trap.TakeSysopKey(), SysopKey::kKickBack);
  EXPECT_EQ(trap.TakeSysopKey(), SysopKey::kShell);
  EXPECT_FALSE(trap.HasKey());
}

TEST(KeyMap, AltSequences) {
  struct Case {
    std::string bytes;
    bool alt_d;
  };
  const Case cases[] = {
      {"\033d", true},      // Alt-D
      {"\033D", true},      // Alt-D with Shift or Caps Lock
      {"\033\x04", false},  // ESC, then Ctrl-D
      {"\033x", false},     // Alt-X
      {"\033", false},      // ESC on its own
      {"d", false},         // the letter alone
      {"\033dd", false},    // Alt-D and another d do not make one key
      {"", false},
  };
  for (const Case& c : cases) {
    auto key = DecodeAltSequence(c.bytes);
    if (c.alt_d) {
      EXPECT_EQ(key, LogicalKey::kAltD) << "bytes of length " << c.bytes.size();
    } else {
      EXPECT_FALSE(key.has_value()) << "bytes of length " << c.bytes.size();
    }
  }
}

}  // namespace
}  // namespace platform

/*
 * Checks the path from a terminal's bytes to the codes a door reads: escape sequences decode to a
 * LogicalKey, which DoorKeyFor turns into a NUL byte followed by a scan code. The progress check
 * judges whether bytes collected so far form a finished sequence, apart from whether that sequence
 * names a known key. One test feeds the resulting codes into a KeyTrap, so the map and the trap
 * must agree on them. The tests share no state beyond the Door helper.
 */
#include "platform/key_map.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/keyboard.h"

namespace platform {
namespace {

// Builds the two-byte form expected of DoorKeyFor. The count constructor is needed because a plain
// "\0" literal would convert to an empty string. Door(72), for example, is NUL followed by 'H'.
std::string Door(int scan_code) {
  return std::string(1, '\0') + static_cast<char>(scan_code);
}

TEST(KeyMap, NamedKeysBecomeScanCodes) {
  struct Case {
    LogicalKey key;
    std::string expected;
  };
  // The explicit length 2 keeps the bytes after the NUL. Hex 3b, 41 and 44 are 59, 65 and 68; F11
  // and F12 do not continue that run but jump to 133 and 134.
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
    // For F7 this is 59 + 7 - 1 = 65, the same byte as the \x41 in the table above.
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
  // The trap is armed before any key is fed, and the sysop keys come out in the order they went
  // in.
  trap.Arm(true, true, true);
  trap.Feed(DoorKeyFor(LogicalKey::kF7));
  trap.Feed(DoorKeyFor(LogicalKey::kF10));
  trap.Feed(DoorKeyFor(LogicalKey::kAltD));
  EXPECT_EQ(trap.TakeSysopKey(), SysopKey::kChat);
  EXPECT_EQ(trap.TakeSysopKey(), SysopKey::kKickBack);
  EXPECT_EQ(trap.TakeSysopKey(), SysopKey::kShell);
  // Trapped keys must not also be left waiting as ordinary input.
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
    // The whole string has to match, so a caller must pass exactly one sequence.
    auto key = DecodeAltSequence(c.bytes);
    if (c.alt_d) {
      EXPECT_EQ(key, LogicalKey::kAltD) << "bytes of length " << c.bytes.size();
    } else {
      EXPECT_FALSE(key.has_value()) << "bytes of length " << c.bytes.size();
    }
  }
}

// F7 and F10 in the forms terminals send them, and the keys around them;
// a modifier in the sequence makes it no key the door knows.
TEST(KeyMap, KeySequencesOfSeveralTerminals) {
  struct Case {
    std::string bytes;
    std::optional<LogicalKey> key;
  };
  // One key may have several spellings: F1 arrives as ESC O P, ESC [ 11 ~ or ESC [ [ A. A sequence
  // cut short, or one lacking its ESC, gives no key.
  const Case cases[] = {
      {"\033[18~", LogicalKey::kF7},  {"\033[21~", LogicalKey::kF10},
      {"\033[17~", LogicalKey::kF6},  {"\033[19~", LogicalKey::kF8},
      {"\033[20~", LogicalKey::kF9},  {"\033[23~", LogicalKey::kF11},
      {"\033OP", LogicalKey::kF1},    {"\033[11~", LogicalKey::kF1},
      {"\033[[A", LogicalKey::kF1},   {"\033[[E", LogicalKey::kF5},
      {"\033[A", LogicalKey::kUp},    {"\033OA", LogicalKey::kUp},
      {"\033[D", LogicalKey::kLeft},  {"\033[1~", LogicalKey::kHome},
      {"\033OF", LogicalKey::kEnd},   {"\033[3~", LogicalKey::kDel},
      {"\033[6~", LogicalKey::kPgDn}, {"\033d", LogicalKey::kAltD},
      {"\033D", LogicalKey::kAltD},   {"\033[18;2~", std::nullopt},
      {"\033[21;5~", std::nullopt},   {"\033[1;5A", std::nullopt},
      {"\033[25~", std::nullopt},     {"\033[18", std::nullopt},
      {"\033\004", std::nullopt},     {"\033", std::nullopt},
      {"[18~", std::nullopt},         {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Skips the ESC to keep the message printable; the check for empty is needed because substr(1)
    // throws on an empty string.
    EXPECT_EQ(DecodeKeySequence(c.bytes), c.key) << c.bytes.substr(c.bytes.empty() ? 0 : 1);
  }
}

TEST(KeyMap, ProgressOfEscape) {
  struct Case {
    std::string bytes;
    EscapeProgress progress;
  };
  // Complete describes shape only. ESC [ 18 ; 2 is still open, although adding ~ yields no known
  // key. A lone ESC is open too, so bytes alone cannot tell the Esc key from the start of a
  // sequence. The row of fifteen digits shows that an unfinished sequence is given up once it
  // grows too long.
  const Case cases[] = {
      {"\033", EscapeProgress::kOpen},
      {"\033[", EscapeProgress::kOpen},
      {"\033[18;2", EscapeProgress::kOpen},
      {"\033[18~", EscapeProgress::kComplete},
      {"\033[A", EscapeProgress::kComplete},
      {"\033[[", EscapeProgress::kOpen},
      {"\033[[B", EscapeProgress::kComplete},
      {"\033O", EscapeProgress::kOpen},
      {"\033OP", EscapeProgress::kComplete},
      {"\033d", EscapeProgress::kComplete},
      {"\033\r", EscapeProgress::kComplete},
      {"\033\033", EscapeProgress::kBroken},
      {"\033[1\r", EscapeProgress::kBroken},
      {"\033O\033", EscapeProgress::kBroken},
      {"\033[" + std::string(15, '1'), EscapeProgress::kBroken},
      {"x", EscapeProgress::kBroken},
  };
  for (const Case& c : cases) {
    // Every row needs at least one byte, since substr(1) has no guard here.
    EXPECT_EQ(ProgressOfEscape(c.bytes), c.progress) << c.bytes.substr(1);
  }
}

}  // namespace
}  // namespace platform

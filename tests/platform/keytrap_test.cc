#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace platform {
namespace {

// Armed sysop keys leave the ordinary stream; unarmed ones stay in it.
TEST(KeyTrap, SplitsArmedSysopKeys) {
  KeyTrap trap;
  trap.Arm(/*chat=*/false, /*kick_back=*/true, /*shell=*/true);
  trap.Feed("a");
  trap.Feed(SpecialKey(scan::kF7));
  trap.Feed(SpecialKey(scan::kF10));
  trap.Feed(SpecialKey(scan::kAltD));
  trap.Feed(SpecialKey(scan::kUp));
  EXPECT_EQ(trap.TakeKey(), "a");
  EXPECT_EQ(trap.TakeKey(), SpecialKey(scan::kF7));
  EXPECT_EQ(trap.TakeKey(), SpecialKey(scan::kUp));
  EXPECT_EQ(trap.TakeKey(), "");
  EXPECT_EQ(trap.TakeSysopKey(), SysopKey::kKickBack);
  EXPECT_EQ(trap.TakeSysopKey(), SysopKey::kShell);
  EXPECT_EQ(trap.TakeSysopKey(), SysopKey::kNone);
}

// What one take sees after the bytes of each burst were fed one by one, as
// a terminal's keyboard layer delivers them.
struct Taken {
  std::vector<std::string> keys;
  std::vector<SysopKey> sysop;
  bool operator==(const Taken&) const = default;
};

Taken FeedBursts(KeyTrap& trap, const std::vector<std::string>& bursts) {
  Taken taken;
  for (const std::string& burst : bursts) {
    for (char c : burst) {
      trap.Feed(std::string(1, c));
    }
    for (std::string key = trap.TakeKey(); !key.empty(); key = trap.TakeKey()) {
      taken.keys.push_back(key);
    }
    for (SysopKey key = trap.TakeSysopKey(); key != SysopKey::kNone; key = trap.TakeSysopKey()) {
      taken.sysop.push_back(key);
    }
  }
  return taken;
}

// An ESC and the bytes after it in one burst are one key: a named key, a
// sysop key, or nothing; only an ESC that ends its burst is the ESC key.
TEST(KeyTrap, EscapeSequencesArriveAsOneKey) {
  const std::string up = SpecialKey(scan::kUp);
  struct Case {
    const char* what;
    std::vector<std::string> bursts;
    Taken expected;
  };
  const Case cases[] = {
      {"lone ESC", {"\x1b"}, {{"\x1b"}, {}}},
      {"ESC, then [A later", {"\x1b", "[A"}, {{"\x1b", "[", "A"}, {}}},
      {"xterm cursor up", {"\x1b[A"}, {{up}, {}}},
      {"application cursor up, then a letter", {"\x1bOAb"}, {{up, "b"}, {}}},
      {"Linux console F1", {"\x1b[[A"}, {{SpecialKey(scan::kF1)}, {}}},
      {"F7", {"\x1b[18~"}, {{}, {SysopKey::kChat}}},
      {"F10", {"\x1b[21~"}, {{}, {SysopKey::kKickBack}}},
      {"Alt-D",
       {"\x1b"
        "d"},
       {{}, {SysopKey::kShell}}},
      {"Alt-Shift-D",
       {"\x1b"
        "D"},
       {{}, {SysopKey::kShell}}},
      {"Ctrl-Alt-D", {"\x1b\x04"}, {{}, {}}},
      {"Shift-F7", {"\x1b[18;2~"}, {{}, {}}},
      {"Ctrl-F10", {"\x1b[21;5~"}, {{}, {}}},
      {"F13", {"\x1b[25~"}, {{}, {}}},
      {"Alt-X", {"\x1bx"}, {{}, {}}},
      {"two ESCs", {"\x1b\x1b"}, {{"\x1b", "\x1b"}, {}}},
      {"a sequence cut short, then ENTER", {"\x1b[1\r"}, {{"\r"}, {}}},
      {"an unfinished sequence at the end of the burst", {"\x1b[1", "5~"}, {{"5", "~"}, {}}},
      {"ordinary keys", {"ab"}, {{"a", "b"}, {}}},
  };
  for (const Case& c : cases) {
    KeyTrap trap;
    trap.Arm(true, true, true);
    EXPECT_EQ(FeedBursts(trap, c.bursts), c.expected) << c.what;
  }
}

// A sysop key not armed reaches input as its two-character code, whichever
// way the terminal sent it; a two-character key ends an ESC before it.
TEST(KeyTrap, UnarmedSequencesAndSpecialKeysAfterEsc) {
  KeyTrap trap;
  trap.Arm(/*chat=*/false, /*kick_back=*/true, /*shell=*/true);
  EXPECT_EQ(FeedBursts(trap, {"\x1b[18~"}), (Taken{{SpecialKey(scan::kF7)}, {}}));

  trap.Feed("\x1b");
  EXPECT_TRUE(trap.HasKey()) << "a pending ESC is a key on its way";
  trap.Feed(SpecialKey(scan::kF10));
  trap.Feed(SpecialKey(scan::kUp));
  EXPECT_EQ(trap.TakeKey(), "\x1b");
  EXPECT_EQ(trap.TakeKey(), SpecialKey(scan::kUp));
  EXPECT_EQ(trap.TakeKey(), "");
  EXPECT_EQ(trap.TakeSysopKey(), SysopKey::kKickBack);
}

}  // namespace
}  // namespace platform

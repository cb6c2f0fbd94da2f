#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform

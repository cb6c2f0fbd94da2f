#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(Cp437, SpotChecks) {
  struct Case {
    int byte;
    char32_t expected;
  };
  const Case cases[] = {
      {0, U' '},        {1, U'\u263A'},   {2, U'\u263B'},   {13, U'\u266A'},  {31, U'\u25BC'},
      {32, U' '},       {65, U'A'},       {126, U'~'},      {127, U'\u2302'}, {128, U'\u00C7'},
      {130, U'\u00E9'}, {158, U'\u20A7'}, {176, U'\u2591'}, {179, U'\u2502'}, {180, U'\u2524'},
      {191, U'\u2510'}, {192, U'\u2514'}, {193, U'\u2534'}, {194, U'\u252C'}, {195, U'\u251C'},
      {196, U'\u2500'}, {197, U'\u253C'}, {201, U'\u2554'}, {205, U'\u2550'}, {217, U'\u2518'},
      {218, U'\u250C'}, {219, U'\u2588'}, {223, U'\u2580'}, {224, U'\u03B1'}, {225, U'\u00DF'},
      {227, U'\u03C0'}, {248, U'\u00B0'}, {249, U'\u2219'}, {250, U'\u00B7'}, {254, U'\u25A0'},
      {255, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(Cp437ToUnicode(static_cast<std::uint8_t>(c.byte))),
              static_cast<std::uint32_t>(c.expected))
        << "byte " << c.byte;
  }
}

// Printable ASCII is itself; nothing else may be a control code, since the
// terminal would act on it instead of showing it.
TEST(Cp437, EveryByteIsAShowableGlyph) {
  for (int byte = 0; byte < 256; ++byte) {
    char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    if (byte >= 32 && byte < 127) {
      EXPECT_EQ(glyph, static_cast<char32_t>(byte)) << "byte " << byte;
    } else {
      EXPECT_GE(glyph, U' ') << "byte " << byte;
      EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << "byte " << byte;
    }
  }
}

// The upper half is 128 different characters, none of them ASCII: a shifted
// or repeated row in the table shows up here.
TEST(Cp437, UpperHalfIsDistinctAndNotAscii) {
  std::set<char32_t> seen;
  for (int byte = 128; byte < 256; ++byte) {
    char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    EXPECT_GT(glyph, U'\u007F') << "byte " << byte;
    EXPECT_TRUE(seen.insert(glyph).second) << "byte " << byte << " repeats an earlier glyph";
  }
  for (int byte = 1; byte < 32; ++byte) {
    EXPECT_TRUE(seen.insert(Cp437ToUnicode(static_cast<std::uint8_t>(byte))).second)
        << "byte " << byte << " repeats an earlier glyph";
  }
}

}  // namespace
}  // namespace platform

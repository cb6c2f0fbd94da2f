#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <optional>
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

// Every glyph of the upper half leads back to its byte, and scanning all of
// Unicode finds no other character that maps: a wrong entry in the reverse
// table, or a search that lands on a neighbour, shows up here.
TEST(Cp437, UnicodeLeadsBackToTheUpperHalfOnly) {
  for (int byte = 128; byte < 256; ++byte) {
    std::optional<std::uint8_t> back =
        UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
    ASSERT_TRUE(back.has_value()) << "byte " << byte;
    EXPECT_EQ(*back, byte);
  }
  int found = 0;
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (std::optional<std::uint8_t> byte = UnicodeToCp437(code)) {
      ++found;
      EXPECT_GE(*byte, 128) << "U+" << std::hex << static_cast<std::uint32_t>(code);
      EXPECT_EQ(Cp437ToUnicode(*byte), code)
          << "U+" << std::hex << static_cast<std::uint32_t>(code);
    }
  }
  EXPECT_EQ(found, 128);
}

// A character the caller sends must never come in as a control code or as
// some other letter, even when it is the glyph the screen shows for one.
TEST(Cp437, NoUpperHalfByteForOtherCharacters) {
  const char32_t codes[] = {
      U'\0',         U'A',      U'~',      U'\u007F',  U'\u0080', U'\u009B',
      U'\u263A',     U'\u266A', U'\u2302', U'\u00C8',  U'\uFFFD', U'\U0001F600',
      U'\U0010FFFF', 0xD800,    0x110000,  0xFFFFFFFF,
  };
  for (char32_t code : codes) {
    EXPECT_FALSE(UnicodeToCp437(code).has_value())
        << "U+" << std::hex << static_cast<std::uint32_t>(code);
  }
}

}  // namespace
}  // namespace platform

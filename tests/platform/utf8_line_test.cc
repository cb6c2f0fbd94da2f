/*
 * Checks a Utf8Line, which stands between a door that speaks the PC character set (CP437) and a
 * caller whose terminal speaks UTF-8. Output enters through Send and is read back from the
 * scripted inner line; input is typed on the inner line and drawn out through Waiting and
 * ReadChar. Waiting itself takes bytes off the inner line and decodes them, so it counts whole
 * characters, and an unfinished sequence stays held inside the outer line. The line is opened
 * before characters pass, and Close discards what was held or decoded. Strings are mostly compared
 * through Hex, so a mismatch shows as bytes.
 */
#include "platform/utf8_line.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fakes.h"
#include "platform/caller_line.h"
#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/hex.h"

namespace platform {
namespace {

using platform_test::Hex;

class Utf8LineTest : public ::testing::Test {
 protected:
  void SetUp() override { line.Open("COM1:2400,N,8,1"); }

  // Waiting is asked again before each read, because ReadChar throws when no whole character is
  // ready. A held, unfinished sequence counts as nothing, so the loop ends there and does not
  // spin.
  std::string ReadAll() {
    std::string out;
    while (line.Waiting() > 0) {
      out += static_cast<char>(line.ReadChar());
    }
    return out;
  }

  // What the caller's bytes come in as, arriving all at once.
  std::string Decode(const std::string& utf8) {
    inner.Type(utf8);
    return ReadAll();
  }

  // Clearing first makes the result the bytes of this one Send. No Flush is needed before Sent
  // shows them.
  std::string Encode(const std::string& cp437) {
    inner.ClearSent();
    line.Send(cp437);
    return inner.Sent();
  }

  // The order matters: inner is built on clock and line on inner, so each must be declared after
  // the one it refers to.
  fakes::FakeClock clock;
  fakes::ScriptedLine inner{clock};
  Utf8Line line{inner};
};

TEST_F(Utf8LineTest, AsciiAndControlCodesPassBothWaysUnchanged) {
  // Built byte by byte because the text starts with NUL, at which a plain literal handed over as a
  // C string would end.
  std::string ascii;
  for (int b = 0; b < 128; ++b) {
    ascii += static_cast<char>(b);
  }
  EXPECT_EQ(Hex(Encode(ascii)), Hex(ascii));
  EXPECT_EQ(Hex(Decode(ascii)), Hex(ascii));
}

// The title's and the menu's frames, the block shapes and the degree sign
// of the ornament, each as the exact UTF-8 a terminal must get.
TEST_F(Utf8LineTest, FrameAndBlockCharactersAreTheirUtf8) {
  struct Case {
    int byte;
    const char* utf8;
  };
  const Case cases[] = {
      {179, "\xE2\x94\x82"}, {180, "\xE2\x94\xA4"}, {191, "\xE2\x94\x90"}, {192, "\xE2\x94\x94"},
      {193, "\xE2\x94\xB4"}, {194, "\xE2\x94\xAC"}, {195, "\xE2\x94\x9C"}, {196, "\xE2\x94\x80"},
      {217, "\xE2\x94\x98"}, {218, "\xE2\x94\x8C"}, {176, "\xE2\x96\x91"}, {177, "\xE2\x96\x92"},
      {178, "\xE2\x96\x93"}, {219, "\xE2\x96\x88"}, {220, "\xE2\x96\x84"}, {221, "\xE2\x96\x8C"},
      {222, "\xE2\x96\x90"}, {223, "\xE2\x96\x80"}, {254, "\xE2\x96\xA0"}, {248, "\xC2\xB0"},
      {130, "\xC3\xA9"},     {255, "\xC2\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    // Byte 196, for one, must go out as E2 94 80, and those three bytes must come back as the
    // single byte C4.
    std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(Hex(Encode(byte)), Hex(c.utf8));
    EXPECT_EQ(Hex(Decode(c.utf8)), Hex(byte));
  }
}

TEST_F(Utf8LineTest, EveryUpperHalfByteSurvivesTheRoundTrip) {
  // The lower half passes as itself, so the loop starts at 128. The round trip also proves that no
  // two bytes share a character, since both could not then come back.
  for (int b = 128; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string byte(1, static_cast<char>(b));
    // Byte 130 is U+00E9 and takes two bytes, C3 A9; byte 196 is U+2500 and takes three, E2 94 80.
    std::string utf8 = Encode(byte);
    // Two bytes below U+0800, three above; never the raw byte.
    EXPECT_EQ(utf8.size(), Cp437ToUnicode(static_cast<std::uint8_t>(b)) < 0x800 ? 2u : 3u);
    EXPECT_EQ(Hex(Decode(utf8)), Hex(byte));
  }
}

TEST_F(Utf8LineTest, OneSendIsOneSendOnTheLine) {
  // Escape sequence, frames, line ends, bell and backspace are mixed in one string, so a converter
  // that sent each character or run separately would raise the count above 1.
  std::string screen = "\x1b[2J\xda\xc4\xc4\xbf\r\n\xb3 caf\x82 \xb3\r\n\a\b";
  std::string sent = Encode(screen);
  EXPECT_EQ(inner.sends(), 1);
  EXPECT_EQ(Hex(sent), Hex("\x1b[2J\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90\r\n"
                           "\xE2\x94\x82 caf\xC3\xA9 \xE2\x94\x82\r\n\a\b"));
  EXPECT_EQ(Hex(Decode(sent)), Hex(screen));
}

// What a newly opened line makes of the caller's bytes, arriving all at once
// or one byte per arrival, read after each.
std::string DecodeOnFreshLine(const std::string& utf8, bool byte_by_byte) {
  // Everything is new for each call, so a sequence left held by one input cannot spill into the
  // next.
  fakes::FakeClock clock;
  fakes::ScriptedLine inner(clock);
  Utf8Line line(inner);
  line.Open("COM1:2400,N,8,1");
  std::string out;
  auto read_all = [&] {
    while (line.Waiting() > 0) {
      out += static_cast<char>(line.ReadChar());
    }
  };
  if (byte_by_byte) {
    // Reading between bytes makes the decoder carry a partial sequence from one call to the next.
    for (char c : utf8) {
      inner.Type(std::string(1, c));
      read_all();
    }
  } else {
    inner.Type(utf8);
    read_all();
  }
  return out;
}

// Whatever the caller sends, each bad piece is one '?', and the ASCII after
// it (a CR ending an answer, say) still comes through.
TEST(Utf8LineInput, MalformedInputBecomesOneQuestionMarkPerBadSequence) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // A bad piece takes in the continuations that follow it, so E0 80 AF is one '?', while a new
  // lead starts a new piece, so FE FF is two. A byte that cuts a sequence short is not swallowed:
  // F0 9F 98 then Y gives "?Y". Well-formed characters the PC set lacks also become one '?', and
  // so does the smiley, since byte 1 is passed as a control code.
  const Case cases[] = {
      {"stray continuation", "\x80", "?"},
      {"stray continuation between letters",
       "A\xBF"
       "B",
       "A?B"},
      {"run of stray continuations", "\x80\x80\x80", "?"},
      {"continuation after a whole character", "\xC3\xA9\xA9", "\x82?"},
      {"overlong NUL", "\xC0\x80", "?"},
      {"overlong two-byte lead C1", "\xC1\xBF", "?"},
      {"overlong three bytes", "\xE0\x80\xAF", "?"},
      {"overlong four bytes", "\xF0\x80\x80\xAF", "?"},
      {"overlong form of a PC letter", "\xE0\x83\xA9", "?"},
      {"overlong form of a frame line", "\xF0\x82\x94\x80", "?"},
      {"surrogate pair spelt out", "\xED\xA0\xBD\xED\xB8\x80", "??"},
      {"surrogate with a continuation too many", "\xED\xA0\x80\x80", "?"},
      {"two-byte lead then CR", "\xC3\r", "?\r"},
      {"three-byte lead, one continuation, then CR", "\xE2\x94\r", "?\r"},
      {"four-byte lead, two continuations, then a letter", "\xF0\x9F\x98Y", "?Y"},
      {"cut short by a new lead", "\xE2\x94\xC3\xA9", "?\x82"},
      {"bad lead then a good character", "\xC0\xC3\xA9", "?\x82"},
      {"emoji", "\xF0\x9F\x98\x80", "?"},
      {"two emoji", "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89", "??"},
      {"high surrogate", "\xED\xA0\x80", "?"},
      {"low surrogate", "\xED\xBF\xBF", "?"},
      {"last character before the surrogates", "\xED\x9F\xBF", "?"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "?"},
      {"F5", "\xF5", "?"},
      {"F5 with continuations", "\xF5\x80\x80\x80", "?"},
      {"F8 five-byte form", "\xF8\x88\x80\x80\x80", "?"},
      {"FE", "\xFE", "?"},
      {"FF", "\xFF", "?"},
      {"FE FF", "\xFE\xFF", "??"},
      {"smiley glyph of byte 1", "\xE2\x98\xBA", "?"},
      {"C1 control CSI", "\xC2\x9B", "?"},
      {"letter the PC set lacks", "\xC3\x88", "?"},
      {"replacement character", "\xEF\xBF\xBD", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No input here ends in an unfinished sequence; such a tail would be held and its '?' would
    // not appear yet.
    EXPECT_EQ(Hex(DecodeOnFreshLine(c.input, false)), Hex(c.expected));
    EXPECT_EQ(Hex(DecodeOnFreshLine(c.input + "\r", false)), Hex(c.expected + "\r"));
    // The split must not change the count: 80 80 80 stays one '?' even though that '?' was already
    // read when the second 80 arrives.
    EXPECT_EQ(Hex(DecodeOnFreshLine(c.input + "\r", true)), Hex(c.expected + "\r"));
    EXPECT_EQ(Hex(DecodeOnFreshLine(c.input + "ok", false)), Hex(c.expected + "ok"))
        << "the decoder did not come back";
  }
}

TEST_F(Utf8LineTest, SequenceSplitAcrossArrivalsIsHeldUntilComplete) {
  // E2 94 80 comes in three pieces, at once and then one and two ticks from now, with a letter on
  // each side.
  inner.Type("A\xE2");
  inner.Type("\x94", 1);
  inner.Type(
      "\x80"
      "B",
      2);
  // Two bytes have arrived, but only 'A' is a whole character.
  EXPECT_EQ(line.Waiting(), 1);
  EXPECT_EQ(line.ReadChar(), 'A');
  EXPECT_EQ(line.Waiting(), 0);
  clock.Advance(1);
  EXPECT_EQ(line.Waiting(), 0);
  EXPECT_EQ(inner.Waiting(), 0) << "the held bytes were taken from the line";
  clock.Advance(1);
  ASSERT_EQ(line.Waiting(), 2);
  // ReadChar gives the byte as 0 to 255, never as a negative char.
  EXPECT_EQ(line.ReadChar(), 196);
  EXPECT_EQ(line.ReadChar(), 'B');
  EXPECT_EQ(line.Waiting(), 0);
}

TEST_F(Utf8LineTest, CloseDropsAHeldSequence) {
  inner.Type("\xE2\x94");
  // This call moves E2 94 from the inner line into the decoder; without it there would be no held
  // sequence for Close to drop.
  EXPECT_EQ(line.Waiting(), 0);
  line.Close();
  EXPECT_EQ(line.Waiting(), 0);
  line.Open("COM1:2400,N,8,1");
  // Without the lead the continuation that comes now is a stray one.
  EXPECT_EQ(Hex(Decode("\x80"
                       "A")),
            Hex("?A"));
}

TEST_F(Utf8LineTest, CloseDropsDecodedCharactersNotRead) {
  inner.Type("AB");
  // Both letters now sit decoded in the outer line, and neither may turn up after Close or in the
  // next call.
  EXPECT_EQ(line.Waiting(), 2);
  line.Close();
  EXPECT_EQ(line.Waiting(), 0);
  line.Open("COM1:2400,N,8,1");
  EXPECT_EQ(line.Waiting(), 0);
}

TEST_F(Utf8LineTest, ReadingWithNothingWaitingIsALineFailure) {
  inner.Type("\xE2");
  try {
    // A lone lead is no character yet, so this must throw as if nothing had come.
    line.ReadChar();
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kDeviceIo);
  }
  // The held lead survives and completes later.
  EXPECT_EQ(Hex(Decode("\x96\x88")), Hex("\xdb"));
}

// A flood is taken in bounded steps, and nothing of it is lost.
TEST_F(Utf8LineTest, LongInputComesThroughWhole) {
  std::string typed;
  // Each turn types four bytes that decode to two characters: 20000 bytes in, 10000 characters
  // out.
  for (int i = 0; i < 5000; ++i) {
    typed += static_cast<char>('a' + i % 26);
    typed += "\xE2\x96\x91";
  }
  inner.Type(typed);
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    expected += static_cast<char>('a' + i % 26);
    expected += '\xb0';
  }
  std::string got;
  int steps = 0;
  while (int waiting = line.Waiting()) {
    // All 10000 characters have arrived, yet at most 8192 may be waiting decoded, so the input has
    // to be taken in more than one step.
    ASSERT_LE(waiting, 2 * 4096);
    got += static_cast<char>(line.ReadChar());
    ++steps;
  }
  EXPECT_EQ(got.size(), expected.size());
  // A plain comparison keeps a failure from printing both long strings.
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(steps, 10000);
}

class HandleSerial : public fakes::ScriptedLine {
 public:
  using ScriptedLine::ScriptedLine;
  // A fixed number of its own shows that the outer line passes the inner answer on.
  int WaitHandle() const override { return 7; }
};

TEST(Utf8LineDelegation, EverythingElseIsTheInnerLines) {
  fakes::FakeClock clock;
  HandleSerial inner(clock);
  Utf8Line line(inner);

  // A nonzero value makes the inner open fail; the failure must come through and leave the outer
  // line closed.
  inner.fail_open = 68;
  EXPECT_THROW(line.Open("COM1:2400,N,8,1"), Failure);
  EXPECT_FALSE(line.IsOpen());
  inner.fail_open = 0;

  line.OpenInherited(LineKind::kSocket, 5);
  EXPECT_EQ(inner.settings(), "socket 5");
  EXPECT_TRUE(line.IsOpen());
  line.Close();
  line.OpenInherited(LineKind::kStdio, 0);
  EXPECT_EQ(inner.settings(), "stdio");
  line.Close();
  line.Open("COM2:9600,N,8,1");
  EXPECT_EQ(inner.settings(), "COM2:9600,N,8,1");
  EXPECT_TRUE(line.IsOpen());

  EXPECT_EQ(line.WaitHandle(), 7);
  EXPECT_EQ(line.CarrierWatchInterval(), inner.CarrierWatchInterval());
  // The inner line's answer is asked for again after this change, so the outer line must follow it
  // and not keep an earlier one.
  inner.modem_lines = true;
  EXPECT_EQ(line.CarrierWatchInterval(), inner.CarrierWatchInterval());
  EXPECT_GT(line.CarrierWatchInterval().count(), 0);

  line.Send("hi");
  // Send alone leaves the bytes unflushed on the inner line; Flush then passes them on in one
  // write.
  EXPECT_EQ(inner.Unflushed(), "hi");
  line.Flush();
  EXPECT_EQ(inner.Unflushed(), "");
  EXPECT_EQ(inner.writes(), 1);

  EXPECT_FALSE(inner.dtr_raised());
  line.RaiseDtr();
  EXPECT_TRUE(inner.dtr_raised());

  inner.fail_send = true;
  try {
    line.Send("\xdb");
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kDeviceIo);
  }
  inner.fail_send = false;

  EXPECT_TRUE(line.CarrierDetect());
  inner.HangUp();
  EXPECT_FALSE(line.CarrierDetect());

  // The line was closed earlier in this test, so only the difference counts.
  int closes = inner.closes();
  line.Close();
  EXPECT_EQ(inner.closes(), closes + 1);
  EXPECT_FALSE(line.IsOpen());
}

}  // namespace
}  // namespace platform

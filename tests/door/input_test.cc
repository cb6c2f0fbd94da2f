#include "door/input.h"

#include <gtest/gtest.h>

#include "door/output.h"
#include "fakes/door_fixture.h"
#include "platform/keyboard.h"

namespace door {
namespace {

class InputTest : public fakes::DoorTest {
 protected:
  static std::string Read(DoorContext& door, std::size_t max) { return ReadLine(door, {}, max); }
  std::string Read(std::size_t max) { return Read(door_, max); }
};

// Keys beyond the maximum are neither echoed nor stored; erasing makes room.
TEST_F(InputTest, MaximumLengthAndErase) {
  MakeRemote();
  serial_.Type("ab\bc\r");
  EXPECT_EQ(Read(1), "c");
  EXPECT_EQ(serial_.Sent(), "a\b \bc\r\n");
  EXPECT_EQ(Text(1), "c");

  serial_.ClearSent();
  serial_.Type("xyz\r");
  EXPECT_EQ(Read(0), "");
  EXPECT_EQ(serial_.Sent(), "\r\n");
}

// Backspace on an empty answer does nothing; character 7 erases like
// backspace; control characters, ESC and special keys are ignored.
TEST_F(InputTest, EraseAndIgnoredKeys) {
  MakeRemote();
  serial_.Type(std::string("\b") + "a\x07" + "b\x1b\n\x01");
  keyboard_.Press(platform::SpecialKey(platform::scan::kUp));
  keyboard_.Press(platform::SpecialKey(platform::scan::kF1));
  serial_.Type("\r", 1);
  EXPECT_EQ(Read(30), "b");
  EXPECT_EQ(serial_.Sent(), "a\b \bb\r\n");
}

// A caller's cursor key arrives one byte at a time: only the ESC is dropped.
// A CR LF line end leaves the LF, which the next line ignores.
TEST_F(InputTest, CallerEscapeSequenceAndCrLf) {
  MakeRemote();
  serial_.Type("\x1b[A\r\nok\r");
  EXPECT_EQ(Read(30), "[A");
  EXPECT_EQ(Read(30), "ok");
}

// Backspace (8), DEL (127, what most terminals send for it) and 7 erase the
// same way, whichever side types them: nothing of the key is stored.
TEST_F(InputTest, EveryEraseKeyFromEitherSide) {
  struct Row {
    const char* name;
    char key;
    bool from_keyboard;
  };
  const Row rows[] = {
      {.name = "backspace from the caller", .key = '\b', .from_keyboard = false},
      {.name = "DEL from the caller", .key = '\x7f', .from_keyboard = false},
      {.name = "7 from the caller", .key = '\x07', .from_keyboard = false},
      {.name = "backspace at the keyboard", .key = '\b', .from_keyboard = true},
      {.name = "DEL at the keyboard", .key = '\x7f', .from_keyboard = true},
  };
  for (const Row& row : rows) {
    MakeRemote();
    serial_.ClearSent();
    door_.screen().ClearViewport();
    door_.screen().MoveCursor(1, 1);
    std::string typed = std::string("Sock\x82t BBZ") + row.key + "S\r";
    if (row.from_keyboard) {
      keyboard_.Type(typed);
    } else {
      serial_.Type(typed);
    }
    EXPECT_EQ(Read(30), "Sock\x82t BBS") << row.name;
    EXPECT_EQ(serial_.Sent(), "Sock\x82t BBZ\b \bS\r\n") << row.name;
    EXPECT_EQ(Text(1), "Sock\x82t BBS") << row.name;
  }
}

// Bytes 128-255 are ordinary characters.
TEST_F(InputTest, HighBytesAreStored) {
  MakeRemote();
  serial_.Type("\xb3\xff\x80\r");
  EXPECT_EQ(Read(30), "\xb3\xff\x80");
}

// DEL on an empty answer does nothing, like backspace.
TEST_F(InputTest, DelOnEmptyAnswer) {
  MakeRemote();
  serial_.Type("\x7f\x7fx\r");
  EXPECT_EQ(Read(30), "x");
  EXPECT_EQ(serial_.Sent(), "x\r\n");
}

// The keyboard wins a pass in which both sides have a key.
TEST_F(InputTest, KeyboardHasPriority) {
  MakeRemote();
  keyboard_.Type("k");
  serial_.Type("s");
  serial_.Type("\r", 1);
  EXPECT_EQ(Read(30), "ks");
}

// The prompt goes out after the pending code; after a line the output state
// is clean, and no answer is ever longer than kLongestAnswer.
TEST_F(InputTest, StateAfterLine) {
  MakeRemote();
  door_.out.pending_code = "\x1b[31;40m";
  serial_.Type("hi\r");
  EXPECT_EQ(ReadLine(door_, "Prompt: ", 10), "hi");
  EXPECT_EQ(serial_.Sent(), "\x1b[31;40mPrompt: hi\r\n");
  EXPECT_EQ(door_.out.pending_text, "");
  EXPECT_EQ(door_.out.pending_code, "");
  EXPECT_FALSE(door_.out.line_open);

  serial_.Type(std::string(300, 'x') + "\r");
  EXPECT_EQ(Read(1000), std::string(kLongestAnswer, 'x'));
}

// Semicolons stack answers for the following prompts, which take them as if
// typed: echoed, limited by their own maximum, the rest of an answer dropped.
TEST_F(InputTest, SemicolonTypeahead) {
  struct Case {
    const char* typed;
    std::vector<std::size_t> maxima;
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {"A;B;C\r", {30, 30, 30}, {"A", "B", "C"}},
      {"A;\r", {30, 30}, {"A", ""}},
      {";\r", {30, 30}, {"", ""}},
      {"A;BCDE;F\r", {30, 2, 30}, {"A", "BC", "F"}},
  };
  for (const Case& c : cases) {
    fakes::FakeMachine<> m;
    m.MakeRemote();
    m.serial.Type(c.typed);
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      EXPECT_EQ(Read(m.door, c.maxima[i]), c.answers[i]) << c.typed << " answer " << i;
    }
    EXPECT_EQ(m.door.in.typeahead, "") << c.typed;
  }
}

TEST_F(InputTest, TypeaheadIsEchoedAsTyped) {
  MakeRemote();
  serial_.Type("A;B\r");
  Read(30);
  serial_.ClearSent();
  EXPECT_EQ(ReadLine(door_, "Next: ", 30), "B");
  EXPECT_EQ(serial_.Sent(), "Next: B\r\n");
}

// PauseForEnter swallows one stacked answer, characters and all.
TEST_F(InputTest, PauseForEnterConsumesOneStackedAnswer) {
  MakeRemote();
  serial_.Type("A;skip;C\r");
  EXPECT_EQ(Read(30), "A");
  serial_.ClearSent();
  PauseForEnter(door_);
  EXPECT_EQ(serial_.Sent().find("skip"), std::string::npos) << "nothing of it echoed";
  EXPECT_EQ(Read(30), "C");
}

// An idle remote caller is sent back five minutes after the prompt, even
// while still typing; the local keyboard has no such limit.
TEST_F(InputTest, InactivityTimeOut) {
  MakeRemote();
  for (int s = 30; s < 600; s += 30) {
    serial_.Type("x", s);
  }
  long long start = clock_.now_ms();
  auto reason = RunToExit([&] { Read(255); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kInactivity);
  long long waited = (clock_.now_ms() - start) / 1000;
  EXPECT_GE(waited, 300);
  EXPECT_LE(waited, 302);
  const std::string message = "No input in 5 minutes! You will now be returned to the BBS.\r\n";
  ASSERT_GE(serial_.Sent().size(), message.size());
  EXPECT_EQ(serial_.Sent().substr(serial_.Sent().size() - message.size()), message);
  EXPECT_TRUE(serial_.dtr_raised());
  EXPECT_FALSE(serial_.IsOpen());
}

TEST_F(InputTest, NoTimeOutOnLocalCall) {
  MakeLocal();
  keyboard_.Type("late\r", 3600);
  EXPECT_EQ(Read(30), "late");
  // It slept through the hour in one wait without a time-out: neither
  // spinning nor waking now and then.
  EXPECT_EQ(clock_.waits(), 1);
  EXPECT_EQ(clock_.last_timeout(), platform::kNoTimeout);
}

// Carrier loss and a hang-up signal end the line within a pass.
TEST_F(InputTest, CarrierLossAndHangupEndTheLine) {
  MakeRemote();
  clock_.on_wait = [&] {
    if (clock_.now_ms() > 12 * 3600 * 1000 + 2000) {
      serial_.HangUp();
    }
  };
  auto reason = RunToExit([&] { Read(30); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kCarrierLost);
  EXPECT_LT(clock_.now_ms(), 12 * 3600 * 1000 + 2100);
}

TEST_F(InputTest, HangupSignalEndsLocalCall) {
  MakeLocal();
  clock_.on_wait = [&] { signals_.hangup = true; };
  auto reason = RunToExit([&] { Read(30); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kCarrierLost);
}

// The two fixed prompts: texts, colours and the caller's bytes.
TEST_F(InputTest, FixedPrompts) {
  MakeRemote();
  serial_.Type("\r");
  PauseForEnter(door_);
  EXPECT_EQ(Text(1), "                       --> Press [ENTER] to continue <--");
  EXPECT_EQ(console_.screen().At(1, 34).fg, 15);  // "["
  EXPECT_EQ(console_.screen().At(1, 35).fg, 12);  // "ENTER"
  EXPECT_EQ(console_.screen().At(1, 24).fg, 14);
  EXPECT_EQ(serial_.Sent(),
            "\x1b[33;40m                       --> Press \x1b[37;40m[\x1b[31;40mENTER"
            "\x1b[37;40m]\x1b[33;40m to continue <--\r\n\r\n");

  serial_.ClearSent();
  serial_.Type("qz\r");
  EXPECT_EQ(PromptContinueOrQuit(door_), "q");
  EXPECT_EQ(Text(3), "       --> Press [ENTER] to Continue or <Q> to quit <--q");
  EXPECT_EQ(console_.screen().At(3, 56).fg, 14);  // the echo keeps the last colour
}

}  // namespace
}  // namespace door

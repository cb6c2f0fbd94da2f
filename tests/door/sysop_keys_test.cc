#include "door/sysop_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/clock.h"
#include "door/input.h"
#include "door/output.h"
#include "fakes/door_fixture.h"
#include "platform/keyboard.h"

namespace door {
namespace {

using platform::SpecialKey;
namespace scan = platform::scan;

class SysopTest : public fakes::DoorTest {
 protected:
  void Arm() { ArmSysopKeys(door_); }
  bool Has(const std::string& text) { return serial_.Sent().find(text) != std::string::npos; }
  std::size_t Count(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = serial_.Sent().find(text); at != std::string::npos;
         at = serial_.Sent().find(text, at + 1)) {
      ++n;
    }
    return n;
  }
};

constexpr std::string_view kChatOpening = "\r\n\r\n\x1b[36;40mHello TEST CALLER\r\n\r\n";
constexpr std::string_view kChatClosing = "\r\n\x1b[32;40mI'll type at you again...\r\n\r\n";

// F10 hands the caller back from wherever the door is waiting.
TEST_F(SysopTest, KickBackFromLocalCall) {
  MakeLocal();
  Arm();
  keyboard_.Press(SpecialKey(scan::kF10));
  keyboard_.Press(SpecialKey(scan::kF10));  // a second press while it runs is dropped
  auto reason = RunToExit([&] { ReadLine(door_, {}, kLongestAnswer); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kKickBack);
  EXPECT_EQ(Text(1), "Kicking back Sysop...");
  EXPECT_EQ(Text(4), "A CRITICAL error has occured!!!!!");
  EXPECT_EQ(Text(5), "Returning you to DOS");
  EXPECT_EQ(Text(6), "Closing Dialupalmanac");
  EXPECT_EQ(Text(7), "Now Returning to BBS");
}

// On a local call F7 is no sysop key: it reaches input, which ignores it.
TEST_F(SysopTest, F7IsNotArmedLocally) {
  MakeLocal();
  Arm();
  keyboard_.Press(SpecialKey(scan::kF7));
  keyboard_.Type("a\r");
  EXPECT_EQ(ReadLine(door_, {}, 5), "a");
}

// Chat mid-line: typed characters are dropped, the time spent is given back,
// the caller gets four minutes, and the pending character follows as a line.
TEST_F(SysopTest, ChatDuringLine) {
  MakeRemote();
  door_.caller.MinutesLeft = "30";
  StartClock(door_);
  Arm();
  serial_.ClearSent();
  serial_.Type("ab");
  keyboard_.Press(SpecialKey(scan::kF7), 1);
  serial_.Type("hi", 2);
  serial_.Type("\x1b", 400);
  serial_.Type("c\r", 401);
  long deadline_before = door_.clock.deadline;
  EXPECT_EQ(ReadLine(door_, {}, 30), "c") << "what was typed before chat is discarded";
  EXPECT_NEAR(static_cast<double>(door_.clock.deadline - deadline_before), 399, 1)
      << "the time in chat is given back";
  const std::string& sent = serial_.Sent();
  EXPECT_NE(sent.find("\x1b[36;40mHello TEST CALLER\r\n\r\n"), std::string::npos);
  EXPECT_NE(sent.find("hi"), std::string::npos) << "the caller's chat is echoed";
  EXPECT_NE(sent.find("\x1b[32;40mI'll type at you again...\r\n\r\nb\r\n"), std::string::npos)
      << "the pending character follows chat as a line of its own";
}

// After chat an idle caller has 240 seconds, not five minutes.
TEST_F(SysopTest, ChatShortensIdleAllowance) {
  MakeRemote();
  Arm();
  keyboard_.Press(SpecialKey(scan::kF7), 1);
  keyboard_.Press("\x1b", 5);
  long long start = clock_.now_ms();
  auto reason = RunToExit([&] { ReadLine(door_, {}, kLongestAnswer); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kInactivity);
  EXPECT_NEAR(static_cast<double>(clock_.now_ms() - start) / 1000.0, 5 + 240, 2);
}

// ALT-D runs the shell with the way back shown, then redraws and carries on.
TEST_F(SysopTest, ShellAndBack) {
  MakeRemote();
  StartClock(door_);
  Arm();
  serial_.ClearSent();
  keyboard_.Press(SpecialKey(scan::kAltD));
  serial_.Type("ok\r", 1);
  EXPECT_EQ(ReadLine(door_, {}, 30), "ok");
  EXPECT_EQ(shell_.runs, 1);
  EXPECT_EQ(shell_.banner, " Type EXIT to return to Dialupalmanac ");
  EXPECT_NE(serial_.Sent().find("Sysop has dropped to DOS.  Please wait a sec...\r\n"),
            std::string::npos);
  EXPECT_NE(serial_.Sent().find("Sysop has returned from DOS, You may now continue...\r\n \r\n"),
            std::string::npos);
  EXPECT_NE(Row(24).find("Dialupalmanac 4.10"), std::string::npos) << "status lines redrawn";
}

// A shell that cannot start ends the call through the failure path's number.
TEST_F(SysopTest, ShellFailureIsRaised) {
  MakeLocal();
  Arm();
  shell_.fail_with = 73;
  keyboard_.Press(SpecialKey(scan::kAltD));
  try {
    ReadLine(door_, {}, kLongestAnswer);
    ADD_FAILURE() << "no failure";
  } catch (const platform::Failure& f) {
    EXPECT_EQ(f.number(), 73);
  }
  EXPECT_FALSE(door_.call.Running(CallPhase::kInShell));
}

// Chat to the byte, ended by the sysop's ESC or the caller's alike: the
// opening, the caller's characters echoed (a line feed after CR, backspace
// as an erase), the closing, and the text that was pending when chat began
// as a line of its own. The time in chat is given back to the second; the
// caller then has 240 seconds of inactivity.
TEST_F(SysopTest, ChatToTheByteEndedFromEitherSide) {
  for (bool caller_ends : {false, true}) {
    // Backspace as 8 or as DEL, which most terminals send today: one erase.
    const char* erase = caller_ends ? "\x7f" : "\b";
    SCOPED_TRACE(caller_ends ? "the caller's ESC, DEL" : "the sysop's ESC, backspace");
    fakes::FakeMachine<> m;
    m.MakeRemote();
    ArmSysopKeys(m.door);
    long long start_ms = m.clock.now_ms();
    long start = SecondsOfDay(m.door);
    m.door.clock.deadline = start + 30 * 60;
    m.keyboard.Press(SpecialKey(scan::kF7));
    m.serial.Type("hi\r", 1);
    m.serial.Type(erase, 2);
    if (caller_ends) {
      m.serial.Type("\x1b", 10);
    } else {
      m.keyboard.Press("\x1b", 10);
    }
    const platform::ScreenBuffer& screen = m.console.screen();
    long before = m.door.clock.deadline;
    long minutes_before = MinutesLeftNow(m.door);
    SetColor(m.door, 11, "Name: ");  // the poll at its entry starts chat

    EXPECT_EQ(m.serial.Sent(), std::string(kChatOpening) + "hi\r\n\b \b" +
                                   std::string(kChatClosing) + "Name: \r\n\x1b[36;40m");
    EXPECT_EQ(m.clock.now_ms(), start_ms + 10 * 1000LL) << "chat ended at the ESC";
    EXPECT_EQ(m.door.clock.deadline, before + 10);
    EXPECT_EQ(m.door.clock.idle_deadline, start + 10 + 240);
    EXPECT_EQ(MinutesLeftNow(m.door), minutes_before) << "as many minutes left as before chat";

    EXPECT_EQ(fakes::Trimmed(screen, 3), "Sysop, press ESC to exit.");
    EXPECT_EQ(screen.At(3, 1).fg, 15);
    EXPECT_EQ(screen.At(3, 14).fg, 14);
    EXPECT_EQ(screen.At(3, 18).fg, 15);
    EXPECT_EQ(screen.At(3, 18).bg, 0);
    EXPECT_EQ(fakes::Trimmed(screen, 4), "Hello TEST CALLER");
    EXPECT_EQ(screen.At(4, 1).fg, 11);
    EXPECT_EQ(fakes::Trimmed(screen, 6), "hi");
    EXPECT_EQ(screen.At(6, 1).fg, 11);
    EXPECT_EQ(fakes::Trimmed(screen, 7), "") << "the backspace erased nothing";
    EXPECT_EQ(fakes::Trimmed(screen, 8), "I'll type at you again...");
    EXPECT_EQ(screen.At(8, 1).fg, 10);
    EXPECT_EQ(fakes::Trimmed(screen, 10), "Name:");
    EXPECT_EQ(fakes::Trimmed(screen, 11), "");
    EXPECT_FALSE(m.door.call.Running(CallPhase::kChatting));
  }
}

// A local key that sends several characters starting with ESC does not end
// chat: a cursor key goes to the caller as its two-character code, a key
// the door has no use for (Shift-F7, Alt-X) is dropped whole. Only a lone
// ESC ends chat.
TEST_F(SysopTest, LocalEscapeSequencesDoNotEndChat) {
  MakeRemote();
  Arm();
  keyboard_.Press(SpecialKey(scan::kF7));
  keyboard_.Type("\x1b[A", 1);      // xterm's cursor up, a byte at a time
  keyboard_.Type("\x1b[18;2~", 2);  // Shift-F7
  keyboard_.Type("\x1bx", 3);       // Alt-X
  keyboard_.Type("\x1bOB", 4);      // cursor down in application mode
  keyboard_.Type("ok", 5);
  keyboard_.Press("\x1b", 6);
  SendText(door_, "");
  EXPECT_EQ(clock_.now_ms(), (43200 + 6) * 1000LL) << "chat went on to the lone ESC";
  EXPECT_EQ(serial_.Sent(), std::string(kChatOpening) + std::string("\0H\0Pok", 6) +
                                std::string(kChatClosing) + "\r\n");
  EXPECT_EQ(Count("Hello"), 1u) << "Shift-F7 is no F7";
}

// The other keys stay live inside chat: ALT-D runs the shell and chat goes
// on after it; F10 ends the call from inside chat.
TEST_F(SysopTest, KeysInsideChat) {
  MakeRemote();
  Arm();
  keyboard_.Press(SpecialKey(scan::kF7));
  keyboard_.Press(SpecialKey(scan::kF7), 1);
  keyboard_.Press(SpecialKey(scan::kAltD), 2);
  serial_.Type("x", 3);
  keyboard_.Press("\x1b", 4);
  SendText(door_, "");
  EXPECT_EQ(shell_.runs, 1);
  EXPECT_EQ(Count("Hello TEST CALLER"), 1u);
  std::size_t back = serial_.Sent().find("Sysop has returned from DOS, You may now continue...");
  std::size_t echoed = serial_.Sent().find("x", back);
  std::size_t closing = serial_.Sent().find("I'll type at you again...");
  ASSERT_NE(back, std::string::npos);
  EXPECT_LT(echoed, closing) << "the caller's x was chat, after the shell";
  EXPECT_EQ(serial_.Sent().find("I'll type"), closing) << "chat ended once";

  serial_.ClearSent();
  keyboard_.Press(SpecialKey(scan::kF7));
  keyboard_.Press(SpecialKey(scan::kF10), 1);
  auto reason = RunToExit([&] { SendText(door_, ""); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kKickBack);
  EXPECT_TRUE(Has("Returning you to \x1b[33;40mTest BBS\r\n"));
  EXPECT_FALSE(Has("I'll type")) << "chat does not close once the call is over";
}

// A second ALT-D while the shell runs, or a second F7 while chat runs,
// starts nothing, then or later.
TEST_F(SysopTest, ActionDoesNotStartAgainWhileItRuns) {
  MakeRemote();
  Arm();
  keyboard_.Press(SpecialKey(scan::kAltD));
  keyboard_.Press(SpecialKey(scan::kAltD));
  SendText(door_, "");
  EXPECT_EQ(shell_.runs, 1) << "the second press came while the first shell was running";

  keyboard_.Press(SpecialKey(scan::kF7));
  keyboard_.Press(SpecialKey(scan::kF7));
  keyboard_.Press("\x1b", 1);
  SendText(door_, "");
  EXPECT_EQ(Count("Hello TEST CALLER"), 1u);
  SendText(door_, "");
  EXPECT_EQ(Count("Hello TEST CALLER"), 1u) << "a dropped press is not replayed later";
}

// ALT-D in the middle of a line: the open line is ended once, the pending
// character is dropped (chat would write it again), the typed answer stays.
TEST_F(SysopTest, ShellFromMidLineToTheByte) {
  MakeRemote();
  Arm();
  serial_.Type("a");
  keyboard_.Press(SpecialKey(scan::kAltD), 1);
  serial_.Type("\r", 2);
  EXPECT_EQ(ReadLine(door_, {}, 30), "a");
  EXPECT_EQ(serial_.Sent(), "a\r\n\x1b[33;40mSysop has dropped to DOS.  Please wait a sec...\r\n" +
                                std::string("\x1b[33;40m") + std::string(79, ' ') + "\r\n" +
                                "\r\n\x1b[33;40mSysop has returned from DOS, You may now "
                                "continue...\r\n \r\n\r\n");
}

// F10 in the middle of a line: the clear writes the pending key again, and
// the open line takes the line end of the status lines' blank line.
TEST_F(SysopTest, KickBackFromMidLine) {
  MakeRemote();
  Arm();
  serial_.Type("ab");
  keyboard_.Press(SpecialKey(scan::kF10), 1);
  auto reason = RunToExit([&] { ReadLine(door_, "Name: ", 30); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kKickBack);
  const std::string start = "Name: ab\x1b[2J\x1b[Hb\x1b[33;40m" + std::string(79, ' ') +
                            "\r\n\r\n\x1b[31;40mA CRITICAL error has occured!!!!!\r\n";
  EXPECT_EQ(serial_.Sent().substr(0, start.size()), start);
}

// F7 at a prompt: the prompt follows chat as a line of its own, and the
// answer is typed under it.
TEST_F(SysopTest, ChatAtPrompt) {
  MakeRemote();
  Arm();
  keyboard_.Press(SpecialKey(scan::kF7));
  keyboard_.Press("\x1b", 5);
  serial_.Type("x\r", 6);
  EXPECT_EQ(ReadLine(door_, "Name: ", 30), "x");
  EXPECT_EQ(serial_.Sent(),
            std::string(kChatOpening) + std::string(kChatClosing) + "Name: \r\nx\r\n");
}

// A shell that keeps what the local screen showed when it started, and
// takes two minutes of the sysop's time.
class WatchingShell : public platform::Shell {
 public:
  WatchingShell(fakes::FakeConsole& console, fakes::FakeClock& clock)
      : console_(console), clock_(clock) {}
  void RunInteractive(std::string_view) override {
    seen = console_.screen();
    clock_.Advance(120);
  }
  platform::ScreenBuffer seen;

 private:
  fakes::FakeConsole& console_;
  fakes::FakeClock& clock_;
};

// What the sysop sees while the shell runs, and after: the way back on row 1
// at column 20 over a cleared text area, the status rows redrawn afterwards.
// The minutes in the shell are not given back.
TEST_F(SysopTest, ShellLocalScreenAndTime) {
  WatchingShell shell(console_, clock_);
  DoorContext door({console_, keyboard_, serial_, files_, clock_, shell, signals_, clock_});
  MakeRemote();
  door.caller = door_.caller;
  door.out.codes = door_.out.codes;
  door.out.bright = true;
  door.caller.MinutesLeft = "30";
  ArmSysopKeys(door);
  StartClock(door);
  long deadline = door.clock.deadline;
  for (const char* line : {"first", "second"}) {
    SendLine(door, line);
  }
  keyboard_.Press(SpecialKey(scan::kAltD));
  SendLine(door);

  std::string banner = " Type EXIT to return to Dialupalmanac ";
  EXPECT_EQ(shell.seen.RowText(1), std::string(19, ' ') + banner + std::string(23, ' '));
  EXPECT_EQ(shell.seen.At(1, 20).fg, 14);
  EXPECT_EQ(shell.seen.At(1, 20).bg, 1);
  EXPECT_EQ(shell.seen.At(1, 26).fg, 15) << "EXIT";
  EXPECT_EQ(shell.seen.At(1, 31).fg, 14);
  EXPECT_EQ(shell.seen.At(1, 57).bg, 1) << "the blank after the name";
  EXPECT_EQ(shell.seen.RowText(2), std::string(80, ' ')) << "the text area was cleared";
  EXPECT_NE(shell.seen.RowText(24).find("Dialupalmanac 4.10"), std::string::npos)
      << "the status rows stay while the shell starts";

  EXPECT_EQ(door.clock.deadline, deadline);
  EXPECT_EQ(door.status.minutes_shown, " 27") << "two minutes of the shell are gone";
  EXPECT_NE(Row(24).find("Dialupalmanac 4.10"), std::string::npos);
  EXPECT_EQ(console_.screen().At(24, 77).bg, 1) << "a full drawing, not a refresh";
  EXPECT_EQ(Text(2), "Sysop has returned from DOS, You may now continue...");
}

// F10 on a remote call, to the byte: the clear and the status-line blank
// line, the farewell, and the hand-back.
TEST_F(SysopTest, KickBackToTheByte) {
  MakeRemote();
  Arm();
  keyboard_.Press(SpecialKey(scan::kF10));
  auto reason = RunToExit([&] { ReadLine(door_, {}, kLongestAnswer); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kKickBack);
  EXPECT_EQ(serial_.Sent(), "\x1b[2J\x1b[H\x1b[33;40m" + std::string(79, ' ') +
                                "\r\n\r\n\r\n\x1b[31;40mA CRITICAL error has occured!!!!!\r\n"
                                "\x1b[36;40mReturning you to \x1b[33;40mTest BBS\r\n"
                                "\x1b[36;40mClosing \x1b[33;40mDialupalmanac\r\n"
                                "\x1b[32;40mNow Returning to BBS\r\n");
  EXPECT_EQ(Text(1), "Kicking back Test Caller...");
  EXPECT_EQ(console_.screen().At(1, 1).fg, 10);
  EXPECT_TRUE(serial_.dtr_raised());
}

// Every routine of the door kit that writes is a poll point, at its entry:
// an ALT-D pressed before the call runs the shell there, which drops the
// text the routine was about to write, and whatever else was pending (an
// echoed key of an open line).
TEST_F(SysopTest, EveryRoutinePollsAtEntry) {
  struct Case {
    const char* name;
    std::function<void(DoorContext&)> routine;
  };
  const Case cases[] = {
      {"SendText", [](DoorContext& d) { SendText(d, "PENDING"); }},
      {"SendLine", [](DoorContext& d) { SendLine(d, "PENDING"); }},
      {"SendLine, open", [](DoorContext& d) { SendLine(d, "PENDING", LineEnd::kOpen); }},
      {"SetColor", [](DoorContext& d) { SetColor(d, 12, "PENDING"); }},
      {"SetColor, normal", [](DoorContext& d) { SetColor(d, 12, "PENDING", Intensity::kNormal); }},
      {"SetBackground", [](DoorContext& d) { SetBackground(d, 4, "PENDING"); }},
      {"ClearScreen", ClearScreen},
      {"PositionCursor", [](DoorContext& d) { PositionCursor(d, 5, 5); }},
      {"EnableAnsi", EnableAnsi},
      {"DisableAnsi", DisableAnsi},
      {"ReadLine", [](DoorContext& d) { ReadLine(d, "PENDING", kLongestAnswer); }},
      {"PauseForEnter", PauseForEnter},
      {"PromptContinueOrQuit", [](DoorContext& d) { PromptContinueOrQuit(d); }},
  };
  for (const Case& c : cases) {
    fakes::FakeMachine<> m;
    m.MakeRemote();
    ArmSysopKeys(m.door);
    m.keyboard.Press(SpecialKey(scan::kAltD));
    m.serial.Type("\r", 1);
    m.door.out.pending_text = "PENDING";
    c.routine(m.door);
    EXPECT_EQ(m.shell.runs, 1) << c.name;
    EXPECT_EQ(m.serial.Sent().find("PENDING"), std::string::npos) << c.name;
    EXPECT_EQ(m.door.out.pending_text.find("PENDING"), std::string::npos) << c.name;
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(m.console.screen().RowText(row).find("PENDING"), std::string::npos) << c.name;
    }
  }
}

// Sysop keys come only from the local keyboard. Whatever a caller sends,
// every byte value, the sequences terminals send for F7, F10 and ALT-D, or
// PC scan codes after a NUL, nothing starts chat, the kick-back or the shell.
TEST_F(SysopTest, NothingFromTheCallerIsASysopKey) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    all.push_back(static_cast<char>(b));
  }
  const std::string sequences[] = {
      "\033[18~",
      "\033[21~",
      "\033d",
      "\033D",
      "\033[[G",
      "\033Ov",
      "\033Ox",
      std::string("\0\x41", 2),
      std::string("\0\x44", 2),
      std::string("\0\x20", 2),
  };
  MakeRemote();
  Arm();
  std::string bytes = all;
  for (const std::string& s : sequences) {
    bytes += s;
  }
  serial_.Type(bytes + "\r");
  std::string answer;
  auto reason = RunToExit([&] {
    for (int lines = 0; lines < 400 && (serial_.Waiting() > 0 || !door_.in.typeahead.empty());
         ++lines) {
      answer = ReadLine(door_, {}, kLongestAnswer);
    }
  });
  EXPECT_FALSE(reason.has_value()) << "no kick-back, no other end";
  EXPECT_EQ(serial_.Waiting(), 0) << "every byte was read";
  // The last answer is what followed the last ";" (byte 59), less ESC and
  // NUL, and less the "~" that the DEL after it erased.
  std::string typed = all.substr(60);
  typed.erase(typed.find('\x7f') - 1, 2);
  EXPECT_EQ(answer, typed + "[18~[21~dD[[GOvOxAD ")
      << "the caller's bytes were typing, nothing else";
  EXPECT_EQ(shell_.runs, 0);
  EXPECT_FALSE(Has("Hello ")) << "no chat";
  EXPECT_FALSE(Has("Sysop has dropped")) << "no shell";
  EXPECT_EQ(keyboard_.TakeSysopKey(), platform::SysopKey::kNone);

  // Inside chat too: the caller's bytes are chat, apart from the ESC that
  // ends it.
  serial_.ClearSent();
  keyboard_.Press(SpecialKey(scan::kF7));
  std::string no_esc;
  for (char c : all) {
    if (c != '\x1b') {
      no_esc.push_back(c);
    }
  }
  serial_.Type(no_esc + std::string("\0\x44\0\x20[21~", 9) + "\x1b", 1);
  reason = RunToExit([&] { SendText(door_, ""); });
  EXPECT_FALSE(reason.has_value());
  EXPECT_EQ(shell_.runs, 0);
  EXPECT_EQ(Count("Hello TEST CALLER"), 1u);
  EXPECT_TRUE(Has("I'll type at you again..."));
}

}  // namespace
}  // namespace door

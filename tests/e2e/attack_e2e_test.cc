// A hostile caller on a socket door: telnet the door never offered, floods of
// commands and subnegotiations, and every option asked for at once. The call
// goes on as if none of it had been sent.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

using e2e::Descriptor;
using e2e::Ended;
using e2e::kGoodbye;
using e2e::kMenuPrompt;
using e2e::kPause;
using e2e::kQuestion;
using e2e::milliseconds;
using e2e::Occurrences;
using e2e::Program;
using e2e::Visible;

constexpr char kEnter[] = "\r\n";
constexpr int kQuitExit = 0;
// The descriptor the BBS hands the caller's connection over on.
constexpr int kSocketNumber = 5;

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kNop = 241;
constexpr unsigned char kGa = 249;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSuppressGoAhead = 3;
constexpr unsigned char kCompress2 = 86;

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(static_cast<char>(b));
  }
  return out;
}

// What a client starts compression with: the door must never take it up.
const std::string kStartCompression = Bytes({kIac, kSb, kCompress2, kIac, kSe});

// The caller's telnet client: the door's bytes split into the text shown and
// the commands, the door's offers of ECHO and SUPPRESS-GO-AHEAD accepted and
// any other it makes refused. Whatever the test itself sends goes out as it
// is given, so it can send what no polite client would.
class Client {
 public:
  explicit Client(Descriptor socket) : socket_(std::move(socket)), wire_(socket_.get()) {}

  // Reads on until `text` has been shown after what was expected before.
  ::testing::AssertionResult Shows(std::string_view text) {
    if (!Pump([&] { return text_.find(text, seen_) != std::string::npos; })) {
      return ::testing::AssertionFailure()
             << "the caller was not shown \"" << Visible(text) << "\"; last shown:\n"
             << e2e::VisibleTail(text_, 2000);
    }
    seen_ = text_.find(text, seen_) + text.size();
    return ::testing::AssertionSuccess();
  }

  // Sends `bytes` as they are, reading what comes back meanwhile.
  ::testing::AssertionResult Send(std::string_view bytes) {
    if (!wire_.SendWhileReading(bytes)) {
      return ::testing::AssertionFailure() << "the door stopped reading its caller";
    }
    Decode();
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult Answer(std::string_view prompt, std::string_view keys) {
    ::testing::AssertionResult shown = Shows(prompt);
    return shown ? Send(std::string(keys) + kEnter) : shown;
  }

  // The text shown since the last expectation, escapes stripped, once the
  // door has been quiet a moment.
  std::string ShownSince() {
    wire_.ReadUntilQuiet();
    Decode();
    return e2e::StripEscapes(std::string_view(text_).substr(seen_));
  }

  // What comes next, escapes stripped, is the echo of `keys` and a line
  // end: the keys arrived as typed, none lost, none added.
  ::testing::AssertionResult Echoes(std::string_view keys) {
    const std::string expected = std::string(keys) + "\n";
    std::string shown;
    Pump([&] {
      shown = e2e::StripEscapes(std::string_view(text_).substr(seen_));
      return shown.size() >= expected.size();
    });
    if (shown.compare(0, expected.size(), expected) != 0) {
      return ::testing::AssertionFailure() << "instead of the echo \"" << Visible(keys)
                                           << "\" came \"" << Visible(shown.substr(0, 60)) << "\"";
    }
    return ::testing::AssertionSuccess();
  }

  const std::string& text() const { return text_; }
  // Every command the door sent, in order, each whole (IAC first).
  const std::vector<std::string>& commands() const { return commands_; }

 private:
  template <typename Done>
  bool Pump(Done done) {
    return wire_.PumpUntil(
        [&] {
          Decode();
          return done();
        },
        e2e::kWait);
  }

  void Decode() {
    const std::string& raw = wire_.bytes();
    for (; decoded_ < raw.size(); ++decoded_) {
      const char c = raw[decoded_];
      const auto byte = static_cast<unsigned char>(c);
      if (command_.empty()) {
        if (byte == kIac) {
          command_.push_back(c);
        } else {
          text_.push_back(c);
        }
        continue;
      }
      command_.push_back(c);
      const auto verb = static_cast<unsigned char>(command_[1]);
      if (command_.size() == 2 && byte == kIac) {
        text_.push_back(c);
        command_.clear();
      } else if (verb == kSb ? (command_.size() > 3 && byte == kSe &&
                                static_cast<unsigned char>(command_[command_.size() - 2]) == kIac)
                             : (verb < kWill || command_.size() == 3)) {
        commands_.push_back(command_);
        if (verb == kWill) {
          Accept(byte);
        }
        command_.clear();
      }
    }
  }

  // The door never asks anything of its caller; it only offers.
  void Accept(unsigned char option) {
    if (!accepted_.insert(option).second) {
      return;
    }
    const bool wanted = option == kEcho || option == kSuppressGoAhead;
    wire_.Send(Bytes({kIac, wanted ? kDo : kDont, option}));
  }

  Descriptor socket_;
  e2e::Inbox wire_;
  std::size_t decoded_ = 0;
  std::size_t seen_ = 0;
  std::string command_;
  std::string text_;
  std::vector<std::string> commands_;
  std::set<unsigned char> accepted_;
};

// DOOR32.SYS of a socket call: comm type 2, the handle, rate, BBS software,
// user number, real name, alias, security level, minutes, emulation, node.
std::string Door32Sys() {
  return e2e::LineFile({{1, "2"},
                        {2, std::to_string(kSocketNumber)},
                        {3, "115200"},
                        {4, "Mystic BBS 1.12"},
                        {5, "7"},
                        {6, "MARTHA QUINCE"},
                        {7, "Martha"},
                        {8, "100"},
                        {9, "45"},
                        {10, "1"},
                        {11, "3"}},
                       11);
}

// The test is the BBS: it accepts the caller's connection and starts the
// door on it; the caller is a client of the test's that misbehaves.
class HostileCallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int port = 0;
    listener_ = e2e::ListenOnLoopback(port);
    client_.emplace(e2e::ConnectToLoopback(port));
    line_ = e2e::AcceptWithin(listener_.get());
    ASSERT_TRUE(line_) << "no caller connected";
    dir_.Write("DOOR32.SYS", Door32Sys());
    const std::string config =
        e2e::WriteConfig(dir_, "Harbour Lights BBS", dir_.PathOf("node1/DOOR.SYS"), "DOOR.SYS");
    door_.emplace(e2e::DoorProgram(dir_, {"--dropfile", dir_.PathOf("DOOR32.SYS"), config},
                                   {{kSocketNumber, line_.get()}}, out_, err_));
  }

  Client& caller() { return *client_; }
  Program& door() { return *door_; }

  std::string DoorErrors() const {
    return e2e::ReadFileBytes(dir_.PathOf("door.err")).value_or("");
  }

  // The caller quits at the menu whose prompt was just shown; the door ends
  // as a call does, nothing logged as a failure.
  void QuitsCleanly() {
    ASSERT_TRUE(caller().Send(std::string("Q") + kEnter));
    ASSERT_TRUE(caller().Shows(kGoodbye)) << DoorErrors();
    std::optional<int> end = door().WaitExit();
    ASSERT_EQ(end, kQuitExit) << Ended(end) << DoorErrors();
    EXPECT_FALSE(dir_.Exists("door.ERR"))
        << e2e::ReadFileBytes(dir_.PathOf("door.ERR")).value_or("");
    e2e::ExpectNoSanitizerReport(DoorErrors(), "the door's standard error");
  }

  e2e::TempDir dir_;
  Descriptor listener_;
  Descriptor line_;
  Descriptor out_;
  Descriptor err_;
  std::optional<Client> client_;
  std::optional<Program> door_;
};

// From the ANSI question, answered "no", to the main menu.
void ReachMenu(Client& caller) {
  ASSERT_TRUE(caller.Answer(kQuestion, "n"));
  ASSERT_TRUE(caller.Answer(kPause, ""));
  ASSERT_TRUE(caller.Shows(kMenuPrompt));
}

// The start of compression, sent ahead of the keys at the question and at
// the menu, is dropped whole: none of its bytes is taken for a key, and the
// keys after it are read as telnet, not as compressed data.
TEST_F(HostileCallerTest, StartOfCompressionIsIgnored) {
  ASSERT_TRUE(caller().Shows(kQuestion)) << DoorErrors();
  ASSERT_TRUE(caller().Send(kStartCompression + "n" + kEnter));
  ASSERT_TRUE(caller().Echoes("n"));
  ASSERT_TRUE(caller().Answer(kPause, ""));
  ASSERT_TRUE(caller().Shows(kMenuPrompt));
  ASSERT_TRUE(caller().Send(kStartCompression + "a" + kEnter));
  ASSERT_TRUE(caller().Echoes("a"));

  const e2e::Entry entry{"Night Owl Exchange",    "212-555-0199", "2400",
                         "Ray Dunmore",           "Searchlite",   "10pm-6am",
                         "Files and weather maps"};
  const std::pair<std::string, std::string> form[] = {
      {"Do you wish to add a BBS to the listing? (y/N): ", "y"},
      {"BBS Name: [----:----[----:----]----:-----]\r\n" + std::string(11, ' '), entry.name},
      {"Phone (XXX-XXX-XXXX format): ", entry.phone},
      {"(7) Other\r\nEnter Choice: ", "3"},
      {"Sysop's Name: [----:----[----:----]----:-----]\r\n" + std::string(15, ' '), entry.sysop},
      {"BBS Type: (----------)\r\n" + std::string(11, ' '), entry.type},
      {"Hours: (----------)\r\n" + std::string(8, ' '), entry.hours},
      {"----:-----]\r\n" + std::string(8, ' '), entry.notes},
      {"Is this what you want? (Y/n): ", ""},
  };
  for (const auto& [prompt, answer] : form) {
    ASSERT_TRUE(caller().Answer(prompt, answer)) << DoorErrors();
  }
  ASSERT_TRUE(caller().Shows(kMenuPrompt));
  ASSERT_NO_FATAL_FAILURE(QuitsCleanly());
  EXPECT_EQ(Visible(e2e::ReadFileBytes(dir_.PathOf("DIALALM.DAT")).value_or("(missing)")),
            Visible(e2e::RecordBytes(entry)));
}

// Random telnet from a seeded generator: subnegotiations of random content,
// IAC followed by every byte there is (commands, options, and bytes that
// are no command at all), and junk typed after the menu's one key, where the
// door takes no more. Nothing the caller could mean as Enter, an erase or a
// quit ever reaches the keys; the subnegotiations' content holds anything.
std::string Flood(std::size_t size) {
  std::mt19937 random(20261225);
  auto byte = [&] { return static_cast<unsigned char>(random() & 0xff); };
  std::string out;
  unsigned after_iac = 0;  // the next byte to follow a lone IAC
  auto subnegotiation = [&] {
    out += Bytes({kIac, kSb});
    // The option first, then the content; a 255 in either goes doubled.
    for (std::size_t n = 1 + random() % 2048; n > 0; --n) {
      unsigned char b = byte();
      out.push_back(static_cast<char>(b));
      if (b == kIac) {
        out.push_back(static_cast<char>(b));
      }
    }
    // Now and then ended by a command where only SE belongs.
    unsigned char end = random() % 8 == 0 ? static_cast<unsigned char>(kNop + random() % 9) : kSe;
    out += Bytes({kIac, end});
  };
  while (out.size() < size) {
    switch (random() % 4) {
      case 0:
        subnegotiation();
        break;
      case 1: {
        const auto command = static_cast<unsigned char>(after_iac++ % 256);
        if (command == kSb) {
          subnegotiation();
        } else {
          out += Bytes({kIac, command});
          if (command >= kWill && command <= kDont) {
            out.push_back(static_cast<char>(byte()));
          }
        }
        break;
      }
      case 2: {
        // Asked for or declined, any option: each asks for an answer.
        const auto verb = static_cast<unsigned char>(kWill + random() % 4);
        out += Bytes({kIac, verb, byte()});
        break;
      }
      default:
        for (std::size_t n = 1 + random() % 32; n > 0; --n) {
          unsigned char b = byte();
          if (b != '\r' && b != '\b' && b != '\a' && b != 127 && b != 'q' && b != 'Q' &&
              b != kIac) {
            out.push_back(static_cast<char>(b));
          }
        }
        break;
    }
  }
  return out;
}

TEST_F(HostileCallerTest, FloodOfRandomTelnetLeavesTheMenuAsItWas) {
  ASSERT_NO_FATAL_FAILURE(ReachMenu(caller())) << DoorErrors();
  // The one key the menu takes; the junk of the flood finds the answer full.
  ASSERT_TRUE(caller().Send("x"));
  ASSERT_TRUE(caller().Shows("x"));
  const std::optional<long> before = e2e::PeakResidentKb(door().pid());
  ASSERT_TRUE(before.has_value()) << "no VmHWM for the door";
  const std::size_t prompts = Occurrences(caller().text(), kMenuPrompt);

  ASSERT_TRUE(caller().Send(Flood(std::size_t{6} << 20) + kEnter))
      << "door: " << Ended(door().Poll()) << "\n"
      << DoorErrors();
  ASSERT_TRUE(caller().Shows(kMenuPrompt)) << DoorErrors();
  const std::optional<long> after = e2e::PeakResidentKb(door().pid());
  ASSERT_TRUE(after.has_value()) << "no VmHWM for the door";
  // Nothing the flood sent was kept: it came at a full answer, so only the
  // Enter drew the menu again, once.
  std::string shown = caller().ShownSince();
  EXPECT_EQ(Occurrences(caller().text(), kMenuPrompt), prompts + 1)
      << e2e::VisibleTail(caller().text(), 2000);
  EXPECT_EQ(shown, "") << e2e::VisibleTail(shown, 2000);
  EXPECT_LE(*after - *before, 2048)
      << "peak resident kB before " << *before << ", after " << *after;
  ASSERT_NO_FATAL_FAILURE(QuitsCleanly());
}

// Every option asked for both ways: the door takes up only what it offered
// (ECHO and SUPPRESS-GO-AHEAD) and the caller's SUPPRESS-GO-AHEAD, refuses
// everything else once, and goes on echoing.
TEST_F(HostileCallerTest, EveryOptionButEchoAndGoAheadIsRefused) {
  ASSERT_NO_FATAL_FAILURE(ReachMenu(caller())) << DoorErrors();
  const std::size_t from = caller().commands().size();
  std::string asks;
  for (int option = 0; option < 256; ++option) {
    const auto o = static_cast<unsigned char>(option);
    asks += Bytes({kIac, kWill, o, kIac, kDo, o});
  }
  ASSERT_TRUE(caller().Send(asks + "x" + kEnter));
  ASSERT_TRUE(caller().Echoes("x"));
  ASSERT_TRUE(caller().Shows(kMenuPrompt));

  std::multiset<std::string> expected;
  for (int option = 0; option < 256; ++option) {
    const auto o = static_cast<unsigned char>(option);
    if (o == kSuppressGoAhead) {
      expected.insert(Bytes({kIac, kDo, o}));
      continue;
    }
    // The caller must not echo as well: every key would show twice.
    expected.insert(Bytes({kIac, kDont, o}));
    if (o != kEcho) {
      expected.insert(Bytes({kIac, kWont, o}));
    }
  }
  std::multiset<std::string> answers(
      caller().commands().begin() + static_cast<std::ptrdiff_t>(from), caller().commands().end());
  for (const std::string& answer : answers) {
    EXPECT_EQ(expected.count(answer), 1u) << "unexpected answer " << Visible(answer);
  }
  for (const std::string& answer : expected) {
    EXPECT_EQ(answers.count(answer), 1u)
        << "answer " << Visible(answer) << " given " << answers.count(answer) << " times";
  }
  ASSERT_NO_FATAL_FAILURE(QuitsCleanly());
}

}  // namespace

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/caller_line.h"
#include "platform/failure.h"
#include "platform/posix/serial_posix.h"
#include "platform/posix/signals_posix.h"
#include "platform/posix/telnet_line.h"
#include "platform/telnet_bytes.h"
#include "posix_test_util.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using posix_test::IsOpenFd;
using posix_test::Readable;
using posix_test::ReadUpTo;
using std::chrono::milliseconds;
using namespace std::string_literals;

using namespace telnet_test;  // NOLINT(google-build-using-namespace)

std::string Iac(int command) {
  return B({kIac, command});
}
std::string Cmd(int command, int option) {
  return B({kIac, command, option});
}
// A subnegotiation; `body` is as it goes on the wire (255 already doubled).
std::string Sub(int option, const std::string& body) {
  return B({kIac, kSb, option}) + body + B({kIac, kSe});
}

// Shows bytes readably in failure messages.
std::string Shown(const std::string& bytes) {
  std::string out;
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 32 && c < 127 && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Whatever `fd` holds now, without waiting.
std::string ReadNow(int fd) {
  std::string got;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

int Unread(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// One connection as a BBS hands it over: the door's end and the caller's.
class Connection {
 public:
  explicit Connection(int type = SOCK_STREAM) {
    int sv[2];
    if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, sv) == 0) {
      door_ = sv[0];
      caller_ = sv[1];
    }
  }
  ~Connection() {
    Close(door_);
    HangUp();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int door() const { return door_; }
  int caller() const { return caller_; }

  void Type(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(caller_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      ASSERT_GT(n, 0) << std::strerror(errno);
      sent += static_cast<std::size_t>(n);
    }
  }
  void HangUp() { Close(caller_); }
  // Fills the door's output queue; the caller reads none of it.
  void FillOutput() { ASSERT_TRUE(posix_test::FillOutput(door_)); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }

  int door_ = -1;
  int caller_ = -1;
};

const std::string kOffer = Cmd(kWill, kEcho) + Cmd(kWill, kSga);

class TelnetSocketLineTest : public ::testing::Test {
 protected:
  // A hang-up signalled by an earlier test would make every write give up.
  void SetUp() override { signals_.emplace(); }
  void TearDown() override { signals_.reset(); }

  // Opens `line` on `c` and takes the door's offer off the caller's side.
  static void OpenOn(TelnetSocketLine& line, Connection& c) {
    ASSERT_GE(c.door(), 0);
    line.OpenInherited(LineKind::kSocket, c.door());
    ASSERT_EQ(Shown(ReadUpTo(c.caller(), kOffer.size(), milliseconds(1000))), Shown(kOffer));
  }

  // Lets the line take in everything the caller has sent so far.
  static void TakeIn(TelnetSocketLine& line, Connection& c) {
    for (int round = 0; round < 10000 && Unread(c.door()) > 0; ++round) {
      line.Waiting();
    }
    line.Waiting();
  }

  // What the line has for the reader now.
  static std::string ReadAll(TelnetSocketLine& line) {
    std::string read;
    while (line.Waiting() > 0) {
      read.push_back(static_cast<char>(line.ReadChar()));
    }
    return read;
  }

  // What the door reads when the caller's client sends `pieces` one by one.
  static std::string DoorReads(const std::vector<std::string>& pieces) {
    Connection c;
    TelnetSocketLine line;
    OpenOn(line, c);
    std::string read;
    for (const std::string& piece : pieces) {
      c.Type(piece);
      TakeIn(line, c);
      read += ReadAll(line);
    }
    return read;
  }

  std::optional<PosixSignals> signals_;
};

TEST_F(TelnetSocketLineTest, OffersEchoAndSuppressGoAheadAtOpen) {
  Connection c;
  int flags = ::fcntl(c.door(), F_GETFL);
  TelnetSocketLine line;
  EXPECT_FALSE(line.IsOpen());
  line.OpenInherited(LineKind::kSocket, c.door());
  EXPECT_TRUE(line.IsOpen());
  EXPECT_EQ(line.WaitHandle(), c.door());
  EXPECT_TRUE(line.CarrierDetect());
  EXPECT_EQ(line.CarrierWatchInterval(), milliseconds(0));
  // Sent at once, before any Flush: the client settles its mode first.
  EXPECT_EQ(Shown(ReadUpTo(c.caller(), kOffer.size(), milliseconds(1000))), Shown(kOffer));
  EXPECT_FALSE(Readable(c.caller()));
  EXPECT_EQ(::fcntl(c.door(), F_GETFL), flags) << "the socket's flags are the BBS's";
}

// What the door says to each option a client may bring up: yes to what it
// offered or accepts, no to everything else, and nothing to an answer.
TEST_F(TelnetSocketLineTest, AnswersOptionsFromItsTable) {
  struct Case {
    const char* label;
    std::string client;
    std::string answer;
  };
  const Case cases[] = {
      {"DO ECHO answers the offer", Cmd(kDo, kEcho), ""},
      {"DO SGA answers the offer", Cmd(kDo, kSga), ""},
      {"DONT ECHO ends it quietly", Cmd(kDont, kEcho), ""},
      {"WILL SGA is welcome", Cmd(kWill, kSga), Cmd(kDo, kSga)},
      {"WILL ECHO is refused", Cmd(kWill, kEcho), Cmd(kDont, kEcho)},
      {"DO BINARY is refused", Cmd(kDo, kBinary), Cmd(kWont, kBinary)},
      {"WILL BINARY is refused", Cmd(kWill, kBinary), Cmd(kDont, kBinary)},
      {"DO TTYPE is refused", Cmd(kDo, kTtype), Cmd(kWont, kTtype)},
      {"WILL TTYPE is refused", Cmd(kWill, kTtype), Cmd(kDont, kTtype)},
      {"WILL NAWS is refused", Cmd(kWill, kNaws), Cmd(kDont, kNaws)},
      {"DO LINEMODE is refused", Cmd(kDo, kLinemode), Cmd(kWont, kLinemode)},
      {"DO COMPRESS2 is refused", Cmd(kDo, kCompress2), Cmd(kWont, kCompress2)},
      {"WONT of what was never on is no news", Cmd(kWont, kNaws), ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    Connection c;
    TelnetSocketLine line;
    OpenOn(line, c);
    c.Type(k.client + "k");
    TakeIn(line, c);
    EXPECT_EQ(Shown(ReadNow(c.caller())), Shown(k.answer));
    EXPECT_EQ(Shown(ReadAll(line)), "k");
  }
}

// A standard client's opening, with the door's answers in between.
TEST_F(TelnetSocketLineTest, TypicalClientOpeningLeavesOnlyTheKeys) {
  Connection c;
  TelnetSocketLine line;
  OpenOn(line, c);
  c.Type(Cmd(kDo, kEcho) + Cmd(kDo, kSga) + Cmd(kWill, kTtype) + Cmd(kWill, kNaws) +
         Cmd(kWill, kSga) + "y\r\0"s);
  TakeIn(line, c);
  EXPECT_EQ(Shown(ReadAll(line)), Shown("y\r"));
  EXPECT_EQ(Shown(ReadNow(c.caller())),
            Shown(Cmd(kDont, kTtype) + Cmd(kDont, kNaws) + Cmd(kDo, kSga)));
}

// The client's bytes and what the door must read of them, fed whole, split in
// two at every position and one byte at a time: the telnet state and the line
// end state both carry over from one read to the next.
TEST_F(TelnetSocketLineTest, ReadsOnlyTheCallersBytesHoweverTheyArrive) {
  struct Case {
    const char* label;
    std::string client;
    std::string reads;
  };
  const Case cases[] = {
      {"plain text, ESC and 8-bit bytes", "Hi\x1b[1m\x80\xb3\xfe", "Hi\x1b[1m\x80\xb3\xfe"},
      {"IAC IAC is one 255", "a" + B({kIac, kIac}) + "b",
       "a\xff"
       "b"},
      {"two 255s", B({kIac, kIac, kIac, kIac}), "\xff\xff"},
      {"negotiations in the text",
       "a" + Cmd(kDo, kEcho) + "b" + Cmd(kDont, kTtype) + "c" + Cmd(kWill, kNaws) + "d" +
           Cmd(kWont, kBinary) + "e",
       "abcde"},
      {"other commands", "x" + Iac(kNop) + Iac(kAyt) + Iac(kGa) + "y", "xy"},
      {"terminal type subnegotiation", "<" + Sub(kTtype, "\0VT100"s) + ">", "<>"},
      {"subnegotiation with 255, CR LF and SE inside",
       Sub(kNaws, B({0, 80, kIac, kIac, kSe, 13, 10})) + "ok", "ok"},
      {"unknown option's subnegotiation", Sub(200, "whatever") + "z", "z"},
      {"CR NUL is one CR", "a\r\0b"s, "a\rb"},
      {"CR LF is one CR", "a\r\nb", "a\rb"},
      {"lines in a row", "one\r\ntwo\r\0three\r\n"s, "one\rtwo\rthree\r"},
      {"two CRs and LF", "\r\r\n", "\r\r"},
      {"CR then another byte", "\rx", "\rx"},
      {"CR at the end", "ab\r", "ab\r"},
      {"LF and NUL on their own stay", "\n\0x"s, "\n\0x"s},
      {"CR NUL NUL keeps the second NUL", "\r\0\0"s, "\r\0"s},
      {"CR before IAC IAC", "\r" + B({kIac, kIac}), "\r\xff"},
      {"cut in the middle of a command, then more", "ab" + Cmd(kDo, kTtype) + "cd", "abcd"},
      // Options the door never offered change nothing of what follows.
      {"compression started unasked", Sub(kCompress2, "") + "n\r\n", "n\r"},
      {"compression offered, asked for and started",
       Cmd(kWill, kCompress2) + Cmd(kDo, kCompress2) + Sub(kCompress2, "") + "n", "n"},
      {"binary mode asked for both ways",
       Cmd(kDo, kBinary) + Cmd(kWill, kBinary) + "a\r\nb" + B({kIac, kIac}), "a\rb\xff"},
      {"line mode's edit mode", Cmd(kWill, kLinemode) + Sub(kLinemode, B({1, 1})) + "x", "x"},
      // Input that is no good telnet is dropped, and reading goes on.
      {"IAC before a byte no command has", "a" + Iac(7) + "b", "ab"},
      {"SE with no subnegotiation", Iac(kSe) + "q", "q"},
      {"a command inside a subnegotiation ends it",
       B({kIac, kSb, kTtype, 'j', 'u', 'n', 'k'}) + Cmd(kWill, kNaws) + "ok", "ok"},
      {"a subnegotiation cut short by another", B({kIac, kSb, kTtype, 'j'}) + Sub(kNaws, "") + "k",
       "k"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    EXPECT_EQ(Shown(DoorReads({k.client})), Shown(k.reads)) << "whole";
    for (std::size_t at = 1; at < k.client.size(); ++at) {
      EXPECT_EQ(Shown(DoorReads({k.client.substr(0, at), k.client.substr(at)})), Shown(k.reads))
          << "split at " << at;
    }
    std::vector<std::string> bytes;
    for (char b : k.client) {
      bytes.emplace_back(1, b);
    }
    EXPECT_EQ(Shown(DoorReads(bytes)), Shown(k.reads)) << "one byte at a time";
  }
}

// A hostile or broken client: a subnegotiation longer than anything real is
// cut at kLongestSubnegotiation bytes, none of which turns into keys, and
// what comes after is read as keys however the pieces arrive.
TEST_F(TelnetSocketLineTest, OverlongSubnegotiationIsCutAtItsBound) {
  const std::string client = B({kIac, kSb, kTtype}) + std::string(kLongestSubnegotiation - 1, 'q') +
                             std::string(30000, 'k') + B({kIac, kIac}) + "more" + B({kIac, kSe}) +
                             "OK";
  const std::string keys = std::string(30000, 'k') + "\xffmoreOK";
  for (std::size_t piece : {client.size(), std::size_t{4096}, std::size_t{1000}}) {
    SCOPED_TRACE(piece);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < client.size(); at += piece) {
      pieces.push_back(client.substr(at, piece));
    }
    EXPECT_EQ(Shown(DoorReads(pieces)), Shown(keys));
  }
}

// A subnegotiation the client begins and never ends, as line noise through
// a telnet-modem bridge leaves one: while it is open the line asks to be
// looked at again once the caller has been quiet for kSubnegotiationQuiet,
// a wait of the door's as long as that drops it, and the keys typed next
// are read.
TEST_F(TelnetSocketLineTest, UnfinishedSubnegotiationGivesWayToTheNextKeys) {
  Connection c;
  TelnetSocketLine line;
  OpenOn(line, c);
  c.Type(B({kIac, kSb, kTtype, 0}) + "xte");
  TakeIn(line, c);
  EXPECT_EQ(line.Waiting(), 0);
  milliseconds watch = line.CarrierWatchInterval();
  EXPECT_GT(watch, milliseconds(0));
  EXPECT_LE(watch, kSubnegotiationQuiet);
  // More of it before the quiet spell is over is still its own.
  c.Type("rm");
  TakeIn(line, c);
  EXPECT_EQ(Shown(ReadAll(line)), "");
  EXPECT_GT(line.CarrierWatchInterval(), milliseconds(0));

  // The door's wait: for input, or until the line is to be looked at.
  const Clock::time_point quiet_from = Clock::now();
  for (int round = 0; round < 100 && (watch = line.CarrierWatchInterval()) > milliseconds(0);
       ++round) {
    pollfd p{line.WaitHandle(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, static_cast<int>(watch.count())), 0) << "nothing came";
    EXPECT_EQ(line.Waiting(), 0);
  }
  const Clock::duration waited = Clock::now() - quiet_from;
  EXPECT_EQ(line.CarrierWatchInterval(), milliseconds(0)) << "dropped";
  EXPECT_GE(waited, kSubnegotiationQuiet - milliseconds(200));
  EXPECT_LT(waited, kSubnegotiationQuiet + milliseconds(1000));

  c.Type("yes\r\n");
  TakeIn(line, c);
  EXPECT_EQ(Shown(ReadAll(line)), Shown("yes\r"));
  EXPECT_EQ(Shown(ReadNow(c.caller())), "") << "nothing to answer";
  EXPECT_TRUE(line.CarrierDetect());
}

// The five bytes that start compression, from a client the door never
// offered it to: no answer, and the next key is read as it is typed.
TEST_F(TelnetSocketLineTest, CompressionStartedByTheCallerChangesNothing) {
  Connection c;
  TelnetSocketLine line;
  OpenOn(line, c);
  c.Type(Sub(kCompress2, ""));
  TakeIn(line, c);
  EXPECT_EQ(line.Waiting(), 0);
  c.Type("n");
  TakeIn(line, c);
  EXPECT_EQ(Shown(ReadAll(line)), "n");
  EXPECT_EQ(Shown(ReadNow(c.caller())), "") << "nothing to answer";
  line.Send("still here\r\n");
  line.Flush();
  EXPECT_EQ(ReadUpTo(c.caller(), 12, milliseconds(2000)), "still here\r\n");
  EXPECT_TRUE(line.CarrierDetect());
}

// Megabytes of random bytes from the client: never a failure, every answer
// is a well-formed refusal or acceptance, and once the client speaks telnet
// again its keys come through.
TEST_F(TelnetSocketLineTest, RandomBytesNeverEndTheCall) {
  Connection c;
  TelnetSocketLine line;
  OpenOn(line, c);
  std::string noise(8u << 20, '\0');
  std::mt19937 random(20261225);
  for (char& b : noise) {
    b = static_cast<char>(random() & 0xFF);
  }
  // The door's answers are read all along, so they never hold the door up.
  std::atomic<bool> stop{false};
  std::string answers;
  std::thread client_reader([&] {
    while (!stop) {
      pollfd p{c.caller(), POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        answers += ReadNow(c.caller());
      }
    }
    answers += ReadNow(c.caller());
  });
  std::atomic<bool> sent_all{false};
  std::thread client_writer([&] {
    c.Type(noise);
    sent_all = true;
  });
  std::size_t keys = 0;
  const Clock::time_point deadline = Clock::now() + milliseconds(60000);
  while (Clock::now() < deadline) {
    int waiting = 0;
    ASSERT_NO_THROW(waiting = line.Waiting());
    for (; waiting > 0; --waiting) {
      line.ReadChar();
      ++keys;
    }
    if (sent_all && Unread(c.door()) == 0 && line.Waiting() == 0) {
      break;
    }
    pollfd p{c.door(), POLLIN, 0};
    ::poll(&p, 1, 10);
  }
  client_writer.join();
  EXPECT_TRUE(sent_all);
  EXPECT_LE(keys, noise.size());
  // From any state of the decoder, two IAC SE end up in plain data.
  c.Type(B({kIac, kSe, kIac, kSe}) + "\rmarker\r");
  TakeIn(line, c);
  std::string after = ReadAll(line);
  EXPECT_GE(after.size(), 7u);
  EXPECT_EQ(Shown(after.substr(after.size() - std::min<std::size_t>(after.size(), 7))),
            Shown("marker\r"));
  EXPECT_TRUE(line.CarrierDetect());
  stop = true;
  client_reader.join();
  ASSERT_EQ(answers.size() % 3, 0u) << Shown(answers.substr(0, 64));
  for (std::size_t at = 0; at < answers.size(); at += 3) {
    ASSERT_EQ(static_cast<unsigned char>(answers[at]), kIac) << "at " << at;
    auto verb = static_cast<unsigned char>(answers[at + 1]);
    ASSERT_TRUE(verb >= kWill && verb <= kDont) << "at " << at;
  }
}

TEST_F(TelnetSocketLineTest, WritesTheNetworkVirtualTerminalsBytes) {
  struct Case {
    const char* label;
    std::vector<std::string> sends;
    std::string wire;
  };
  const Case cases[] = {
      {"text, ESC and 8-bit bytes as they are",
       {"Hi\x1b[1;33m\x80\xb3\xfe"},
       "Hi\x1b[1;33m\x80\xb3\xfe"},
      {"255 doubled",
       {"a\xff"
        "b"},
       "a" + B({kIac, kIac}) + "b"},
      {"255 twice", {"\xff\xff"}, B({kIac, kIac, kIac, kIac})},
      {"bare CR as CR NUL", {"a\rb"}, "a\r\0b"s},
      {"CR at the end as CR NUL", {"prompt\r"}, "prompt\r\0"s},
      {"CR LF as it is", {"line\r\n"}, "line\r\n"},
      {"CR and LF from two Sends", {"line\r", "\n"}, "line\r\n"},
      {"CR CR LF", {"\r\r\n"}, "\r\0\r\n"s},
      {"LF CR", {"\n\r"}, "\n\r\0"s},
      {"NUL and LF on their own", {"\0\n"s}, "\0\n"s},
      {"CR before 255", {"\r\xff"}, "\r\0"s + B({kIac, kIac})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    Connection c;
    TelnetSocketLine line;
    OpenOn(line, c);
    for (const std::string& s : k.sends) {
      line.Send(s);
    }
    EXPECT_FALSE(Readable(c.caller())) << "gathered until Flush";
    line.Flush();
    EXPECT_EQ(Shown(ReadUpTo(c.caller(), k.wire.size(), milliseconds(1000))), Shown(k.wire));
    EXPECT_FALSE(Readable(c.caller())) << "more than that";
  }
}

TEST_F(TelnetSocketLineTest, SendLineIsTextAndOneCr) {
  Connection c;
  TelnetSocketLine line;
  OpenOn(line, c);
  line.SendLine("Name?");
  line.Flush();
  EXPECT_EQ(Shown(ReadUpTo(c.caller(), 7, milliseconds(1000))), Shown("Name?\r\0"s));
  EXPECT_FALSE(Readable(c.caller()));
}

// A full batch goes out on its own; a CR at its very end waits to see whether
// an LF follows, so a line end is never split into CR NUL LF.
TEST_F(TelnetSocketLineTest, LineEndAcrossABatchStaysOneLineEnd) {
  Connection c;
  TelnetSocketLine line;
  OpenOn(line, c);
  std::string batch(kSendBatch - 1, 'x');
  batch += '\r';
  line.Send(batch);
  EXPECT_EQ(ReadUpTo(c.caller(), kSendBatch - 1, milliseconds(1000)),
            std::string(kSendBatch - 1, 'x'))
      << "the batch went without a Flush";
  EXPECT_FALSE(Readable(c.caller())) << "the CR waits";
  line.Send("\n");
  line.Flush();
  EXPECT_EQ(Shown(ReadUpTo(c.caller(), 2, milliseconds(1000))), Shown("\r\n"));
  EXPECT_FALSE(Readable(c.caller()));
}

TEST_F(TelnetSocketLineTest, CallerHangingUpIsCarrierLossAfterWhatCameBefore) {
  Connection c;
  TelnetSocketLine line;
  OpenOn(line, c);
  c.Type("bye" + Iac(kNop));
  c.HangUp();
  EXPECT_TRUE(Readable(line.WaitHandle())) << "a hang-up wakes a wait";
  EXPECT_TRUE(line.CarrierDetect()) << "what came first is still to be read";
  EXPECT_EQ(ReadAll(line), "bye");
  EXPECT_FALSE(line.CarrierDetect());
  EXPECT_TRUE(Readable(line.WaitHandle()));
  EXPECT_EQ(line.Waiting(), 0);
  EXPECT_NO_THROW(line.Send("nobody hears this"));
  EXPECT_NO_THROW(line.Flush());
  EXPECT_FALSE(line.CarrierDetect());
}

// A connection reset (the caller's machine gone) is carrier loss too, not a
// failure of the door's.
TEST_F(TelnetSocketLineTest, ConnectionResetIsCarrierLoss) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    GTEST_SKIP() << "no TCP here: " << std::strerror(errno);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(listener);
    GTEST_SKIP() << "no loopback TCP here: " << std::strerror(errno);
  }
  int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(caller, 0);
  ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&address), size), 0)
      << std::strerror(errno);
  int door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(door, 0);
  ::close(listener);

  {
    TelnetSocketLine line;
    line.OpenInherited(LineKind::kSocket, door);
    EXPECT_TRUE(line.CarrierDetect());
    // Closing with the offer unread and no linger sends a reset.
    linger abort_now{1, 0};
    ASSERT_EQ(::setsockopt(caller, SOL_SOCKET, SO_LINGER, &abort_now, sizeof abort_now), 0);
    ::close(caller);
    pollfd p{door, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 1000), 1) << "a reset wakes a wait";
    EXPECT_NO_THROW(EXPECT_EQ(line.Waiting(), 0));
    EXPECT_FALSE(line.CarrierDetect());
    EXPECT_NO_THROW(line.Send("gone"));
    EXPECT_NO_THROW(line.Flush());
  }
  EXPECT_TRUE(IsOpenFd(door));
  ::close(door);
}

// A TCP connection on the loopback as a BBS accepts it: the door's end and
// the caller's; both -1 when there is no TCP here.
struct TcpPair {
  TcpPair() {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
      return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int connected = -1;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      connected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connected >= 0 &&
          ::connect(connected, reinterpret_cast<sockaddr*>(&address), size) == 0) {
        door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      }
    }
    ::close(listener);
    if (door < 0) {
      if (connected >= 0) {
        ::close(connected);
      }
      return;
    }
    caller = connected;
  }
  ~TcpPair() {
    for (int fd : {door, caller}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  TcpPair(const TcpPair&) = delete;
  TcpPair& operator=(const TcpPair&) = delete;

  int door = -1;
  int caller = -1;
};

int NoDelay(int fd) {
  int value = -1;
  socklen_t size = sizeof value;
  return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size) == 0 ? value : -1;
}

// Each Flush reaches a caller over TCP at once, though the BBS left Nagle's
// algorithm on and the caller's client acknowledges late: what went before
// is not acknowledged yet, and a small piece would wait for that. The
// connection keeps the option the BBS gave it.
TEST_F(TelnetSocketLineTest, EachFlushLeavesAtOnceOverTcp) {
  for (int no_delay : {0, 1}) {
    SCOPED_TRACE(no_delay == 0 ? "Nagle on" : "Nagle off");
    TcpPair tcp;
    if (tcp.door < 0) {
      GTEST_SKIP() << "no loopback TCP here: " << std::strerror(errno);
    }
    ASSERT_EQ(::setsockopt(tcp.door, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay), 0);
    TelnetSocketLine line;
    line.OpenInherited(LineKind::kSocket, tcp.door);
    ASSERT_EQ(Shown(ReadUpTo(tcp.caller, kOffer.size(), milliseconds(1000))), Shown(kOffer));
    Clock::duration slowest{};
    for (int round = 0; round < 5; ++round) {
      // Acknowledgements delayed, as an interactive client's are.
      int off = 0;
      ASSERT_EQ(::setsockopt(tcp.caller, IPPROTO_TCP, TCP_QUICKACK, &off, sizeof off), 0);
      const Clock::time_point start = Clock::now();
      line.Send("first");
      line.Flush();
      line.Send("second");
      line.Flush();
      EXPECT_EQ(ReadUpTo(tcp.caller, 11, milliseconds(2000)), "firstsecond");
      slowest = std::max(slowest, Clock::now() - start);
      EXPECT_EQ(NoDelay(tcp.door), no_delay);
    }
    // A delayed acknowledgement takes 40 ms at the least.
    EXPECT_LT(slowest, milliseconds(30));
  }
}

// A caller whose client is slow to read still gets the last words whole,
// though the queue was full when they were said.
TEST_F(TelnetSocketLineTest, CloseWaitsForRoomForTheLastWords) {
  Connection c;
  TelnetSocketLine line;
  OpenOn(line, c);
  c.FillOutput();
  line.Send("goodbye");
  std::string seen;
  std::thread caller([&] {
    Clock::time_point deadline = Clock::now() + milliseconds(10000);
    while (seen.find("goodbye") == std::string::npos && Clock::now() < deadline) {
      seen += ReadUpTo(c.caller(), 1 << 16, milliseconds(100));
    }
  });
  line.Close();
  caller.join();
  EXPECT_NE(seen.find("goodbye"), std::string::npos);
}

TEST_F(TelnetSocketLineTest, CloseSaysTheLastWordsAndLeavesTheSocketToTheBbs) {
  Connection c;
  int status_flags = ::fcntl(c.door(), F_GETFL);
  int descriptor_flags = ::fcntl(c.door(), F_GETFD);
  {
    TelnetSocketLine line;
    OpenOn(line, c);
    line.Send("goodbye\r\n");
    line.Close();
    EXPECT_FALSE(line.IsOpen());
    EXPECT_EQ(line.WaitHandle(), -1);
    EXPECT_EQ(ReadUpTo(c.caller(), 9, milliseconds(1000)), "goodbye\r\n");

    // Open again on the same socket: telnet starts afresh.
    OpenOn(line, c);
    line.Send("again");
  }  // the destructor closes too
  EXPECT_EQ(ReadUpTo(c.caller(), 5, milliseconds(1000)), "again");
  EXPECT_FALSE(Readable(c.caller()));
  ASSERT_TRUE(IsOpenFd(c.door()));
  EXPECT_EQ(::fcntl(c.door(), F_GETFL), status_flags);
  EXPECT_EQ(::fcntl(c.door(), F_GETFD), descriptor_flags);
  // The BBS can still use its socket.
  ASSERT_EQ(::send(c.door(), "back", 4, MSG_NOSIGNAL), 4);
  EXPECT_EQ(ReadUpTo(c.caller(), 4, milliseconds(1000)), "back");
}

// The socket handed over is an ordinary blocking one: nothing may wait on it.
TEST_F(TelnetSocketLineTest, ReadsNeverWait) {
  Connection c;
  TelnetSocketLine line;
  OpenOn(line, c);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(line.Waiting(), 0);
  try {
    line.ReadChar();
    ADD_FAILURE() << "read a character nobody sent";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kDeviceIo);
  }
  // Only part of a command: nothing for the reader, and no wait for the rest.
  c.Type(B({kIac, kSb, kTtype}));
  EXPECT_EQ(line.Waiting(), 0);
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  EXPECT_TRUE(line.CarrierDetect());
}

TEST_F(TelnetSocketLineTest, WhatIsNoConnectedSocketIsRefused) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int closed = 900;
  ASSERT_FALSE(IsOpenFd(closed));
  Connection datagrams(SOCK_DGRAM);
  ASSERT_GE(datagrams.door(), 0);
  int unconnected = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(unconnected, 0);
  Connection good;

  struct Case {
    const char* label;
    LineKind kind;
    int handle;
    std::string named;  // what the message must mention
  };
  const Case cases[] = {
      {"a pipe", LineKind::kSocket, pipe_ends[0], "handle " + std::to_string(pipe_ends[0])},
      {"a regular file", LineKind::kSocket, ::fileno(file),
       "handle " + std::to_string(::fileno(file))},
      {"a closed handle", LineKind::kSocket, closed, "handle 900"},
      {"no handle", LineKind::kSocket, -1, "handle -1"},
      {"a datagram socket", LineKind::kSocket, datagrams.door(),
       "handle " + std::to_string(datagrams.door())},
      {"a socket with no connection", LineKind::kSocket, unconnected,
       "handle " + std::to_string(unconnected)},
      {"standard input and output", LineKind::kStdio, good.door(), "standard input"},
      {"a port", LineKind::kPort, good.door(), "port"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    TelnetSocketLine line;
    try {
      line.OpenInherited(k.kind, k.handle);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), failure::kDeviceUnavailable);
      EXPECT_NE(std::string(f.what()).find(k.named), std::string::npos) << f.what();
    }
    EXPECT_FALSE(line.IsOpen());
    EXPECT_FALSE(Readable(good.caller())) << "nothing was sent anywhere";
  }
  EXPECT_TRUE(IsOpenFd(pipe_ends[0]));
  EXPECT_TRUE(IsOpenFd(unconnected));
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  ::close(unconnected);
  std::fclose(file);
}

TEST_F(TelnetSocketLineTest, RefusedHandleLeavesAnOpenLineAsItWas) {
  Connection c;
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  TelnetSocketLine line;
  OpenOn(line, c);
  line.Send("kept");
  EXPECT_THROW(line.OpenInherited(LineKind::kSocket, pipe_ends[0]), Failure);
  EXPECT_THROW(line.Open("COM1:2400,N,8,1"), Failure);
  EXPECT_TRUE(line.IsOpen());
  line.Flush();
  EXPECT_EQ(ReadUpTo(c.caller(), 4, milliseconds(1000)), "kept");
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

TEST_F(TelnetSocketLineTest, ThereIsNoPortToOpen) {
  TelnetSocketLine line;
  try {
    line.Open("COM1:2400,N,8,1");
    FAIL() << "opened a port";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kDeviceUnavailable);
    EXPECT_NE(std::string(f.what()).find("COM1"), std::string::npos) << f.what();
  }
  EXPECT_FALSE(line.IsOpen());
}

TEST_F(TelnetSocketLineTest, ClosedLineDoesNothing) {
  TelnetSocketLine line;
  posix_test::ExpectInert(line);
  Connection c;
  OpenOn(line, c);
  c.Type("unread");
  line.Close();
  posix_test::ExpectInert(line);
  EXPECT_FALSE(Readable(c.caller())) << "nothing went out after Close";
}

}  // namespace
}  // namespace platform

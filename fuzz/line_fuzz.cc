// Plays arbitrary bytes from a telnet client into the socket line, in pieces
// of arbitrary sizes, with or without the UTF-8 translation on top, and
// echoes what the door reads back to the client as the door's line input
// does. Whatever the client sends, the line neither crashes nor fails nor
// holds more than kHeldInput, never hands the door more bytes than arrived,
// and everything it writes is good telnet: a 255 of the door's is doubled,
// and any other IAC starts one of the negotiation answers.
//
// Input: one byte of options (bit 0: --utf8; bits 1-3: the piece size), then
// the client's bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_door.h"
#include "platform/caller_line.h"
#include "platform/failure.h"
#include "platform/posix/telnet_line.h"
#include "platform/receive_queue.h"
#include "platform/utf8_line.h"

namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;

// Everything the door has written so far, without waiting.
void Drain(int fd, std::string& wire) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) {
      return;
    }
    wire.append(buffer, static_cast<std::size_t>(n));
  }
}

// IAC IAC, or IAC WILL/WONT/DO/DONT and its option: nothing else.
void CheckWire(const std::string& wire) {
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (static_cast<unsigned char>(wire[i]) != kIac) {
      continue;
    }
    fuzz::Expect(i + 1 < wire.size(), "an IAC is never the door's last byte");
    auto next = static_cast<unsigned char>(wire[i + 1]);
    if (next == kIac) {
      ++i;
      continue;
    }
    fuzz::Expect(next >= kWill && next <= kDont && i + 2 < wire.size(),
                 "the door's IAC starts a doubled 255 or a negotiation answer");
    i += 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::string input = fuzz::Input(data, size);
  bool utf8 = (input[0] & 1) != 0;
  std::size_t piece = std::size_t{1} << ((static_cast<unsigned char>(input[0]) >> 1) & 7);
  input.erase(0, 1);

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return 0;
  }
  int client = ends[1];
  std::string wire;
  std::size_t read = 0;
  {
    platform::TelnetSocketLine telnet;
    platform::Utf8Line translated(telnet);
    platform::CallerLine& line = utf8 ? static_cast<platform::CallerLine&>(translated) : telnet;
    try {
      line.OpenInherited(platform::LineKind::kSocket, ends[0]);
      for (std::size_t at = 0; at < input.size(); at += piece) {
        std::string chunk = input.substr(at, piece);
        if (::send(client, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
          break;
        }
        std::string echo;
        for (int waiting = line.Waiting(); waiting > 0; waiting = line.Waiting()) {
          fuzz::Expect(waiting <= static_cast<int>(platform::kHeldInput),
                       "the line holds a bounded amount");
          echo.push_back(static_cast<char>(line.ReadChar()));
        }
        read += echo.size();
        line.Send(echo);
        line.Flush();
        Drain(client, wire);
      }
    } catch (const platform::Failure&) {
      fuzz::Expect(false, "nothing a client sends is a failure of the line");
    }
    line.Close();
    Drain(client, wire);
  }
  ::close(ends[0]);
  ::close(client);
  // Every character the door reads stands for at least one byte sent.
  fuzz::Expect(read <= input.size(), "no more characters than the client sent");
  CheckWire(wire);
  return 0;
}

// Telnet as the door speaks it on a caller's socket: the bytes of the
// network virtual terminal both ways and the few options the door offers.
// Pure code, no descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/receive_queue.h"

namespace platform {

// Reads the client's side of the connection. The door offers WILL ECHO and
// WILL SUPPRESS-GO-AHEAD and accepts the client's SUPPRESS-GO-AHEAD; it
// refuses every other option, so nothing the client sends can change how
// what follows is read (no compression, no binary mode, no line mode).
// Subnegotiations and other commands are dropped whole; input that is no
// good telnet is dropped too, never an error.
class TelnetDecoder {
 public:
  // What the door sends first: WILL ECHO, WILL SUPPRESS-GO-AHEAD. Starts the
  // negotiation afresh.
  std::string Offer();

  // Takes `wire` from the client: its keys go to `keys` (IAC IAC as one 255,
  // CR LF and CR NUL as one CR), the door's answers to options to `answers`.
  // REQUIRES: keys.room() >= wire.size().
  void Feed(std::string_view wire, ReceiveQueue& keys, std::string& answers);

 private:
  // RFC 1143's view of one side of an option, without the queue bits: the
  // door never asks twice.
  enum class Side : std::uint8_t { kNo, kWantYes, kYes };
  enum class State : std::uint8_t { kData, kIac, kOption, kSub, kSubIac };

  void Command(unsigned char byte);
  void Negotiate(unsigned char verb, unsigned char option, std::string& answers);
  void Key(char c, ReceiveQueue& keys);

  State state_ = State::kData;
  unsigned char verb_ = 0;  // WILL, WONT, DO or DONT awaiting its option
  bool after_cr_ = false;   // an LF or NUL next belongs to the CR before it
  Side echo_ = Side::kNo;   // the door's ECHO
  Side sga_ = Side::kNo;    // the door's SUPPRESS-GO-AHEAD
  Side client_sga_ = Side::kNo;
};

// `text` as telnet bytes, appended to `wire`: 255 doubled, a CR that no LF
// follows made CR NUL. `next` is the byte that will follow `text` when it is
// known (-1 when not: a CR at the end is then taken as bare).
void TelnetEncode(std::string_view text, int next, std::string& wire);

}  // namespace platform

// Telnet as the door speaks it on a caller's socket: the bytes of the
// network virtual terminal both ways and the few options the door offers.
// Pure code, no descriptors.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/receive_queue.h"

namespace platform {

// The most bytes a subnegotiation holds (its option first, a doubled 255
// counted once) before it is taken for noise: far above anything real, as a
// client's terminal type or window size takes a few dozen bytes and its
// environment a few hundred.
inline constexpr std::size_t kLongestSubnegotiation = 4096;
// How long the client may leave a subnegotiation unfinished and send nothing
// at all before it is taken for lost.
inline constexpr std::chrono::milliseconds kSubnegotiationQuiet{2000};

// Reads the client's side of the connection. The door offers WILL ECHO and
// WILL SUPPRESS-GO-AHEAD and accepts the client's SUPPRESS-GO-AHEAD; it
// refuses every other option, so nothing the client sends can change how
// what follows is read (no compression, no binary mode, no line mode).
// Subnegotiations and other commands are dropped whole; input that is no
// good telnet is dropped too, never an error. A subnegotiation that a broken
// client or line noise never ends cannot swallow the caller's keys for good:
// once it holds kLongestSubnegotiation bytes, or the line has been quiet for
// kSubnegotiationQuiet (see Quiet), it is dropped and what follows is read
// as keys.
class TelnetDecoder {
 public:
  // What the door sends first: WILL ECHO, WILL SUPPRESS-GO-AHEAD. Starts the
  // negotiation afresh.
  std::string Offer();

  // Takes `wire` from the client: its keys go to `keys` (IAC IAC as one 255,
  // CR LF and CR NUL as one CR), the door's answers to options to `answers`.
  // REQUIRES: keys.room() >= wire.size().
  void Feed(std::string_view wire, ReceiveQueue& keys, std::string& answers);

  // Whether a subnegotiation has begun and not ended yet: the line then
  // tells the decoder when it has been quiet for kSubnegotiationQuiet.
  bool InSubnegotiation() const { return state_ == State::kSub || state_ == State::kSubIac; }
  // Nothing has come from the client for kSubnegotiationQuiet: a
  // subnegotiation still open is dropped, and the next byte is read as if
  // it had never begun. Nothing else changes.
  void Quiet();

 private:
  // RFC 1143's view of one side of an option, without the queue bits: the
  // door never asks twice.
  enum class Side : std::uint8_t { kNo, kWantYes, kYes };
  enum class State : std::uint8_t { kData, kIac, kOption, kSub, kSubIac };

  void Command(unsigned char byte);
  void Negotiate(unsigned char verb, unsigned char option, std::string& answers);
  void Key(char c, ReceiveQueue& keys);

  State state_ = State::kData;
  unsigned char verb_ = 0;     // WILL, WONT, DO or DONT awaiting its option
  std::size_t sub_bytes_ = 0;  // of the open subnegotiation so far
  bool after_cr_ = false;      // an LF or NUL next belongs to the CR before it
  Side echo_ = Side::kNo;      // the door's ECHO
  Side sga_ = Side::kNo;       // the door's SUPPRESS-GO-AHEAD
  Side client_sga_ = Side::kNo;
};

// `text` as telnet bytes, appended to `wire`: 255 doubled, a CR that no LF
// follows made CR NUL. `next` is the byte that will follow `text` when it is
// known (-1 when not: a CR at the end is then taken as bare).
void TelnetEncode(std::string_view text, int next, std::string& wire);

}  // namespace platform

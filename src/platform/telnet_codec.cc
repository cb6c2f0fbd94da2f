#include "platform/telnet_codec.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr unsigned char kSe = 240;
constexpr unsigned char kSb = 250;
constexpr unsigned char kWill = 251;
constexpr unsigned char kWont = 252;
constexpr unsigned char kDo = 253;
constexpr unsigned char kDont = 254;
constexpr unsigned char kIac = 255;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSga = 3;

void Say(std::string& answers, unsigned char verb, unsigned char option) {
  answers.push_back(static_cast<char>(kIac));
  answers.push_back(static_cast<char>(verb));
  answers.push_back(static_cast<char>(option));
}

}  // namespace

std::string TelnetDecoder::Offer() {
  *this = TelnetDecoder();
  echo_ = Side::kWantYes;
  sga_ = Side::kWantYes;
  std::string offer;
  Say(offer, kWill, kEcho);
  Say(offer, kWill, kSga);
  return offer;
}

void TelnetDecoder::Feed(std::string_view wire, ReceiveQueue& keys, std::string& answers) {
  for (char c : wire) {
    auto byte = static_cast<unsigned char>(c);
    if (state_ == State::kSub && sub_bytes_ >= kLongestSubnegotiation) {
      // No end in sight: noise, or a client gone wrong. What follows is read
      // as if the subnegotiation had never begun; an IAC SE just here still
      // ends it, as a stray SE is dropped.
      state_ = State::kData;
    }
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kIac;
        } else {
          Key(c, keys);
        }
        break;
      case State::kIac:
        if (byte == kIac) {
          state_ = State::kData;
          Key(c, keys);
        } else {
          Command(byte);
        }
        break;
      case State::kOption:
        state_ = State::kData;
        Negotiate(verb_, byte, answers);
        break;
      case State::kSub:
        if (byte == kIac) {
          state_ = State::kSubIac;
        } else {
          ++sub_bytes_;
        }
        break;
      case State::kSubIac:
        if (byte == kIac) {
          state_ = State::kSub;  // a 255 inside it
          ++sub_bytes_;
        } else if (byte == kSe) {
          state_ = State::kData;
        } else {
          // A command where only SE may stand: the subnegotiation ends there
          // and the command counts.
          Command(byte);
        }
        break;
    }
  }
}

void TelnetDecoder::Command(unsigned char byte) {
  if (byte >= kWill && byte <= kDont) {
    verb_ = byte;
    state_ = State::kOption;
  } else if (byte == kSb) {
    state_ = State::kSub;
    sub_bytes_ = 0;
  } else {
    // NOP, GA, AYT and the like, a stray SE, or a byte no command has.
    state_ = State::kData;
  }
}

void TelnetDecoder::Quiet() {
  if (InSubnegotiation()) {
    state_ = State::kData;
  }
}

void TelnetDecoder::Negotiate(unsigned char verb, unsigned char option, std::string& answers) {
  if (verb == kDo || verb == kDont) {
    Side* mine = option == kEcho ? &echo_ : option == kSga ? &sga_ : nullptr;
    if (mine == nullptr) {
      if (verb == kDo) {
        Say(answers, kWont, option);
      }
      return;
    }
    if (verb == kDo) {
      if (*mine == Side::kNo) {
        Say(answers, kWill, option);
      }
      *mine = Side::kYes;  // an answer to the offer needs none
    } else {
      if (*mine == Side::kYes) {
        Say(answers, kWont, option);
      }
      *mine = Side::kNo;
    }
    return;
  }
  if (option != kSga) {
    if (verb == kWill) {
      Say(answers, kDont, option);
    }
    return;
  }
  if (verb == kWill && client_sga_ == Side::kNo) {
    Say(answers, kDo, option);
    client_sga_ = Side::kYes;
  } else if (verb == kWont && client_sga_ == Side::kYes) {
    Say(answers, kDont, option);
    client_sga_ = Side::kNo;
  }
}

void TelnetDecoder::Key(char c, ReceiveQueue& keys) {
  // A telnet client ends a line with CR LF or CR NUL; the door takes either
  // as the one CR its keyboard would give.
  if (after_cr_ && (c == '\n' || c == '\0')) {
    after_cr_ = false;
    return;
  }
  after_cr_ = c == '\r';
  keys.Push(c);
}

void TelnetEncode(std::string_view text, int next, std::string& wire) {
  // Almost no byte of a screen needs work, so the bytes between the ones
  // that do go as whole runs. The next CR and the next 255 are each looked
  // for once and kept until the copy passes them: one memchr over the text
  // for each, however many of the other come first.
  const char* at = text.data();
  const char* const end = at + text.size();
  wire.reserve(wire.size() + text.size() + 16);
  auto find = [end](const char* from, char c) {
    const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return found != nullptr ? static_cast<const char*>(found) : end;
  };
  const char* cr = find(at, '\r');
  const char* iac = find(at, static_cast<char>(kIac));
  while (at < end) {
    if (cr < at) {
      cr = find(at, '\r');
    }
    if (iac < at) {
      iac = find(at, static_cast<char>(kIac));
    }
    const char* special = std::min(cr, iac);
    wire.append(at, special);
    if (special == end) {
      return;
    }
    at = special + 1;
    wire.push_back(*special);
    if (special == iac) {
      wire.push_back(*special);
      continue;
    }
    int after = at < end ? static_cast<unsigned char>(*at) : next;
    if (after != '\n') {
      // Without binary mode a bare CR is CR NUL, or the client takes the
      // byte after it for part of a line end.
      wire.push_back('\0');
    }
  }
}

}  // namespace platform

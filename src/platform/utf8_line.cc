#include "platform/utf8_line.h"

#include <algorithm>

#include "platform/caller_line.h"
#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/utf8.h"

namespace platform {
namespace {

bool IsContinuation(std::uint8_t byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

}  // namespace

void Utf8Line::Open(std::string_view settings) {
  Reset();
  inner_.Open(settings);
}

void Utf8Line::OpenInherited(LineKind kind, int handle) {
  Reset();
  inner_.OpenInherited(kind, handle);
}

void Utf8Line::Send(std::string_view bytes) {
  bool all_ascii = std::all_of(bytes.begin(), bytes.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (all_ascii) {
    inner_.Send(bytes);
    return;
  }
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      AppendUtf8(out, Cp437ToUnicode(byte));
    }
  }
  inner_.Send(out);
}

int Utf8Line::Waiting() {
  if (!inner_.IsOpen()) {
    Reset();
    return 0;
  }
  // A byte gives at most two characters (a '?' for the sequence it cut
  // short, and itself); a caller who floods the line cannot keep the door
  // decoding for ever.
  if (ready_.WantsMore()) {
    for (int available = inner_.Waiting(); available > 0 && ready_.room() >= 2; --available) {
      Feed(inner_.ReadChar());
    }
  }
  return static_cast<int>(ready_.size());
}

unsigned char Utf8Line::ReadChar() {
  if (ready_.empty() && Waiting() == 0) {
    throw Failure(failure::kDeviceIo, "caller's line: read with nothing waiting");
  }
  return ready_.Pop();
}

void Utf8Line::Close() {
  inner_.Close();
  Reset();
}

void Utf8Line::Reset() {
  ready_.Clear();
  code_ = 0;
  missing_ = 0;
  low_ = 0x80;
  high_ = 0xBF;
  skipping_ = false;
}

void Utf8Line::Reject() {
  missing_ = 0;
  low_ = 0x80;
  high_ = 0xBF;
  ready_.Push('?');
}

void Utf8Line::Feed(std::uint8_t byte) {
  if (missing_ > 0) {
    if (byte >= low_ && byte <= high_) {
      code_ = (code_ << 6) | (byte & 0x3F);
      low_ = 0x80;
      high_ = 0xBF;
      if (--missing_ == 0) {
        std::optional<std::uint8_t> pc = UnicodeToCp437(code_);
        ready_.Push(pc ? static_cast<char>(*pc) : '?');
      }
      return;
    }
    Reject();
    if (IsContinuation(byte)) {
      // An overlong form, a surrogate or a character past U+10FFFF: the
      // rest of it is part of the same bad sequence.
      skipping_ = true;
      return;
    }
    // Cut short by ASCII or a new lead, which stands on its own.
  }
  if (skipping_) {
    if (IsContinuation(byte)) {
      return;
    }
    skipping_ = false;
  }
  if (byte < 0x80) {
    ready_.Push(static_cast<char>(byte));
    return;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    code_ = byte & 0x1F;
    missing_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code_ = byte & 0x0F;
    missing_ = 2;
    if (byte == 0xE0) {
      low_ = 0xA0;  // below is an overlong form
    } else if (byte == 0xED) {
      high_ = 0x9F;  // above are the surrogates
    }
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code_ = byte & 0x07;
    missing_ = 3;
    if (byte == 0xF0) {
      low_ = 0x90;  // below is an overlong form
    } else if (byte == 0xF4) {
      high_ = 0x8F;  // above is past U+10FFFF
    }
  } else {
    // A stray continuation byte, or a byte no sequence starts with (the
    // overlong leads C0 and C1, and F5-FF).
    ready_.Push('?');
    skipping_ = true;
  }
}

}  // namespace platform

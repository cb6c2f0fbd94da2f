// The caller's line for a caller whose terminal speaks UTF-8 rather than the
// PC character set. The door goes on thinking in CP437 bytes; this line turns
// them into UTF-8 on the way out and the caller's UTF-8 back into CP437.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/caller_line.h"
#include "platform/receive_queue.h"

namespace platform {

class Utf8Line : public CallerLine {
 public:
  // `inner` must outlive this line.
  explicit Utf8Line(CallerLine& inner) : inner_(inner) {}
  Utf8Line(const Utf8Line&) = delete;
  Utf8Line& operator=(const Utf8Line&) = delete;

  void Open(std::string_view settings) override;
  void OpenInherited(LineKind kind, int handle) override;
  bool IsOpen() const override { return inner_.IsOpen(); }

  // Bytes 0-127 go out as they are (control codes stay actions on the
  // caller's terminal); 128-255 go out as the UTF-8 of their glyph.
  void Send(std::string_view bytes) override;
  void Flush() override { inner_.Flush(); }

  // Characters decoded and ready, at most kHeldInput of them. A character
  // whose bytes have not all come yet is held back and not counted.
  int Waiting() override;
  // One decoded character: its CP437 byte 128-255, an ASCII byte, or '?'
  // for a character the PC set lacks and for each malformed sequence.
  unsigned char ReadChar() override;

  bool CarrierDetect() override { return inner_.CarrierDetect(); }
  std::chrono::milliseconds CarrierWatchInterval() const override {
    return inner_.CarrierWatchInterval();
  }
  void RaiseDtr() override { inner_.RaiseDtr(); }
  void Close() override;
  int WaitHandle() const override { return inner_.WaitHandle(); }

 private:
  void Reset();
  void Feed(std::uint8_t byte);
  // Ends the held sequence as a bad one: one '?'.
  void Reject();

  CallerLine& inner_;
  ReceiveQueue ready_;  // decoded bytes not yet read
  // The sequence being gathered: its character so far, the continuation
  // bytes still to come, and the range the next one must lie in (narrower
  // after some leads, which keeps out overlong forms, surrogates and
  // characters past U+10FFFF).
  char32_t code_ = 0;
  int missing_ = 0;
  std::uint8_t low_ = 0x80;
  std::uint8_t high_ = 0xBF;
  // After a bad sequence its remaining continuation bytes are passed over.
  bool skipping_ = false;
};

}  // namespace platform

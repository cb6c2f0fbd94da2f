// The machinery every caller's line over descriptors shares: output gathered
// and written in few calls, waiting for room without outlasting a hang-up;
// input taken in without waiting into a bounded queue; the end of the other
// side told from the descriptors; the last words at Close. A line adds only
// its device (termios, modem lines) or its encoding (telnet).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/caller_line.h"
#include "platform/posix/line_io.h"
#include "platform/receive_queue.h"

namespace platform {

// The most Send gathers before it writes on its own.
inline constexpr std::size_t kSendBatch = std::size_t{16} * 1024;

class FdLine : public CallerLine {
 public:
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  // A line handed over has no port to open: failure 68.
  void Open(std::string_view settings) override;
  bool IsOpen() const final { return in_ >= 0; }
  // Gathers the bytes; they are written at the next Flush, or as soon as
  // kSendBatch of them wait. Dropped once the other side is gone. Inline and
  // final: a screen is built from hundreds of small pieces.
  void Send(std::string_view bytes) final {
    if (!IsOpen() || output_lost_ || bytes.empty()) {
      return;
    }
    gathered_.append(bytes);
    if (gathered_.size() >= kSendBatch) {
      SendBatch();
    }
  }
  void SendPieces(std::initializer_list<std::string_view> pieces) final {
    if (!IsOpen() || output_lost_) {
      return;
    }
    for (std::string_view piece : pieces) {
      if (!piece.empty()) {
        gathered_.append(piece);
      }
    }
    if (gathered_.size() >= kSendBatch) {
      SendBatch();
    }
  }
  void Flush() override;
  // Takes in what has arrived, without waiting, and counts it: at most
  // kHeldInput; what comes beyond waits where it came from.
  int Waiting() override;
  unsigned char ReadChar() override;
  // True while both ends are open; bytes that came before the end are still
  // delivered while it stays true.
  bool CarrierDetect() override;
  int WaitHandle() const override { return in_; }
  // No modem lines, nothing to raise.
  void RaiseDtr() override {}

 protected:
  // `in_name` and `out_name` name the two ways in failure messages; `where`
  // says where the caller is when a port is asked for ("on a socket").
  FdLine(const char* in_name, const char* out_name, const char* where)
      : in_name_(in_name), out_name_(out_name), where_(where) {}

  // Failure 68 unless `kind` is `mine`: the `line` line takes over nothing
  // else.
  static void RequireKind(LineKind kind, LineKind mine, int handle, const char* line);

  // The line is open on `in` (read, waited on) and `out` (written; -1 when
  // no end of its own is to be watched); everything held is dropped.
  void Begin(int in, int out);
  // The line is closed; everything held is dropped. Descriptors are the
  // caller's business.
  void End();
  // Writes what is gathered while the line holds, for kCloseDrainLimit at
  // most; false when a write failed.
  bool SayLastWords();

  // --- what a line adds ---------------------------------------------------
  // Reads at most `size` bytes without waiting: the count, 0 at the end, or
  // -1 with errno (EAGAIN: nothing yet).
  virtual ssize_t ReadSome(char* buffer, std::size_t size) = 0;
  // Writes some of `data` without waiting, like write(2).
  virtual ssize_t WriteSome(const char* data, std::size_t size) = 0;
  // The descriptor whose room for output is waited for.
  virtual int RoomHandle() const { return out_ >= 0 ? out_ : in_; }
  // Puts what one read brought into `keys` (room for all of it is there).
  virtual void Take(const char* data, std::size_t size, ReceiveQueue& keys);
  // A look for input found none waiting.
  virtual void FoundNothing() {}
  // Moves what Send gathered to the wire. With `batch` the gathering goes
  // on, so an encoding may keep back what the next Send may complete.
  virtual void Encode(std::string& gathered, bool batch, std::string& wire);
  // A read failed with `err` (no EAGAIN, no EINTR): marks the end, and
  // throws unless the other side has gone.
  virtual void ReadFailed(int err);
  // A write failed with `err`, or the wait for room found no room will
  // come (`err` 0): whether the other side has gone (the rest is dropped);
  // false throws failure 57.
  virtual bool WriteGone(int err) { return err == 0 || IsHangupError(err); }
  // Flush has handed all it had to the descriptor: a transport that may
  // hold a small last piece back (TCP, until what went before is
  // acknowledged) sends it on now.
  virtual void Push() {}
  // Whether the other side can be written to at all just now.
  virtual bool Reachable() { return true; }
  // Whether a read may still find something.
  virtual bool MayRead() const { return !input_ended_; }
  // Whether the other side is still there, looked at without reading.
  bool EndsOpen();

  // Writes the wire unless the other side goes first. A wait for room
  // gives up after `limit` (negative: never; zero: no wait at all), leaving
  // the rest for the next Flush.
  void WriteOut(std::chrono::milliseconds limit);

  // Each write waits for room first (a descriptor shared with the BBS,
  // which may block).
  bool wait_before_write_ = false;
  bool input_ended_ = false;
  bool output_lost_ = false;
  std::string wire_;

 private:
  // Encodes and writes what Send gathered, once a batch is full.
  void SendBatch();
  void Pull();
  void Lose();
  // Waits for room; false when the rest is to stay (give-up) or go (lost).
  bool WaitForRoom(std::chrono::steady_clock::time_point give_up, bool limited, bool refused);
  Failure Error(const char* name, const char* what, int err) const;

  const char* in_name_;
  const char* out_name_;
  const char* where_;
  int in_ = -1;
  int out_ = -1;
  ReceiveQueue received_;
  std::string gathered_;
};

}  // namespace platform

// The caller's bytes a line has taken in and the door has not read yet.
#pragma once

#include <array>
#include <cstddef>

namespace platform {

// The most unread input a line holds. A caller who floods the line costs the
// door this much and no more: a line takes in only what fits, and the rest
// stays where it came from (a socket or a pipe then holds the sender back; a
// serial port's own buffer overflows, as a full modem buffer does).
inline constexpr std::size_t kHeldInput = 4096;

// A fixed ring of kHeldInput bytes: no allocation, whatever comes in.
class ReceiveQueue {
 public:
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::size_t room() const { return kHeldInput - count_; }
  // A line takes in more only once the door has read at least half of what
  // it held: one read a block rather than one a character.
  bool WantsMore() const { return count_ <= kHeldInput / 2; }

  // Appends `c`. REQUIRES: room() > 0.
  void Push(char c) {
    bytes_[(head_ + count_) % kHeldInput] = c;
    ++count_;
  }
  // Appends the first `size` bytes of `data`. REQUIRES: size <= room().
  void Push(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      Push(data[i]);
    }
  }
  // The oldest byte, removed. REQUIRES: !empty().
  unsigned char Pop() {
    auto c = static_cast<unsigned char>(bytes_[head_]);
    head_ = (head_ + 1) % kHeldInput;
    --count_;
    return c;
  }
  void Clear() {
    head_ = 0;
    count_ = 0;
  }

 private:
  std::array<char, kHeldInput> bytes_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace platform

// Tests of eight stored bytes at a time, for the passes that look at every
// byte of a large list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace sysop {

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101;
inline constexpr std::uint64_t kTopBits = 0x8080808080808080;

// The eight bytes at `at`, in memory order.
inline std::uint64_t WordAt(std::string_view bytes, std::size_t at) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes.data() + at, sizeof word);
  return word;
}

// Nonzero when some byte of `word` is below `n` (1 to 128). Exact as a yes or
// no: a byte from 128 up keeps its top bit out, and a borrow from one byte
// into the next happens only below a byte that is below `n` already.
inline std::uint64_t AnyBelow(std::uint64_t word, std::uint64_t n) {
  return (word - kEveryByte * n) & ~word & kTopBits;
}

// Nonzero when some byte of `word` equals `byte`.
inline std::uint64_t AnyEqual(std::uint64_t word, unsigned char byte) {
  return AnyBelow(word ^ (kEveryByte * byte), 1);
}

}  // namespace sysop

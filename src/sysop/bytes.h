// Tests of eight stored bytes at a time, for the passes that look at every
// byte of a large list.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Nonzero when some byte of `word` is no printable ASCII (32 to 126).
inline std::uint64_t AnyUnprintable(std::uint64_t word) {
  return AnyBelow(word, 32) | AnyEqual(word, 127) | (word & kTopBits);
}

// A stored field without its trailing blanks, eight at a time from its end.
inline std::string_view WithoutTrailingBlanks(std::string_view stored) {
  std::size_t shown = stored.size();
  while (shown >= 8 && WordAt(stored, shown - 8) == kEveryByte * ' ') {
    shown -= 8;
  }
  while (shown > 0 && stored[shown - 1] == ' ') {
    --shown;
  }
  return stored.substr(0, shown);
}

// What each of the 256 stored bytes becomes in a text form (its UTF-8, or an
// escape), worked out once for the passes that turn every byte of a long
// list into text.
struct ByteForm {
  char bytes[7];
  std::uint8_t size;
};
using ByteForms = std::array<ByteForm, 256>;

// Writes the forms of `text` at `out` and returns the end. Printable ASCII
// but the `kOwnForm` bytes stands for itself (`forms` must say so): runs of
// it go as they are, sixteen bytes at a time where the machine compares them
// so (x86-64 always does), else eight, the bytes before the first that needs
// its form copied with them. Writes up to 16 bytes past the end it returns:
// REQUIRES room for 7 * text.size() + 16 bytes.
template <char... kOwnForm>
inline char* PutForms(char* out, std::string_view text, const ByteForms& forms) {
  auto put_form = [&](std::size_t at) {
    const ByteForm& form = forms[static_cast<unsigned char>(text[at])];
    std::memcpy(out, form.bytes, 8);
    out += form.size;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  while (i + 16 <= text.size()) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    // Printable: 32 to 126, so the byte less 32 (mod 256) is 94 at most.
    const __m128i from_blank = _mm_sub_epi8(chunk, _mm_set1_epi8(32));
    __m128i plain = _mm_cmpeq_epi8(_mm_max_epu8(from_blank, _mm_set1_epi8(94)), _mm_set1_epi8(94));
    ((plain = _mm_andnot_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(kOwnForm)), plain)), ...);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
    const auto other = static_cast<unsigned>(~_mm_movemask_epi8(plain)) & 0xFFFFU;
    if (other == 0) {
      out += 16;
      i += 16;
      continue;
    }
    const auto before = static_cast<std::size_t>(std::countr_zero(other));
    out += before;
    put_form(i + before);
    i += before + 1;
  }
#endif
  while (i + 8 <= text.size()) {
    std::uint64_t word = WordAt(text, i);
    std::uint64_t other =
        AnyUnprintable(word) |
        (std::uint64_t{0} | ... | AnyEqual(word, static_cast<unsigned char>(kOwnForm)));
    std::memcpy(out, &word, sizeof word);
    if (other == 0) {
      out += 8;
      i += 8;
      continue;
    }
    // The bytes before the first that is not plain are already in place;
    // `other` is exact from that byte on.
    std::size_t before = 0;
    if constexpr (std::endian::native == std::endian::little) {
      before = static_cast<std::size_t>(std::countr_zero(other)) / 8;
    }
    out += before;
    put_form(i + before);
    i += before + 1;
  }
  for (; i < text.size(); ++i) {
    put_form(i);
  }
  return out;
}

// Writes `count` blanks at `out` and returns the end: always kMost of them,
// in whole words, which costs less than a loop as long as the count.
// REQUIRES count <= kMost and room for kMost + 8 bytes.
template <std::size_t kMost>
inline char* PutBlanks(char* out, std::size_t count) {
  const std::uint64_t blanks = kEveryByte * ' ';
  for (std::size_t done = 0; done < kMost; done += 8) {
    std::memcpy(out + done, &blanks, sizeof blanks);
  }
  return out + count;
}

// A short text of at most 16 bytes, written in one piece of 16.
struct ShortText {
  char bytes[16];
  std::uint8_t size;
};

constexpr ShortText MakeShortText(std::string_view text) {
  ShortText made{};
  for (std::size_t i = 0; i < text.size() && i < sizeof made.bytes; ++i) {
    made.bytes[i] = text[i];
  }
  made.size = static_cast<std::uint8_t>(text.size() < 16 ? text.size() : 16);
  return made;
}

// Writes `text` at `out` and returns the end; up to 16 bytes past `out` are
// written.
inline char* PutShort(char* out, const ShortText& text) {
  std::memcpy(out, text.bytes, sizeof text.bytes);
  return out + text.size;
}

// Writes `text` at `out` and returns the end.
inline char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Text formatted straight into one large buffer, to be handed on in big
// pieces: no growth check for every field, no stream write for every line.
class PieceBuffer {
 public:
  static constexpr std::size_t kPiece = std::size_t{256} * 1024;

  // Where the next text goes, with room for `most` bytes.
  char* Room(std::size_t most) {
    if (buffer_.size() < used_ + most) {
      buffer_.resize(std::max(used_ + most, kPiece + most));
    }
    return buffer_.data() + used_;
  }
  // The text now ends at `end` (a pointer from Room).
  void Used(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
  bool Full() const { return used_ >= kPiece; }
  std::string_view Text() const { return std::string_view(buffer_.data(), used_); }
  void Clear() { used_ = 0; }

 private:
  std::string buffer_;
  std::size_t used_ = 0;
};

}  // namespace sysop

// Stored bytes turned into text, straight into one large buffer, for the
// passes that look at every byte of a large list. Plain loops: each trick
// that once stood here was measured on the whole command at a million
// records against the plain code, and only what saved a third of the time
// or more stayed (bench/README.md has the figures).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sysop {

// A stored field without its trailing blanks.
inline std::string_view WithoutTrailingBlanks(std::string_view stored) {
  std::size_t end = stored.find_last_not_of(' ');
  return stored.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// What each of the 256 stored bytes becomes in a text form (its UTF-8, or an
// escape), worked out once for the passes that turn every byte of a long
// list into text.
struct ByteForm {
  char bytes[7];
  std::uint8_t size;
};
using ByteForms = std::array<ByteForm, 256>;

// Writes `text` at `out` and returns the end.
inline char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Writes the form of each byte of `text` at `out` and returns the end.
// REQUIRES room for 7 * text.size() bytes.
inline char* PutForms(char* out, std::string_view text, const ByteForms& forms) {
  for (char c : text) {
    const ByteForm& form = forms[static_cast<unsigned char>(c)];
    // Most bytes stand for themselves: one store, not a copy of a length
    // known only here.
    if (form.size == 1) {
      *out++ = form.bytes[0];
    } else {
      out = PutText(out, std::string_view(form.bytes, form.size));
    }
  }
  return out;
}

// Writes `count` blanks at `out` and returns the end.
inline char* PutBlanks(char* out, std::size_t count) {
  std::memset(out, ' ', count);
  return out + count;
}

// A short text of at most 16 bytes, written in one piece of 16: a copy of a
// size fixed at compile time is a few moves, where one of the text's own
// length is a branchy copy each time. The keys of `export json` go so, eight
// a record: the whole export of a million records 1.75 times as fast as with
// the keys put by PutText.
struct ShortText {
  char bytes[16];
  std::uint8_t size;
};

// REQUIRES text.size() <= 16 (the rest is left out).
constexpr ShortText MakeShortText(std::string_view text) {
  ShortText made{};
  for (std::size_t i = 0; i < text.size() && i < sizeof made.bytes; ++i) {
    made.bytes[i] = text[i];
  }
  made.size = static_cast<std::uint8_t>(text.size() < 16 ? text.size() : 16);
  return made;
}

// Writes `text` at `out` and returns the end; all 16 bytes from `out` are
// written. REQUIRES room for 16 bytes.
inline char* PutShort(char* out, const ShortText& text) {
  std::memcpy(out, text.bytes, sizeof text.bytes);
  return out + text.size;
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

/*
 * Converts between code points and UTF-8 by moving six bits per continuation byte. The decoder
 * takes the length from the lead byte, gathers the bits, then checks the value as a whole.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace platform {

void AppendUtf8(std::string& out, char32_t code) {
  auto byte = [&out](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
  auto c = static_cast<std::uint32_t>(code);
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    // U+00E9, for instance, becomes C3 A9: the top bits 3 go into the lead, the low six (29 hex)
    // into the second byte.
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) {
    return std::nullopt;
  }
  auto lead = static_cast<std::uint8_t>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return static_cast<char32_t>(lead);
  }
  std::size_t length = 0;
  std::uint32_t code = 0;
  std::uint32_t lowest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
    lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
    lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07u;
    lowest = 0x10000;
  } else {
    return std::nullopt;
  }
  // The subtraction cannot wrap, since pos is below the size here.
  if (text.size() - pos < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<std::uint8_t>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      return std::nullopt;
    }
    code = (code << 6) | (next & 0x3Fu);
  }
  // C0 80 passes the bit tests but decodes to 0, below the two-byte minimum of 0x80, and is
  // refused here.
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  // Moved only after every check, so a failure leaves pos at the lead byte.
  pos += length;
  return static_cast<char32_t>(code);
}

}  // namespace platform

// UTF-8, one character at a time: the form of a code point, and the code
// point at a place in a text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Appends the UTF-8 form of `code`. REQUIRES: a Unicode scalar value.
void AppendUtf8(std::string& out, char32_t code);
// The character at `pos`, stepping `pos` past it; nullopt (pos unchanged) at
// bytes that are no UTF-8: a bad or cut-short sequence, an overlong form, a
// surrogate, anything past U+10FFFF.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& pos);

}  // namespace platform

// UTF-8 as the sysop's text forms read and write it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sysop {

// Appends the UTF-8 form of `code`. REQUIRES: a Unicode scalar value.
void AppendUtf8(std::string& out, char32_t code);
// The character at `pos`, stepping `pos` past it; nullopt (pos unchanged) at
// bytes that are no UTF-8: a bad or cut-short sequence, an overlong form, a
// surrogate, anything past U+10FFFF.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& pos);
// Appends the UTF-8 form of the PC character `byte` (128 to 255).
void AppendCp437High(std::string& out, unsigned char byte);
// A stored field without its trailing blanks.
std::string_view TrimmedField(std::string_view stored);
// "U+20AC": how a message names a character.
std::string CodePointName(char32_t code);

}  // namespace sysop

// UTF-8 as the sysop's text forms read and write it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/utf8.h"
#include "sysop/bytes.h"

namespace sysop {

using platform::AppendUtf8;
using platform::NextUtf8;

// Every byte as its PC glyph in UTF-8, the control bytes as the PC's picture
// characters, worked out once: a text form turns every byte of a long list.
const ByteForms& Cp437Glyphs();
// Appends the UTF-8 form of the PC character `byte` (128 to 255).
void AppendCp437High(std::string& out, unsigned char byte);
// A stored field without its trailing blanks.
std::string_view TrimmedField(std::string_view stored);
// "U+20AC": how a message names a character.
std::string CodePointName(char32_t code);
// Appends `code` as the PC character set keeps it (ASCII as itself); false
// with `why` when that set has no form for it.
bool AppendAsCp437(std::string& out, char32_t code, std::string& why);

}  // namespace sysop

// The PC character set as the local screen shows it.
#pragma once

#include <cstdint>

namespace platform {

// The glyph of a CP437 byte. Control codes 1-31 and 127 are the PC's picture
// characters, since the screen shows them rather than acting on them;
// character 0 shows as a space.
char32_t Cp437ToUnicode(std::uint8_t byte);

}  // namespace platform

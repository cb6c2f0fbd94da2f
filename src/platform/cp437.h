// The PC character set as the local screen shows it.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The glyph of a CP437 byte. Control codes 1-31 and 127 are the PC's picture
// characters, since the screen shows them rather than acting on them;
// character 0 shows as a space.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The byte 128-255 whose glyph `code` is, for a caller whose terminal sends
// Unicode. nullopt for anything else, ASCII and the picture characters of
// the control codes included: those bytes would reach the door as controls.
std::optional<std::uint8_t> UnicodeToCp437(char32_t code);

}  // namespace platform

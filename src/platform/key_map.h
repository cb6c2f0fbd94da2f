// The terminal's named keys as door keys. Pure: the real keyboard recognises
// a key and asks here what the door should see.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class LogicalKey {
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kIns,
  kDel,
  kAltD,
};

// Character 0 followed by the key's PC scan code.
std::string DoorKeyFor(LogicalKey key);

// F1 to F12 by number; nullopt outside 1-12.
std::optional<LogicalKey> FunctionKey(int number);

// What a terminal sends for Alt-D: ESC and the letter. A terminal cannot
// report Caps Lock, so ESC D stands for both Shift and Caps Lock.
inline constexpr std::array<std::string_view, 2> kAltDSequences = {"\033d", "\033D"};

// The Alt key an escape sequence stands for, or nullopt when the bytes are
// not one (a lone ESC, ESC with any other byte, ESC with Ctrl-D).
std::optional<LogicalKey> DecodeAltSequence(std::string_view bytes);

// How far `bytes`, which begin with ESC, get as the sequence of one key: a
// control sequence (ESC [ parameters final), ESC O and one byte, or ESC and
// any other byte but ESC (an Alt key). kBroken: the last byte cannot continue
// them, so the bytes before it were all the key sent (a lone ESC, for one).
enum class EscapeProgress { kOpen, kComplete, kBroken };
EscapeProgress ProgressOfEscape(std::string_view bytes);

// The key a complete escape sequence stands for, in the forms xterm, the
// VT220, rxvt and the Linux console send, or nullopt for one the door has no
// key for (function keys with Shift, Ctrl or Alt among them).
std::optional<LogicalKey> DecodeKeySequence(std::string_view bytes);

}  // namespace platform

#include "platform/key_map.h"

#include "platform/keyboard.h"

namespace platform {
namespace {

constexpr int kF11 = 133;  // the extended scan codes of F11 and F12
constexpr int kF12 = 134;

// Longer than any key sends; a longer run is noise, not a key.
constexpr std::size_t kLongestSequence = 16;

bool Between(char c, int low, int high) {
  int code = static_cast<unsigned char>(c);
  return code >= low && code <= high;
}

struct KeySequence {
  std::string_view bytes;
  LogicalKey key;
};

// Unmodified keys only: xterm reports Shift, Ctrl and Alt as a parameter
// (ESC [ 18 ; 2 ~ is Shift-F7), and none of those forms is listed.
// clang-format off
constexpr KeySequence kKeySequences[] = {
    // xterm and VT100 send F1-F4 as ESC O; the VT220 and rxvt as ESC [ n ~;
    // the Linux console F1-F5 as ESC [ [ and a letter.
    {"\033OP", LogicalKey::kF1}, {"\033[11~", LogicalKey::kF1}, {"\033[[A", LogicalKey::kF1},
    {"\033OQ", LogicalKey::kF2}, {"\033[12~", LogicalKey::kF2}, {"\033[[B", LogicalKey::kF2},
    {"\033OR", LogicalKey::kF3}, {"\033[13~", LogicalKey::kF3}, {"\033[[C", LogicalKey::kF3},
    {"\033OS", LogicalKey::kF4}, {"\033[14~", LogicalKey::kF4}, {"\033[[D", LogicalKey::kF4},
    {"\033[15~", LogicalKey::kF5}, {"\033[[E", LogicalKey::kF5},
    {"\033[17~", LogicalKey::kF6},
    {"\033[18~", LogicalKey::kF7},
    {"\033[19~", LogicalKey::kF8},
    {"\033[20~", LogicalKey::kF9},
    {"\033[21~", LogicalKey::kF10},
    {"\033[23~", LogicalKey::kF11},
    {"\033[24~", LogicalKey::kF12},
    // Cursor keys in normal and application mode.
    {"\033[A", LogicalKey::kUp},    {"\033OA", LogicalKey::kUp},
    {"\033[B", LogicalKey::kDown},  {"\033OB", LogicalKey::kDown},
    {"\033[C", LogicalKey::kRight}, {"\033OC", LogicalKey::kRight},
    {"\033[D", LogicalKey::kLeft},  {"\033OD", LogicalKey::kLeft},
    {"\033[H", LogicalKey::kHome},  {"\033OH", LogicalKey::kHome}, {"\033[1~", LogicalKey::kHome},
    {"\033[7~", LogicalKey::kHome},
    {"\033[F", LogicalKey::kEnd},   {"\033OF", LogicalKey::kEnd},  {"\033[4~", LogicalKey::kEnd},
    {"\033[8~", LogicalKey::kEnd},
    {"\033[2~", LogicalKey::kIns},
    {"\033[3~", LogicalKey::kDel},
    {"\033[5~", LogicalKey::kPgUp},
    {"\033[6~", LogicalKey::kPgDn},
};
// clang-format on

int ScanCode(LogicalKey key) {
  switch (key) {
    case LogicalKey::kF1:
    case LogicalKey::kF2:
    case LogicalKey::kF3:
    case LogicalKey::kF4:
    case LogicalKey::kF5:
    case LogicalKey::kF6:
    case LogicalKey::kF7:
    case LogicalKey::kF8:
    case LogicalKey::kF9:
    case LogicalKey::kF10:
      return scan::kF1 + (static_cast<int>(key) - static_cast<int>(LogicalKey::kF1));
    case LogicalKey::kF11:
      return kF11;
    case LogicalKey::kF12:
      return kF12;
    case LogicalKey::kUp:
      return scan::kUp;
    case LogicalKey::kDown:
      return scan::kDown;
    case LogicalKey::kLeft:
      return scan::kLeft;
    case LogicalKey::kRight:
      return scan::kRight;
    case LogicalKey::kHome:
      return scan::kHome;
    case LogicalKey::kEnd:
      return scan::kEnd;
    case LogicalKey::kPgUp:
      return scan::kPgUp;
    case LogicalKey::kPgDn:
      return scan::kPgDn;
    case LogicalKey::kIns:
      return scan::kIns;
    case LogicalKey::kDel:
      return scan::kDel;
    case LogicalKey::kAltD:
      return scan::kAltD;
  }
  return 0;
}

}  // namespace

std::string DoorKeyFor(LogicalKey key) {
  return SpecialKey(ScanCode(key));
}

std::optional<LogicalKey> FunctionKey(int number) {
  if (number < 1 || number > 12) {
    return std::nullopt;
  }
  return static_cast<LogicalKey>(static_cast<int>(LogicalKey::kF1) + number - 1);
}

std::optional<LogicalKey> DecodeAltSequence(std::string_view bytes) {
  for (std::string_view sequence : kAltDSequences) {
    if (bytes == sequence) {
      return LogicalKey::kAltD;
    }
  }
  return std::nullopt;
}

EscapeProgress ProgressOfEscape(std::string_view bytes) {
  if (bytes.empty() || bytes[0] != '\033') {
    return EscapeProgress::kBroken;
  }
  if (bytes.size() == 1) {
    return EscapeProgress::kOpen;
  }
  if (bytes.size() > kLongestSequence) {
    return EscapeProgress::kBroken;
  }
  char last = bytes.back();
  if (bytes[1] == '[') {
    if (bytes.size() == 2) {
      return EscapeProgress::kOpen;
    }
    // The Linux console's F1-F5: ESC [ [ and a letter.
    if (bytes[2] == '[') {
      if (bytes.size() == 3) {
        return EscapeProgress::kOpen;
      }
      return bytes.size() == 4 && Between(last, 0x40, 0x7e) ? EscapeProgress::kComplete
                                                            : EscapeProgress::kBroken;
    }
    // Parameter and intermediate bytes, then one final byte.
    if (Between(last, 0x20, 0x3f)) {
      return EscapeProgress::kOpen;
    }
    return Between(last, 0x40, 0x7e) ? EscapeProgress::kComplete : EscapeProgress::kBroken;
  }
  if (bytes[1] == 'O') {
    if (bytes.size() == 2) {
      return EscapeProgress::kOpen;
    }
    return Between(last, 0x20, 0x7e) ? EscapeProgress::kComplete : EscapeProgress::kBroken;
  }
  // An Alt key: ESC and one byte. A second ESC is a key of its own.
  return bytes.size() == 2 && last != '\033' ? EscapeProgress::kComplete : EscapeProgress::kBroken;
}

std::optional<LogicalKey> DecodeKeySequence(std::string_view bytes) {
  if (auto alt = DecodeAltSequence(bytes)) {
    return alt;
  }
  for (const KeySequence& known : kKeySequences) {
    if (bytes == known.bytes) {
      return known.key;
    }
  }
  return std::nullopt;
}

}  // namespace platform

#include "platform/key_map.h"

#include "platform/keyboard.h"

namespace platform {
namespace {

constexpr int kF11 = 133;  // the extended scan codes of F11 and F12
constexpr int kF12 = 134;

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

}  // namespace platform

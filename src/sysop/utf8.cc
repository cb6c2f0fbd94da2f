#include "sysop/utf8.h"

#include <array>
#include <cstdint>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace sysop {

namespace {

// The upper half of the PC character set as UTF-8, worked out once: an export
// decodes every byte of a long list.
struct HighHalf {
  HighHalf() {
    for (std::size_t i = 0; i < forms.size(); ++i) {
      platform::AppendUtf8(forms[i], platform::Cp437ToUnicode(static_cast<std::uint8_t>(128 + i)));
    }
  }
  std::array<std::string, 128> forms;
};

}  // namespace

void AppendCp437High(std::string& out, unsigned char byte) {
  static const HighHalf kHigh;
  out += kHigh.forms[static_cast<std::size_t>(byte) - 128];
}

std::string_view TrimmedField(std::string_view stored) {
  std::size_t end = stored.find_last_not_of(' ');
  return stored.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

std::string CodePointName(char32_t code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto c = static_cast<std::uint32_t>(code);
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[c & 0xF]);
    c >>= 4;
  } while (c != 0);
  while (digits.size() < 4) {
    digits.insert(digits.begin(), '0');
  }
  return "U+" + digits;
}

}  // namespace sysop

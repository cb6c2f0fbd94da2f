/*
 * Converts between PC character set bytes and UTF-8 or Unicode code points, and trims and names
 * them for output. AppendCp437High reads the table Cp437Glyphs builds, and AppendAsCp437 goes the
 * other way, using CodePointName to explain a refusal.
 */
#include "sysop/utf8.h"

#include <array>
#include <cstdint>
#include <optional>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace sysop {

const ByteForms& Cp437Glyphs() {
  // Built on the first call and shared by all later ones.
  static const ByteForms kForms = [] {
    ByteForms forms{};
    for (std::size_t byte = 0; byte < forms.size(); ++byte) {
      std::string utf8;
      platform::AppendUtf8(utf8, platform::Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
      // copy adds no terminating zero, so a form's size must be used to read it.
      utf8.copy(forms[byte].bytes, sizeof forms[byte].bytes);
      forms[byte].size = static_cast<std::uint8_t>(utf8.size());
    }
    return forms;
  }();
  return kForms;
}

void AppendCp437High(std::string& out, unsigned char byte) {
  const ByteForm& form = Cp437Glyphs()[byte];
  out.append(form.bytes, form.size);
}

std::string_view TrimmedField(std::string_view stored) {
  // A field of nothing but blanks gives npos and becomes empty.
  std::size_t end = stored.find_last_not_of(' ');
  return stored.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

std::string CodePointName(char32_t code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto c = static_cast<std::uint32_t>(code);
  std::string digits;
  // Runs at least once, so code 0 still gets a digit; 0xE9 gives "E9", padded below to U+00E9.
  do {
    digits.insert(digits.begin(), kHex[c & 0xF]);
    c >>= 4;
  } while (c != 0);
  while (digits.size() < 4) {
    digits.insert(digits.begin(), '0');
  }
  return "U+" + digits;
}

bool AppendAsCp437(std::string& out, char32_t code, std::string& why) {
  if (code < 128) {
    out.push_back(static_cast<char>(code));
  } else if (std::optional<std::uint8_t> byte = platform::UnicodeToCp437(code)) {
    out.push_back(static_cast<char>(*byte));
  } else {
    why = "holds " + CodePointName(code) + ", which has no form in the PC character set";
    return false;
  }
  return true;
}

}  // namespace sysop

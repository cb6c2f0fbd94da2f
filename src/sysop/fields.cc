// The fields of a record by their position and name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "sysop/formats.h"
#include "sysop/utf8.h"

namespace sysop {

namespace {

using store::BbsRecord;

// kFieldNames name the record's fields in its own order.
static_assert(kFieldNames.size() == store::kRecordFields.size());

}  // namespace

// The reference is to the record's own member, reached through the pointer to member kept in
// kRecordFields, so assigning to it changes the record and it must not outlive it.
std::string& FieldOf(BbsRecord& record, std::size_t index) {
  return record.*store::kRecordFields.at(index).member;
}

const std::string& FieldOf(const BbsRecord& record, std::size_t index) {
  return record.*store::kRecordFields.at(index).member;
}

std::size_t FieldWidth(std::size_t index) {
  return store::kRecordFields.at(index).width;
}

// The match is exact and case counts: "Phone" finds nothing, "phone" gives 1.
std::optional<std::size_t> FieldIndex(std::string_view name) {
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (kFieldNames[i] == name) {
      return i;
    }
  }
  return std::nullopt;
}

// On success `why` is left as it was, so callers must go by the returned value.
std::optional<std::string> EncodeField(std::size_t index, std::string_view utf8, std::string& why) {
  const std::size_t width = FieldWidth(index);
  std::string stored;
  stored.reserve(width);
  std::size_t characters = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::optional<char32_t> code = NextUtf8(utf8, pos);
    if (!code) {
      why = "is not UTF-8 text";
      return std::nullopt;
    }
    // What line input could never store; C1 controls count as controls too.
    if (*code < 32 || (*code >= 127 && *code < 160)) {
      why = "holds a control character";
      return std::nullopt;
    }
    if (*code == ';') {
      why = "holds a semicolon";
      return std::nullopt;
    }
    if (!AppendAsCp437(stored, *code, why)) {
      return std::nullopt;
    }
    // Counts code points rather than input bytes, so an accented letter of two UTF-8 bytes uses up
    // one place of the width.
    ++characters;
  }
  // Tested only after the loop, so a value both too long and holding a refused character is
  // refused for the character.
  if (characters > width) {
    why = "longer than its " + std::to_string(width) + " characters";
    return std::nullopt;
  }
  // In a field 30 wide, "Owl" gets 27 blanks.
  stored.resize(width, ' ');
  return stored;
}

// Blanks trimmed here are the ones EncodeField fills in again. Bytes from 128 up become several
// UTF-8 bytes, so the text can outgrow the reserve.
std::string DecodeField(std::string_view stored) {
  std::string text;
  text.reserve(stored.size());
  for (char c : TrimmedField(stored)) {
    if (static_cast<unsigned char>(c) < 128) {
      text.push_back(c);
    } else {
      AppendCp437High(text, static_cast<unsigned char>(c));
    }
  }
  return text;
}

}  // namespace sysop

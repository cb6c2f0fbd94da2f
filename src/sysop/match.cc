/*
 * Searches a record's fields for a text without regard to case, by folding both sides through one
 * table of 256 bytes. Cp437Text turns UTF-8 into the PC characters RecordMatch expects. The
 * constructor folds the text once, and each call folds the record's bytes only as it compares
 * them.
 */
#include "sysop/match.h"

#include <array>
#include <cstdint>

#include "platform/cp437.h"
#include "store/record.h"
#include "sysop/bytes.h"
#include "sysop/utf8.h"

namespace sysop {

namespace {

// The PC character set's upper-case accented letters and their lower case.
constexpr std::array<std::pair<unsigned char, unsigned char>, 8> kAccentedPairs = {{
    {0x80, 0x87},  // Ç ç
    {0x9A, 0x81},  // Ü ü
    {0x90, 0x82},  // É é
    {0x8E, 0x84},  // Ä ä
    {0x8F, 0x86},  // Å å
    {0x92, 0x91},  // Æ æ
    {0x99, 0x94},  // Ö ö
    {0xA5, 0xA4},  // Ñ ñ
}};

// Every byte starts as itself, so the two later loops need only override letters with two cases:
// 0x80 becomes 0x87, and 0x87 stays as it is. The identity pass has to come first or it would undo
// them.
constexpr std::array<unsigned char, 256> kFold = [] {
  std::array<unsigned char, 256> fold{};
  for (std::size_t byte = 0; byte < fold.size(); ++byte) {
    fold[byte] = static_cast<unsigned char>(byte);
  }
  for (unsigned char c = 'A'; c <= 'Z'; ++c) {
    fold[c] = static_cast<unsigned char>(c - 'A' + 'a');
  }
  for (const auto& [upper, lower] : kAccentedPairs) {
    fold[upper] = lower;
  }
  return fold;
}();

}  // namespace

unsigned char FoldCase(unsigned char byte) {
  return kFold[byte];
}

std::optional<std::string> Cp437Text(std::string_view utf8, std::string& why) {
  std::string text;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::optional<char32_t> code = NextUtf8(utf8, pos);
    if (!code) {
      why = "is not UTF-8 text";
      return std::nullopt;
    }
    if (!AppendAsCp437(text, *code, why)) {
      return std::nullopt;
    }
  }
  return text;
}

RecordMatch::RecordMatch(std::string_view cp437) {
  for (char c : cp437) {
    folded_.push_back(static_cast<char>(kFold[static_cast<unsigned char>(c)]));
  }
}

bool RecordMatch::operator()(std::string_view record) const {
  for (const store::RecordField& field : store::kRecordFields) {
    std::string_view text = WithoutTrailingBlanks(record.substr(field.offset, field.width));
    // Skips a field too short for the text. An empty text passes this test even for a blank field,
    // and the loop below then matches it at position 0.
    if (folded_.size() > text.size()) {
      continue;
    }
    for (std::size_t at = 0; at + folded_.size() <= text.size(); ++at) {
      std::size_t i = 0;
      while (i < folded_.size() && kFold[static_cast<unsigned char>(text[at + i])] ==
                                       static_cast<unsigned char>(folded_[i])) {
        ++i;
      }
      if (i == folded_.size()) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace sysop

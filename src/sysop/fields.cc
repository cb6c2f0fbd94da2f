// The fields of a record by their position and name.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sysop/formats.h"

namespace sysop {

namespace {

using listing::BbsRecord;

// Member pointers and widths in kFieldNames order.
constexpr std::array<std::string BbsRecord::*, 7> kMembers = {
    &BbsRecord::BbsName, &BbsRecord::Phone, &BbsRecord::BaudRate, &BbsRecord::SysopName,
    &BbsRecord::BbsType, &BbsRecord::Hours, &BbsRecord::Notes};
constexpr std::array<std::size_t, 7> kWidths = {
    BbsRecord::kBbsNameWidth,   BbsRecord::kPhoneWidth,   BbsRecord::kBaudRateWidth,
    BbsRecord::kSysopNameWidth, BbsRecord::kBbsTypeWidth, BbsRecord::kHoursWidth,
    BbsRecord::kNotesWidth};

}  // namespace

std::string& FieldOf(BbsRecord& record, std::size_t index) {
  return record.*kMembers.at(index);
}

const std::string& FieldOf(const BbsRecord& record, std::size_t index) {
  return record.*kMembers.at(index);
}

std::size_t FieldWidth(std::size_t index) {
  return kWidths.at(index);
}

std::optional<std::size_t> FieldIndex(std::string_view name) {
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (kFieldNames[i] == name) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace sysop

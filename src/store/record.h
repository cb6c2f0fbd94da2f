// The list file's record: 166 bytes of seven fixed-width fields, laid end to
// end with nothing between them, in a file of such records with no header.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace store {

inline constexpr const char* kListFileName = "DIALALM.DAT";
inline constexpr std::size_t kRecordSize = 166;
// The append in progress, beside the list file's real path: where it goes
// and its bytes. The system may cut a write short at a page boundary when it
// kills the writer; the next writer finishes the record from here instead of
// finding the list damaged.
inline constexpr const char* kAppendJournalName = "DIALALM.JNL";

// One listed BBS. Each field holds its full stored width once it has been
// stored or read: left-aligned, blank-filled, cut at the width.
struct BbsRecord {
  static constexpr std::size_t kBbsNameWidth = 30;
  static constexpr std::size_t kPhoneWidth = 12;
  static constexpr std::size_t kBaudRateWidth = 4;
  static constexpr std::size_t kSysopNameWidth = 30;
  static constexpr std::size_t kBbsTypeWidth = 10;
  static constexpr std::size_t kHoursWidth = 10;
  static constexpr std::size_t kNotesWidth = 70;

  std::string BbsName;
  std::string Phone;
  std::string BaudRate;
  std::string SysopName;
  std::string BbsType;
  std::string Hours;
  std::string Notes;
};

// One field of the record: where it is kept, its stored width, and where it
// starts in the stored bytes.
struct RecordField {
  std::string BbsRecord::*member;
  std::size_t width;
  std::size_t offset;
};

// The seven fields in file order, the one table every encoder, decoder and
// text form of a record goes by.
inline constexpr std::array<RecordField, 7> kRecordFields = [] {
  std::array<RecordField, 7> fields = {{
      {&BbsRecord::BbsName, BbsRecord::kBbsNameWidth, 0},
      {&BbsRecord::Phone, BbsRecord::kPhoneWidth, 0},
      {&BbsRecord::BaudRate, BbsRecord::kBaudRateWidth, 0},
      {&BbsRecord::SysopName, BbsRecord::kSysopNameWidth, 0},
      {&BbsRecord::BbsType, BbsRecord::kBbsTypeWidth, 0},
      {&BbsRecord::Hours, BbsRecord::kHoursWidth, 0},
      {&BbsRecord::Notes, BbsRecord::kNotesWidth, 0},
  }};
  for (std::size_t i = 1; i < fields.size(); ++i) {
    fields[i].offset = fields[i - 1].offset + fields[i - 1].width;
  }
  return fields;
}();
static_assert(kRecordFields.back().offset + kRecordFields.back().width == kRecordSize);

// The 166 bytes of a record, every field stored at its width.
std::string EncodeRecord(const BbsRecord& record);
// The fields of 166 bytes, whatever they hold. REQUIRES: bytes.size() == 166.
BbsRecord DecodeRecord(std::string_view bytes);
// The same into the strings already there, so a pass over the file reuses
// their storage instead of allocating seven of them for every record.
void DecodeInto(BbsRecord& record, std::string_view bytes);
// Where Phone starts in the stored bytes.
inline constexpr std::size_t kPhoneOffset = kRecordFields[1].offset;

}  // namespace store

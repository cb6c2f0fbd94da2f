// The list file's record: 166 bytes of seven fixed-width fields, laid end to
// end with nothing between them, in a file of such records with no header.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace listing {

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

// The 166 bytes of a record, every field stored at its width.
std::string EncodeRecord(const BbsRecord& record);
// The fields of 166 bytes, whatever they hold. REQUIRES: bytes.size() == 166.
BbsRecord DecodeRecord(std::string_view bytes);
// The same into the strings already there, so a pass over the file reuses
// their storage instead of allocating seven of them for every record.
void DecodeInto(BbsRecord& record, std::string_view bytes);
// Where Phone starts in the stored bytes.
inline constexpr std::size_t kPhoneOffset = BbsRecord::kBbsNameWidth;

}  // namespace listing

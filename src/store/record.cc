/*
 * Turns a record's fields into its 166 stored bytes and back, both directions walking
 * kRecordFields so that order and widths agree.
 */
#include "store/record.h"

namespace store {

std::string EncodeRecord(const BbsRecord& record) {
  std::string bytes;
  bytes.reserve(kRecordSize);
  for (const RecordField& field : kRecordFields) {
    // Left-aligned, blank-filled and cut at the field's width.
    std::string_view text = std::string_view(record.*field.member).substr(0, field.width);
    bytes += text;
    // An 8-character phone gains 4 blanks; a 35-character name, already cut to 30, gains none.
    bytes.append(field.width - text.size(), ' ');
  }
  return bytes;
}

void DecodeInto(BbsRecord& record, std::string_view bytes) {
  for (const RecordField& field : kRecordFields) {
    (record.*field.member).assign(bytes.substr(field.offset, field.width));
  }
}

BbsRecord DecodeRecord(std::string_view bytes) {
  BbsRecord record;
  DecodeInto(record, bytes);
  return record;
}

}  // namespace store

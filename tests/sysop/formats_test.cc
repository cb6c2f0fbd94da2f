#include "sysop/formats.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "listing/listfile.h"

namespace sysop {
namespace {

using listing::BbsRecord;

TEST(Fields, NamesWidthsAndMembersFollowTheRecordsOrder) {
  // Each field set through its index lands in its own place of the stored
  // record, at the offset the record's width table gives.
  BbsRecord record;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    FieldOf(record, i) = std::string(FieldWidth(i), static_cast<char>('A' + i));
  }
  const std::string bytes = listing::EncodeRecord(record);
  ASSERT_EQ(bytes.size(), listing::kRecordSize);
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    EXPECT_EQ(bytes.substr(offset, FieldWidth(i)),
              std::string(FieldWidth(i), static_cast<char>('A' + i)))
        << kFieldNames[i];
    EXPECT_EQ(FieldIndex(kFieldNames[i]), i);
    offset += FieldWidth(i);
  }
  EXPECT_EQ(offset, listing::kRecordSize);
  EXPECT_EQ(record.Phone, FieldOf(static_cast<const BbsRecord&>(record), 1));
}

TEST(Fields, UnknownNamesHaveNoIndex) {
  for (const char* name : {"", "Name", "phone ", "baud", "number"}) {
    EXPECT_FALSE(FieldIndex(name).has_value()) << name;
  }
}

}  // namespace
}  // namespace sysop

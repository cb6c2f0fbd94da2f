#include "sysop/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/listfile.h"
#include "sysop/formats.h"

namespace sysop {
namespace {

listing::BbsRecord Entry(std::string name, std::string phone) {
  listing::BbsRecord record;
  record.BbsName = std::move(name);
  record.Phone = std::move(phone);
  record.BaudRate = "2400";
  record.SysopName = "Ann";
  record.Notes = "files and doors";
  return record;
}

struct CheckCase {
  const char* name;
  std::vector<listing::BbsRecord> records;
  std::vector<std::string> findings;
};

TEST(ListCheck, FindsWhatLineInputCouldNeverHaveStored) {
  listing::BbsRecord control = Entry("Bell", "555-0001");
  control.Notes = "rings\atwice";
  listing::BbsRecord semicolon = Entry("Semi", "555-0002");
  semicolon.SysopName = "Ann;Bob";
  listing::BbsRecord rubout = Entry("Del", "555-0003");
  rubout.Hours = std::string("24") + '\x7f';
  listing::BbsRecord two_in_one = Entry(std::string("T") + '\x01', "555-0004");
  two_in_one.BbsType = "x;";
  listing::BbsRecord high = Entry("\x80\xc9\xcd\xbb PC set", "555-0005");

  const CheckCase cases[] = {
      {.name = "clean", .records = {Entry("Alpha", "555-1234"), high}, .findings = {}},
      {.name = "control byte",
       .records = {Entry("Alpha", "555-1234"), control},
       .findings = {"record 2, notes: holds the control byte 7 at character 6, "
                    "which line input never stores"}},
      {.name = "semicolon",
       .records = {semicolon},
       .findings = {"record 1, sysop: holds a semicolon at character 4, "
                    "which line input never stores"}},
      {.name = "127",
       .records = {rubout},
       .findings = {"record 1, hours: holds the control byte 127 at character 3, "
                    "which line input never stores"}},
      {.name = "two fields of one record, in field order",
       .records = {two_in_one},
       .findings = {"record 1, name: holds the control byte 1 at character 2, "
                    "which line input never stores",
                    "record 1, type: holds a semicolon at character 2, "
                    "which line input never stores"}},
      {.name = "empty name",
       .records = {Entry("Alpha", "555-1234"), Entry("", "555-9999")},
       .findings = {"record 2: the BBS name is empty"}},
      {.name = "one phone written differently",
       .records = {Entry("Alpha", "201-555-1234"), Entry("Beta", "555-0000"),
                   Entry("Gamma", "201 555 1234")},
       .findings = {"records 1 and 3 share a phone number (blanks and dashes aside)"}},
      {.name = "three records on one phone, blank phones share nothing",
       .records = {Entry("A", "5551234"), Entry("B", ""), Entry("C", "555-1234"), Entry("D", "  "),
                   Entry("E", "555 1234")},
       .findings = {"records 1 and 3 share a phone number (blanks and dashes aside)",
                    "records 1 and 5 share a phone number (blanks and dashes aside)"}},
  };
  for (const CheckCase& row : cases) {
    std::vector<std::string> got;
    ListCheck check([&](const std::string& finding) { got.push_back(finding); });
    long number = 0;
    for (const listing::BbsRecord& record : row.records) {
      check.Record(++number, listing::EncodeRecord(record));
    }
    EXPECT_EQ(check.Finish(), static_cast<long>(row.findings.size())) << row.name;
    EXPECT_EQ(got, row.findings) << row.name;
    EXPECT_EQ(check.records(), number) << row.name;
  }
}

TEST(ListCheck, ReportsATailWithItsOffsetAndLength) {
  std::vector<std::string> got;
  ListCheck check([&](const std::string& finding) { got.push_back(finding); });
  check.Record(1, listing::EncodeRecord(Entry("Alpha", "1")));
  check.Record(2, listing::EncodeRecord(Entry("Beta", "2")));
  check.Tail(332, 34, false);
  check.Tail(498, 100, true);
  EXPECT_EQ(check.Finish(), 2);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "a damaged tail: 34 bytes at offset 332 are no whole record; run repair",
                     "an append cut short: 100 bytes at offset 498, which its journal can "
                     "finish; run repair"}));
}

TEST(ListCheck, UnstorableByteNamesTheFirstOnly) {
  EXPECT_EQ(UnstorableByte("plain text, every byte 32 to 255 \xff"), "");
  EXPECT_EQ(UnstorableByte(std::string("a\0;b", 4)), "holds the control byte 0 at character 2");
  EXPECT_EQ(UnstorableByte("a;\tb"), "holds a semicolon at character 2");
}

TEST(ListCheck, FindsABadByteAtEveryOffsetAndNoGoodOne) {
  // Every field at its full width, so no blank names or short phones get in
  // the way; the byte under test goes to every offset of the record.
  listing::BbsRecord full;
  for (std::size_t field = 0; field < kFieldNames.size(); ++field) {
    FieldOf(full, field) = std::string(FieldWidth(field), static_cast<char>('A' + field));
  }
  const std::string clean = listing::EncodeRecord(full);
  struct Byte {
    unsigned char value;
    bool bad;
  };
  const Byte bytes[] = {{0, true},     {7, true},     {31, true},   {';', true},  {127, true},
                        {32, false},   {':', false},  {'<', false}, {126, false}, {128, false},
                        {0x9f, false}, {0xbb, false}, {255, false}};
  for (const Byte& byte : bytes) {
    for (std::size_t offset = 0; offset < clean.size(); ++offset) {
      std::string record = clean;
      record[offset] = static_cast<char>(byte.value);
      std::vector<std::string> got;
      ListCheck check([&](const std::string& finding) { got.push_back(finding); });
      check.Record(1, record);
      check.Finish();
      if (!byte.bad) {
        EXPECT_TRUE(got.empty()) << "byte " << int{byte.value} << " at " << offset;
        continue;
      }
      std::size_t field = 0;
      std::size_t start = 0;
      while (offset >= start + FieldWidth(field)) {
        start += FieldWidth(field++);
      }
      ASSERT_EQ(got.size(), 1u) << "byte " << int{byte.value} << " at " << offset;
      std::string want = "record 1, " + std::string(kFieldNames[field]) + ": holds ";
      EXPECT_EQ(got[0].rfind(want, 0), 0u) << got[0];
      EXPECT_NE(got[0].find(" at character " + std::to_string(offset - start + 1) + ","),
                std::string::npos)
          << got[0];
    }
  }
}

}  // namespace
}  // namespace sysop

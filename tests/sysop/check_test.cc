/*
 * Feeds encoded records to a list check in memory and compares its findings word for word. The
 * check works in two steps: it takes the records one by one, then finishes, when it may ask for
 * the whole list a second time to settle which phone numbers really repeat. A small helper drives
 * both steps, counts the second readings and returns the findings in the order they came. Tests
 * that need an uneven second reading, or a damaged tail, drive the check themselves. The size of
 * the phone table is varied to show that it never changes a finding.
 */
#include "sysop/check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/record.h"
#include "sysop/formats.h"

namespace sysop {
namespace {

// The name and phone are what the cases vary; the other texts are harmless, so a finding can only
// come from what a test changed.
store::BbsRecord Entry(std::string name, std::string phone) {
  store::BbsRecord record;
  record.BbsName = std::move(name);
  record.Phone = std::move(phone);
  record.BaudRate = "2400";
  record.SysopName = "Ann";
  record.Notes = "files and doors";
  return record;
}

// Runs both passes of a check over `records` as a list file gives them;
// `rereads` counts the second passes asked for.
struct Checked {
  std::vector<std::string> findings;
  // What Finish returned, kept apart from the findings so that the two can be compared.
  long count = 0;
  long records = 0;
  int rereads = 0;
};

// `slot_bits` is an exponent: 0 means a table of one slot, 2 means four.
Checked CheckRecords(const std::vector<std::string>& records, unsigned slot_bits = 25) {
  Checked result;
  // The callback writes into `result`, which is therefore declared before the check that holds the
  // callback.
  ListCheck check([&](const std::string& finding) { result.findings.push_back(finding); },
                  slot_bits);
  long number = 0;
  for (const std::string& bytes : records) {
    // Numbers start at 1, as the findings show them.
    check.Record(++number, bytes);
  }
  // Finish decides whether to call this reader at all. When it does, the reader numbers the
  // records from 1 again, because the numbers of both passes must agree for a pair to be named
  // rightly.
  result.count = check.Finish([&](const std::function<void(long, std::string_view)>& each) {
    ++result.rereads;
    long again = 0;
    for (const std::string& bytes : records) {
      each(++again, bytes);
    }
  });
  result.records = check.records();
  return result;
}

std::vector<std::string> Encoded(const std::vector<store::BbsRecord>& records) {
  std::vector<std::string> bytes;
  for (const store::BbsRecord& record : records) {
    bytes.push_back(store::EncodeRecord(record));
  }
  return bytes;
}

struct CheckCase {
  const char* name;
  std::vector<store::BbsRecord> records;
  std::vector<std::string> findings;
};

TEST(ListCheck, FindsWhatLineInputCouldNeverHaveStored) {
  store::BbsRecord control = Entry("Bell", "555-0001");
  // Five letters stand before the bell, so the finding names character 6: positions count from 1
  // within the field, not within the record.
  control.Notes = "rings\atwice";
  store::BbsRecord semicolon = Entry("Semi", "555-0002");
  semicolon.SysopName = "Ann;Bob";
  store::BbsRecord rubout = Entry("Del", "555-0003");
  rubout.Hours = std::string("24") + '\x7f';
  store::BbsRecord two_in_one = Entry(std::string("T") + '\x01', "555-0004");
  two_in_one.BbsType = "x;";
  // Bytes from 128 up are letters and line drawing in the PC set. This record goes into the clean
  // case to show that they raise nothing.
  store::BbsRecord high = Entry("\x80\xc9\xcd\xbb PC set", "555-0005");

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
  // However few slots tell the phones apart, every finding is the same: a
  // table of one slot makes every phone a candidate for the exact comparison.
  for (unsigned slot_bits : {25U, 2U, 0U}) {
    for (const CheckCase& row : cases) {
      Checked got = CheckRecords(Encoded(row.records), slot_bits);
      EXPECT_EQ(got.count, static_cast<long>(row.findings.size()))
          << row.name << ", slot bits " << slot_bits;
      // Compares order as well as wording: findings come by record, and within a record by field.
      EXPECT_EQ(got.findings, row.findings) << row.name << ", slot bits " << slot_bits;
      EXPECT_EQ(got.records, static_cast<long>(row.records.size())) << row.name;
    }
  }
}

// 7919 and 150 share no factor, so records 0 to 149 get a number each and records 150 to 299 go
// through the same numbers again. Every number is thus used exactly twice, by i and i + 150.
TEST(ListCheck, SharedPhonesOfALargeListWhateverTheTable) {
  // Three hundred records on a hundred and fifty numbers, some written with
  // blanks, against the pairs worked out by brute force: a table far too
  // small for them must neither lose a pair nor make one up.
  std::vector<store::BbsRecord> records;
  for (int i = 0; i < 300; ++i) {
    int owner = (i * 7919) % 150;
    char phone[16];
    // The last four digits are the owner itself, so two owners never share a number. For i = 1 the
    // owner is 119 and the phone "200-555-0119", 12 characters, which just fills the field.
    std::snprintf(phone, sizeof phone, i % 3 == 0 ? "%03d 555 %04d" : "%03d-555-%04d",
                  200 + owner % 7, owner);
    records.push_back(Entry("BBS " + std::to_string(i), phone));
  }
  std::vector<std::pair<int, int>> pairs;  // (later, first)
  for (int later = 0; later < 300; ++later) {
    for (int first = 0; first < later; ++first) {
      // The inner loop stops at the first match, since a finding ties a later record to the
      // earliest holder of the number, not to each one before it.
      if ((first * 7919) % 150 == (later * 7919) % 150) {
        pairs.emplace_back(later, first);
        break;
      }
    }
  }
  std::vector<std::string> want;
  for (const auto& [later, first] : pairs) {
    want.push_back("records " + std::to_string(first + 1) + " and " + std::to_string(later + 1) +
                   " share a phone number (blanks and dashes aside)");
  }
  // Guards the brute force itself: 300 records on 150 numbers must leave 150 later ones.
  ASSERT_EQ(want.size(), 150U);
  for (unsigned slot_bits : {25U, 8U, 4U, 1U}) {
    Checked got = CheckRecords(Encoded(records), slot_bits);
    EXPECT_EQ(got.findings, want) << "slot bits " << slot_bits;
    // One second reading settles all the pairs, even when two slots serve 150 numbers.
    EXPECT_EQ(got.rereads, 1) << "slot bits " << slot_bits;
  }
}

// The second pass costs a whole reading of the list, so it must be asked for only when a phone may
// repeat. These rows use the default table size.
TEST(ListCheck, ReadsTheListOnceWhenNoPhoneRepeats) {
  const struct {
    const char* name;
    std::vector<store::BbsRecord> records;
    int rereads;
  } cases[] = {
      {.name = "empty list", .records = {}, .rereads = 0},
      {.name = "every phone its own",
       .records = {Entry("A", "555-0001"), Entry("B", "555-0002"), Entry("C", "")},
       .rereads = 0},
      {.name = "blank phones share nothing",
       .records = {Entry("A", ""), Entry("B", " - "), Entry("C", "")},
       .rereads = 0},
      {.name = "one phone twice",
       .records = {Entry("A", "555-0001"), Entry("B", "5550001")},
       .rereads = 1},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(CheckRecords(Encoded(row.records)).rereads, row.rereads) << row.name;
  }
}

TEST(ListCheck, ASecondPassLeavesOutRecordsAddedSinceTheFirst) {
  // An append between the passes is no part of this check.
  std::vector<std::string> first = Encoded({Entry("A", "555-0001"), Entry("B", "555-0001")});
  // The second reading gives one record more than the first, on the same phone. If Finish took it
  // in, a finding for records 1 and 3 would follow.
  std::vector<std::string> second = first;
  second.push_back(store::EncodeRecord(Entry("C", "555-0001")));
  std::vector<std::string> got;
  ListCheck check([&](const std::string& finding) { got.push_back(finding); });
  check.Record(1, first[0]);
  check.Record(2, first[1]);
  check.Finish([&](const std::function<void(long, std::string_view)>& each) {
    for (std::size_t i = 0; i < second.size(); ++i) {
      each(static_cast<long>(i + 1), second[i]);
    }
  });
  EXPECT_EQ(
      got,
      (std::vector<std::string>{"records 1 and 2 share a phone number (blanks and dashes aside)"}));
}

TEST(ListCheck, ReportsATailWithItsOffsetAndLength) {
  std::vector<std::string> got;
  ListCheck check([&](const std::string& finding) { got.push_back(finding); });
  check.Record(1, store::EncodeRecord(Entry("Alpha", "1")));
  check.Record(2, store::EncodeRecord(Entry("Beta", "2")));
  // The arguments are offset, length and whether the journal can finish the append. 332 is two
  // records of 166 bytes, 498 is three.
  check.Tail(332, 34, false);
  check.Tail(498, 100, true);
  // Tails count in the total that Finish returns. The two phones differ, so the reader must not be
  // called, and it fails the test if it is.
  EXPECT_EQ(check.Finish([](const auto&) { ADD_FAILURE() << "no phone repeats"; }), 2);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "a damaged tail: 34 bytes at offset 332 are no whole record; run repair",
                     "an append cut short: 100 bytes at offset 498, which its journal can "
                     "finish; run repair"}));
}

TEST(ListCheck, UnstorableByteNamesTheFirstOnly) {
  EXPECT_EQ(UnstorableByte("plain text, every byte 32 to 255 \xff"), "");
  // The length is given because a plain literal would end at the NUL. The semicolon after it goes
  // unnamed.
  EXPECT_EQ(UnstorableByte(std::string("a\0;b", 4)), "holds the control byte 0 at character 2");
  EXPECT_EQ(UnstorableByte("a;\tb"), "holds a semicolon at character 2");
}

TEST(ListCheck, FindsABadByteAtEveryOffsetAndNoGoodOne) {
  // Every field at its full width, so no blank names or short phones get in
  // the way; the byte under test goes to every offset of the record.
  store::BbsRecord full;
  for (std::size_t field = 0; field < kFieldNames.size(); ++field) {
    // Each field gets a letter of its own, filled to its width.
    FieldOf(full, field) = std::string(FieldWidth(field), static_cast<char>('A' + field));
  }
  const std::string clean = store::EncodeRecord(full);
  struct Byte {
    unsigned char value;
    bool bad;
  };
  // The good values sit right beside the bad ones: 32 after 31, ':' and '<' around ';', 126 and
  // 128 around 127.
  const Byte bytes[] = {{0, true},     {7, true},     {31, true},   {';', true},  {127, true},
                        {32, false},   {':', false},  {'<', false}, {126, false}, {128, false},
                        {0x9f, false}, {0xbb, false}, {255, false}};
  for (const Byte& byte : bytes) {
    for (std::size_t offset = 0; offset < clean.size(); ++offset) {
      std::string record = clean;
      record[offset] = static_cast<char>(byte.value);
      std::vector<std::string> got = CheckRecords({record}).findings;
      if (!byte.bad) {
        EXPECT_TRUE(got.empty()) << "byte " << int{byte.value} << " at " << offset;
        continue;
      }
      // Finds the field an offset falls in by walking the widths. Offset 45 passes the name (30)
      // and the phone (12), so it lies in the field that starts at 42, at character 45 - 42 + 1 =
      // 4.
      std::size_t field = 0;
      std::size_t start = 0;
      while (offset >= start + FieldWidth(field)) {
        start += FieldWidth(field++);
      }
      ASSERT_EQ(got.size(), 1u) << "byte " << int{byte.value} << " at " << offset;
      std::string want = "record 1, " + std::string(kFieldNames[field]) + ": holds ";
      EXPECT_EQ(got[0].rfind(want, 0), 0u) << got[0];
      // The comma is part of the search, so that "character 1" is not found inside "character 12".
      EXPECT_NE(got[0].find(" at character " + std::to_string(offset - start + 1) + ","),
                std::string::npos)
          << got[0];
    }
  }
}

}  // namespace
}  // namespace sysop

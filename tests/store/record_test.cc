// The list file's record and its codec: where each field is stored and how.
#include "store/record.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace store {
namespace {

// Cutting comes first and filling second, so the result is exactly `width` bytes for a shorter,
// equal or longer text. Pad("Ann Example", 30) gives the 11 characters and 19 blanks.
std::string Pad(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// One record with every field at its offset, made by hand.
TEST(RecordTest, RecordLayout) {
  // Each offset is the sum of the widths before it: 30, 12, 4, 30, 10, 10 and 70 add up to 166. A
  // change to one width moves every field after it.
  std::string golden = std::string("Night Owl BBS") + std::string(17, ' ') +  // 0: name
                       "555-123-4567" +                                       // 30: phone
                       "300 " +                                               // 42: rate
                       "Ann Example" + std::string(19, ' ') +                 // 46: sysop
                       "Wildcat!  " +                                         // 76: type
                       "9pm-6am   " +                                         // 86: hours
                       "Fido 1:234/5" + std::string(58, ' ');                 // 96: notes
  // A miscounted run of blanks stops the test here, before it can pass for a codec error.
  ASSERT_EQ(golden.size(), 166u);

  BbsRecord record{.BbsName = "Night Owl BBS",
                   .Phone = "555-123-4567",
                   .BaudRate = "300 ",
                   .SysopName = "Ann Example",
                   .BbsType = "Wildcat!",
                   .Hours = "9pm-6am",
                   .Notes = "Fido 1:234/5"};
  EXPECT_EQ(EncodeRecord(record), golden);

  // Decoding keeps the blanks, so a name of 13 characters comes back 30 wide. Callers who want the
  // bare text have to trim it.
  BbsRecord back = DecodeRecord(golden);
  EXPECT_EQ(back.BbsName, Pad("Night Owl BBS", 30));
  EXPECT_EQ(back.Phone, "555-123-4567");
  EXPECT_EQ(back.BaudRate, "300 ");
  EXPECT_EQ(back.SysopName, Pad("Ann Example", 30));
  EXPECT_EQ(back.BbsType, "Wildcat!  ");
  EXPECT_EQ(back.Hours, "9pm-6am   ");
  EXPECT_EQ(back.Notes, Pad("Fido 1:234/5", 70));
}

// A stored text is left-aligned, filled with blanks and cut at the width.
TEST(RecordTest, StoringCutsAndFills) {
  struct Case {
    // A pointer to member lets one loop set and read back whichever field a row is about.
    std::string BbsRecord::*field;
    std::string text;
    std::size_t offset;
    std::string stored;
  };
  const Case cases[] = {
      {&BbsRecord::BbsName, "TenLetters", 0, "TenLetters" + std::string(20, ' ')},
      {&BbsRecord::BbsName, std::string(35, 'n'), 0, std::string(30, 'n')},
      {&BbsRecord::BbsName, "", 0, std::string(30, ' ')},
      {&BbsRecord::Phone, "555-123-4567-99", 30, "555-123-4567"},
      {&BbsRecord::BaudRate, "300 ", 42, "300 "},
      {&BbsRecord::BaudRate, "14400", 42, "1440"},
      {&BbsRecord::BaudRate, "AB", 42, "AB  "},
      {&BbsRecord::SysopName, " lead", 46, " lead" + std::string(25, ' ')},
      {&BbsRecord::BbsType, "PCBoard 15.2", 76, "PCBoard 15"},
      {&BbsRecord::Hours, "24", 86, "24        "},
      {&BbsRecord::Notes, std::string(71, 'x'), 96, std::string(70, 'x')},
  };
  for (const Case& c : cases) {
    // The other fields stay empty in a new record, so the bytes at the offset can only come from
    // the field under test.
    BbsRecord record;
    record.*c.field = c.text;
    std::string bytes = EncodeRecord(record);
    // Stops before `substr`, which throws when the offset lies past the end.
    ASSERT_EQ(bytes.size(), 166u) << c.text;
    EXPECT_EQ(bytes.substr(c.offset, c.stored.size()), c.stored) << c.text;
    // Reading back gives the stored form, not the text given: "14400" returns as "1440".
    EXPECT_EQ(DecodeRecord(bytes).*c.field, c.stored) << c.text;
  }
}

}  // namespace
}  // namespace store

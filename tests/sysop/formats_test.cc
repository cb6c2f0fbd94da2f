#include "sysop/formats.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/door_fixture.h"
#include "listing/export.h"
#include "listing/listfile.h"

namespace sysop {
namespace {

using listing::BbsRecord;

class StringSink : public Sink {
 public:
  void Write(std::string_view bytes) override {
    text.append(bytes);
    ++writes;
    largest = std::max(largest, bytes.size());
  }
  std::string text;
  std::size_t writes = 0;
  std::size_t largest = 0;
};

std::string Pad(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// A record from its fields as stored (CP437 bytes), each padded to its width.
BbsRecord Stored(std::vector<std::string_view> fields) {
  BbsRecord record;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    FieldOf(record, i) = Pad(i < fields.size() ? fields[i] : "", FieldWidth(i));
  }
  return record;
}

std::string Bytes(const std::vector<BbsRecord>& records) {
  std::string bytes;
  for (const BbsRecord& record : records) {
    bytes += listing::EncodeRecord(record);
  }
  return bytes;
}

std::string Export(std::string_view format, const std::vector<BbsRecord>& records) {
  std::unique_ptr<ExportWriter> writer = MakeExportWriter(format);
  EXPECT_NE(writer, nullptr) << format;
  StringSink sink;
  if (writer) {
    writer->Begin(sink);
    for (std::size_t i = 0; i < records.size(); ++i) {
      writer->Record(static_cast<long>(i + 1), records[i], sink);
    }
    writer->End(sink);
  }
  return sink.text;
}

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(DOOR_SYSOP_TESTDATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::string bytes;
  char block[4096];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

// The sample list the expected files were written for: quotes, a comma, HTML
// specials, PC letters and a box line, a control byte, names used twice in
// different cases, and telnet addresses in both forms.
std::vector<BbsRecord> SampleList() {
  return {
      Stored({"Caf\x82 Modem", "212-555-0101", "300 ", "Ann \"Mac\" Lee", "WWIV", "24h",
              "Fast, friendly & <free>"}),
      Stored({"Night Owl", "212-555-0199", "14.4", "Bob", "PCBoard", "22-06",
              "telnet://owl.example.net:2323"}),
      Stored({"night owl", "718-555-0123", "19.2", "Cy", "RA", "",
              "Also at bbs.example.org:23. Bring a \x01 smile"}),
      Stored({"Night Owl", "", "Fast", "\xB3 Pipe", "", "", ""}),
  };
}

// Records line input could have stored: every byte it lets through, at
// every width, with blanks inside and in front.
std::vector<BbsRecord> StorableList() {
  std::vector<BbsRecord> records;
  std::string every;
  for (int byte = 32; byte < 256; ++byte) {
    if (byte != ';' && byte != 127) {
      every.push_back(static_cast<char>(byte));
    }
  }
  for (std::size_t start = 0; start < every.size(); start += 70) {
    BbsRecord record;
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      FieldOf(record, i) = Pad(every.substr(start + i, FieldWidth(i)), FieldWidth(i));
    }
    records.push_back(record);
  }
  records.push_back(
      Stored({"  Leading blanks", "1 2 3", "300 ", "\"quoted\"", "a,b", "\"", "x  y"}));
  records.push_back(Stored({}));
  records.push_back(
      Stored({std::string(30, '\xDB'), std::string(12, '9'), "9600", std::string(30, 'z'),
              std::string(10, ','), std::string(10, '"'), std::string(70, '\xE1')}));
  return records;
}

TEST(Fields, NamesWidthsAndMembersFollowTheRecordsOrder) {
  // Each field set through its index lands in its own place of the stored
  // record, at the offset the record's width table gives.
  BbsRecord record;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    FieldOf(record, i) = std::string(FieldWidth(i), static_cast<char>('A' + i));
  }
  const std::string bytes = listing::EncodeRecord(record);
  ASSERT_EQ(bytes.size(), listing::kRecordSize);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    EXPECT_EQ(bytes.substr(offset, FieldWidth(i)),
              std::string(FieldWidth(i), static_cast<char>('A' + i)))
        << kFieldNames[i];
    EXPECT_EQ(FieldIndex(kFieldNames[i]), i);
    offset += FieldWidth(i);
  }
  EXPECT_EQ(offset, listing::kRecordSize);
  EXPECT_EQ(&record.Phone, &FieldOf(static_cast<const BbsRecord&>(record), 1));
  for (const char* name : {"", "Name", "phone ", "baud", "number"}) {
    EXPECT_FALSE(FieldIndex(name).has_value()) << name;
  }
}

struct EncodeCase {
  const char* name;
  std::string_view field;
  std::string_view utf8;
  std::optional<std::string_view> stored;  // unpadded; nullopt: refused
  std::string_view why = "";
};

TEST(FieldRule, StoresCp437AtTheFieldsWidthOrRefusesNamingWhy) {
  const std::string thirty_e_acute = [] {
    std::string s;
    for (int i = 0; i < 30; ++i) {
      s += "\u00E9";
    }
    return s;
  }();
  const EncodeCase cases[] = {
      {.name = "ascii", .field = "name", .utf8 = "Night Owl", .stored = "Night Owl"},
      {.name = "empty", .field = "notes", .utf8 = "", .stored = ""},
      {.name = "pc letters",
       .field = "sysop",
       .utf8 = "Jos\u00E9 \u00DF",
       .stored = "Jos\x82 \xE1"},
      {.name = "box and blank", .field = "type", .utf8 = "\u2502\u00A0", .stored = "\xB3\xFF"},
      {.name = "rate 300", .field = "rate", .utf8 = "300", .stored = "300"},
      {.name = "full width", .field = "phone", .utf8 = "123456789012", .stored = "123456789012"},
      {.name = "width counts characters",
       .field = "name",
       .utf8 = thirty_e_acute,
       .stored = std::string_view("\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82"
                                  "\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82")},
      {.name = "too long",
       .field = "phone",
       .utf8 = "1234567890123",
       .stored = std::nullopt,
       .why = "longer than its 12 characters"},
      {.name = "too long rate",
       .field = "rate",
       .utf8 = "14400",
       .stored = std::nullopt,
       .why = "longer than its 4 characters"},
      {.name = "euro",
       .field = "notes",
       .utf8 = "5 \u20AC",
       .stored = std::nullopt,
       .why = "holds U+20AC, which has no form in the PC character set"},
      {.name = "emoji",
       .field = "notes",
       .utf8 = "\U0001F600",
       .stored = std::nullopt,
       .why = "holds U+1F600, which has no form in the PC character set"},
      {.name = "tab",
       .field = "hours",
       .utf8 = "9\t5",
       .stored = std::nullopt,
       .why = "holds a control character"},
      {.name = "nul",
       .field = "hours",
       .utf8 = std::string_view("a\0b", 3),
       .stored = std::nullopt,
       .why = "holds a control character"},
      {.name = "del",
       .field = "name",
       .utf8 = "a\x7f",
       .stored = std::nullopt,
       .why = "holds a control character"},
      {.name = "c1 control",
       .field = "name",
       .utf8 = "a\u0085",
       .stored = std::nullopt,
       .why = "holds a control character"},
      {.name = "semicolon",
       .field = "notes",
       .utf8 = "a;b",
       .stored = std::nullopt,
       .why = "holds a semicolon"},
      {.name = "cut utf-8",
       .field = "name",
       .utf8 = "Caf\xC3",
       .stored = std::nullopt,
       .why = "is not UTF-8 text"},
      {.name = "latin-1 byte",
       .field = "name",
       .utf8 = "Caf\xE9",
       .stored = std::nullopt,
       .why = "is not UTF-8 text"},
      {.name = "overlong slash",
       .field = "name",
       .utf8 = "\xC0\xAF",
       .stored = std::nullopt,
       .why = "is not UTF-8 text"},
      {.name = "surrogate",
       .field = "name",
       .utf8 = "\xED\xA0\x80",
       .stored = std::nullopt,
       .why = "is not UTF-8 text"},
  };
  for (const EncodeCase& row : cases) {
    std::size_t index = FieldIndex(row.field).value();
    std::string why = "untouched";
    std::optional<std::string> stored = EncodeField(index, row.utf8, why);
    if (row.stored) {
      ASSERT_TRUE(stored.has_value()) << row.name << ": " << why;
      EXPECT_EQ(*stored, Pad(*row.stored, FieldWidth(index))) << row.name;
    } else {
      EXPECT_FALSE(stored.has_value()) << row.name;
      EXPECT_EQ(why, row.why) << row.name;
    }
  }
}

TEST(FieldRule, DecodeTrimsTrailingBlanksOnlyAndKeepsControlsAsTheirCodes) {
  EXPECT_EQ(DecodeField("  Caf\x82  \xB3   "), "  Caf\u00E9  \u2502");
  EXPECT_EQ(DecodeField(std::string(30, ' ')), "");
  EXPECT_EQ(DecodeField(std::string_view("a\x01\x1f\x7f\0 ", 6)),
            std::string_view("a\x01\x1f\x7f\0", 5));
  EXPECT_EQ(DecodeField("\xFF "), "\u00A0");
}

TEST(FieldRule, EveryStorableFieldComesBackByteForByte) {
  for (const BbsRecord& record : StorableList()) {
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      std::string why;
      std::optional<std::string> again = EncodeField(i, DecodeField(FieldOf(record, i)), why);
      ASSERT_TRUE(again.has_value()) << kFieldNames[i] << ": " << why;
      EXPECT_EQ(*again, FieldOf(record, i)) << kFieldNames[i];
    }
  }
}

struct ExpectedFile {
  const char* format;
  const char* file;
};

TEST(Export, EveryTextFormatWritesTheExpectedFile) {
  for (const ExpectedFile& row : {ExpectedFile{"json", "sample.json"},
                                  {"csv", "sample.csv"},
                                  {"html", "sample.html"},
                                  {"syncterm", "sample.ini"}}) {
    EXPECT_EQ(Export(row.format, SampleList()), Fixture(row.file)) << row.format;
  }
}

TEST(Export, AnEmptyListStillWritesAWholeDocument) {
  EXPECT_EQ(Export("json", {}), "[]\n");
  EXPECT_EQ(Export("csv", {}), "number,name,phone,rate,sysop,type,hours,notes\r\n");
  EXPECT_EQ(Export("syncterm", {}), "");
  std::string html = Export("html", {});
  EXPECT_NE(html.find("<tbody>\n</tbody>"), std::string::npos) << html;
  EXPECT_EQ(Export("plain", {}), "");
  EXPECT_EQ(Export("ansi", {}), "\x1b[2J");
}

TEST(Export, UnknownFormatsHaveNoWriter) {
  for (const char* name : {"", "JSON", "txt", "ini", "plain "}) {
    EXPECT_EQ(MakeExportWriter(name), nullptr) << name;
  }
}

TEST(Export, WritersStreamOnePieceARecord) {
  // Memory flat in the count: no writer holds the output back until End.
  std::vector<BbsRecord> list;
  for (int i = 0; i < 2000; ++i) {
    list.push_back(Stored({"Board " + std::to_string(i), "212-555-" + std::to_string(1000 + i),
                           "2400", "Sysop", "WWIV", "24h", std::string(70, 'n')}));
  }
  for (const char* format : {"plain", "ansi", "json", "csv", "html", "syncterm"}) {
    std::unique_ptr<ExportWriter> writer = MakeExportWriter(format);
    StringSink sink;
    writer->Begin(sink);
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::size_t before = sink.text.size();
      writer->Record(static_cast<long>(i + 1), list[i], sink);
      EXPECT_GT(sink.text.size(), before) << format << " record " << i + 1;
    }
    std::size_t before_end = sink.text.size();
    writer->End(sink);
    EXPECT_LT(sink.largest, 1200u) << format;
    EXPECT_LT(sink.text.size() - before_end, 100u) << format;
  }
}

// The door's own listing files, written by its quit action over in-memory files.
class DoorListingTest : public fakes::DoorTest {};

TEST_F(DoorListingTest, PlainAndAnsiAreTheDoorsOwnFilesByteForByte) {
  for (const std::vector<BbsRecord>& list :
       {std::vector<BbsRecord>{}, SampleList(), StorableList()}) {
    files_.files[listing::kListFileName] = Bytes(list);
    listing::Listing listing(door_);
    listing::ExportListing(listing, "LIST.TXT", "LIST.ANS");
    EXPECT_EQ(Export("plain", list), files_.files["LIST.TXT"]) << list.size() << " records";
    EXPECT_EQ(Export("ansi", list), files_.files["LIST.ANS"]) << list.size() << " records";
  }
}

}  // namespace
}  // namespace sysop

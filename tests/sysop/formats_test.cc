/*
 * Tests both ways a BBS list can travel: stored CP437 records out to text formats, and JSON or CSV
 * back in. Stored builds padded records, Export and Page drive a writer into a StringSink, and
 * Import hands text to the parser. Results are compared with fixture files, literal text, or the
 * stored bytes that Bytes gives. EncodeField and DecodeField carry single fields between CP437 and
 * UTF-8, so the records of StorableList must survive a full round trip. The last test holds the
 * plain and ANSI writers to the door's own listing files.
 */
#include "sysop/formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/door_fixture.h"
#include "listing/export.h"
#include "listing/listfile.h"
#include "sysop/html_pages.h"

namespace sysop {
namespace {

using store::BbsRecord;

// Gathers everything a writer hands over, and remembers the longest single piece so that a test
// can tell steady output from one big block at the end.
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

// Cuts or fills to exactly width bytes, so \"300\" at width 4 becomes \"300 \". It counts bytes,
// which equals characters only for CP437 text, not for UTF-8.
std::string Pad(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// A record from its fields as stored (CP437 bytes), each padded to its width.
BbsRecord Stored(std::vector<std::string_view> fields) {
  // Fields go by position: name, phone, rate, sysop, type, hours, notes. Those left off the end
  // become blanks, so Stored({}) is a record of blanks only. The views are copied into the record
  // here, which lets callers pass temporary strings.
  BbsRecord record;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    FieldOf(record, i) = Pad(i < fields.size() ? fields[i] : "", FieldWidth(i));
  }
  return record;
}

// Joins the encoded records in order. Comparing two lists this way also compares their padding,
// and the same bytes serve as the content of the door's list file in the last test.
std::string Bytes(const std::vector<BbsRecord>& records) {
  std::string bytes;
  for (const BbsRecord& record : records) {
    bytes += store::EncodeRecord(record);
  }
  return bytes;
}

// Runs a writer in its required order: Begin, the records numbered from 1, then End. An unknown
// format is reported as a non-fatal failure and gives empty text, because gtest's fatal checks
// cannot be used in a function that returns a value.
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
  // The last read usually comes up short and fails, yet gcount still tells how many bytes arrived.
  // A file of 5000 bytes gives 4096, then 904 from a failed read, and then 0, which ends the loop.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

// The sample list the expected files were written for: quotes, a comma, HTML
// specials, PC letters and a box line, a control byte, names used twice in
// different cases, and telnet addresses in both forms.
std::vector<BbsRecord> SampleList() {
  // A change here must be matched in the sample files. The order counts too: the import test
  // expects the control byte in record 3 and reads the two records before it back as good ones.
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
    // The semicolon and byte 127 are left out because EncodeField refuses them, as it does the
    // codes below 32. That leaves 224 - 2 = 222 bytes.
    if (byte != ';' && byte != 127) {
      every.push_back(static_cast<char>(byte));
    }
  }
  // Starts at 0, 70, 140 and 210 give four records. Each field begins one byte later than the
  // field before it, so neighbours differ. The furthest start is 210 + 6 = 216, still within the
  // 222 bytes, so substr does not throw; the short piece it returns there is padded.
  for (std::size_t start = 0; start < every.size(); start += 70) {
    BbsRecord record;
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      FieldOf(record, i) = Pad(every.substr(start + i, FieldWidth(i)), FieldWidth(i));
    }
    records.push_back(record);
  }
  // Quotes, commas and blanks in places where a CSV or JSON writer must quote or escape them, or
  // where trimming at the wrong end would lose something.
  records.push_back(
      Stored({"  Leading blanks", "1 2 3", "300 ", "\"quoted\"", "a,b", "\"", "x  y"}));
  records.push_back(Stored({}));
  // Every field filled to its last byte, so no padding is left to trim and nothing more would fit.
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
    // Each field gets a letter of its own, A for the first and B for the second, so a field that
    // lands in another's place shows up in the encoded bytes.
    FieldOf(record, i) = std::string(FieldWidth(i), static_cast<char>('A' + i));
  }
  const std::string bytes = store::EncodeRecord(record);
  ASSERT_EQ(bytes.size(), store::kRecordSize);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    EXPECT_EQ(bytes.substr(offset, FieldWidth(i)),
              std::string(FieldWidth(i), static_cast<char>('A' + i)))
        << kFieldNames[i];
    EXPECT_EQ(FieldIndex(kFieldNames[i]), i);
    offset += FieldWidth(i);
  }
  // The widths must add up to the whole record, with no gap or spare byte after the last field.
  EXPECT_EQ(offset, store::kRecordSize);
  // Compares addresses, not values: FieldOf must return a reference to the member itself, also for
  // a const record, and index 1 must be the phone.
  EXPECT_EQ(&record.Phone, &FieldOf(static_cast<const BbsRecord&>(record), 1));
  // Lookup is exact: a capital letter, a trailing blank or a near synonym finds nothing. The
  // any-case matching of CSV headers therefore cannot rest on FieldIndex alone.
  for (const char* name : {"", "Name", "phone ", "baud", "number"}) {
    EXPECT_FALSE(FieldIndex(name).has_value()) << name;
  }
}

// One try at encoding a field. When stored holds a value the text must be accepted and why is not
// looked at; when it is nullopt the text must be refused with exactly this reason.
struct EncodeCase {
  const char* name;
  std::string_view field;
  std::string_view utf8;
  std::optional<std::string_view> stored;  // unpadded; nullopt: refused
  std::string_view why = "";
};

TEST(FieldRule, StoresCp437AtTheFieldsWidthOrRefusesNamingWhy) {
  // Thirty letters of two UTF-8 bytes each make 60 bytes, yet they fit the name's width of 30
  // because each becomes the single byte 0x82. A length check on the UTF-8 bytes would wrongly
  // refuse them.
  const std::string thirty_e_acute = [] {
    std::string s;
    for (int i = 0; i < 30; ++i) {
      s += "\u00E9";
    }
    return s;
  }();
  // The reasons are fragments meant to follow a field's name, so wording and spelling are part of
  // what is tested. The text with a NUL is given an explicit length, since a plain literal would
  // end at that byte. The last rows are byte sequences a careless decoder would take: 0xC0 0xAF is
  // an overlong form of the slash, and 0xED 0xA0 0x80 is the surrogate U+D800.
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
    // Starts out with a text that no row expects, so a refusal that forgets to give its reason
    // fails the comparison below.
    std::string why = "untouched";
    std::optional<std::string> stored = EncodeField(index, row.utf8, why);
    if (row.stored) {
      ASSERT_TRUE(stored.has_value()) << row.name << ": " << why;
      // The encoded field comes back already padded, ready to be put into a record.
      EXPECT_EQ(*stored, Pad(*row.stored, FieldWidth(index))) << row.name;
    } else {
      EXPECT_FALSE(stored.has_value()) << row.name;
      EXPECT_EQ(why, row.why) << row.name;
    }
  }
}

TEST(FieldRule, DecodeTrimsTrailingBlanksOnlyAndKeepsControlsAsTheirCodes) {
  // Only the ordinary blank 0x20 is trimmed, and only at the end. Leading and inner blanks stay, a
  // final NUL stays, and 0xFF stays because it decodes to the no-break space U+00A0.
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
      // Decoding drops the trailing blanks and encoding puts them back, so the two cancel out for
      // any field that passes the field rule.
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

// A page as written at a known moment.
std::string Page(std::string_view format, const std::vector<BbsRecord>& records,
                 const std::string& title = "BBS listing") {
  // The time is fixed because the page shows when it was written; with the real time it could not
  // match its fixture. Any format other than \"html\" gives the ANSI page, so callers must spell
  // the name correctly.
  PageOptions options;
  options.title = title;
  options.written = "2026-02-01T13:04:05";
  std::unique_ptr<ExportWriter> writer =
      format == "html" ? MakeHtmlPage(options) : MakeAnsiHtmlPage(options);
  StringSink sink;
  writer->Begin(sink);
  for (std::size_t i = 0; i < records.size(); ++i) {
    writer->Record(static_cast<long>(i + 1), records[i], sink);
  }
  writer->End(sink);
  return sink.text;
}

TEST(Export, EveryTextFormatWritesTheExpectedFile) {
  // The first element names its type so that the type of the braced list can be deduced; the
  // others follow it.
  for (const ExpectedFile& row :
       {ExpectedFile{"json", "sample.json"}, {"csv", "sample.csv"}, {"syncterm", "sample.ini"}}) {
    EXPECT_EQ(Export(row.format, SampleList()), Fixture(row.file)) << row.format;
  }
  // The two HTML formats go through Page rather than Export, since only Page sets the title and
  // time the fixtures hold.
  EXPECT_EQ(Page("html", SampleList()), Fixture("sample.html"));
  EXPECT_EQ(Page("ansi-html", SampleList()), Fixture("sample-ansi.html"));
}

TEST(Export, AnEmptyListStillWritesAWholeDocument) {
  EXPECT_EQ(Export("json", {}), "[]\n");
  EXPECT_EQ(Export("csv", {}), "number,name,phone,rate,sysop,type,hours,notes\r\n");
  EXPECT_EQ(Export("syncterm", {}), "");
  // Export leaves the page options alone, so the text of the whole page is not fixed here and only
  // the empty table body is looked for.
  std::string html = Export("html", {});
  EXPECT_NE(html.find("<tbody>\n</tbody>"), std::string::npos) << html;
  EXPECT_EQ(Export("plain", {}), "");
  // Even with no records the ANSI listing clears the screen and resets the colours, while the
  // plain one writes nothing at all.
  EXPECT_EQ(Export("ansi", {}), "\x1b[2J\x1b[0m");
}

TEST(Export, UnknownFormatsHaveNoWriter) {
  // Format names are matched exactly, including case and blanks. A file ending such as \"ini\" is
  // no format name; that writer is called \"syncterm\".
  for (const char* name : {"", "JSON", "txt", "ini", "plain ", "ansihtml"}) {
    EXPECT_EQ(MakeExportWriter(name), nullptr) << name;
  }
}

TEST(Export, WritersHoldBackAFewHundredKilobytesAtMost) {
  // Memory flat in the count: no writer holds the output back until End, but
  // hands it on as it goes, in pieces of a bounded size. Every record gives
  // at least its 70 bytes of notes, so 6000 of them are far more than any
  // writer may hold back.
  constexpr std::size_t kHeldAtMost = 300 * 1024;
  std::vector<BbsRecord> list;
  for (int i = 0; i < 6000; ++i) {
    // The joined strings are temporaries that live to the end of this statement, long enough
    // because Stored copies them. The notes are filled to all 70 characters, which gives the lower
    // bound used below its number.
    list.push_back(Stored({"Board " + std::to_string(i), "212-555-" + std::to_string(1000 + i),
                           "2400", "Sysop", "WWIV", "24h", std::string(70, 'n')}));
  }
  for (const char* format : {"plain", "ansi", "json", "csv", "html", "ansi-html", "syncterm"}) {
    std::unique_ptr<ExportWriter> writer = MakeExportWriter(format);
    StringSink sink;
    writer->Begin(sink);
    for (std::size_t i = 0; i < list.size(); ++i) {
      writer->Record(static_cast<long>(i + 1), list[i], sink);
      // The limit is added on the left because subtracting it from an unsigned size would wrap
      // round for the first records. The limit is 307200 bytes, so a writer that kept everything
      // until End would fail at record 4389, where 70 * 4389 = 307230 passes it. All 6000 records
      // carry 420000 bytes of notes.
      ASSERT_GE(sink.text.size() + kHeldAtMost, 70 * (i + 1)) << format << " record " << i + 1;
    }
    std::size_t before_end = sink.text.size();
    writer->End(sink);
    // Bounds a single piece, so a writer cannot pass by letting its buffer grow and then handing
    // it over in one large Write.
    EXPECT_LT(sink.largest, kHeldAtMost) << format;
    // Bounds what was still held when the last record had been given.
    EXPECT_LT(sink.text.size() - before_end, kHeldAtMost) << format;
    // Makes sure the small pieces add up to the whole list, so that a writer which drops text does
    // not pass as one that holds little back.
    EXPECT_GT(sink.text.size(), 70 * list.size()) << format;
  }
}

// The text of every cell of an HTML page, row by row, after a check that it
// is well formed: known elements only, each closed in order, every '&' one of
// the entities the writer uses.
struct HtmlCheck {
  // One entry for each tr element, in page order. Only td cells are stored, so a row made of th
  // cells stays empty.
  std::vector<std::vector<std::string>> rows;
  // The first fault found, or empty for a well-formed page. When it is set, rows holds only what
  // came before the fault.
  std::string problem;
};

// Walks the page once, keeping a stack of open elements and the text seen since the last td or th
// began. Tags inside a cell do not break up its text, so a cell that contains a link still gives
// one string. The contents of title and style are scanned like any other text, so a bare > or & in
// the style sheet counts as a fault too.
HtmlCheck CheckHtml(std::string_view page) {
  HtmlCheck check;
  // The writer may use only these elements, spelled in lower case. A page that starts to use
  // another one needs it added here.
  const std::string_view known[] = {"html", "head",  "meta",  "title", "style", "body", "h1", "p",
                                    "time", "table", "thead", "tbody", "tr",    "th",   "td", "a"};
  std::vector<std::string> open;
  std::string text;
  std::size_t pos = 0;
  constexpr std::string_view kDoctype = "<!DOCTYPE html>";
  // substr clips at the end of the page, so an empty or very short page is reported here instead
  // of being read past its end.
  if (page.substr(0, kDoctype.size()) != kDoctype) {
    check.problem = "no doctype";
    return check;
  }
  pos = kDoctype.size();
  // Stops at the first fault, since whatever follows it could only give misleading messages.
  while (pos < page.size() && check.problem.empty()) {
    char c = page[pos];
    if (c == '<') {
      std::size_t end = page.find('>', pos);
      if (end == std::string_view::npos) {
        check.problem = "unclosed tag";
        break;
      }
      std::string_view tag = page.substr(pos + 1, end - pos - 1);
      pos = end + 1;
      bool closing = !tag.empty() && tag[0] == '/';
      // The name ends at the first blank, so \"td class=x\" gives \"td\". Without a blank, find
      // returns npos and the length runs far past the end, where substr clips it; for \"/td\" that
      // is npos - 1 counted from the second character, which again gives \"td\".
      std::string name(tag.substr(closing ? 1 : 0, tag.find(' ') - (closing ? 1 : 0)));
      if (std::find(std::begin(known), std::end(known), name) == std::end(known)) {
        check.problem = "unknown element <" + std::string(tag) + ">";
      } else if (closing) {
        // A closing tag must match the innermost open element, so overlapping elements are refused
        // even if each of them is closed somewhere.
        if (open.empty() || open.back() != name) {
          check.problem = "</" + name + "> closes " + (open.empty() ? "nothing" : open.back());
        } else {
          open.pop_back();
          if (name == "td") {
            check.rows.back().push_back(text);
          }
        }
      } else if (name != "meta") {
        open.push_back(name);
        if (name == "tr") {
          check.rows.emplace_back();
        }
        // Drops the text between cells, such as line ends in the page source, so that a cell's
        // string holds only its own content.
        if (name == "td" || name == "th") {
          text.clear();
        }
      }
      continue;
    }
    if (c == '&') {
      std::size_t semi = page.find(';', pos);
      // With no semicolon left in the page the length is 0, and the empty entity matches nothing
      // in the table, so the & is reported as bare. Otherwise the semicolon is included: \"&lt;\"
      // is taken as all four characters.
      std::string_view entity =
          page.substr(pos, semi == std::string_view::npos ? 0 : semi - pos + 1);
      const std::pair<std::string_view, char> entities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
      auto it = std::find_if(std::begin(entities), std::end(entities),
                             [&](const auto& e) { return e.first == entity; });
      if (it == std::end(entities)) {
        check.problem = "bare & at " + std::to_string(pos);
        break;
      }
      // The character itself is stored, not the entity, so cells can be compared directly with
      // decoded fields.
      text.push_back(it->second);
      pos += entity.size();
      continue;
    }
    if (c == '>') {
      check.problem = "bare > at " + std::to_string(pos);
      break;
    }
    text.push_back(c);
    ++pos;
  }
  // Elements still open at the end count only if nothing failed earlier, so the first fault is not
  // overwritten.
  if (check.problem.empty() && !open.empty()) {
    check.problem = "<" + open.back() + "> never closed";
  }
  return check;
}

TEST(Export, HtmlIsWellFormedAndItsCellsHoldTheFields) {
  for (const std::vector<BbsRecord>& list : {SampleList(), StorableList()}) {
    // The title carries markup characters as well, so a title written without escaping would make
    // the page malformed.
    HtmlCheck page = CheckHtml(Page("html", list, "Caf\u00E9 <Board> & \"friends\""));
    // Fatal, as are the size checks after it, because the loops below index rows and cells that a
    // malformed page may not have.
    ASSERT_EQ(page.problem, "");
    ASSERT_EQ(page.rows.size(), list.size() + 1);  // the heading row has no cells
    for (std::size_t r = 0; r < list.size(); ++r) {
      const std::vector<std::string>& cells = page.rows[r + 1];
      // The record's number comes first, then the seven fields, which makes eight cells a row.
      ASSERT_EQ(cells.size(), 1 + kFieldNames.size());
      EXPECT_EQ(cells[0], std::to_string(r + 1));
      for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
        std::string shown = DecodeField(FieldOf(list[r], i));
        // A control byte shows as its picture, as on the PC's screen.
        if (std::string::size_type at = shown.find('\x01'); at != std::string::npos) {
          // Replaces the one byte by the UTF-8 form of U+263A. Only the first such byte is
          // handled, which is enough because the lists hold at most one to a field.
          shown.replace(at, 1, "\u263A");
        }
        EXPECT_EQ(cells[1 + i], shown) << "record " << r + 1 << " " << kFieldNames[i];
      }
    }
  }
}

// One record's rate and notes and the entry they must lead to; name, phone and the other fields
// are the same for all rows.
struct DialCase {
  const char* name;
  std::string_view rate;
  std::string_view notes;
  std::string_view expected;  // the lines after the section's name
};

TEST(Export, DialingDirectoryReadsRatesAndTelnetAddresses) {
  const DialCase cases[] = {
      {.name = "300 with its blank",
       .rate = "300 ",
       .notes = "",
       .expected = "ConnectionType=Modem\nAddress=555-0100\nBPSRate=300\nComment=\n"},
      {.name = "14.4",
       .rate = "14.4",
       .notes = "",
       .expected = "ConnectionType=Modem\nAddress=555-0100\nBPSRate=14400\nComment=\n"},
      {.name = "19.2",
       .rate = "19.2",
       .notes = "",
       .expected = "ConnectionType=Modem\nAddress=555-0100\nBPSRate=19200\nComment=\n"},
      {.name = "typed number",
       .rate = "2880",
       .notes = "",
       .expected = "ConnectionType=Modem\nAddress=555-0100\nBPSRate=2880\nComment=\n"},
      {.name = "typed thousands",
       .rate = "28.8",
       .notes = "",
       .expected = "ConnectionType=Modem\nAddress=555-0100\nBPSRate=28800\nComment=\n"},
      {.name = "no number",
       .rate = "56k",
       .notes = "",
       .expected = "ConnectionType=Modem\nAddress=555-0100\nComment=\n"},
      {.name = "zero",
       .rate = "0",
       .notes = "",
       .expected = "ConnectionType=Modem\nAddress=555-0100\nComment=\n"},
      {.name = "telnet url",
       .rate = "",
       .notes = "telnet://bbs.example.com",
       .expected = "ConnectionType=Telnet\nAddress=bbs.example.com\nPort=23\n"
                   "Comment=telnet://bbs.example.com\n"},
      {.name = "telnet url with port, any case",
       .rate = "9600",
       .notes = "Now TELNET://Bbs.Example.com:6023 nightly",
       .expected = "ConnectionType=Telnet\nAddress=Bbs.Example.com\nPort=6023\n"
                   "Comment=Now TELNET://Bbs.Example.com:6023 nightly\n"},
      {.name = "host and port",
       .rate = "",
       .notes = "or owl.example.net:2323, ask Bob",
       .expected = "ConnectionType=Telnet\nAddress=owl.example.net\nPort=2323\n"
                   "Comment=or owl.example.net:2323, ask Bob\n"},
      {.name = "host and port ending a sentence",
       .rate = "",
       .notes = "at 192.168.1.10:23.",
       .expected = "ConnectionType=Telnet\nAddress=192.168.1.10\nPort=23\n"
                   "Comment=at 192.168.1.10:23.\n"},
      {.name = "a time is no host",
       .rate = "",
       .notes = "Opens 10.30:45",
       .expected = "ConnectionType=Modem\nAddress=555-0100\nComment=Opens 10.30:45\n"},
      {.name = "no dot",
       .rate = "",
       .notes = "localhost:23",
       .expected = "ConnectionType=Modem\nAddress=555-0100\nComment=localhost:23\n"},
      {.name = "port out of range",
       .rate = "",
       .notes = "bbs.example.com:99999",
       .expected = "ConnectionType=Modem\nAddress=555-0100\nComment=bbs.example.com:99999\n"},
      {.name = "web address",
       .rate = "",
       .notes = "http://www.example.com:8080/",
       .expected =
           "ConnectionType=Modem\nAddress=555-0100\nComment=http://www.example.com:8080/\n"},
      {.name = "port run into a word",
       .rate = "",
       .notes = "bbs.example.com:23x",
       .expected = "ConnectionType=Modem\nAddress=555-0100\nComment=bbs.example.com:23x\n"},
  };
  for (const DialCase& row : cases) {
    std::string text =
        Export("syncterm", {Stored({"Board", "555-0100", row.rate, "", "", "", row.notes})});
    EXPECT_EQ(text, "[Board]\n" + std::string(row.expected)) << row.name;
  }
}

TEST(Export, DialingDirectoryNamesEverySectionOnceAndKeepsItOnItsLine) {
  // Names are compared without regard to case, and a number is added until the name is free: OWL
  // becomes OWL (2), so a real \"Owl (2)\" must become \"Owl (2) (2)\", and the last Owl gets 3.
  // The literal with the line end is split in two because the A of Address is a hex digit and
  // would otherwise be read as part of the \\x0a escape.
  std::string text = Export("syncterm", {Stored({"Owl"}), Stored({"OWL"}), Stored({"Owl (2)"}),
                                         Stored({""}), Stored({""}),
                                         Stored({"[Ring]\x0a"
                                                 "Address=evil"}),
                                         Stored({"Owl"})});
  std::vector<std::string> sections;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '[') {
      sections.push_back(line);
    } else {
      // A line end let through in a name would leave \"Address=evil\" on a line that still looks
      // valid here, so it is the list of sections below that shows the name stayed whole.
      EXPECT_TRUE(line.empty() || line.find('=') != std::string::npos) << line;
    }
  }
  EXPECT_EQ(sections,
            (std::vector<std::string>{"[Owl]", "[OWL (2)]", "[Owl (2) (2)]", "[(no name)]",
                                      "[(no name) (2)]", "[?Ring??Address=evil]", "[Owl (3)]"}));
}

std::optional<std::vector<BbsRecord>> Import(std::string_view format, std::string_view text,
                                             ImportError& error) {
  return ParseImport(format, text, error);
}

TEST(Import, ExportThenImportGivesBackTheSameBytes) {
  for (const char* format : {"json", "csv"}) {
    // The empty list is included because it must come back as an empty list, not as an error.
    for (const std::vector<BbsRecord>& list : {std::vector<BbsRecord>{}, StorableList()}) {
      ImportError error;
      std::optional<std::vector<BbsRecord>> back = Import(format, Export(format, list), error);
      ASSERT_TRUE(back.has_value())
          << format << " line " << error.line << " " << error.field << ": " << error.why;
      // Comparing encoded records shows that blanks, quotes and PC letters all came back in their
      // places. The exported numbers play no part, since a BbsRecord has no field for them.
      EXPECT_EQ(Bytes(*back), Bytes(list)) << format;
    }
  }
}

TEST(Import, TheExpectedFilesReadBackUpToTheirControlByte) {
  // Record 3 of the sample holds a byte line input could never have stored;
  // the first two read back as they were.
  for (const ExpectedFile& row : {ExpectedFile{"json", "sample.json"}, {"csv", "sample.csv"}}) {
    ImportError error;
    EXPECT_FALSE(Import(row.format, Fixture(row.file), error).has_value()) << row.format;
    EXPECT_EQ(error.line, 4) << row.format;
    // Only JSON names the record in where; for CSV the line number has to do. The string_view
    // makes this a comparison of text, as two char pointers would be compared by address.
    EXPECT_EQ(error.where, row.format == std::string_view("json") ? "record 3" : "") << row.format;
    EXPECT_EQ(error.field, "notes") << row.format;
    EXPECT_EQ(error.why, "holds a control character") << row.format;
  }
  std::string json = Fixture("sample.json");
  // Cuts the text just before the comma that leads to record 3; adding the closing bracket then
  // gives a complete array of two records.
  std::size_t third = json.find(",\n{\"number\":3");
  ImportError error;
  std::optional<std::vector<BbsRecord>> two =
      Import("json", json.substr(0, third) + "\n]\n", error);
  ASSERT_TRUE(two.has_value()) << error.why;
  std::vector<BbsRecord> sample = SampleList();
  EXPECT_EQ(Bytes(*two), Bytes({sample[0], sample[1]}));
}

// One text to import. An empty why means that the text must be accepted and give records;
// otherwise it must be refused. The defaults are checked as well, so a refusal that leaves out
// where or field expects the parser to leave it empty.
struct ImportCase {
  const char* name;
  const char* format;
  std::string text;
  // Accepted: the records' fields as stored, unpadded, in field order.
  std::vector<std::vector<std::string_view>> records = {};
  // Refused: where and why.
  long line = 0;
  std::string_view where = "";
  std::string_view field = "";
  std::string_view why = "";
};

TEST(Import, ReadsWhatTheFormsAllowAndRefusesTheRestNamingRowAndField) {
  const char* header = "number,name,phone,rate,sysop,type,hours,notes\r\n";
  const std::string csv_two_good = std::string(header) + "1,A,1,300,S,T,H,N\r\n2,B,2,,,,,\r\n";
  const ImportCase cases[] = {
      // csv
      {.name = "csv missing and reordered columns, LF ends, blank lines",
       .format = "csv",
       .text = "\xEF\xBB\xBFnotes,name\n\nhi there,Owl\n\n\"a \"\"b\"\"\",\"x,y\"\n",
       .records = {{"Owl", "", "", "", "", "", "hi there"},
                   {"x,y", "", "", "", "", "", "a \"b\""}}},
      {.name = "csv number ignored",
       .format = "csv",
       .text = "number,name\r\nseven,Owl\r\n",
       .records = {{"Owl"}}},
      {.name = "csv empty text", .format = "csv", .text = "", .records = {}},
      {.name = "csv header only", .format = "csv", .text = header, .records = {}},
      {.name = "csv third row too long",
       .format = "csv",
       .text = csv_two_good + "3,C,1234567890123,,,,,\r\n",
       .line = 4,
       .field = "phone",
       .why = "longer than its 12 characters"},
      {.name = "csv third row semicolon",
       .format = "csv",
       .text = csv_two_good + "3,C;D,,,,,,\r\n",
       .line = 4,
       .field = "name",
       .why = "holds a semicolon"},
      {.name = "csv third row no pc form",
       .format = "csv",
       .text = csv_two_good + "3,C,,,,,,\xE2\x82\xAC 5\r\n",
       .line = 4,
       .field = "notes",
       .why = "holds U+20AC, which has no form in the PC character set"},
      {.name = "csv line end inside quotes",
       .format = "csv",
       .text = std::string(header) + "1,\"two\r\nlines\",,,,,,\r\n",
       .line = 2,
       .field = "name",
       .why = "holds a control character"},
      {.name = "csv short row",
       .format = "csv",
       .text = csv_two_good + "3,C\r\n",
       .line = 4,
       .why = "has 2 values where the header has 8 columns"},
      {.name = "csv columns in any case, the unknown left out",
       .format = "csv",
       .text = "NUMBER,nmae, Phone ,NAME\r\n1,Owl,555-0100,Owl\r\n",
       .records = {{"Owl", "555-0100"}}},
      {.name = "csv no known column",
       .format = "csv",
       .text = "\r\ncity,country\r\nOslo,NO\r\n",
       .line = 2,
       .why = "the header row names none of the columns number, name, phone, rate, sysop, "
              "type, hours, notes"},
      {.name = "csv column twice",
       .format = "csv",
       .text = "name,Name\r\nA,B\r\n",
       .line = 1,
       .why = "the header row names the column \"Name\" twice"},
      {.name = "csv unended quote",
       .format = "csv",
       .text = std::string(header) + "1,\"Owl\r\n",
       .line = 2,
       .why = "has a quoted value that never ends"},
      {.name = "csv text after quote",
       .format = "csv",
       .text = std::string(header) + "1,\"Owl\"x,,,,,,\r\n",
       .line = 2,
       .why = "has text after the closing quote of a value"},
      {.name = "csv stray quote",
       .format = "csv",
       .text = std::string(header) + "1,O\"wl,,,,,,\r\n",
       .line = 2,
       .why = "has a quote inside a value that does not start with one"},
      // json
      {.name = "json escapes, null, a number, missing keys",
       .format = "json",
       .text = " [ {\"name\" : \"Caf\\u00e9 \\\"Q\\\" \\\\ \\/\", \"rate\": 2400, \"notes\": null,"
               " \"number\": 9} ,\n{} ] \n",
       .records = {{"Caf\x82 \"Q\" \\ /", "", "2400"}, {}}},
      {.name = "json empty array", .format = "json", .text = "[]", .records = {}},
      {.name = "json third row control",
       .format = "json",
       .text = "[{\"name\":\"A\"},{\"name\":\"B\"},{\"name\":\"C\",\"hours\":\"9\\t5\"}]",
       .line = 1,
       .where = "record 3",
       .field = "hours",
       .why = "holds a control character"},
      {.name = "json emoji by surrogates",
       .format = "json",
       .text = "[{\"notes\":\"\\ud83d\\ude00\"}]",
       .line = 1,
       .where = "record 1",
       .field = "notes",
       .why = "holds U+1F600, which has no form in the PC character set"},
      {.name = "json half a surrogate",
       .format = "json",
       .text = "[{\"notes\":\"\\ud83d\"}]",
       .line = 1,
       .where = "record 1",
       .field = "notes",
       .why = "has half a surrogate pair in a \\u escape"},
      {.name = "json unknown key",
       .format = "json",
       .text = "[{\"nmae\":\"A\"}]",
       .line = 1,
       .where = "record 1",
       .why = "has a key \"nmae\", which is none of number, name, phone, rate, sysop, type, "
              "hours, notes"},
      {.name = "json key twice",
       .format = "json",
       .text = "[{\"name\":\"A\",\"name\":\"B\"}]",
       .line = 1,
       .where = "record 1",
       .field = "name",
       .why = "is given twice"},
      {.name = "json nested value",
       .format = "json",
       .text = "[{\"name\":[\"A\"]}]",
       .line = 1,
       .where = "record 1",
       .field = "name",
       .why = "has a value that is no string, number or null"},
      {.name = "json raw line end",
       .format = "json",
       .text = "[{\"name\":\"A\nB\"}]",
       .line = 1,
       .where = "record 1",
       .field = "name",
       .why = "has a control character written raw inside a string"},
      {.name = "json not an array",
       .format = "json",
       .text = "{\"name\":\"A\"}",
       .line = 1,
       .why = "is no JSON array of records"},
      {.name = "json cut short",
       .format = "json",
       .text = "[{\"name\":\"A\"},",
       .line = 1,
       .where = "record 2",
       .why = "is no JSON object"},
      {.name = "json trailing text",
       .format = "json",
       .text = "[{\"name\":\"A\"}] x",
       .line = 1,
       .where = "record 2",
       .why = "has something after the end of the array"},
      {.name = "json bad number",
       .format = "json",
       .text = "[{\"rate\":012}]",
       .line = 1,
       .where = "record 1",
       .field = "rate",
       .why = "has a malformed number"},
  };
  for (const ImportCase& row : cases) {
    // A fresh error for each row, so that nothing left from the row before can satisfy the checks
    // below.
    ImportError error;
    std::optional<std::vector<BbsRecord>> records = Import(row.format, row.text, error);
    if (row.why.empty()) {
      ASSERT_TRUE(records.has_value())
          << row.name << ": line " << error.line << " " << error.field << " " << error.why;
      std::vector<BbsRecord> expected;
      for (const std::vector<std::string_view>& fields : row.records) {
        // Stored pads the short rows in the same way as the importer must, so columns missing from
        // the text are expected as blanks.
        expected.push_back(Stored(fields));
      }
      EXPECT_EQ(Bytes(*records), Bytes(expected)) << row.name;
    } else {
      EXPECT_FALSE(records.has_value()) << row.name;
      // All four parts are compared, because together they are what tells the user which row and
      // field to correct.
      EXPECT_EQ(error.line, row.line) << row.name;
      EXPECT_EQ(error.where, row.where) << row.name;
      EXPECT_EQ(error.field, row.field) << row.name;
      EXPECT_EQ(error.why, row.why) << row.name;
    }
  }
}

// The door's own listing files, written by its quit action over in-memory files.
class DoorListingTest : public fakes::DoorTest {};

TEST_F(DoorListingTest, PlainAndAnsiAreTheDoorsOwnFilesByteForByte) {
  for (const std::vector<BbsRecord>& list :
       {std::vector<BbsRecord>{}, SampleList(), StorableList()}) {
    // The list goes in as raw stored bytes before the Listing over it is made, so the door reads
    // it just as it would read a real list file.
    files_.files[store::kListFileName] = Bytes(list);
    listing::Listing listing(door_);
    listing::ExportListing(listing, "LIST.TXT", "LIST.ANS");
    // The writers are held to what the door's own code produces, not to a fixture, so a change to
    // the door's listing layout shows up here until the export follows it.
    EXPECT_EQ(Export("plain", list), files_.files["LIST.TXT"]) << list.size() << " records";
    EXPECT_EQ(Export("ansi", list), files_.files["LIST.ANS"]) << list.size() << " records";
  }
}

}  // namespace
}  // namespace sysop

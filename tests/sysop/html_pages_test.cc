// The web pages: the table's links and head, and the ANSI listing played
// through the page's small terminal.
#include "sysop/html_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/utf8.h"
#include "store/listing_writer.h"
#include "sysop/formats.h"
#include "sysop_fixture.h"

namespace sysop_test {
namespace {

using store::BbsRecord;

using sysop_test::Has;

using sysop_test::Stored;

// Checks the HTML the export writes, from single escape sequences up to whole pages. A table feeds
// short byte strings to the ANSI converter and compares the spans exactly. The colour listing is
// then written record by record into a sink in memory, and ScreenText strips it back to its
// visible text for comparison with the plain listing. Last, the program itself is run through the
// fixture to check titles, the time stamp, links and the refusals of a bad title option.
struct AnsiCase {
  const char* name;
  std::string_view ansi;
  std::string_view html;
};

TEST(AnsiPage, TheTerminalPlaysColoursGlyphsAndScreens) {
  // ANSI numbers red 1 and blue 4, while the classes use the PC's order, red 4 and blue 1, and
  // bold adds 8 to the foreground. So 1;31 gives 4 + 8 = f12, and 1;33;44 gives 6 + 8 = f14 on b1.
  const AnsiCase cases[] = {
      {"plain text in the terminal's white", "A", "<span class=\"f7 b0\">A</span>"},
      {"bold red as the bright red", "\x1b[1;31;40mR", "<span class=\"f12 b0\">R</span>"},
      {"red, then reset", "\x1b[31mr\x1b[0mw",
       "<span class=\"f4 b0\">r</span><span class=\"f7 b0\">w</span>"},
      {"yellow on blue", "\x1b[1;33;44mY", "<span class=\"f14 b1\">Y</span>"},
      {"brown is ANSI's yellow", "\x1b[33mb", "<span class=\"f6 b0\">b</span>"},
      {"bold off", "\x1b[1mB\x1b[22mb",
       "<span class=\"f15 b0\">B</span><span class=\"f7 b0\">b</span>"},
      {"an empty SGR resets", "\x1b[1;32mG\x1b[mw",
       "<span class=\"f10 b0\">G</span><span class=\"f7 b0\">w</span>"},
      {"HTML's own characters", "<&>", "<span class=\"f7 b0\">&lt;&amp;&gt;</span>"},
      {"the PC's glyphs and pictures", "\xb3\x01\xe1",
       "<span class=\"f7 b0\">\u2502\u263A\u00DF</span>"},
      {"CR LF as one line end, spans closed at it", "a\r\nb",
       "<span class=\"f7 b0\">a</span>\n<span class=\"f7 b0\">b</span>"},
      {"a clear screen first shows nothing", "\x1b[2Jx", "<span class=\"f7 b0\">x</span>"},
      {"a later one starts a screen", "x\x1b[2Jy",
       "<span class=\"f7 b0\">x</span></pre>\n<pre><span class=\"f7 b0\">y</span>"},
      {"other sequences are passed over", "\x1b[5C\x1b[?25lz\x1b",
       "<span class=\"f7 b0\">z</span>"},
      {"nothing", "", ""},
  };
  for (const AnsiCase& row : cases) {
    EXPECT_EQ(sysop::AnsiToHtml(row.ansi), row.html) << row.name;
  }
}

// The text a page's <pre> blocks show: tags dropped, entities read.
std::string ScreenText(const std::string& page) {
  std::string text;
  std::size_t pos = page.find("<pre>");
  // Taking the last closing tag spans the whole run of screens, along with the line end between
  // one block and the next. On a page without blocks both searches find nothing, the loop does not
  // run and the text is empty.
  std::size_t end = page.rfind("</pre>");
  while (pos < end) {
    if (page[pos] == '<') {
      pos = page.find('>', pos) + 1;
      continue;
    }
    if (page[pos] == '&') {
      std::size_t semi = page.find(';', pos);
      std::string entity = page.substr(pos, semi - pos + 1);
      // An entity other than these three turns into a question mark, so an unexpected one shows up
      // as a difference in the comparison.
      text += entity == "&amp;" ? "&" : entity == "&lt;" ? "<" : entity == "&gt;" ? ">" : "?";
      pos = semi + 1;
      continue;
    }
    text.push_back(page[pos++]);
  }
  return text;
}

TEST(AnsiPage, ThePageShowsThePlainListingsTextInColour) {
  std::vector<BbsRecord> list = {
      Stored({"Caf\x82 <Modem>", "212-555-0101", "300", "Ann & Bob", "WWIV", "24h", "a \x01 b"}),
      Stored({"Night Owl", "212-555-0199", "14.4", "Bob", "PCBoard", "22-06",
              "telnet://owl.example.net:2323"})};
  std::unique_ptr<sysop::ExportWriter> ansi = sysop::MakeExportWriter("ansi-html");
  struct Collect : sysop::Sink {
    void Write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
  } page;
  ansi->Begin(page);
  for (std::size_t i = 0; i < list.size(); ++i) {
    ansi->Record(static_cast<long>(i + 1), list[i], page);
  }
  ansi->End(page);
  // What the caller reads is what the plain listing holds, in the PC's glyphs.
  std::string plain;
  for (const BbsRecord& record : list) {
    store::AppendPlainBlock(record, plain);
  }
  std::string shown;
  // Carriage returns are dropped because the page ends its lines with a bare line feed. The line
  // feed itself must bypass the glyph table, where control bytes become pictures, as 0x01 becomes
  // the smiling face.
  for (char c : plain) {
    if (c != '\r') {
      platform::AppendUtf8(
          shown, c == '\n' ? U'\n' : platform::Cp437ToUnicode(static_cast<std::uint8_t>(c)));
    }
  }
  EXPECT_EQ(ScreenText(page.text), shown);
  // Byte 0x82 has become é, and the brackets in the name are escaped rather than read as a tag.
  EXPECT_TRUE(Has(page.text, "<span class=\"f10 b0\">Caf\u00E9 &lt;Modem&gt;")) << page.text;
  EXPECT_FALSE(Has(page.text, "<script"));
  EXPECT_FALSE(Has(page.text, "\x1b"));
}

TEST_F(SysopTest, ThePagesSayTheirTitleAndWhenTheyWereWritten) {
  BbsRecord owl = Entry("Owl");
  owl.Notes = "or telnet://owl.example.com:6023 nightly";
  WriteList(Bytes({owl, Entry("Hen")}));
  for (const char* format : {"html", "ansi-html"}) {
    Result run = Sysop({"export", format, "--title", "Caf\u00E9 <Boards> & more"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "<title>Caf\u00E9 &lt;Boards&gt; &amp; more</title>")) << format;
    EXPECT_TRUE(Has(run.out, "<h1>Caf\u00E9 &lt;Boards&gt; &amp; more</h1>")) << format;
    // The sysop's clock, a fixed one here.
    EXPECT_TRUE(Has(run.out, "<time datetime=\"2026-02-01T13:04:05\">2026-02-01 13:04:05</time>"))
        << format;
    EXPECT_TRUE(Has(run.out, "<meta name=\"viewport\"")) << format;
    EXPECT_FALSE(Has(run.out, "<script")) << format;
    EXPECT_FALSE(Has(run.out, " src=")) << format;
    EXPECT_FALSE(Has(run.out, "<link")) << format;
    // Without the option the page falls back to a fixed title.
    Result plain = Sysop({"export", format});
    EXPECT_TRUE(Has(plain.out, "<title>BBS listing</title>")) << format;
  }
  // The option is also accepted joined by an equals sign and ahead of the format name. Only the
  // address in the notes turns into a link; the words round it stay plain text.
  Result html = Sysop({"export", "--title=Boards", "html"});
  EXPECT_TRUE(Has(html.out,
                  "<td>or <a href=\"telnet://owl.example.com:6023\">telnet://owl.example.com:6023"
                  "</a> nightly</td>"))
      << html.out;
  struct Row {
    std::vector<std::string> args;
    const char* says;
  };
  // Each run must end as a usage error: a title for a format that is not html, the option with
  // nothing after it, and a lone 0xE9, which is é in Latin-1 but an incomplete sequence in UTF-8.
  for (const Row& row : {Row{{"export", "csv", "--title", "x"}, "--title is for the html"},
                         Row{{"export", "html", "--title"}, "--title needs the page's title"},
                         Row{{"export", "html", "--title", "Caf\xE9"}, "is not UTF-8 text"}}) {
    Result run = Sysop(row.args);
    EXPECT_EQ(run.status, sysop::kExitUsage) << row.says;
    EXPECT_TRUE(Has(run.err, row.says)) << run.err;
  }
}

}  // namespace
}  // namespace sysop_test

// The lists from elsewhere an import reads: a terminal program's dialing
// directory and a BBS guide's csv list, from fixtures of made-up boards, each
// record checked byte for byte; and the import command over them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sysop/formats.h"
#include "sysop/import_rows.h"
#include "sysop_fixture.h"

namespace sysop_test {
namespace {

using store::BbsRecord;

using sysop_test::Has;

// Tests the import formats at two levels. ReadAll drives a row source directly over a text and
// sorts what it yields into records, refusals and warnings, which the tests compare with the
// expected ones. The command tests run the program on a list file and compare the list's bytes,
// the exit status and the messages; the same expected record sets serve both levels. Further down,
// an export is read back, duplicates are counted, and the peak memory of a child process is
// measured for a small and a large input.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(DOOR_SYSOP_TESTDATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::string bytes;
  char block[4096];
  // A short last block makes read fail although bytes arrived, so the byte count decides whether
  // there is something left to append.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

using sysop_test::Stored;

// Everything a source gives for `text`: the records, the refusals and the
// warnings (as "line N: what").
struct Read {
  std::vector<BbsRecord> records;
  std::vector<std::string> refused;
  std::vector<std::string> warnings;
};

// Reads the source to its end without stopping at a refusal, so a test can see both the rows
// around a bad one and the message for it.
Read ReadAll(std::string_view format, const std::string& text) {
  Read read;
  // The source gets its input through a factory that captures the text by reference, so the text
  // has to outlive the source. It does here, as the source ends with this function.
  std::unique_ptr<sysop::RowSource> source = sysop::MakeRowSource(
      format, [&text] { return std::make_unique<sysop::TextInput>(text); },
      [&read](long line, const std::string& what) {
        read.warnings.push_back("line " + std::to_string(line) + ": " + what);
      });
  EXPECT_NE(source, nullptr) << format;
  sysop::ImportRow row;
  sysop::ImportError error;
  // Only kEnd leaves the loop. After a fatal refusal the source is asked again and has to answer
  // kEnd, or the reading would go on.
  for (;;) {
    sysop::RowSource::Next next = source->Read(row, error);
    if (next == sysop::RowSource::Next::kEnd) {
      break;
    }
    if (next == sysop::RowSource::Next::kRow) {
      read.records.push_back(row.record);
      continue;
    }
    read.refused.push_back("line " + std::to_string(error.line) +
                           (error.where.empty() ? "" : " (" + error.where + ")") +
                           (error.field.empty() ? "" : ", field " + error.field) + ": " +
                           error.why + (error.fatal ? " [fatal]" : ""));
  }
  return read;
}

void ExpectRecords(const std::vector<BbsRecord>& got, const std::vector<BbsRecord>& want,
                   const std::string& what) {
  // A failed ASSERT leaves only this helper, not the test that called it. Here it keeps the loop
  // from reading past the end of a shorter result.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Both sides are encoded first, so the comparison is over the bytes a list file would hold.
    EXPECT_EQ(store::EncodeRecord(got[i]), store::EncodeRecord(want[i]))
        << what << ": record " << i + 1 << " is\n"
        << store::EncodeRecord(got[i]);
  }
}

// What the fixture directory must become, in the order of its sections. The board with the long
// name shows both limits: its name stops after 30 characters, and its notes are filled to 70, with
// 30 for the address, one blank and 39 of the comment.
std::vector<BbsRecord> SynctermRecords() {
  return {
      Stored(
          {"Harbour Lights", "", "", "", "", "", "telnet://harbour.example.com Files and doors"}),
      // The comment names the address already.
      Stored({"Night Owl", "", "", "", "", "", "telnet://owl.example.com:2323"}),
      Stored({"Secure Tower", "", "", "", "", "",
              "ssh://tower.example.com:22 Say \"hi\" to the sysop"}),
      Stored({"Tower Two", "", "", "", "", "", "ssh://two.example.com:2222"}),
      Stored({"Cafe Modem", "212-555-0101", "14.4", "", "", "", "Late nights only"}),
      Stored({"Cafe Modem", "212-555-0102", "2400"}),
      Stored({"A Board Whose Name Runs Past T", "", "", "", "", "",
              "telnet://long.example.com:6023 A comment so long that it cannot fit in"}),
      Stored({"Local Shell", "", "", "", "", "", "this machine only"}),
      Stored({"Old Line", "", "", "", "", "", "rlogin://old.invalid"}),
  };
}

TEST(ImportSyncterm, EverySectionIsARecordByteForByte) {
  Read read = ReadAll("syncterm", Fixture("import-syncterm.lst"));
  // The message after the check is built only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(read.refused.empty()) << read.refused.front();
  ExpectRecords(read.records, SynctermRecords(), "syncterm.lst");
  // Warnings come in the order of the lines, and one section can give two of them. None of these
  // costs a record: the cut board and the shell entry are both among the expected ones.
  EXPECT_EQ(read.warnings,
            (std::vector<std::string>{
                "line 38: section [A Board Whose Name Runs Past Thirty]: the name is cut to the "
                "30 characters of its field",
                "line 38: section [A Board Whose Name Runs Past Thirty]: the comment is cut to "
                "what the notes' 70 characters hold",
                "line 44: section [Local Shell]: a shell entry, which a caller elsewhere cannot "
                "reach; its address is left out",
                "line 53: no key and value on the line; left out",
            }));
}

// A section's text and what it should give: the fields of one record named B or, when refused is
// set, one refusal and no record. Members a case leaves out stay empty.
struct SectionCase {
  const char* name;
  std::string text;
  std::string_view notes;  // "" when refused
  std::string_view refused = "";
  std::string_view phone = "";
  std::string_view rate = "";
};

TEST(ImportSyncterm, PortsTypesAndRefusals) {
  const SectionCase cases[] = {
      {.name = "telnet on its own port",
       .text = "[B]\nConnectionType=telnet\nAddress=b.example.com\nPort=23\n",
       .notes = "telnet://b.example.com"},
      {.name = "telnet without a port",
       .text = "[B]\nConnectionType=Telnet\nAddress=b.example.com\n",
       .notes = "telnet://b.example.com"},
      {.name = "ssh without a port says 22",
       .text = "[B]\nConnectionType=SSH\nAddress=b.example.com\n",
       .notes = "ssh://b.example.com:22"},
      {.name = "quoted values with blanks around",
       .text = "[B]\n  ConnectionType :  \"Telnet\"  \n Address: \"b.example.com\"\nPort: 6400\n",
       .notes = "telnet://b.example.com:6400"},
      {.name = "a comment that is all",
       .text = "[B]\nConnectionType=Modem\nComment=Call after 10\n",
       .notes = "Call after 10"},
      {.name = "a display rate of telnet is no modem's",
       .text = "[B]\nConnectionType=Telnet\nAddress=b.example.com\nBPSRate=2400\n",
       .notes = "telnet://b.example.com"},
      {.name = "modem rates in thousands",
       .text = "[B]\nConnectionType=Modem\nAddress=555-0100\nBPSRate=28800\n",
       .notes = "",
       .phone = "555-0100",
       .rate = "28.8"},
      {.name = "a port that is none",
       .text = "[B]\nConnectionType=Telnet\nAddress=b.example.com\nPort=99999\n",
       .notes = "",
       .refused = "line 1 (section [B]), field notes: the port \"99999\" is no port number from "
                  "1 to 65535"},
      {.name = "a phone too long",
       .text = "; x\n[B]\nConnectionType=Modem\nAddress=1-212-555-01234\n",
       .notes = "",
       .refused = "line 2 (section [B]), field phone: longer than its 12 characters"},
      {.name = "a semicolon in the name",
       .text = "[B; C]\nConnectionType=Modem\n",
       .notes = "",
       .refused = "line 1 (section [B; C]), field name: holds a semicolon"},
  };
  for (const SectionCase& row : cases) {
    Read read = ReadAll("syncterm", row.text);
    // A refused case has to give exactly one message and no record, so it skips the record
    // comparison below, which expects one.
    if (!row.refused.empty()) {
      EXPECT_TRUE(read.records.empty()) << row.name;
      ASSERT_EQ(read.refused.size(), 1u) << row.name;
      EXPECT_EQ(read.refused[0], row.refused) << row.name;
      continue;
    }
    EXPECT_TRUE(read.refused.empty()) << row.name << ": " << read.refused.front();
    ExpectRecords(read.records, {Stored({"B", row.phone, row.rate, "", "", "", row.notes})},
                  row.name);
  }
}

// The expected fields, with letters beyond ASCII as bytes of the PC character set. Both files and
// the command test are held to this one set, whichever character set the input came in. The type
// Searchlight BBS is down to its first 10 characters.
std::vector<BbsRecord> GuideRecords() {
  return {
      Stored(
          {"Harbour Lights", "", "", "Ann Lee", "Mystic BBS", "", "telnet://harbour.example.com"}),
      Stored({"Night Owl", "212-555-0199", "", "Bob Smith", "Synchronet", "",
              "telnet://owl.example.com:2323"}),
      // é ö ß ½ in the PC character set.
      Stored({"Caf\x82 Nordlys", "", "", "J\x94rg Wei\xE1", "ENiGMA\xAB", "",
              "telnet://nordlys.example.com"}),
      Stored({"The \"Quoted\" Board", "", "", "Cy", "Searchligh", "", "telnet://quoted.invalid"}),
      Stored({"Dial Only", "718-555-0123", "", "Dee", "Wildcat!"}),
  };
}

TEST(ImportBbslist, BothSpellingsInEitherCharacterSetGiveTheSameRecords) {
  for (const char* file : {"import-bbslist-utf8.csv", "import-bbslist-latin1.csv"}) {
    Read read = ReadAll("bbslist", Fixture(file));
    EXPECT_TRUE(read.refused.empty()) << file << ": " << read.refused.front();
    ExpectRecords(read.records, GuideRecords(), file);
    // Asserted first because the checks below index the vector. A row with no name, address or
    // number is passed over with a warning and is not a refusal.
    ASSERT_EQ(read.warnings.size(), 2u) << file;
    EXPECT_EQ(read.warnings[0],
              "line 5: type \"Searchlight BBS\" is cut to the 10 characters of its field")
        << file;
    EXPECT_EQ(read.warnings[1], "line 6: no name, telnet address or modem number; left out")
        << file;
  }
}

TEST(ImportBbslist, WhatCannotBeStoredIsRefusedByItsLine) {
  const std::string header = "bbsName,TelnetAddress,bbsPort,Modem\n";
  const std::pair<std::string, std::string_view> cases[] = {
      {header + "A,a.example.com,,\n\"B\nC\",b.example.com,,\n",
       "line 3, field name: holds a control character"},
      {header + "A,a.example.com,,\nB;C,b.example.com,,\n",
       "line 3, field name: holds a semicolon"},
      {header + "A,a.example.com,telnet,\n",
       "line 2, field notes: the port \"telnet\" is no port "
       "number from 1 to 65535"},
      {header + "A,,,1-800-555-01234\n", "line 2, field phone: longer than its 12 characters"},
      {header + "A,a.example.com,,\"unended\n",
       "line 2: has a quoted value that never ends [fatal]"},
      {"name,phone\nA,1\n",
       "line 1: the header row names neither bbsName nor TelnetAddress, so it is no BBS guide's "
       "list [fatal]"},
  };
  for (const auto& [text, refused] : cases) {
    Read read = ReadAll("bbslist", text);
    ASSERT_FALSE(read.refused.empty()) << text;
    // Good rows ahead of the fault leave no refusal, so the last one belongs to the fault the case
    // is about.
    EXPECT_EQ(read.refused.back(), refused) << text;
  }
  // A byte that is no UTF-8 makes the whole file Latin-1, so this é is two
  // characters, Ã and ©, and © has no PC form.
  Read mixed = ReadAll("bbslist", header + "Caf\xC3\xA9,a.example.com,,\nX\xE9,b.example.com,,\n");
  // Only the first row is refused. The second reads as X and é, and é has a form in the PC
  // character set.
  ASSERT_EQ(mixed.refused.size(), 1u);
  EXPECT_EQ(mixed.refused[0],
            "line 2, field name: holds U+00C3, which has no form in the PC character set");
}

// ---------------------------------------------------------------- the command

TEST_F(SysopTest, ImportOfADialingDirectoryAndAGuidesList) {
  WriteList(Bytes({Entry("Alpha", "201-555-0001")}));
  Result run =
      Sysop({"import", "syncterm", std::string(DOOR_SYSOP_TESTDATA) + "/import-syncterm.lst"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The record already in the list stays first and the imported ones follow in the order of the
  // file, so nine of them take the numbers 2 to 10.
  std::vector<BbsRecord> want = {Entry("Alpha", "201-555-0001")};
  for (const BbsRecord& record : SynctermRecords()) {
    want.push_back(record);
  }
  EXPECT_EQ(ListBytes(), Bytes(want));
  EXPECT_TRUE(Has(run.out, "appended 9 records as numbers 2 to 10")) << run.out;
  EXPECT_TRUE(Has(run.err, "dialupalmanac-sysop: " + std::string(DOOR_SYSOP_TESTDATA) +
                               "/import-syncterm.lst: line 53: no key and value on the line"))
      << run.err;

  // A dash reads the rows from standard input, and the messages then name that in place of a file.
  // The expected list goes on growing, since this import appends behind the first.
  Result guide = Sysop({"import", "bbslist", "-"}, Fixture("import-bbslist-latin1.csv"));
  ASSERT_EQ(guide.status, 0) << guide.err;
  for (const BbsRecord& record : GuideRecords()) {
    want.push_back(record);
  }
  EXPECT_EQ(ListBytes(), Bytes(want));
  EXPECT_TRUE(Has(guide.err, "standard input: line 5: type \"Searchlight BBS\" is cut"))
      << guide.err;
}

TEST_F(SysopTest, ARefusedRowAppendsNothingUnlessBadRowsAreSkipped) {
  const std::string lst =
      "[Good]\nConnectionType=Modem\nAddress=555-0100\n\n"
      "[Bad; Board]\nConnectionType=Modem\nAddress=555-0101\n"
      "[Too Long]\nConnectionType=Modem\nAddress=1-212-555-01234\n"
      "[Fine]\nConnectionType=Modem\nAddress=555-0102\n";
  const std::string input = Path("in.lst");
  WriteFile(input, lst);
  WriteList(Bytes({Entry("Alpha")}));
  // Without the option the first bad row decides for the whole import: Good, which comes before
  // it, is not appended either.
  Result refused = Sysop({"import", "syncterm", input});
  EXPECT_EQ(refused.status, sysop::kExitBadData);
  EXPECT_TRUE(Has(refused.err, input + ": line 5 (section [Bad; Board]), field name: holds a "
                                       "semicolon; nothing was appended"))
      << refused.err;
  EXPECT_EQ(ListBytes(), Bytes({Entry("Alpha")}));

  // With the option the good rows on both sides of the bad ones go in, each bad row still gets its
  // message, and the run counts as a success.
  Result skipped = Sysop({"import", "--skip-bad", "syncterm", input});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(ListBytes(),
            Bytes({Entry("Alpha"), Stored({"Good", "555-0100"}), Stored({"Fine", "555-0102"})}));
  EXPECT_TRUE(Has(skipped.err, input + ": line 5 (section [Bad; Board]), field name: holds a "
                                       "semicolon; skipped"))
      << skipped.err;
  EXPECT_TRUE(Has(skipped.err, input + ": line 8 (section [Too Long]), field phone: longer than "
                                       "its 12 characters; skipped"))
      << skipped.err;
  EXPECT_TRUE(Has(skipped.out,
                  "appended 2 records as numbers 2 to 3; skipped 2 rows that could "
                  "not be stored"))
      << skipped.out;

  // A fault of the form itself is no row to skip.
  WriteFile(input, "bbsName,TelnetAddress\nA,a.example.com\n\"B,b.example.com\n");
  Result form = Sysop({"import", "bbslist", input, "--skip-bad"});
  EXPECT_EQ(form.status, sysop::kExitBadData);
  EXPECT_TRUE(Has(form.err, "line 3: has a quoted value that never ends; nothing was appended"))
      << form.err;
  EXPECT_EQ(ListBytes(),
            Bytes({Entry("Alpha"), Stored({"Good", "555-0100"}), Stored({"Fine", "555-0102"})}));
}

TEST_F(SysopTest, AFailedImportIntoNoListMakesNoList) {
  const std::string input = Path("in.csv");
  WriteFile(input, "bbsName,TelnetAddress\nA;B,a.example.com\n");
  Result run = Sysop({"import", "bbslist", input});
  EXPECT_EQ(run.status, sysop::kExitBadData);
  // This test has written no list, so a failed run must leave no file, not even an empty one. The
  // second run shows that the same command creates the list once the row is good.
  EXPECT_FALSE(std::filesystem::exists(list()));
  WriteFile(input, "bbsName,TelnetAddress\nA,a.example.com\n");
  Result good = Sysop({"import", "bbslist", input});
  ASSERT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(ListBytes(), Bytes({Stored({"A", "", "", "", "", "", "telnet://a.example.com"})}));
}

}  // namespace
}  // namespace sysop_test

namespace sysop_test {
namespace {

TEST_F(SysopTest, ACsvImportTakesColumnsInAnyCaseAndNamesRowsByTheirLine) {
  WriteList("");
  const std::string input = Path("in.csv");
  WriteFile(input, "Name,Phone,City,Country\nOwl,555-0100,Oslo,NO\n\"Two\nLines\",555-0101,,\n");
  Result run = Sysop({"import", "csv", input});
  EXPECT_EQ(run.status, sysop::kExitBadData);
  // The row that starts on line 3, which an editor shows as its line.
  EXPECT_TRUE(Has(run.err, input + ": line 3, field name: holds a control character")) << run.err;
  WriteFile(input, "Name,Phone,City,Country\nOwl,555-0100,Oslo,NO\nHen,555-0101,,\n");
  run = Sysop({"import", "csv", input});
  ASSERT_EQ(run.status, 0) << run.err;
  // Owl appears once, which also shows that the refused run before did not append it.
  EXPECT_EQ(ListBytes(), Bytes({Stored({"Owl", "555-0100"}), Stored({"Hen", "555-0101"})}));
  const std::string warning =
      "dialupalmanac-sysop: " + input +
      ": line 1: the header row names \"City\", \"Country\", none of number, name, phone, rate, "
      "sysop, type, hours, notes; left out\n";
  // The whole error output is compared, so both unknown columns have to share one warning and no
  // other message may appear.
  EXPECT_EQ(run.err, warning);
}

}  // namespace
}  // namespace sysop_test

namespace sysop_test {
namespace {

TEST_F(SysopTest, DuplicatesOfTheListOrOfAnEarlierRowAreLeftOutAndCounted) {
  BbsRecord owl = Entry("Owl", "201-555-0001");
  owl.Notes = "telnet://owl.example.com:2323";
  WriteList(Bytes({owl}));
  const std::string input = Path("in.csv");
  WriteFile(input,
            "name,phone,notes\n"
            "Same phone,201 555 0001,\n"                  // the list's number, blanks for dashes
            "New,212-555-0199,\n"                         // new
            "New again,2125550199,\n"                     // the row before's number
            "Same host,,telnet://OWL.example.com:2323\n"  // the list's address, any case
            "Host and port,,see owl.example.com:2323\n"   // the same, written the other way
            "By ssh,,ssh://owl.example.com\n"             // another address: ssh on 22
            "Port 23,,telnet://owl.example.com\n"         // and another: port 23
            "Again by ssh,,ssh://owl.example.com:22\n");  // the row before's
  const std::string before = ListBytes();
  // A run without the option shows that each of the eight rows can be stored. The list is then put
  // back, so that the second run starts from the same bytes.
  Result plain = Sysop({"import", "csv", input});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(Has(plain.out, "appended 8 records")) << plain.out;
  WriteList(before);
  Result run = Sysop({"import", "--skip-duplicates", "csv", input});
  ASSERT_EQ(run.status, 0) << run.err;
  // Rows 1, 3, 4, 5 and 8 match the list or an earlier row and are left out; 2, 6 and 7 stay,
  // which makes 3 appended and 5 left out. The host name alone is not enough for a match: on
  // owl.example.com, ssh, telnet on 23 and telnet on 2323 are three different addresses.
  EXPECT_EQ(ListBytes(),
            Bytes({owl, Stored({"New", "212-555-0199"}),
                   Stored({"By ssh", "", "", "", "", "", "ssh://owl.example.com"}),
                   Stored({"Port 23", "", "", "", "", "", "telnet://owl.example.com"})}));
  EXPECT_TRUE(Has(run.out,
                  "appended 3 records as numbers 2 to 4; left out 5 duplicates; the file "
                  "before is kept"))
      << run.out;
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace sysop_test

namespace sysop_test {
namespace {

TEST_F(SysopTest, ADialingDirectoryExportReadsBackAsItsRecords) {
  // Rates only where a modem dials: the telnet board's rate stays behind.
  BbsRecord modem = Stored({"Modem Board", "212-555-0101", "14.4", "", "", "", "Late nights"});
  BbsRecord telnet =
      Stored({"Net Board", "212-555-0102", "9600", "", "", "", "telnet://net.example.com:6023"});
  WriteList(Bytes({modem, telnet}));
  Result exported = Sysop({"export", "syncterm", Path("out.lst")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The rate is written in full, so 14.4 becomes 14400. The board with an address in its notes
  // goes out as telnet, without its phone and rate, and its notes are written whole as the
  // comment.
  EXPECT_EQ(ReadFile(Path("out.lst")),
            "[Modem Board]\nConnectionType=Modem\nAddress=212-555-0101\nBPSRate=14400\n"
            "Comment=Late nights\n\n"
            "[Net Board]\nConnectionType=Telnet\nAddress=net.example.com\nPort=6023\n"
            "Comment=telnet://net.example.com:6023\n");
  WriteList("");
  Result imported = Sysop({"import", "syncterm", Path("out.lst")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // The modem board comes back complete, while the other has lost its phone and rate. Its address
  // is not doubled in the notes, because the comment already holds it.
  EXPECT_EQ(
      ListBytes(),
      Bytes({modem, Stored({"Net Board", "", "", "", "", "", "telnet://net.example.com:6023"})}));
}

}  // namespace
}  // namespace sysop_test

namespace sysop_test {
namespace {

// The peak resident set of the program run on `args`, in kilobytes.
long PeakOf(const std::vector<std::string>& args) {
  // The program runs in a child of its own, because the peak wanted is the program's and not that
  // of the test process.
  pid_t child = ::fork();
  if (child == 0) {
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    std::vector<char*> argv = {const_cast<char*>(DOOR_SYSOP_BINARY)};
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    // execv finds the end of the arguments by this null pointer. The other pointers refer to the
    // strings in args, which stay in place until the call.
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this one child. A figure for all children together would keep the
  // highest peak so far and hide a smaller one that came later.
  EXPECT_EQ(::wait4(child, &status, 0, &usage), child);
  // A program that could not be started ends with 127 and fails this check, so its peak does not
  // pass for a good measurement.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return usage.ru_maxrss;
}

std::string Rows(long count) {
  std::string text = "name,phone,notes\n";
  for (long i = 0; i < count; ++i) {
    // The remainder keeps the end of the phone at four digits, 1000 to 9999, so the number fills
    // its 12 characters exactly. Row 9000 gets the number of row 0 again, which does no harm here
    // because duplicates are not being skipped.
    text += "Board " + std::to_string(i) + ",212-555-" + std::to_string(1000 + i % 9000) +
            ",telnet://b" + std::to_string(i) + ".example.com:2323 files and doors\n";
  }
  return text;
}

TEST_F(SysopTest, AnImportIsFlatInMemoryHoweverManyRows) {
  // The rows go from the input, read in pieces, straight into the new list.
  constexpr long kMany = 300000;
  WriteFile(Path("few.csv"), Rows(1000));
  WriteFile(Path("many.csv"), Rows(kMany));
  // Measured once onto an empty list and once with no list file at all. The list is reset before
  // both runs of a pass, so the large import does not start behind the small one's 1000 records.
  for (bool there : {true, false}) {
    std::filesystem::remove(list());
    if (there) {
      WriteList("");
    }
    long few = PeakOf({"--file", list(), "import", "csv", Path("few.csv")});
    std::filesystem::remove(list());
    if (there) {
      WriteList("");
    }
    long many = PeakOf({"--file", list(), "import", "csv", Path("many.csv")});
    // Shows that the large run did its work: 300000 records of 166 bytes make 49800000 bytes.
    // Without this, a run that stored too little could still meet the memory limit.
    EXPECT_EQ(static_cast<long>(ListBytes().size()), kMany * 166);
    // The large input has 300 times the rows, so a peak that grew in step with them would go far
    // past double. Comparing with the small run keeps the program's own base size out of the
    // limit.
    EXPECT_LT(many, 2 * few) << (there ? "into a list: " : "into no list: ") << few << " KB for "
                             << "1000 rows, " << many << " KB for " << kMany;
  }
}

}  // namespace
}  // namespace sysop_test

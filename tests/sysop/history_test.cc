// Each record's history beside the list (DIALALM.INF) follows it through
// every command that changes the list, and a history file of any shape
// never stops one.
#include "store/history.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sysop/history_text.h"
#include "sysop_fixture.h"

namespace sysop_test {
namespace {

using store::BbsRecord;
using store::History;

// Makes the history a record has right after being added, with no change or verification noted
// yet. The tests give each record its own caller, so a history that ends up on the wrong record
// shows at once.
History By(const std::string& caller, int node, store::UtcTime at) {
  return store::AddedHistory(at, caller, node);
}

class SysopHistoryTest : public SysopTest {
 protected:
  std::string Inf() const { return Path("DIALALM.INF"); }

  // The list and its history: record n at number n.
  void WriteWithHistory(const std::vector<std::pair<BbsRecord, History>>& entries) {
    // Both files are built from the same encoded bytes. An entry holds its number and is made from
    // the record's own 166 bytes, which is how a reader can tell whether the entry still belongs
    // to the record at that number. The count is raised before use, so the first record is number
    // 1.
    std::string list;
    std::string inf(store::HistoryHeader());
    long n = 0;
    for (const auto& [record, history] : entries) {
      list += store::EncodeRecord(record);
      inf += store::EncodeHistoryEntry(++n, store::EncodeRecord(record), history);
    }
    WriteList(list);
    WriteFile(Inf(), inf);
  }

  // The history of each record of the list, in order.
  std::vector<History> Histories() {
    // The reader is handed views into this string, so it has to stay alive and unchanged for the
    // whole loop.
    std::string list = ListBytes();
    store::HistoryReader reader(files_, Inf());
    std::vector<History> histories;
    // Only whole records are read. With three records and four stray bytes the size is 502:
    // offsets 0, 166 and 332 pass, and 498 stops the loop because 664 is past the end.
    for (std::size_t at = 0; at + 166 <= list.size(); at += 166) {
      histories.push_back(
          reader.For(static_cast<long>(at / 166) + 1, std::string_view(list).substr(at, 166)));
    }
    return histories;
  }
};

TEST_F(SysopHistoryTest, RemoveEditImportAndRepairCarryEachRecordsHistory) {
  const History a = By("ANN", 1, 100);
  const History b = By("BOB", 2, 200);
  const History c = By("CY", 3, 300);
  WriteWithHistory({{Entry("Alpha"), a}, {Entry("Beta"), b}, {Entry("Gamma"), c}});
  // Taken before the first command, because the backup must hold the history as it was before the
  // removal, with Beta's entry still in it.
  const std::string inf_before = ReadFile(Inf());

  Result removed = Sysop({"remove", "2"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(Histories(), (std::vector<History>{a, c}));
  EXPECT_EQ(ReadFile(Inf() + ".bak"), inf_before);

  // The edit stamps its time from this clock, so the test can name the exact value. Number 2 is
  // Gamma by now, since removing Beta moved it up.
  clock_.utc = 5000;
  Result edited = Sysop({"edit", "2", "hours=nights"});
  ASSERT_EQ(edited.status, 0) << edited.err;
  // An edit may touch only the time of change; who added the record and when must survive, so the
  // expected value starts as a copy of c.
  History c_edited = c;
  c_edited.changed = 5000;
  EXPECT_EQ(Histories(), (std::vector<History>{a, c_edited}));

  clock_.utc = 6000;
  WriteFile(Path("new.csv"), "name,phone\nDelta,555-0104\n");
  Result imported = Sysop({"import", "csv", Path("new.csv")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // A CSV row names no caller, so an imported record gets the time of the import and leaves
  // added_by empty.
  History d;
  d.added = 6000;
  EXPECT_EQ(Histories(), (std::vector<History>{a, c_edited, d}));

  // A damaged tail moved away: the whole records keep theirs.
  WriteFile(list(), ListBytes() + "torn");
  Result repaired = Sysop({"repair"});
  ASSERT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(Histories(), (std::vector<History>{a, c_edited, d}));
  EXPECT_EQ(repaired.err, "");
}

TEST_F(SysopHistoryTest, AHandMadeTornOrForeignHistoryIsUnknownAndStopsNothing) {
  const std::vector<BbsRecord> records = {Entry("Alpha"), Entry("Beta"), Entry("Gamma")};
  // known[i] tells whether record i is expected to have a history before the removal. After record
  // 1 is removed, known[1] and known[2] are expected at the first and second place.
  struct Row {
    const char* name;
    bool has_file;
    std::string file;
    std::vector<bool> known;
  };
  std::string whole(store::HistoryHeader());
  // This variant has a proper header and the right numbers 1 to 3, but its entries were made for a
  // record called Other. Only the comparison with the record's bytes can turn them down.
  std::string other_list = whole;
  for (long n = 1; n <= 3; ++n) {
    whole += store::EncodeHistoryEntry(
        n, store::EncodeRecord(records[static_cast<std::size_t>(n - 1)]), By("X", 1, n));
    other_list += store::EncodeHistoryEntry(n, store::EncodeRecord(Entry("Other")), By("X", 1, n));
  }
  // Cutting 40 bytes leaves the third entry incomplete and the first two whole, so damage at the
  // end must not cost the earlier records their history. The 600 letters have no header at all.
  const Row rows[] = {
      {"none", false, "", {false, false, false}},
      {"torn last entry", true, whole.substr(0, whole.size() - 40), {true, true, false}},
      {"another list's", true, other_list, {false, false, false}},
      {"no history at all", true, std::string(600, 'q'), {false, false, false}},
  };
  for (const Row& row : rows) {
    // Each row starts afresh, because the removal at the end of the previous one rewrote the list
    // and may have left a history file and its backup. Removing a file that does not exist is no
    // error here.
    WriteList(Bytes(records));
    std::filesystem::remove(Inf());
    std::filesystem::remove(Inf() + ".bak");
    if (row.has_file) {
      WriteFile(Inf(), row.file);
    }
    std::vector<History> histories = Histories();
    ASSERT_EQ(histories.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(!histories[i].Unknown(), row.known[i]) << row.name << " " << i;
    }
    Result listed = Sysop({"list"});
    EXPECT_EQ(listed.status, 0) << row.name;
    Result removed = Sysop({"remove", "1"});
    ASSERT_EQ(removed.status, 0) << row.name << ": " << removed.err;
    // An unusable history must not even cause a warning, so the error output is checked as well as
    // the status.
    EXPECT_EQ(removed.err, "") << row.name;
    // Beta and Gamma moved up: what was known is known at their new number.
    histories = Histories();
    ASSERT_EQ(histories.size(), 2u);
    EXPECT_EQ(!histories[0].Unknown(), row.known[1]) << row.name;
    EXPECT_EQ(!histories[1].Unknown(), row.known[2]) << row.name;
  }
}

TEST_F(SysopHistoryTest, ARecordChangedByAnotherProgramLosesItsHistoryOnly) {
  WriteWithHistory({{Entry("Alpha"), By("ANN", 1, 1)}, {Entry("Beta"), By("BOB", 2, 2)}});
  std::string list = ListBytes();
  // Skipping 166 bytes passes over Alpha. The default phone 555-0100 has no 9 in it, so the byte
  // is sure to change, while the history file still holds the entry made for the old bytes.
  list[166 + 40] = '9';  // Beta's phone, changed in place
  WriteList(list);
  std::vector<History> histories = Histories();
  EXPECT_EQ(histories[0], By("ANN", 1, 1));
  EXPECT_TRUE(histories[1].Unknown());
}

TEST_F(SysopHistoryTest, JsonShowsTheHistoryAndImportKeepsWhatARowCarries) {
  BbsRecord owl = Entry("Owl");
  owl.Notes = "telnet://owl.example.net:2323 nights";
  BbsRecord plain = Entry("Plain");
  // The caller's last letter is the single byte 0x8e, which is Ä in code page 437; the JSON below
  // must carry it as UTF-8.
  History known = By("JANE \x8e", 3, 1797940800);  // 2026-12-22T12:00:00Z
  known.changed = 1797940801;
  // The time-out is followed by an answer one second later. Only the latest verification is kept,
  // so the JSON shows 12:00:03 with 12 ms and nothing of 12:00:02.
  store::NoteVerification(known, 1797940802, store::Answer::kTimedOut, std::nullopt);
  store::NoteVerification(known, 1797940803, store::Answer::kAnswered, 12);
  WriteWithHistory({{owl, known}, {plain, History{}}});
  Result json = Sysop({"list", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The address comes out of the notes: the telnet scheme and the word after the port are dropped.
  // A record with no history still has all the history keys, each null, so every row has the same
  // shape.
  EXPECT_EQ(json.out,
            "[\n{\"number\":1,\"name\":\"Owl\",\"phone\":\"555-0100\",\"rate\":\"2400\","
            "\"sysop\":\"Sysop of Owl\",\"type\":\"Wildcat!\",\"hours\":\"24 hours\","
            "\"notes\":\"telnet://owl.example.net:2323 nights\","
            "\"added\":\"2026-12-22T12:00:00Z\",\"added_by\":{\"caller\":\"JANE \u00c4\","
            "\"node\":3},\"changed\":\"2026-12-22T12:00:01Z\","
            "\"address\":\"owl.example.net:2323\",\"verified\":{\"at\":\"2026-12-22T12:00:03Z\","
            "\"result\":\"answered\",\"ms\":12},\"answered\":\"2026-12-22T12:00:03Z\"},\n"
            "{\"number\":2,\"name\":\"Plain\",\"phone\":\"555-0100\",\"rate\":\"2400\","
            "\"sysop\":\"Sysop of Plain\",\"type\":\"Wildcat!\",\"hours\":\"24 hours\","
            "\"notes\":\"files, doors and echomail\",\"added\":null,\"added_by\":null,"
            "\"changed\":null,\"address\":null,\"verified\":null,\"answered\":null}\n]\n");
  EXPECT_EQ(Sysop({"export", "json"}).out, json.out);

  // Into an empty list, the history comes back as the rows carry it, and
  // the export is the same file.
  WriteFile(Path("rows.json"), json.out);
  // With the list and its history both gone, the history can come back only from the rows. The
  // clock is then set later than every time in them, so a record stamped by the import would
  // differ from the first output.
  std::filesystem::remove(list());
  std::filesystem::remove(Inf());
  clock_.utc = 2000000000;
  Result imported = Sysop({"import", "json", Path("rows.json")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(Sysop({"list", "--json"}).out, json.out);
  // Rows without history keys are added now, by nobody known.
  Result csv = Sysop({"import", "json", "-"}, "[{\"name\":\"New\"}]");
  ASSERT_EQ(csv.status, 0) << csv.err;
  History now;
  now.added = 2000000000;
  EXPECT_EQ(Histories().back(), now);

  // A history value that is not one is refused like a bad field.
  const std::pair<const char*, const char*> bad[] = {
      {"[{\"name\":\"x\",\"added\":\"yesterday\"}]", "added"},
      {"[{\"name\":\"x\",\"verified\":{\"at\":\"2026-12-22T12:00:03Z\",\"result\":\"maybe\"}}]",
       "verified"},
      {"[{\"name\":\"x\",\"added_by\":{\"caller\":\"A\"}}]", "added_by"},
      {"[{\"name\":\"x\",\"changed\":\"2026-02-30T00:00:00Z\"}]", "changed"},
  };
  // Being well formed is not enough: 30 February has the right shape but is no date, and an
  // added_by without a node is incomplete. The message must name the line, the record and the
  // field.
  for (const auto& [text, field] : bad) {
    Result refused = Sysop({"import", "json", "-"}, text);
    EXPECT_EQ(refused.status, sysop::kExitBadData) << text;
    EXPECT_NE(refused.err.find(std::string("line 1 (record 1), field ") + field), std::string::npos)
        << refused.err;
  }
}

TEST_F(SysopHistoryTest, ListLongShowsWhenAndByWhomAndTheLastVerification) {
  History known = By("JANE", 3, 1797940800);
  store::NoteVerification(known, 1797940803, store::Answer::kAnswered, 12);
  // This record was verified but has no known adding, so the two kinds of history must be able to
  // appear without each other.
  History refused;
  store::NoteVerification(refused, 1797940900, store::Answer::kRefused, std::nullopt);
  WriteWithHistory(
      {{Entry("Alpha"), known}, {Entry("Beta"), History{}}, {Entry("Gamma"), refused}});
  Result run = Sysop({"list", "--long"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string fields = "Alpha                           555-0100";
  // The first line is compared whole to pin the column widths. The time takes 20 characters and 2
  // blanks, the caller 14 and 22, the verification 41 and 7.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "1  2026-12-22T12:00:00Z  JANE on node 3" + std::string(22, ' ') +
                "answered in 12 ms at 2026-12-22T12:00:03Z" + std::string(7, ' ') + fields +
                "      2400  Sysop of Alpha                  Wildcat!    24 hours    files, doors "
                "and echomail");
  // A dash stands for each unknown value and is padded to the same widths: 1 and 21 make 22, 1 and
  // 35 make 36, 1 and 47 make 48.
  EXPECT_NE(run.out.find("\n2  -" + std::string(21, ' ') + "-" + std::string(35, ' ') + "-" +
                         std::string(47, ' ') + "Beta"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("refused at 2026-12-22T12:01:40Z"), std::string::npos) << run.out;
}

TEST_F(SysopHistoryTest, ListMatchFindsTextInAnyFieldIgnoringCase) {
  // The names hold é as 0x82 and É as 0x90, while the search text arrives as UTF-8. A match
  // therefore needs both a conversion and case folding beyond ASCII.
  BbsRecord cafe = Entry("Caf\x82 Owl");     // é
  BbsRecord upper = Entry("CAF\x90 NORTH");  // É
  BbsRecord other = Entry("Beta");
  other.Notes = "an OWL lives here";
  WriteList(Bytes({Entry("Alpha"), cafe, upper, other}));
  struct Row {
    const char* text;
    std::vector<std::string> numbers;
  };
  // The expected numbers are places in the full list, not in the output, so that they can be given
  // to commands such as remove. The third row of text also shows that a capital É finds the small
  // one.
  const Row rows[] = {
      {"owl", {"2", "4"}},
      {"caf\u00e9", {"2", "3"}},
      {"CAF\u00c9", {"2", "3"}},
      {"sysop of alpha", {"1"}},
      {"files, doors", {"1", "2", "3"}},
      {"nowhere", {}},
      // Not across the blanks that fill a field, nor from one field into the next.
      {"Alpha   ", {}},
  };
  for (const Row& row : rows) {
    Result run = Sysop({"list", "--match", row.text});
    ASSERT_EQ(run.status, 0) << row.text << ": " << run.err;
    std::vector<std::string> numbers;
    // Takes the text before the first blank of each line. It relies on every line ending in a
    // newline: without one, find gives npos, and adding 1 would wrap to 0 and start over. Empty
    // output gives no numbers.
    for (std::size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1) {
      numbers.push_back(run.out.substr(at, run.out.find(' ', at) - at));
    }
    EXPECT_EQ(numbers, row.numbers) << row.text << "\n" << run.out;
  }
  Result json = Sysop({"list", "--json", "--match=north"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.substr(0, 16), "[\n{\"number\":3,\"n");
  EXPECT_EQ(json.out.find("\"number\":2"), std::string::npos);
  // Refused as wrong usage: a match with no text, a euro sign, which has no byte in code page 437,
  // and two output forms at once.
  EXPECT_EQ(Sysop({"list", "--match"}).status, sysop::kExitUsage);
  EXPECT_EQ(Sysop({"list", "--match", "\u20ac"}).status, sysop::kExitUsage);
  EXPECT_EQ(Sysop({"list", "--json", "--long"}).status, sysop::kExitUsage);
}

// Notes are empty unless given, replacing the text that Entry fills in, so a board has an address
// only when a test writes one.
BbsRecord Board(const std::string& name, const std::string& phone, const std::string& rate,
                const std::string& sysop, const std::string& notes = "") {
  BbsRecord record = Entry(name, phone);
  record.BaudRate = rate;
  record.SysopName = sysop;
  record.Notes = notes;
  return record;
}

TEST_F(SysopHistoryTest, SortPutsTheRecordsInOrderOfEachKeyAndTheirHistoryWithThem) {
  // name, phone, rate, sysop; added by the history.
  const std::vector<std::pair<BbsRecord, History>> records = {
      {Board("delta", "718-555-0001", "2400", "Zed"), By("D", 1, 400)},
      {Board("Alpha", " 21-555-0002", "14.4", "amy"), By("A", 1, 100)},
      {Board("", "", "fast", ""), History{}},
      {Board("charlie", "021-555-0003", "300 ", "Bob"), By("C", 1, 300)},
      {Board("Bravo", "212-555-0004", "9600", "bob"), By("B", 1, 200)},
  };
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> names;
  };
  // Records without a usable value come last, also with --reverse, and equal ones keep their list
  // order in both directions. Phones compare as text made of their digits: 0215550003, 2125550004,
  // 215550002, 7185550001. The rate 14.4 sorts above 9600, so it counts as thousands, and "fast"
  // is no rate. No record here has ever answered, so that key leaves the list as it was.
  const Row rows[] = {
      {{"name"}, {"Alpha", "Bravo", "charlie", "delta", ""}},
      {{"name", "--reverse"}, {"delta", "charlie", "Bravo", "Alpha", ""}},
      {{"phone"}, {"charlie", "Bravo", "Alpha", "delta", ""}},
      // 021 and " 21" both read as 21, kept in their order.
      {{"area"}, {"Alpha", "charlie", "Bravo", "delta", ""}},
      {{"area", "--reverse"}, {"delta", "Bravo", "Alpha", "charlie", ""}},
      {{"rate"}, {"charlie", "delta", "Bravo", "Alpha", ""}},
      // Bob and bob compare alike and keep their order.
      {{"sysop"}, {"Alpha", "charlie", "Bravo", "delta", ""}},
      {{"added"}, {"Alpha", "Bravo", "charlie", "delta", ""}},
      {{"added", "--reverse"}, {"delta", "charlie", "Bravo", "Alpha", ""}},
      {{"answered"}, {"delta", "Alpha", "", "charlie", "Bravo"}},
  };
  for (const Row& row : rows) {
    // Sorting rewrites the list, so each row begins from the same unsorted records; otherwise the
    // order of equal records would depend on the row before.
    WriteWithHistory(records);
    std::vector<std::string> args = {"sort"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    Result run = Sysop(args);
    ASSERT_EQ(run.status, 0) << row.args[0] << ": " << run.err;
    std::string bytes = ListBytes();
    ASSERT_EQ(bytes.size(), records.size() * 166);
    std::vector<History> histories = Histories();
    for (std::size_t i = 0; i < row.names.size(); ++i) {
      BbsRecord record = store::DecodeRecord(std::string_view(bytes).substr(i * 166, 166));
      // Trims the blanks that fill the field. For a name of blanks only, find_last_not_of gives
      // npos, and adding 1 makes 0, so the result is empty.
      EXPECT_EQ(record.BbsName.substr(0, record.BbsName.find_last_not_of(' ') + 1), row.names[i])
          << row.args[0] << (row.args.size() > 1 ? " --reverse" : "") << " at " << i;
      // Its history went with it.
      std::string name = row.names[i].empty() ? "" : std::string(1, row.names[i][0]);
      // Each caller was chosen as the capital first letter of the board's name, so delta must
      // still carry D. The nameless board has no history and must not have picked one up.
      EXPECT_EQ(histories[i].added_by ? histories[i].added_by->caller : "",
                name.empty() ? "" : std::string(1, static_cast<char>(std::toupper(name[0]))));
    }
  }
  EXPECT_EQ(Sysop({"sort"}).status, sysop::kExitUsage);
  EXPECT_EQ(Sysop({"sort", "city"}).status, sysop::kExitUsage);
}

TEST_F(SysopHistoryTest, DedupeRemovesWhatRepeatsAnEarlierRecordAndKeepsTheEarliest) {
  // Phones compare by digits, so "212 5550101" repeats the first. Addresses compare without scheme
  // or case, but port 23 differs from 2323. Records with no digits in the phone do not repeat each
  // other. The last one shares its phone only with "Same address", which is itself removed, so it
  // stays.
  const std::vector<std::pair<BbsRecord, History>> records = {
      {Board("First", "212-555-0101", "2400", "A", "telnet://Owl.Example.NET:2323"), By("A", 1, 1)},
      {Board("Same phone", "212 5550101", "2400", "B"), By("B", 1, 2)},
      {Board("Same address", "718-555-0000", "2400", "C", "at owl.example.net:2323 now"),
       By("C", 1, 3)},
      {Board("Other port", "", "2400", "D", "owl.example.net:23"), By("D", 1, 4)},
      {Board("No phone", "", "2400", "E"), By("E", 1, 5)},
      {Board("Also no phone", " - ", "2400", "F"), By("F", 1, 6)},
      {Board("Phone of a removed", "718-555-0000", "2400", "G"), By("G", 1, 7)},
  };
  WriteWithHistory(records);
  const std::string before = ListBytes();
  Result dry = Sysop({"dedupe", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "2  Same phone  repeats 1 (phone 2125550101)\n"
            "3  Same address  repeats 1 (address owl.example.net:2323)\n" +
                list() + ": would remove 2 records; nothing was changed\n");
  EXPECT_EQ(ListBytes(), before);

  Result run = Sysop({"dedupe"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The dry run and the real one must name the same records for the same reasons. Only the part
  // before the list's path is compared, because the closing line is worded differently.
  EXPECT_EQ(run.out.substr(0, run.out.find(list())), dry.out.substr(0, dry.out.find(list())));
  std::vector<History> histories = Histories();
  ASSERT_EQ(histories.size(), 5u);
  // Seven records less numbers 2 and 3 leave these five, each still with its own caller.
  const char* callers[] = {"A", "D", "E", "F", "G"};
  for (std::size_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(histories[i].added_by.has_value()) << i;
    EXPECT_EQ(histories[i].added_by->caller, callers[i]);
  }
  // Checked before dedupe runs again, since that run reports its own earlier file under the same
  // backup name.
  EXPECT_EQ(ReadFile(list() + ".bak"), before);
  // Nothing repeats any more.
  EXPECT_EQ(Sysop({"dedupe"}).out,
            list() + ": removed 0 records; the file before is kept as " + list() + ".bak\n");
}

TEST(HistoryText, MomentsAsUtcTextAndBack) {
  // Covers the start of the epoch, the leap day of 2000, a year divisible by 400, and a day just
  // after a leap day, where a wrong day count would show.
  const std::pair<store::UtcTime, const char*> moments[] = {
      {0, "1970-01-01T00:00:00Z"},          {951782400, "2000-02-29T00:00:00Z"},
      {1797940800, "2026-12-22T12:00:00Z"}, {4102444799, "2099-12-31T23:59:59Z"},
      {1709254923, "2024-03-01T01:02:03Z"}, {1797940800, "2026-12-22T12:00:00Z"},
  };
  for (const auto& [time, text] : moments) {
    EXPECT_EQ(sysop::UtcText(time), text);
    EXPECT_EQ(sysop::ParseUtcText(text), time) << text;
  }
  // One fault in each: 29 February in a common year, month 13, hour 24, a blank for the T, no Z, a
  // two-digit year, a letter among the seconds, and no text at all.
  for (const char* bad : {"2026-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-12-22T24:00:00Z",
                          "2026-12-22 12:00:00Z", "2026-12-22T12:00:00", "26-12-22T12:00:00Z",
                          "2026-12-22T12:00:0xZ", ""}) {
    EXPECT_FALSE(sysop::ParseUtcText(bad).has_value()) << bad;
  }
}

// The web page of a list that keeps a history shows when each board was
// added and when it last answered; a list with none has no such columns.
TEST_F(SysopHistoryTest, TheWebPageShowsWhenEachBoardCameAndLastAnswered) {
  History answered = By("ANN", 1, 1769951045);  // 2026-02-01T13:04:05Z
  // Filled in directly, with the same time in verified and answered, as a successful verification
  // leaves them.
  answered.verified = History::Verification{1770037445, store::Answer::kAnswered, 12};
  answered.answered = 1770037445;  // 2026-02-02T13:04:05Z
  WriteWithHistory({{Entry("Alpha"), answered}, {Entry("Beta"), History{}}});
  Result page = Sysop({"export", "html"});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_TRUE(Has(page.out, "<th>Added</th><th>Last answered</th></tr>")) << page.out;
  // The cell shows only the date, while the datetime attribute keeps the full moment. The two
  // times are 86400 seconds apart, so swapped columns would be noticed.
  EXPECT_TRUE(Has(page.out,
                  "<td><time datetime=\"2026-02-01T13:04:05Z\">2026-02-01</time></td>"
                  "<td><time datetime=\"2026-02-02T13:04:05Z\">2026-02-02</time></td>"
                  "</tr>"))
      << page.out;
  // Beta's history is unknown: two empty cells end its row.
  EXPECT_TRUE(Has(page.out, "<td></td><td></td></tr>")) << page.out;

  // The same list without its history file must lose both columns altogether, not show them empty.
  std::filesystem::remove(Inf());
  Result bare = Sysop({"export", "html"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_FALSE(Has(bare.out, "Added")) << bare.out;
}

}  // namespace
}  // namespace sysop_test

// The sysop program's commands on real list files in a scratch folder.
#include "sysop/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fakes.h"
#include "fakes/probes.h"
#include "listing/export.h"
#include "platform/failure.h"
#include "sysop/formats.h"
#include "sysop/usage.h"
#include "sysop_fixture.h"

namespace sysop_test {
namespace {

using store::BbsRecord;

using sysop_test::Has;

// The usual starting list: three clean records with different phones, 3 * 166 = 498 bytes. That is
// why the damage tests speak of offset 498.
std::vector<BbsRecord> Three() {
  return {Entry("Alpha", "201-555-0001"), Entry("Beta", "201-555-0002"),
          Entry("Gamma", "201-555-0003")};
}

// ---------------------------------------------------------------- usage

TEST_F(SysopTest, UsageErrorsExit64AndSayWhatIsWrong) {
  // A good list is in place, so each refusal is about the words and not about a missing file.
  WriteList(Bytes(Three()));
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // A part of the message is enough here; the wording around it may change without breaking the
    // row.
    const char* says;
  };
  const Row rows[] = {
      {.name = "no command", .args = {}, .says = "which command?"},
      {.name = "unknown command",
       .args = {"frob"},
       .says = "unknown command 'frob'; the commands are list, check, repair"},
      {.name = "unknown option", .args = {"--fast", "list"}, .says = "unknown option --fast"},
      {.name = "--file without a path", .args = {"--file"}, .says = "--file needs the path"},
      {.name = "--file= empty", .args = {"--file=", "list"}, .says = "--file needs the path"},
      {.name = "list with a stray word", .args = {"list", "all"}, .says = "unknown argument 'all'"},
      {.name = "check with a word", .args = {"check", "x"}, .says = "takes no arguments"},
      {.name = "repair with a word", .args = {"repair", "now"}, .says = "takes no arguments"},
      {.name = "remove without numbers", .args = {"remove"}, .says = "give their numbers"},
      {.name = "remove of no number", .args = {"remove", "2", "x2"}, .says = "'x2' is no record"},
      {.name = "remove of a negative", .args = {"remove", "-1"}, .says = "'-1' is no record"},
      {.name = "edit without a field", .args = {"edit", "2"}, .says = "needs a record number"},
      {.name = "edit of no number", .args = {"edit", "b", "name=x"}, .says = "'b' is no record"},
      {.name = "edit without =", .args = {"edit", "2", "name"}, .says = "'name' is no FIELD=VALUE"},
      {.name = "edit of an unknown field",
       .args = {"edit", "2", "city=Oslo"},
       .says = "the fields are name, phone"},
      {.name = "edit of one field twice",
       .args = {"edit", "2", "name=a", "name=b"},
       .says = "name is given twice"},
      {.name = "export without a format", .args = {"export"}, .says = "which format?"},
      {.name = "export of an unknown format", .args = {"export", "xml"}, .says = "no format 'xml'"},
      {.name = "export to two outputs", .args = {"export", "csv", "a", "b"}, .says = "one output"},
      {.name = "import without input", .args = {"import", "csv"}, .says = "needs a format and"},
      {.name = "import of a format only exported",
       .args = {"import", "html", "x.html"},
       .says = "the formats are csv, json, syncterm and bbslist"},
      {.name = "help of no command", .args = {"help", "frob"}, .says = "no command 'frob'"},
  };
  // Some rows hold a good word before the bad one, such as `remove 2 x2`. Comparing the bytes at
  // the end shows that no command began its work before all its words were read.
  const std::string before = ListBytes();
  for (const Row& row : rows) {
    Result run = Sysop(row.args);
    EXPECT_EQ(run.status, sysop::kExitUsage) << row.name;
    EXPECT_TRUE(Has(run.err, row.says)) << row.name << ": " << run.err;
    EXPECT_TRUE(Has(run.err, "usage: dialupalmanac-sysop")) << row.name << ": " << run.err;
    // Errors go to standard error alone, so a script that reads standard output gets nothing to
    // mistake for a result.
    EXPECT_EQ(run.out, "") << row.name;
  }
  EXPECT_EQ(ListBytes(), before);
}

// --file goes before the command or among its words, until "--"; after it
// every word is the command's own.
TEST_F(SysopTest, TheListFileIsNamedAnywhereBeforeTheWords) {
  WriteList(Bytes(Three()));
  // The fourth way names the list twice, first with a file that was never made. It can only
  // succeed if the last --file wins.
  const std::vector<std::vector<std::string>> ways = {
      {"--file", list(), "list"},       {"list", "--file", list()},
      {"list", "--file=" + list()},     {"--file", Path("other.DAT"), "list", "--file", list()},
      {"--file", list(), "--", "list"},
  };
  const std::string want = Sysop({"list"}).out;
  // Makes sure there is a real listing to compare with; otherwise a run that printed nothing could
  // match an empty `want`.
  ASSERT_TRUE(Has(want, "Gamma"));
  for (const auto& args : ways) {
    Result run = Bare(args);
    EXPECT_EQ(run.status, 0) << args[1] << ": " << run.err;
    EXPECT_EQ(run.out, want) << args[1];
  }
  // The option stands between the record number and the assignment, and must be taken out before
  // the command counts its words.
  Result edit = Bare({"edit", "2", "--file", list(), "name=Bravo"});
  EXPECT_EQ(edit.status, 0) << edit.err;
  EXPECT_TRUE(Has(Sysop({"list"}).out, "Bravo"));
  // After "--" a word that looks like an option is the command's.
  Result after = Bare({"--", "list", "--file", list()});
  EXPECT_EQ(after.status, sysop::kExitUsage);
  EXPECT_TRUE(Has(after.err, "unknown argument '--file'")) << after.err;
  Result words = Bare({"--file", list(), "remove", "--", "--file", "1"});
  // Here "--file" reaches `remove` as a plain word and is refused as a number, which shows that
  // "--" switched the options off.
  EXPECT_EQ(words.status, sysop::kExitUsage);
  EXPECT_TRUE(Has(words.err, "'--file' is no record number")) << words.err;
  Result edit_words = Bare({"--file", list(), "edit", "1", "--", "notes=--file"});
  // Success also shows that "--" itself was dropped and not taken for an assignment.
  EXPECT_EQ(edit_words.status, 0) << edit_words.err;
  EXPECT_TRUE(Has(Sysop({"list"}).out, "--file")) << Sysop({"list"}).out;
}

// A mistyped command is answered with the closest one, when one is close,
// in a few lines rather than the whole help.
TEST_F(SysopTest, AMistypedCommandGetsTheClosestOne) {
  WriteList(Bytes(Three()));
  // The near misses are a letter left out, two neighbours swapped or a capital. "delete" resembles
  // none of the names, and "ls" is two letters short of "list", which is too far for so short a
  // word, so both get the names of all commands instead.
  const std::pair<const char*, const char*> typos[] = {
      {"lst", "unknown command 'lst'; did you mean 'list'?"},
      {"remvoe", "unknown command 'remvoe'; did you mean 'remove'?"},
      {"chekc", "unknown command 'chekc'; did you mean 'check'?"},
      {"exprot", "unknown command 'exprot'; did you mean 'export'?"},
      {"Repair", "unknown command 'Repair'; did you mean 'repair'?"},
      {"delete",
       "unknown command 'delete'; the commands are list, check, repair, remove, edit, sort, "
       "dedupe, verify, prune, export, import, doctor, help"},
      {"ls", "unknown command 'ls'; the commands are"},
  };
  for (const auto& [typo, says] : typos) {
    // The extra word must not matter: an unknown command is reported before anyone looks at its
    // arguments.
    Result run = Sysop({typo, "1"});
    EXPECT_EQ(run.status, sysop::kExitUsage) << typo;
    // A search that may only match at position 0 tests how the message begins, so nothing can be
    // printed ahead of it.
    EXPECT_EQ(run.err.rfind(std::string("dialupalmanac-sysop: ") + says, 0), 0u)
        << typo << ": " << run.err;
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 3) << typo << ": " << run.err;
    EXPECT_FALSE(Has(run.err, "Commands:")) << typo;
    EXPECT_EQ(run.out, "") << typo;
  }
  // `help` looks its word up in the same way and suggests a name too, though its message begins
  // differently.
  Result help = Bare({"help", "lst"});
  EXPECT_EQ(help.status, sysop::kExitUsage);
  EXPECT_TRUE(Has(help.err, "no command 'lst'; did you mean 'list'?")) << help.err;
  EXPECT_EQ(ListBytes(), Bytes(Three()));
}

// Checks the general help and then, for each command, both ways to ask for its own page. A new
// command belongs in the array here as well as in the texts of the unknown-command message.
TEST_F(SysopTest, HelpForTheProgramAndEveryCommand) {
  Result program = Bare({"--help"});
  EXPECT_EQ(program.status, 0);
  const char* commands[] = {"list",   "check", "repair", "remove", "edit",   "sort", "dedupe",
                            "verify", "prune", "export", "import", "doctor", "help"};
  for (const char* name : commands) {
    // The line break, the indent and the blank after the name tie the match to a line of the
    // command table; the bare word could turn up anywhere in the text.
    EXPECT_TRUE(Has(program.out, std::string("\n  ") + name + " ")) << name;
    EXPECT_FALSE(Has(program.out, " \n")) << "a line ends in a blank";
    // The name has to be one the program knows, as the result is dereferenced at once.
    const std::string usage = sysop::UsageLine(*sysop::FindCommand(name));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{name, "--help"}, std::vector<std::string>{"help", name}}) {
      Result run = Bare(args);
      EXPECT_EQ(run.status, 0) << name;
      // The page must begin with the very usage line that `UsageLine` builds, so the two cannot
      // drift apart.
      EXPECT_EQ(run.out.substr(0, usage.size()), usage) << name;
      EXPECT_TRUE(Has(run.out, "Exit status: 0 done")) << name;
    }
  }
  // --help anywhere among a command's words wins over what else is wrong.
  Result edit = Bare({"edit", "x", "--help"});
  // "x" is no record number and there is no assignment, which would be a usage error without
  // --help.
  EXPECT_EQ(edit.status, 0);
  EXPECT_TRUE(Has(edit.out, "FIELD=VALUE"));

  Result version = Bare({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version is spelled out here and has to be changed together with the program's own.
  EXPECT_EQ(version.out, "dialupalmanac-sysop 4.10\n");
}

// `import` is left out on purpose: it creates a missing list, as a later test shows.
TEST_F(SysopTest, AMissingListIsExit66ForEveryCommandThatReadsIt) {
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"check"}, {"repair"}, {"remove", "1"}, {"edit", "1", "name=x"}, {"export", "csv"}};
  for (const auto& args : commands) {
    Result run = Sysop(args);
    EXPECT_EQ(run.status, sysop::kExitNoInput) << args[0];
    EXPECT_TRUE(Has(run.err, list() + ": no such list file in " + dir_.string() + ";"))
        << args[0] << ": " << run.err;
    // Opening the file in a mode that creates it would leave an empty list behind, and the next
    // command would then take it for a real one.
    EXPECT_FALSE(std::filesystem::exists(list())) << args[0] << " created the list";
  }
  // A name without a folder, or with one of its own, is looked for from the
  // working directory, which the message names in full.
  const std::string cwd = std::filesystem::current_path().string();
  // The folder in the message is worked out from the path: "no/such/.." folds to "no", so the
  // second name is looked for in the working directory's "no".
  for (const auto& [name, folder] : {std::pair<std::string, std::string>{"NOSUCH.DAT", cwd},
                                     {"no/such/../DIALALM.DAT", cwd + "/no"}}) {
    Result run = Bare({"list", "--file", name});
    EXPECT_EQ(run.status, sysop::kExitNoInput) << name;
    EXPECT_TRUE(Has(run.err, name + ": no such list file in " + folder + ";"))
        << name << ": " << run.err;
  }
}

// ---------------------------------------------------------------- list

TEST_F(SysopTest, ListShowsAlignedTrimmedColumnsAsUtf8) {
  BbsRecord pc = Entry("Caf\x82 \xc9\xcd\xbb", "555-0101");  // é ╔═╗ in the PC set
  pc.Notes = std::string("bell\a") + "\x1b[2J";
  std::vector<BbsRecord> records = {Entry("Alpha", "201-555-0001"), pc};
  // Eight fillers bring the list to ten records. The number column is then two wide, and the first
  // line starts with a blank.
  for (int i = 0; i < 8; ++i) {
    records.push_back(Entry("Filler " + std::to_string(i)));
  }
  WriteList(Bytes(records));
  Result run = Sysop({"list"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  // Walks from line break to line break, and counts on the last line ending in one too.
  for (std::size_t at = 0; at < run.out.size();) {
    std::size_t end = run.out.find('\n', at);
    lines.push_back(run.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 10u);
  // The columns are the stored widths with two blanks between them, and the last one is trimmed.
  EXPECT_EQ(lines[0],
            " 1  Alpha                           201-555-0001  2400  Sysop of Alpha                "
            "  Wildcat!    24 hours    files, doors and echomail");
  // Each PC character is one column, so the columns stay aligned; control
  // bytes show as the PC's pictures and never reach the terminal raw.
  const std::string pc_line =
      " 2  Caf\u00e9 \u2554\u2550\u2557" + std::string(24, ' ') + "555-0101  ";
  // The name is 8 characters long, so 22 blanks fill it to 30 and two more part it from the phone:
  // 24 in all. Counting its UTF-8 bytes instead would pull the phone to the left.
  EXPECT_EQ(lines[1].substr(0, pc_line.size()), pc_line);
  // Byte 7 becomes a bullet and the escape byte a left arrow. What is left of the sequence, "[2J",
  // is then ordinary text and clears no screen.
  EXPECT_TRUE(Has(lines[1], "bell\u2022\u2190[2J")) << lines[1];
  EXPECT_FALSE(Has(run.out, "\x1b"));
  EXPECT_EQ(lines[9].substr(0, 11), "10  Filler ");

  Result json = Sysop({"list", "--json"});
  Result exported = Sysop({"export", "json"});
  EXPECT_EQ(json.status, 0);
  // Both forms must give the same bytes, so a script may use either.
  EXPECT_EQ(json.out, exported.out);
}

TEST_F(SysopTest, ListEndsEachLineAtItsLastFieldShown) {
  // The blanks that fill the fields before empty last ones go as well, and a
  // record of blanks only is its number alone.
  BbsRecord no_notes = Entry("Alpha", "201-555-0001");
  no_notes.Notes = "";
  BbsRecord no_hours = no_notes;
  no_hours.Hours = "";
  // A record with no field set is stored as 166 blanks.
  const BbsRecord blank;
  WriteList(Bytes({no_notes, no_hours, blank}));
  Result run = Sysop({"list"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Three records need a number column of one character only. In the second line the hours are
  // blank as well, so the line stops after the type and the gap before the hours goes too.
  EXPECT_EQ(run.out,
            "1  Alpha                           201-555-0001  2400  Sysop of Alpha                "
            "  Wildcat!    24 hours\n"
            "2  Alpha                           201-555-0001  2400  Sysop of Alpha                "
            "  Wildcat!\n"
            "3\n");
}

TEST_F(SysopTest, ListShowsEveryNameAsTheTextFormsDecodeIt) {
  // Plain runs and blanks are found eight bytes at a time: names that end or
  // turn to PC characters on and around those steps.
  const std::string names[] = {
      "",
      "A",
      "Seven77",
      "Eight888",
      "Nine99999",
      "Sixteen 16 bytes",
      "Seventeen 17 byte",
      std::string(30, 'W'),
      "Eight888\x82",
      "Seven77\x82\xc9",
      "Sixteen 16 bytes\xcd\xbb trailing",
      "\x80\x81\x82\x83\x84\x85\x86\x87\x88",
      "two  inner  blanks        x",
      "ends in blanks  ",
  };
  std::vector<BbsRecord> records;
  for (const std::string& name : names) {
    // No phone is given, so each record has the fixture's usual one, which is looked for behind
    // the name below.
    records.push_back(Entry(name));
  }
  WriteList(Bytes(records));
  Result run = Sysop({"list"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::size_t at = 0;
  for (const std::string& name : names) {
    std::size_t end = run.out.find('\n', at);
    // Has to stop the test: without a line break found, `end + 1` would wrap round to 0 and the
    // next name would be compared with the first line.
    ASSERT_NE(end, std::string::npos);
    std::string line = run.out.substr(at, end - at);
    at = end + 1;
    // "NN  " then the name blank-filled to 30 characters and two blanks.
    std::string shown = sysop::DecodeField(name);
    std::size_t width = 0;
    // Counts characters, not bytes. In UTF-8 every byte after the first of a character has the
    // form 10xxxxxx, and those are passed over: é is C3 A9 and counts once.
    for (char c : shown) {
      width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    // "Eight888\x82" shows 9 characters in 10 bytes, so 30 - 9 + 2 = 23 blanks follow before the
    // phone.
    std::string want = shown + std::string(30 - width + 2, ' ') + "555-0100";
    // Fourteen names make the number column two wide; with the two blanks after it the name starts
    // at position 4.
    EXPECT_EQ(line.substr(4, want.size()), want) << "name '" << name << "'";
  }
}

// ---------------------------------------------------------------- check and repair

TEST_F(SysopTest, CheckAndRepairATableOfListFiles) {
  BbsRecord control = Entry("Control", "555-0201");
  control.Notes = "line\x07noise";
  BbsRecord semicolon = Entry("Semi", "555-0202");
  semicolon.Hours = "9;17";
  BbsRecord rubout = Entry("Rubout", "555-0203");
  rubout.SysopName = std::string("Ann") + '\x7f';
  const std::string clean = Bytes(Three());
  // The length is given by hand: 2 bytes, the 14 of "partial record" and 1 more make 17, the count
  // the findings name.
  const std::string junk = std::string("\x01\x02partial record\xff", 17);
  struct Row {
    const char* name;
    std::string bytes;
    int check_status;
    std::vector<std::string> findings;  // each a line of check's output
    const char* repair_says;
    // Used only for a torn list. For the others the file is compared with `bytes`, so the field
    // may stay empty.
    std::string repaired;  // the list after repair
  };
  const Row rows[] = {
      {.name = "clean",
       .bytes = clean,
       .check_status = 0,
       .findings = {},
       .repair_says = "nothing to repair (3 records)",
       .repaired = clean},
      {.name = "damaged tail",
       .bytes = clean + junk,
       .check_status = 1,
       .findings = {"a damaged tail: 17 bytes at offset 498 are no whole record; run repair"},
       .repair_says = "moved the damaged tail (17 bytes at offset 498) to ",
       .repaired = clean},
      {.name = "one phone written two ways",
       .bytes = Bytes(
           {Entry("A", "201-555-0101"), Entry("B", "201-555-0102"), Entry("C", "201 5550101")}),
       .check_status = 1,
       .findings = {"records 1 and 3 share a phone number (blanks and dashes aside)"},
       .repair_says = "nothing to repair",
       .repaired = {}},
      {.name = "control byte",
       .bytes = Bytes({Entry("A", "1"), control}),
       .check_status = 1,
       .findings = {"record 2, notes: holds the control byte 7 at character 5"},
       .repair_says = "nothing to repair",
       .repaired = {}},
      {.name = "semicolon",
       .bytes = Bytes({semicolon}),
       .check_status = 1,
       .findings = {"record 1, hours: holds a semicolon at character 2"},
       .repair_says = "nothing to repair",
       .repaired = {}},
      {.name = "127",
       .bytes = Bytes({rubout, Entry("", "2")}),
       .check_status = 1,
       .findings = {"record 1, sysop: holds the control byte 127 at character 4",
                    "record 2: the BBS name is empty"},
       .repair_says = "nothing to repair",
       .repaired = {}},
  };
  for (const Row& row : rows) {
    // Every row gets an empty folder. A .bak or tail left by the row before would break the checks
    // that none exists.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    WriteList(row.bytes);
    Result check = Sysop({"check"});
    EXPECT_EQ(check.status, row.check_status) << row.name << ": " << check.err;
    // The division rounds down, so a damaged tail does not count as a record.
    std::size_t records = row.bytes.size() / store::kRecordSize;
    std::string summary = list() + ": " + std::to_string(records) + " record" +
                          (records == 1 ? "" : "s") + ", " + std::to_string(row.findings.size()) +
                          " finding" + (row.findings.size() == 1 ? "" : "s") + "\n";
    // Without this the subtraction in the next line could wrap below zero.
    ASSERT_GE(check.out.size(), summary.size()) << row.name;
    EXPECT_EQ(check.out.substr(check.out.size() - summary.size()), summary) << row.name;
    std::size_t at = 0;
    for (const std::string& finding : row.findings) {
      // A finding is compared only with the start of its line, so a row may leave out the end of a
      // long message.
      EXPECT_EQ(check.out.compare(at, finding.size(), finding), 0) << row.name << ": " << check.out;
      at = check.out.find('\n', at) + 1;
    }
    // The findings and the summary must account for all the output; one finding too many would
    // show here as a difference in length.
    EXPECT_EQ(at + summary.size(), check.out.size()) << row.name << ": " << check.out;
    EXPECT_EQ(ListBytes(), row.bytes) << row.name << ": check changed the file";

    Result repair = Sysop({"repair"});
    EXPECT_EQ(repair.status, 0) << row.name << ": " << repair.err;
    EXPECT_TRUE(Has(repair.out, row.repair_says)) << row.name << ": " << repair.out;
    std::string tail = list() + ".tail-" + kStamp;
    // Only a tail is repair's business. Shared phones, empty names and bytes that line input never
    // stores are reported by `check`, but repair leaves them for the sysop to edit.
    if (row.bytes.size() % store::kRecordSize != 0) {
      EXPECT_EQ(ListBytes(), row.repaired) << row.name;
      // Nothing is thrown away: the bytes cut off go into a file of their own, unchanged.
      EXPECT_EQ(ReadFile(tail), junk) << row.name << ": the tail is not kept as it was";
      // The backup is the whole damaged file, so the repair can be undone.
      EXPECT_EQ(ReadFile(list() + ".bak"), row.bytes) << row.name;
      EXPECT_TRUE(Has(repair.out, tail)) << row.name;
      EXPECT_EQ(Sysop({"check"}).status, 0) << row.name << ": still damaged";
    } else {
      EXPECT_EQ(ListBytes(), row.bytes) << row.name << ": a whole list was changed";
      EXPECT_FALSE(std::filesystem::exists(tail)) << row.name;
      // A repair that changes nothing must not make a backup either, as that would replace an
      // older one for no gain.
      EXPECT_FALSE(std::filesystem::exists(list() + ".bak")) << row.name;
    }
  }
}

// Damage anywhere in the file: check says where the records stop lining up
// and by how much the rest is shifted; repair cuts out what is in the way
// when that puts every record after it back in place, leaves damage in place
// alone, and refuses what no one cut is sure to mend.
TEST_F(SysopTest, CheckAndRepairDamageWhereverItIs) {
  std::vector<BbsRecord> ten;
  for (int n = 1; n <= 10; ++n) {
    // The remainder keeps each phone at 12 characters, with board 10 ending in 0. All ten differ,
    // since a shared phone would be a finding and spoil the clean check after a repair.
    ten.push_back(Entry("Board " + std::to_string(n), "201-555-000" + std::to_string(n % 10)));
  }
  // Gives the bytes of records `first` to `last`, counted from 1 with both ends included, to match
  // the numbers in the messages.
  auto records = [&](std::size_t first, std::size_t last) {
    return Bytes(std::vector<BbsRecord>(ten.begin() + static_cast<std::ptrdiff_t>(first - 1),
                                        ten.begin() + static_cast<std::ptrdiff_t>(last)));
  };
  const std::string junk =
      std::string("\x01\x02\x03garbage that is no record\xfa\xfb\xfc", 31) + std::string(14, '\0');
  // The messages below rest on this length: a piece of 45 bytes may also be a record that lost 166
  // - 45 = 121.
  ASSERT_EQ(junk.size(), 45u);
  const std::string sixth = store::EncodeRecord(ten[5]);
  const std::string blanks = Bytes(std::vector<BbsRecord>(5));
  struct Row {
    const char* name;
    std::string bytes;
    const char* check_says;
    int repair_status;
    const char* repair_says;  // on standard output, or standard error when refused
    std::string repaired;     // the list afterwards
    std::string tail;         // what went aside, "" for nothing
  };
  // Five records are 830 bytes and ten are 1660. A piece of a record cannot be completed: in the
  // fourth row the 121 bytes left of record 6 go aside and nine records remain, numbered anew.
  // Zeros over a whole record shift nothing, so there is no cut to make. Among blank records
  // repair has to refuse and leave the file alone.
  const Row rows[] = {
      {.name = "at the tail",
       .bytes = records(1, 10) + junk,
       .check_says = "a damaged tail: 45 bytes at offset 1660 are no whole record",
       .repair_status = 0,
       .repair_says = "moved the damaged tail (45 bytes at offset 1660)",
       .repaired = records(1, 10),
       .tail = junk},
      {.name = "put in after record 5",
       .bytes = records(1, 5) + junk + records(6, 10),
       .check_says = "records stop lining up at offset 830: 45 bytes there are no record (bytes "
                     "put in, or what is left of a record that lost 121 bytes), and the 5 records "
                     "after them are shifted by 45 bytes (records 6 to 10 as read); run repair",
       .repair_status = 0,
       .repair_says = "moved 45 bytes at offset 830, which were no whole record, to ",
       .repaired = records(1, 10),
       .tail = junk},
      {.name = "record 6 overwritten with zeros",
       .bytes = records(1, 5) + std::string(store::kRecordSize, '\0') + records(7, 10),
       .check_says = "record 6 looks like no record at all (noise or zeros); it is in its place, "
                     "so repair cuts nothing",
       .repair_status = 0,
       .repair_says = "nothing to repair (10 records); record 6 looks like no record at all, but "
                      "in place",
       .repaired = records(1, 5) + std::string(store::kRecordSize, '\0') + records(7, 10),
       .tail = ""},
      {.name = "45 bytes lost from record 6",
       .bytes = records(1, 5) + sixth.substr(0, 121) + records(7, 10),
       .check_says = "records stop lining up at offset 830: 121 bytes there are no record (bytes "
                     "put in, or what is left of a record that lost 45 bytes), and the 4 records "
                     "after them are shifted by 121 bytes (records 6 to 9 as read)",
       .repair_status = 0,
       .repair_says = "moved 121 bytes at offset 830, which were no whole record",
       .repaired = records(1, 5) + records(7, 10),
       .tail = sixth.substr(0, 121)},
      {.name = "put in among blank records",
       .bytes = blanks + junk + blanks,
       .check_says = "records stop lining up at about offset 830 (records 6 to 10 as read), and "
                     "no one cut is sure to put the records after it back in place",
       .repair_status = sysop::kExitBadData,
       .repair_says = "the list was left as it was",
       .repaired = blanks + junk + blanks,
       .tail = ""},
  };
  const std::string tail = list() + ".tail-" + kStamp;
  for (const Row& row : rows) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    WriteList(row.bytes);
    Result check = Sysop({"check"});
    // Every row has something to find, even the one where repair cuts nothing.
    EXPECT_EQ(check.status, sysop::kExitFound) << row.name << ": " << check.err;
    EXPECT_TRUE(Has(check.out, row.check_says)) << row.name << ": " << check.out;
    EXPECT_EQ(ListBytes(), row.bytes) << row.name << ": check changed the file";

    Result repair = Sysop({"repair"});
    EXPECT_EQ(repair.status, row.repair_status) << row.name << ": " << repair.err;
    // A refusal is an error and goes to standard error, while "nothing to repair" is a normal
    // result on standard output.
    EXPECT_TRUE(Has(row.repair_status == 0 ? repair.out : repair.err, row.repair_says))
        << row.name << ": " << repair.out << repair.err;
    EXPECT_EQ(ListBytes(), row.repaired) << row.name;
    EXPECT_EQ(std::filesystem::exists(tail), !row.tail.empty()) << row.name;
    // For a row without a tail this expects `ReadFile` to give an empty text for a file that is
    // not there.
    EXPECT_EQ(ReadFile(tail), row.tail) << row.name;
    EXPECT_EQ(std::filesystem::exists(list() + ".bak"), !row.tail.empty()) << row.name;
    // Only rows with a cut are checked again. The zeroed record stays in its place, so `check`
    // would go on reporting it.
    if (!row.tail.empty()) {
      EXPECT_EQ(ReadFile(list() + ".bak"), row.bytes) << row.name;
      EXPECT_EQ(Sysop({"check"}).status, 0) << row.name << ": still damaged";
    }
  }
}

// A repair on a full disk says the list was left as it was, and it was:
// nothing of it stays behind, however often the sysop tries again.
TEST(SysopRepair, OnAFullDiskLeavesNothingBehind) {
  fakes::MemFiles files;
  FixedClock clock;
  // Four stray bytes at offset 498 with good records on both sides: damage that one cut can mend,
  // so repair does get as far as writing.
  const std::string damaged = Bytes(Three()) + "torn" + Bytes(Three());
  files.files["DIALALM.DAT"] = damaged;
  // An older backup is there before the repair, and it too must be the same afterwards.
  files.files["DIALALM.DAT.bak"] = "an older generation";
  // Only writes to the list itself fail. Whatever repair puts beside it first can succeed and has
  // to be taken back.
  files.fail_write["DIALALM.DAT"] = platform::failure::kDiskFull;
  // The whole set of files is compared, so a leftover shows up under whatever name it was written.
  const std::map<std::string, std::string> before = files.files;
  fakes::MemPaths paths(files);
  fakes::FakeLineProbe lines;
  // Repeated because one stray file per attempt would make a full disk worse with each try.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    sysop::Host machine{files, clock, paths, lines, in, out, err};
    // No --file is given, so the program works on its default list name, the one stored above.
    EXPECT_EQ(sysop::RunSysop({"repair"}, machine), sysop::kExitIoError);
    EXPECT_TRUE(Has(err.str(), "DIALALM.DAT (the list was left as it was)")) << err.str();
    EXPECT_EQ(files.files, before) << "attempt " << attempt;
  }
}

TEST_F(SysopTest, AnAppendCutShortIsFinishedFromItsJournal) {
  // What a door killed in the middle of its write leaves: the journal holds
  // the record's offset in 20 digits and its bytes; the list the first part.
  const std::string whole = Bytes(Three());
  const std::string record = store::EncodeRecord(Entry("Delta", "201-555-0004"));
  std::string offset = std::to_string(whole.size());
  // 498 has three digits, so 17 zeros go before it. The digits are followed by the complete
  // record, which is what lets repair finish the write.
  WriteFile(Path("DIALALM.JNL"), std::string(20 - offset.size(), '0') + offset + record);
  // 100 of the record's 166 bytes reached the list.
  WriteList(whole + record.substr(0, 100));

  Result check = Sysop({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Has(check.out,
                  "an append cut short: 100 bytes at offset 498, which its journal "
                  "can finish; run repair"))
      << check.out;
  Result repair = Sysop({"repair"});
  EXPECT_EQ(repair.status, 0) << repair.err;
  EXPECT_TRUE(Has(repair.out,
                  "finished the append cut short at offset 498 from its journal; "
                  "4 records"))
      << repair.out;
  // The missing 66 bytes come from the journal. Unlike a damaged tail, nothing is cut away and no
  // record is lost.
  EXPECT_EQ(ListBytes(), whole + record);
  EXPECT_EQ(Sysop({"check"}).status, 0);
}

// ---------------------------------------------------------------- remove and edit

TEST_F(SysopTest, RemoveKeepsTheOthersInOrderAndByteForByte) {
  std::vector<BbsRecord> five = {Entry("One"), Entry("Two"), Entry("Three"), Entry("Four"),
                                 Entry("Five")};
  // Bytes that `check` would object to. `remove` has to copy the records it keeps as they are,
  // without judging or rewriting them.
  five[2].Notes = std::string("odd \x01 bytes \x7f kept;");
  struct Row {
    const char* name;
    std::vector<std::string> numbers;
    std::vector<int> kept;  // indexes into five
  };
  // The numbers mean the list as it stood before the command. With "4 2 4" records 2 and 4 go, and
  // the repeated 4 takes no further record, though another would have moved up if they were
  // removed one at a time.
  const Row rows[] = {
      {.name = "first", .numbers = {"1"}, .kept = {1, 2, 3, 4}},
      {.name = "a middle one", .numbers = {"3"}, .kept = {0, 1, 3, 4}},
      {.name = "last", .numbers = {"5"}, .kept = {0, 1, 2, 3}},
      {.name = "several, any order, one twice", .numbers = {"4", "2", "4"}, .kept = {0, 2, 4}},
      {.name = "all", .numbers = {"1", "2", "3", "4", "5"}, .kept = {}},
  };
  for (const Row& row : rows) {
    // Written afresh for each row, as the row before shortened it.
    WriteList(Bytes(five));
    std::vector<std::string> args = {"remove"};
    args.insert(args.end(), row.numbers.begin(), row.numbers.end());
    Result run = Sysop(args);
    EXPECT_EQ(run.status, 0) << row.name << ": " << run.err;
    std::string want;
    for (int i : row.kept) {
      // The wanted file is built from the original records, so both their order and their bytes
      // are compared.
      want += store::EncodeRecord(five[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(ListBytes(), want) << row.name;
    EXPECT_EQ(ReadFile(list() + ".bak"), Bytes(five)) << row.name;
    EXPECT_TRUE(Has(run.out, std::to_string(row.kept.size()) + " record")) << run.out;
  }
}

TEST_F(SysopTest, RefusedChangesLeaveTheListAsItWas) {
  // Each row must fail without touching the list or its backup, and must name the list in its
  // message.
  const std::string three = Bytes(Three());
  const std::string damaged = three + "abc";
  const std::string bak = "the generation before";
  std::filesystem::path csv = dir_ / "new.csv";
  // A valid row for import, so that the refusal can only come from the damaged list.
  WriteFile(csv.string(), "number,name\n,New Board\n");
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;
    const char* says;
  };
  // In the first row record 2 exists and 4 does not, and 2 must stay as well: a command is carried
  // out whole or not at all. The huge numbers do not fit in 64 bits; they must be reported as
  // typed, not wrapped round to some record that exists.
  const Row rows[] = {
      {.name = "remove past the end",
       .bytes = three,
       .args = {"remove", "2", "4"},
       .says = "there is no record 4 (the list holds 3 records); nothing was removed"},
      {.name = "remove of 0",
       .bytes = three,
       .args = {"remove", "0"},
       .says = "there is no record 0"},
      {.name = "remove of a huge number",
       .bytes = three,
       .args = {"remove", "2", "99999999999999999999999"},
       .says = "there is no record 99999999999999999999999 (out of range); nothing was removed"},
      {.name = "edit of a huge number",
       .bytes = three,
       .args = {"edit", "99999999999999999999", "name=x"},
       .says = "there is no record 99999999999999999999 (out of range); nothing was written"},
      {.name = "edit past the end",
       .bytes = three,
       .args = {"edit", "7", "name=x"},
       .says = "there is no record 7 (the list holds 3 records); nothing was written"},
      {.name = "remove on a damaged list",
       .bytes = damaged,
       .args = {"remove", "1"},
       .says = "is damaged: 3 bytes at offset 498 are no whole record; run "
               "dialupalmanac-sysop repair first"},
      {.name = "edit on a damaged list",
       .bytes = damaged,
       .args = {"edit", "1", "name=x"},
       .says = "repair first; nothing was written"},
      {.name = "import on a damaged list",
       .bytes = damaged,
       .args = {"import", "csv", csv.string()},
       .says = "repair first; nothing was appended"},
  };
  for (const Row& row : rows) {
    WriteList(row.bytes);
    // Put back for every row, so a backup changed by one row cannot hide in the next.
    WriteFile(list() + ".bak", bak);
    Result run = Sysop(row.args);
    // These words are well formed and it is the data that rules them out, hence another status
    // than the usage errors, which a word like "x2" gets.
    EXPECT_EQ(run.status, sysop::kExitBadData) << row.name;
    EXPECT_TRUE(Has(run.err, row.says)) << row.name << ": " << run.err;
    EXPECT_TRUE(Has(run.err, list())) << row.name << ": the message names no file";
    EXPECT_EQ(ListBytes(), row.bytes) << row.name;
    // A backup made before the checks were done would have pushed out the older one, although
    // nothing was changed.
    EXPECT_EQ(ReadFile(list() + ".bak"), bak) << row.name << ": the kept generation was lost";
  }
}

TEST_F(SysopTest, EditSetsEachFieldInThePcCharacterSet) {
  struct Row {
    const char* name;
    std::string assignment;
    // The field the assignment should reach, so that the same change can be made in memory.
    std::string BbsRecord::*member;
    std::string stored;
  };
  // An empty value blanks a field, 30 letters just fill the sysop's, and colons and slashes are
  // ordinary text. The name arrives as UTF-8 and is stored with one byte to each character.
  const Row rows[] = {
      {.name = "name",
       .assignment = "name=Caf\u00e9 \u2554\u2550\u2557",
       .member = &BbsRecord::BbsName,
       .stored = "Caf\x82 \xc9\xcd\xbb"},
      {.name = "phone", .assignment = "phone=", .member = &BbsRecord::Phone, .stored = ""},
      {.name = "rate", .assignment = "rate=14.4", .member = &BbsRecord::BaudRate, .stored = "14.4"},
      {.name = "sysop",
       .assignment = "sysop=" + std::string(30, 'S'),
       .member = &BbsRecord::SysopName,
       .stored = std::string(30, 'S')},
      {.name = "type",
       .assignment = "type=PCBoard",
       .member = &BbsRecord::BbsType,
       .stored = "PCBoard"},
      {.name = "hours",
       .assignment = "hours=22-06",
       .member = &BbsRecord::Hours,
       .stored = "22-06"},
      {.name = "notes",
       .assignment = "notes=now on telnet://bbs.example.org:2323",
       .member = &BbsRecord::Notes,
       .stored = "now on telnet://bbs.example.org:2323"},
  };
  for (const Row& row : rows) {
    std::vector<BbsRecord> records = Three();
    WriteList(Bytes(records));
    Result run = Sysop({"edit", "2", row.assignment});
    ASSERT_EQ(run.status, 0) << row.name << ": " << run.err;
    // The dot binds tighter than `.*`, so `row.member` is read first and then applied to the
    // second record.
    records[1].*row.member = row.stored;
    // Compares the whole file, which also shows that records 1 and 3 did not change.
    EXPECT_EQ(ListBytes(), Bytes(records)) << row.name;
    EXPECT_EQ(ReadFile(list() + ".bak"), Bytes(Three())) << row.name;
  }
  // Several fields at once.
  std::vector<BbsRecord> records = Three();
  WriteList(Bytes(records));
  // Two assignments in one command change the record together.
  ASSERT_EQ(Sysop({"edit", "3", "rate=9600", "hours=nights"}).status, 0);
  records[2].BaudRate = "9600";
  records[2].Hours = "nights";
  EXPECT_EQ(ListBytes(), Bytes(records));
}

// Encoding a record cuts a long text without a word, so `edit` has to refuse it beforehand;
// otherwise the sysop would lose characters and never be told.
TEST_F(SysopTest, EditRefusesWhatLineInputCouldNotHaveStored) {
  const std::string three = Bytes(Three());
  struct Row {
    const char* name;
    std::vector<std::string> assignments;
    const char* says;
  };
  // The limits are the stored widths: 31 characters are one too many for a name, 5 for a rate. The
  // euro sign has no byte in the PC set. In the last row the name is good, but it is not written
  // either.
  const Row rows[] = {
      {.name = "too long",
       .assignments = {"name=" + std::string(31, 'x')},
       .says = "field name: longer than its 30 characters"},
      {.name = "no PC form", .assignments = {"hours=8\u20ac"}, .says = "field hours: holds U+20AC"},
      {.name = "control character",
       .assignments = {"type=a\tb"},
       .says = "field type: holds a control character"},
      {.name = "semicolon", .assignments = {"notes=a;b"}, .says = "field notes: holds a semicolon"},
      {.name = "a good field before a bad one writes neither",
       .assignments = {"name=Fine", "rate=12345"},
       .says = "field rate: longer than its 4 characters"},
  };
  for (const Row& row : rows) {
    WriteList(three);
    std::vector<std::string> args = {"edit", "2"};
    args.insert(args.end(), row.assignments.begin(), row.assignments.end());
    Result run = Sysop(args);
    EXPECT_EQ(run.status, sysop::kExitBadData) << row.name;
    EXPECT_TRUE(Has(run.err, list() + ": record 2, " + row.says)) << row.name << ": " << run.err;
    EXPECT_TRUE(Has(run.err, "nothing was written")) << row.name;
    EXPECT_EQ(ListBytes(), three) << row.name;
    // Each row is refused before a backup is made, so none ever appears in this folder.
    EXPECT_FALSE(std::filesystem::exists(list() + ".bak")) << row.name;
  }
}

// ---------------------------------------------------------------- export and import

TEST_F(SysopTest, ExportGoesToAFileOrStandardOutputAlike) {
  std::vector<BbsRecord> records = Three();
  records[1].Notes = "telnet://bbs.example.org:2323";
  WriteList(Bytes(records));
  for (std::string_view format :
       {"plain", "ansi", "json", "csv", "html", "ansi-html", "syncterm"}) {
    std::string name(format);
    Result out = Sysop({"export", name});
    Result dash = Sysop({"export", name, "-"});
    std::string path = Path("listing." + name);
    // The file holds other text beforehand, so the export has to replace it and not add to it.
    WriteFile(path, "an older listing, longer than nothing");
    Result file = Sysop({"export", name, path});
    // Stops the test, since the other two ways are compared with this output.
    ASSERT_EQ(out.status, 0) << name << ": " << out.err;
    EXPECT_EQ(dash.status, 0) << name;
    EXPECT_EQ(file.status, 0) << name << ": " << file.err;
    EXPECT_FALSE(out.out.empty()) << name;
    EXPECT_EQ(dash.out, out.out) << name;
    // With a file named, standard output stays empty.
    EXPECT_EQ(file.out, "") << name;
    EXPECT_EQ(ReadFile(path), out.out) << name;
  }
  // The door's own two listings, byte for byte.
  std::string plain;
  // The coloured listing clears the screen once at the start and resets the colours once at the
  // end, not for each record.
  std::string ansi = "\x1b[2J";
  for (const BbsRecord& record : records) {
    // As read back: every field at its full width.
    BbsRecord stored = store::DecodeRecord(store::EncodeRecord(record));
    // The blocks come from the shared listing functions and want fields at their full width, which
    // is why the records go through the codec first. The blanks are part of the listing.
    plain += listing::PlainBlock(stored);
    ansi += listing::AnsiBlock(stored);
  }
  ansi += "\x1b[0m";
  EXPECT_EQ(Sysop({"export", "plain"}).out, plain);
  EXPECT_EQ(Sysop({"export", "ansi"}).out, ansi);
  EXPECT_EQ(ListBytes(), Bytes(records));
}

// Opening the output would empty the very file the export is reading.
TEST_F(SysopTest, ExportNeverReplacesTheListItself) {
  WriteList(Bytes(Three()));
  // Neither link shares the list's name, so comparing paths as text would let them through; the
  // command has to tell whether both names lead to the same file.
  std::filesystem::create_symlink(list(), Path("link.csv"));
  std::filesystem::create_hard_link(list(), Path("second.csv"));
  for (const std::string& output :
       {list(), Path("./DIALALM.DAT"), Path("link.csv"), Path("second.csv")}) {
    Result run = Sysop({"export", "csv", output});
    EXPECT_EQ(run.status, sysop::kExitUsage) << output;
    EXPECT_TRUE(Has(run.err, "is the list file itself")) << run.err;
    // Checked after every refusal, as the list must not be opened for writing before it is
    // recognised.
    EXPECT_EQ(ListBytes(), Bytes(Three())) << output;
  }
}

// Commands that only read go on with the whole records and succeed, while those that change the
// list refuse it until it is repaired.
TEST_F(SysopTest, ReadersLeaveADamagedTailOutAndSaySo) {
  WriteList(Bytes(Three()) + "half a record");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"export", "csv"}}) {
    Result run = Sysop(args);
    EXPECT_EQ(run.status, 0) << args[0];
    EXPECT_TRUE(Has(run.out, "Gamma")) << args[0];
    // "half a record" is 13 bytes. The warning goes to standard error, so the exported CSV stays
    // free of it.
    EXPECT_TRUE(Has(run.err,
                    "13 bytes at offset 498 are no whole record and are left out; run "
                    "dialupalmanac-sysop repair"))
        << args[0] << ": " << run.err;
  }
  // Reading does not mend anything by the way.
  EXPECT_EQ(ListBytes(), Bytes(Three()) + "half a record");
}

TEST_F(SysopTest, ExportToAFolderThatIsNotThereIs73AndLeavesNothing) {
  WriteList(Bytes(Three()));
  Result run = Sysop({"export", "csv", Path("no/such/folder/list.csv")});
  // The output cannot be created, which has a status of its own, apart from that of a missing
  // input.
  EXPECT_EQ(run.status, sysop::kExitCantCreate) << run.err;
  EXPECT_TRUE(Has(run.err, Path("no/such/folder/list.csv"))) << run.err;
  EXPECT_TRUE(Has(run.err, "check that the folder is there")) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(SysopTest, ExportThenImportGivesBackTheSameFile) {
  // Picks texts that are easily lost on the way: quotes and a comma, a PC character, an empty
  // field, and blanks at the start.
  std::vector<BbsRecord> records = Three();
  records[0].BbsName = "Caf\x82 \"quoted\", comma";
  records[1].Notes = "";
  records[2].BaudRate = "300 ";
  records[2].SysopName = "  leading blanks";
  for (const char* format : {"json", "csv"}) {
    WriteList(Bytes(records));
    Result exported = Sysop({"export", format, Path(std::string("out.") + format)});
    ASSERT_EQ(exported.status, 0) << format << ": " << exported.err;
    // List and backup are removed, so the import has to rebuild the file from the exported text
    // alone.
    std::filesystem::remove(list());
    std::filesystem::remove(list() + ".bak");
    Result imported = Sysop({"import", format, Path(std::string("out.") + format)});
    ASSERT_EQ(imported.status, 0) << format << ": " << imported.err;
    EXPECT_EQ(ListBytes(), Bytes(records)) << format;
    // The list was gone, so numbering starts again at 1, whatever numbers the exported text
    // carries.
    EXPECT_TRUE(Has(imported.out, "appended 3 records as numbers 1 to 3")) << imported.out;
    // The same from standard input, after what is there.
    std::string text = ReadFile(Path(std::string("out.") + format));
    Result again = Sysop({"import", format, "-"}, text);
    ASSERT_EQ(again.status, 0) << format << ": " << again.err;
    // The same records are added a second time: `import` does not look for duplicates, and it
    // appends rather than replaces.
    EXPECT_EQ(ListBytes(), Bytes(records) + Bytes(records)) << format;
    // The backup holds the list as it was between the two imports.
    EXPECT_EQ(ReadFile(list() + ".bak"), Bytes(records)) << format;
    EXPECT_TRUE(Has(again.out, "as numbers 4 to 6")) << again.out;
  }
}

TEST_F(SysopTest, AnImportRefusedOnItsThirdRowAppendsNothing) {
  const std::string three = Bytes(Three());
  struct Row {
    const char* format;
    std::string text;
    const char* says;
  };
  const Row rows[] = {
      {.format = "csv",
       .text = "number,name,phone\n1,A,1\n2,B,2\n3,C;D,3\n4,E,5\n",
       .says = "line 4, field name: holds a semicolon; nothing was appended"},
      {.format = "json",
       .text = R"([{"name":"A"},{"name":"B"},{"phone":"123456789012345"},{"name":"D"}])",
       .says = "line 1 (record 3), field phone: longer than its 12 characters; nothing was "
               "appended"},
  };
  for (const Row& row : rows) {
    WriteList(three);
    std::string input = Path(std::string("in.") + row.format);
    WriteFile(input, row.text);
    Result run = Sysop({"import", row.format, input});
    EXPECT_EQ(run.status, sysop::kExitBadData) << row.format;
    EXPECT_TRUE(Has(run.err, input + ": " + row.says)) << row.format << ": " << run.err;
    // The first two rows were good, so every row has to be checked before the first one is
    // written.
    EXPECT_EQ(ListBytes(), three) << row.format;
  }
  Result missing = Sysop({"import", "csv", Path("absent.csv")});
  // A missing input file gets the same status as a missing list.
  EXPECT_EQ(missing.status, sysop::kExitNoInput);
  EXPECT_TRUE(Has(missing.err, Path("absent.csv"))) << missing.err;
  EXPECT_TRUE(Has(missing.err, "check the path")) << missing.err;
  EXPECT_EQ(ListBytes(), three);
}

TEST_F(SysopTest, ImportCreatesAMissingList) {
  std::string input = Path("in.csv");
  // The number column is empty and so are the last three fields. The number is not needed, since
  // the place in the list decides it.
  WriteFile(input, "number,name,phone,rate,sysop,type,hours,notes\n,New,555,2400,Ann,,,\n");
  Result run = Sysop({"import", "csv", input});
  ASSERT_EQ(run.status, 0) << run.err;
  BbsRecord want;
  want.BbsName = "New";
  want.Phone = "555";
  want.BaudRate = "2400";
  want.SysopName = "Ann";
  // The file is exactly one record long, with blanks in the fields that were left empty.
  EXPECT_EQ(ListBytes(), store::EncodeRecord(want));
  EXPECT_TRUE(Has(run.out, "appended 1 record as number 1")) << run.out;
  // There was no list before, so there is none to keep.
  EXPECT_FALSE(std::filesystem::exists(list() + ".bak"));
  EXPECT_FALSE(Has(run.out, "kept")) << run.out;

  // Now there is a list to lose, so the second run keeps a backup and names it in its output.
  Result again = Sysop({"import", "csv", input});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(Has(again.out, "the file before is kept as " + list() + ".bak")) << again.out;
  EXPECT_EQ(ReadFile(list() + ".bak"), store::EncodeRecord(want));
}

TEST_F(SysopTest, DoctorIsReachedThroughTheProgram) {
  // Run without naming a list: `doctor` takes a configuration file as its argument.
  Result usage = Bare({"doctor"});
  EXPECT_EQ(usage.status, sysop::kExitUsage);
  EXPECT_TRUE(Has(usage.err, "usage: dialupalmanac-sysop doctor CONFIGFILE")) << usage.err;
  Result missing = Bare({"doctor", Path("absent.cfg")});
  // A missing configuration is something `doctor` finds and reports on standard output, unlike a
  // missing list, which stops the other commands with an error.
  EXPECT_EQ(missing.status, sysop::kExitFound);
  EXPECT_TRUE(Has(missing.out, Path("absent.cfg"))) << missing.out;
}

}  // namespace
}  // namespace sysop_test

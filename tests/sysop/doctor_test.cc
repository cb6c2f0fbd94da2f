/*
 * Runs RunDoctor against set-up doors and checks its exit status and report, which has one line
 * for each thing looked at. Setup holds the configuration, drop file and arguments of a working
 * door; Node puts them in memory and DoctorOnThisMachineTest puts them in a real temporary folder.
 * In both, Prepare writes the two files, Check runs doctor on what is there, and Run does one
 * after the other. A test edits Setup before Run, or calls Prepare and Check apart when it must
 * take a snapshot or replace a file in between. LineFor then picks the report line to compare.
 */
#include "sysop/doctor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fakes.h"
#include "fakes/probes.h"
#include "platform/posix/clock_posix.h"
#include "platform/posix/files_posix.h"
#include "platform/posix/path_probe.h"
#include "platform/posix/serial_posix.h"
#include "platform/posix_test_util.h"
#include "store/list_store.h"
#include "store/listing_writer.h"
#include "store/record.h"
#include "sysop/commands.h"

namespace sysop {
namespace {

namespace fs = std::filesystem;

// Ends every line with a carriage return and line feed, the last one too, so an empty list gives
// an empty text and a list holding one empty string gives two bytes.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

// Splits at the line feed only, so a carriage return in the text would stay at the end of its line
// and fail an exact comparison. A line feed at the very end adds no empty line.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The one line of `text` that starts with `prefix`.
std::string LineFor(const std::string& text, const std::string& prefix) {
  // Stays empty when no line matches, and tests rely on that to show that a line is absent. The
  // search goes on after the first match so that a prefix fitting two lines fails the test; the
  // later one is then returned.
  std::string found;
  for (const std::string& line : LinesOf(text)) {
    if (line.starts_with(prefix)) {
      EXPECT_EQ(found, "") << "two lines for " << prefix;
      found = line;
    }
  }
  return found;
}

// The setup every test starts from: a configuration for a DOOR.SYS caller
// on COM1, the drop file, the folder of both listings and a list file of
// two whole records.
struct Setup {
  std::vector<std::string> config = {"Test BBS", "free",         "free",         "DOOR.SYS",
                                     "DOOR.SYS", "out/LIST.TXT", "out/LIST.ANS", "NO"};
  // Thirty lines, blank but for those set here. Tests change entry 0, the port, where COM0: marks
  // a local call, and entry 3, the node number. Entry 3 is left blank, so doctor falls back to
  // node 1 unless a test fills it.
  std::vector<std::string> drop = [] {
    std::vector<std::string> lines(30, "");
    lines[0] = "COM1:";
    lines[1] = "2400";
    lines[2] = "8";
    lines[9] = "Ann Caller";
    lines[18] = "45";
    lines[19] = "GR";
    return lines;
  }();
  // Order matters to the tests: args[0] is replaced to name another configuration, and args.back()
  // is replaced to map COM1 to another device. An option pushed onto the end makes args.back()
  // mean that option instead.
  std::vector<std::string> args = {"node.cfg", "--port", "COM1=/dev/null"};
};

// A node in memory: its files, its folders and devices, and a line that
// takes the usual rates. The working directory is /bbs/node1.
struct Node : Setup {
  // Must stay above paths, which is built from it: members are initialised in the order they are
  // declared.
  fakes::MemFiles files;
  fakes::MemPaths paths{files};
  fakes::FakeLineProbe lines;
  fakes::FakeClock clock;
  std::ostringstream out;
  std::ostringstream err;

  Node() {
    paths.folders.insert("out");
    paths.entries["/dev/null"] = fakes::MemPaths::Facts(platform::PathKind::kCharacterDevice);
    // A record takes 166 bytes, so these 332 bytes are the "2 records" of the good report, with no
    // tail left over.
    files.files["DIALALM.DAT"] = std::string(2 * 166, 'x');
  }
  // Writes the configuration and the drop file as they stand.
  void Prepare() {
    // Overwrites whatever a test stored under node.cfg or DOOR.SYS, so other bytes for those names
    // must be put in after this call. An empty drop list means no drop file at all, not an empty
    // one.
    files.files["node.cfg"] = Joined(config);
    if (!drop.empty()) {
      files.files["DOOR.SYS"] = Joined(drop);
    }
  }
  // For tests that only edit config, drop or args, or files under other names. A test that
  // compares the files before and after needs Prepare and Check apart, as the writing here would
  // count as a change.
  int Run() {
    Prepare();
    return Check();
  }
  int Check() {
    // Both streams start empty on every check, so a test that checks twice sees only the latest
    // report.
    out.str("");
    err.str("");
    std::istringstream in;
    Host machine{files, clock, paths, lines, in, out, err};
    return RunDoctor(args, machine);
  }
  // The qualified name is needed: inside the class, this member hides the free function, and a
  // plain call with two arguments would not compile.
  std::string LineFor(const std::string& prefix) const { return sysop::LineFor(out.str(), prefix); }
};

// The whole report of an untouched Setup, in the order doctor prints it. It is compared line by
// line, its size is the base for counting extra lines, and the test on real files replaces entry
// 0, so the working directory has to stay first.
const std::vector<std::string> kGoodReport = {
    "working directory /bbs/node1: ok",
    "configuration file node.cfg: ok",
    "drop file DOOR.SYS: ok (reads as DOOR.SYS, caller \"Ann Caller\")",
    "port COM1 (/dev/null): ok (at 2400)",
    "plain listing out/LIST.TXT (its folder out): ok",
    "ANSI listing out/LIST.ANS (its folder out): ok",
    "listings' lock out/LIST.TXT.lock: ok (not there yet; the first quit makes it)",
    "list file DIALALM.DAT: ok (2 records)",
    "journal DIALALM.JNL: ok (not there yet; the first entry makes it)",
    "error log door.ERR: ok (not there yet; the first failure makes it)",
};

// The line of the good report that starts with `prefix`.
std::string GoodLine(const std::string& prefix) {
  // Takes the first match and gives an empty string when nothing starts with the prefix.
  for (const std::string& line : kGoodReport) {
    if (line.starts_with(prefix)) {
      return line;
    }
  }
  return std::string();
}

// Takes the copy of the files after Prepare and before Check, so that any file doctor creates,
// rewrites or removes shows up as a difference. The count of open replacements and the list of
// locks catch what a comparison of bytes would miss.
TEST(DoctorTest, AGoodSetupPassesEveryCheckAndChangesNothing) {
  Node node;
  node.Prepare();
  auto before = node.files.files;
  EXPECT_EQ(node.Check(), kExitDone) << node.out.str();
  EXPECT_EQ(node.files.files, before);
  EXPECT_EQ(node.files.open_replacements, 0);
  // Locks of another kind are allowed, since reading the list may need one; only an exclusive lock
  // would get in the way of a door at work.
  for (const std::string& lock : node.files.locks) {
    EXPECT_NE(lock, "exclusive") << "the check locked a file for writing";
  }
  EXPECT_EQ(node.err.str(), "");
  EXPECT_EQ(LinesOf(node.out.str()), kGoodReport);
}

// The change runs on a fresh Node before Prepare, so edits to config and drop reach the files that
// doctor reads.
struct GoodCase {
  const char* name;
  std::function<void(Node&)> change;
  std::string line;  // the one line that differs from the good setup's
};

// Each row is a setup that differs from the good one and still has to pass with kExitDone, leaving
// the files as they were. The row's line is compared whole, not searched for a fragment.
TEST(DoctorTest, LocalAndHandedOverCallsNeedNoPortAndDropFilesAreFoundAsTheDoorFindsThem) {
  const GoodCase cases[] = {
      {.name = "local call",
       .change = [](Node& n) { n.drop[0] = "COM0:"; },
       .line = "caller's line: ok (the drop file marks the call local: no port is opened)"},
      {.name = "node's own drop file of another type, by its name",
       .change =
           [](Node& n) {
             // The first line, 2, is the telnet type, and the second is the socket, which the
             // expected line repeats as 7. The configuration still says DOOR.SYS here, so the row
             // also shows that a file given with --dropfile is read by the type its own name
             // tells.
             n.files.files["door32.sys"] = "2\n7\n38400\nBBS\n1\nAnn Caller\nann\n10\n45\n1\n1\n";
             n.args.push_back("--dropfile=door32.sys");
           },
       .line = "caller's line: ok (handed over: the socket the BBS passes on as 7)"},
      {.name = "DOOR32.SYS on standard input and output",
       .change =
           [](Node& n) {
             // The same file with 0 in place of 7 on the second line: doctor then reports standard
             // input and output, not a socket numbered 0.
             n.files.files["door32.sys"] = "2\n0\n38400\nBBS\n1\nAnn Caller\nann\n10\n45\n1\n1\n";
             n.args.push_back("--dropfile=door32.sys");
           },
       .line = "caller's line: ok (handed over: standard input and output)"},
      {.name = "drop file in another case",
       .change =
           [](Node& n) {
             // Prepare still stores the file as DOOR.SYS, so only the configured spelling is in
             // lower case. The report has to give both names, the one asked for and the one found.
             n.config[3] = "door.sys";
             n.drop[0] = "COM0:";
           },
       .line = "drop file door.sys: ok (found as DOOR.SYS, reads as DOOR.SYS, caller "
               "\"Ann Caller\")"},
      {.name = "a locked rate the line takes",
       .change = [](Node& n) { n.config[7] = "38400"; },
       .line = "port COM1 (/dev/null): ok (at 38400)"},
      {.name = "an append cut short that its journal finishes",
       .change =
           [](Node& n) {
             // The list holds 332 bytes of whole records and the first 100 of a third, 432 in all.
             // The journal holds 20 digits ending in 332, the offset at which the third record
             // starts, and then all of its 166 bytes. The missing 66 bytes can be taken from
             // there, so the tail counts as unfinished and not as damaged.
             std::string third(166, '3');
             n.files.files["DIALALM.DAT"] = std::string(2 * 166, 'x') + third.substr(0, 100);
             n.files.files["DIALALM.JNL"] = std::string(17, '0') + "332" + third;
           },
       .line = "list file DIALALM.DAT: ok (2 records and an append cut short, which the next "
               "entry finishes from its journal)"},
      {.name = "no list file yet",
       .change = [](Node& n) { n.files.files.erase("DIALALM.DAT"); },
       .line = "list file DIALALM.DAT: ok (not there yet; the first entry makes it)"},
  };
  for (const GoodCase& row : cases) {
    Node node;
    // The order is fixed: the change edits Setup, Prepare turns it into files, and only then is
    // the copy taken that doctor must leave unchanged.
    row.change(node);
    node.Prepare();
    auto before = node.files.files;
    EXPECT_EQ(node.Check(), kExitDone) << row.name << "\n" << node.out.str();
    EXPECT_EQ(node.files.files, before) << row.name;
    // Cuts the expected line at its first colon, so "port COM1 (/dev/null): ok (at 38400)" is
    // looked up as "port COM1 (/dev/null)". A line with the right subject but the wrong verdict is
    // then found and shown in the failure.
    std::string prefix = row.line.substr(0, row.line.find(':'));
    EXPECT_EQ(node.LineFor(prefix), row.line) << row.name << "\n" << node.out.str();
  }
}

// Shared by two tests through ProblemsOfBroken. Unlike a GoodCase, a row gives the start of the
// line and a fragment of the problem, so it may pin down just the part of the message that matters
// to it.
struct BrokenCase {
  const char* name;
  std::function<void(Node&)> change;
  std::string prefix;  // the line that names the problem
  std::string problem;
};

// Runs doctor on a node broken as `row` says; checks that it finds something
// and names the problem on its line. Returns how many lines are not "ok".
int ProblemsOfBroken(Node& node, const BrokenCase& row) {
  // Has to come before Run, which writes config and drop out. A row that edits files.files
  // directly must use names other than node.cfg and DOOR.SYS, or Prepare would undo the edit.
  row.change(node);
  EXPECT_EQ(node.Run(), kExitFound) << row.name << "\n" << node.out.str();
  std::string line = node.LineFor(row.prefix);
  EXPECT_NE(line.find(row.problem), std::string::npos) << row.name << ": " << line << "\n"
                                                       << node.out.str();
  int problems = 0;
  for (const std::string& each : LinesOf(node.out.str())) {
    // Any line without ": ok" counts, so a "not checked" line adds one as well. A missing drop
    // file gives two that way: its own line and the caller's line.
    problems += each.find(": ok") == std::string::npos ? 1 : 0;
  }
  return problems;
}

TEST(DoctorTest, EachBrokenPartIsNamedOnItsOwnLineWithWhatToDo) {
  using platform::PathKind;
  using Paths = fakes::MemPaths;
  // Numbers to trace: resize(5) leaves five configuration lines of the eight needed. A list of 200
  // bytes is one record of 166 and a tail of 34, and with no journal to finish it the tail is
  // damage; the 432-byte list of the good cases differs by having one. The rows on clashing
  // listings spell one file two ways, such as out/../out/LIST.TXT for out/LIST.TXT, so names have
  // to be resolved before they are compared, even for a listing or journal that does not exist
  // yet.
  const BrokenCase cases[] = {
      {.name = "short configuration",
       .change = [](Node& n) { n.config.resize(5); },
       .prefix = "configuration file node.cfg: ",
       .problem = "fewer than 8 lines; it needs eight lines"},
      {.name = "missing configuration",
       .change = [](Node& n) { n.args[0] = "nowhere.cfg"; },
       .prefix = "configuration file nowhere.cfg: ",
       .problem = "give the path the BBS starts the door with"},
      {.name = "working directory not writable",
       .change =
           [](Node& n) { n.paths.entries["."] = Paths::Facts(PathKind::kDirectory, true, false); },
       .prefix = "working directory /bbs/node1: ",
       .problem = "this account cannot make files in it; give it write permission, or start the "
                  "door in a folder it can write"},
      {.name = "unknown type",
       .change = [](Node& n) { n.config[4] = "FIDO"; },
       .prefix = "drop-file type \"FIDO\": ",
       .problem = "the door reads no such type; name one of WILDCAT, DOOR.SYS, PCBOARD, RBBS, "
                  "DOOR32.SYS, CHAIN.TXT"},
      {.name = "missing drop file",
       .change = [](Node& n) { n.drop.clear(); },
       .prefix = "drop file DOOR.SYS: ",
       .problem = "not there; correct line 4 of node.cfg"},
      {.name = "missing drop file named on the command line",
       .change = [](Node& n) { n.args.push_back("--dropfile=node2/DOOR.SYS"); },
       .prefix = "drop file node2/DOOR.SYS: ",
       .problem = "not there; correct --dropfile"},
      {.name = "no drop file named",
       .change = [](Node& n) { n.config[3] = ""; },
       .prefix = "drop file: ",
       .problem = "no path given; correct line 4 of node.cfg"},
      {.name = "drop file that cannot be looked at",
       .change = [](Node& n) { n.paths.entries["DOOR.SYS"].error = "Permission denied"; },
       .prefix = "drop file DOOR.SYS: ",
       .problem = "cannot be looked at (Permission denied)"},
      {.name = "drop file of no type, too short for its own",
       .change =
           [](Node& n) {
             // The lower-case type is accepted and reported as PCBOARD. Each of the three lines is
             // "x" and two line-end bytes, 9 bytes in all, far below the 128 that type needs. The
             // content looks like no known type either, so the reader's own reason is shown in
             // brackets.
             n.config[4] = "pcboard";
             n.drop = {"x", "x", "x"};
           },
       .prefix = "drop file DOOR.SYS: ",
       .problem = "does not read as PCBOARD (PCBOARD drop file is shorter than 128 bytes)"},
      {.name = "drop file refused part-way",
       .change =
           [](Node& n) {
             // Has the eleven lines of a DOOR32.SYS, but 9 is no comm type, so reading stops at
             // the first value. The type has to be given with --droptype because the file keeps
             // the name DOOR.SYS and the configuration says the same.
             n.drop = {"9", "0", "38400", "BBS", "1", "Ann Caller", "ann", "10", "45", "1", "1"};
             n.args.push_back("--droptype=DOOR32.SYS");
           },
       .prefix = "drop file DOOR.SYS: ",
       .problem = "does not read as DOOR32.SYS (DOOR32.SYS comm type \"9\" is none of 0 "
                  "(local), 1 (serial), 2 (telnet)); check that the type is the one the BBS "
                  "writes"},
      {.name = "drop file a folder",
       .change =
           [](Node& n) {
             // Both edits are needed: the folder has to exist, and the configuration has to point
             // to it. Without the first, the answer would be "not there" and not "is no plain
             // file".
             n.paths.folders.insert("drop");
             n.config[3] = "drop";
           },
       .prefix = "drop file drop: ",
       .problem = "is no plain file"},
      {.name = "port with no device",
       .change = [](Node& n) { n.args.back() = "COM1=/dev/no-such-modem"; },
       .prefix = "port COM1 (/dev/no-such-modem): ",
       .problem = "the device is not there"},
      {.name = "port on a plain file",
       .change = [](Node& n) { n.args.back() = "COM1=node.cfg"; },
       .prefix = "port COM1 (node.cfg): ",
       .problem = "is no character device"},
      {.name = "port this account cannot use",
       .change =
           [](Node& n) {
             // With the last argument false the entry is there and of the right kind but this
             // account may not write it, so the check gets past "not there" and "no character
             // device" to the question of permission.
             n.paths.entries["/dev/null"] = Paths::Facts(PathKind::kCharacterDevice, true, false);
           },
       .prefix = "port COM1 (/dev/null): ",
       .problem = "this account cannot read and write it; add the account to the device's group"},
      {.name = "port another process holds",
       .change = [](Node& n) { n.lines.holders["/dev/null"] = 4242; },
       .prefix = "port COM1 (/dev/null): ",
       .problem = "in use by process 4242 (its lock file); fine while a call is on this node, "
                  "otherwise end that process"},
      {.name = "port name with no device",
       .change = [](Node& n) { n.drop[0] = "COM99:"; },
       .prefix = "port COM99: ",
       .problem = "names no device; map it with --port COM99=DEVICE"},
      {.name = "no port at all",
       .change = [](Node& n) { n.drop[0] = ""; },
       .prefix = "port (none): ",
       .problem = "the drop file gives no usable line settings (\":2400,N,8,1,CS,DS,CD\")"},
      {.name = "locked rate the line cannot run at",
       .change = [](Node& n) { n.config[7] = "12345"; },
       .prefix = "port COM1: ",
       .problem = "the line cannot run at 12345 bits per second"},
      {.name = "missing export folder",
       .change = [](Node& n) { n.paths.folders.erase("out"); },
       .prefix = "plain listing out/LIST.TXT (its folder out): ",
       .problem = "not there; create it, or correct line 6 of node.cfg"},
      {.name = "export folder not writable",
       .change =
           [](Node& n) {
             // Both listings and the lock stand in this folder. The loop below allows two lines
             // without ": ok", so doctor must not repeat the trouble on all three of them.
             n.paths.entries["out"] = Paths::Facts(PathKind::kDirectory, true, false);
           },
       .prefix = "plain listing out/LIST.TXT (its folder out): ",
       .problem = "this account cannot make files in it"},
      {.name = "ansi listing in a missing folder",
       .change = [](Node& n) { n.config[6] = "gone/LIST.ANS"; },
       .prefix = "ANSI listing gone/LIST.ANS (its folder gone): ",
       .problem = "not there; create it, or correct line 7 of node.cfg"},
      {.name = "no plain listing named",
       .change = [](Node& n) { n.config[5] = ""; },
       .prefix = "plain listing : ",
       .problem = "no path given; correct line 6 of node.cfg"},
      {.name = "listing names a folder",
       .change = [](Node& n) { n.config[5] = "out"; },
       .prefix = "plain listing out: ",
       .problem = "names a folder, not a file"},
      {.name = "listing over the list file",
       .change = [](Node& n) { n.config[5] = "./DIALALM.DAT"; },
       .prefix = "plain listing ./DIALALM.DAT: ",
       .problem = "is also the list file; every quit would write the plain listing over it; "
                  "correct line 6 of node.cfg"},
      {.name = "listing over the journal still to be made",
       .change = [](Node& n) { n.config[5] = "DIALALM.JNL"; },
       .prefix = "plain listing DIALALM.JNL: ",
       .problem = "is also the list file's journal"},
      {.name = "both listings one file",
       .change = [](Node& n) { n.config[6] = "out/../out/LIST.TXT"; },
       .prefix = "ANSI listing out/../out/LIST.TXT: ",
       .problem = "is also the plain listing; every quit would write the ANSI listing over it"},
      {.name = "listing over the drop file",
       .change = [](Node& n) { n.config[6] = "DOOR.SYS"; },
       .prefix = "ANSI listing DOOR.SYS: ",
       .problem = "is also the drop file"},
      {.name = "listing over the configuration",
       .change = [](Node& n) { n.config[6] = "./node.cfg"; },
       .prefix = "ANSI listing ./node.cfg: ",
       .problem = "is also the configuration file"},
      {.name = "damaged list",
       .change = [](Node& n) { n.files.files["DIALALM.DAT"] = std::string(200, 'x'); },
       .prefix = "list file DIALALM.DAT: ",
       .problem = "1 record, then a damaged tail of 34 bytes at offset 166; run "
                  "dialupalmanac-sysop repair"},
      {.name = "list file that cannot be read",
       .change = [](Node& n) { n.files.fail["DIALALM.DAT"] = 70; },
       .prefix = "list file DIALALM.DAT: ",
       .problem = "; the door must read and write it: check its kind and permissions"},
  };
  // Each row gets a new Node, so one row's damage cannot show up in the next one's report.
  for (const BrokenCase& row : cases) {
    Node node;
    // Only the broken part, and what cannot be checked past it, is named.
    EXPECT_LE(ProblemsOfBroken(node, row), 2) << row.name << "\n" << node.out.str();
    // Findings belong to standard output with the rest of the report; the usage tests show what
    // goes to the error stream.
    EXPECT_EQ(node.err.str(), "") << row.name;
  }
}

// What cannot be checked past a configuration or a drop file that did not
// read is said once, not checked from guesses.
TEST(DoctorTest, WhatCannotBeCheckedIsSaidSo) {
  // The configuration names the drop file, its type and the listing folders, so one line stands
  // for all of these. The list file has a fixed name that does not come from the configuration,
  // which is why its line still has to match the good report.
  Node no_config;
  no_config.args[0] = "nowhere.cfg";
  EXPECT_EQ(no_config.Run(), kExitFound);
  EXPECT_EQ(no_config.LineFor("drop file, caller's line and listing folders"),
            "drop file, caller's line and listing folders: not checked, since the configuration "
            "file did not read");
  EXPECT_EQ(no_config.LineFor("list file"), GoodLine("list file"));

  // Only the caller's line depends on what the drop file says. The listings come from the
  // configuration, so they are checked as usual.
  Node no_drop;
  no_drop.drop.clear();
  EXPECT_EQ(no_drop.Run(), kExitFound);
  EXPECT_EQ(no_drop.LineFor("caller's line"),
            "caller's line: not checked, since the drop file did not read");
  EXPECT_EQ(no_drop.LineFor("plain listing"), GoodLine("plain listing"));
}

// A wrong command line has to be turned down before anything is looked at: exit status kExitUsage,
// nothing on standard output, and on the error stream the reason followed by the usage text.
TEST(DoctorTest, UsageErrorsExit64WithTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string says;  // the reason, as the door's own parser gives it
  };
  // After "--" a word that looks like an option is an ordinary argument, so --port there counts as
  // a second configuration file. The "-L" row expects the same answer as LOCAL, and a lone blank
  // counts as no configuration file at all.
  const Case cases[] = {
      {{}, "doctor needs the configuration file the door is started with"},
      {{"a.cfg", "b.cfg"}, "not also 'b.cfg'"},
      {{"a.cfg", "--dropfile"}, "--dropfile needs the path"},
      {{"a.cfg", "--port", "COM1"}, "--port needs NAME=DEVICE"},
      {{"a.cfg", "--frob"}, "unknown option --frob"},
      {{"--droptype=", "a.cfg"}, "--droptype needs WILDCAT"},
      {{"--", "a.cfg", "--port"}, "not also '--port'"},
      {{"a.cfg", "--stdio", "--socket", "3"}, "--stdio and --socket"},
      {{"a.cfg", "--socket", "x"}, "--socket needs a descriptor number"},
      {{"a.cfg", "--node", "two"}, "--node needs a node number"},
      {{"a.cfg", "--log"}, "--log needs the path"},
      {{"a.cfg", "--droptype", "FIDO"}, "not 'FIDO'"},
      {{"LOCAL"}, "LOCAL is a visit at the keyboard"},
      {{"-L"}, "LOCAL is a visit at the keyboard"},
      {{" "}, "doctor needs the configuration file"},
  };
  for (const Case& c : cases) {
    Node node;
    node.args = c.args;
    // Check without Prepare: this node has no node.cfg and no drop file, and the answer has to be
    // the same, as the arguments alone decide it.
    EXPECT_EQ(node.Check(), kExitUsage) << c.says;
    EXPECT_EQ(node.out.str(), "");
    // Searching backwards from position 0 can only match at the very start, so the result is 0
    // just when the text begins with this prefix.
    EXPECT_EQ(node.err.str().rfind("dialupalmanac-sysop doctor: ", 0), 0u) << node.err.str();
    EXPECT_NE(node.err.str().find(c.says), std::string::npos) << node.err.str();
    // The line feed in front makes sure that the usage starts a line of its own after the reason.
    EXPECT_NE(node.err.str().find("\n" + std::string(kDoctorUsage)), std::string::npos)
        << node.err.str();
    // Reading probed[0] for the message does no harm when the list is empty, because the macro
    // evaluates the streamed parts only when the expectation fails.
    EXPECT_TRUE(node.paths.probed.empty()) << "a usage error looked at " << node.paths.probed[0];
  }
  // Help and the version start no call: the command's help, and nothing checked.
  for (const char* ask : {"-h", "-?", "--version"}) {
    // The configuration comes first in the arguments, so the test also shows that a request for
    // help or the version wins over a check that could otherwise start.
    Node node;
    node.args = {"node.cfg", ask};
    EXPECT_EQ(node.Check(), kExitDone) << ask;
    EXPECT_EQ(node.out.str().rfind("usage: dialupalmanac-sysop [--file PATH] doctor CONFIGFILE", 0),
              0u)
        << node.out.str();
    EXPECT_TRUE(node.paths.probed.empty()) << ask;
  }
}

// The door's own command line, as the BBS starts the door, decides what a
// call would use: the line handed over instead of the drop file's port, the
// node the log names, the log's file.
TEST(DoctorTest, ChecksWhatTheDoorsCommandLineWouldUse) {
  // Every row needs at least one argument, and a row that hands the line over must put --stdio or
  // --socket first, since the loop below looks at args[0] to tell. The lines must name each node
  // and log line the report will hold, because the loop counts them.
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the configuration file
    std::function<void(Node&)> change;
    int status;
    std::vector<std::string> lines;  // lines that must be there, whole
  };
  auto none = [](Node&) {};
  // The handed-over rows show the command line winning over the drop file in both directions:
  // standard input and output replace the COM1 it names, and socket 5 replaces a local call. The
  // UTF-8 row keeps Setup's mapping of COM1 beside its own of COM2, and only the port that the
  // drop file names is reported. The first row writes node1/DOOR.SYS itself because Prepare only
  // writes DOOR.SYS.
  const Case cases[] = {
      {"a stdio door on a DOOR.SYS that names COM1",
       {"--stdio", "--dropfile", "node1/DOOR.SYS"},
       [](Node& n) { n.files.files["node1/DOOR.SYS"] = Joined(n.drop); },
       kExitDone,
       {"drop file node1/DOOR.SYS: ok (reads as DOOR.SYS, caller \"Ann Caller\")",
        "caller's line: ok (handed over: standard input and output)"}},
      {"a socket door on a DOOR.SYS of a local call",
       {"--socket=5"},
       [](Node& n) { n.drop[0] = "COM0:"; },
       kExitDone,
       {"caller's line: ok (handed over: the socket the BBS passes on as 5)"}},
      {"the port mapped, in UTF-8",
       {"--utf8", "--port=COM2=/dev/null"},
       [](Node& n) { n.drop[0] = "COM2:"; },
       kExitDone,
       {"port COM2 (/dev/null): ok (at 2400)"}},
      {"the node after the configuration, with a log",
       {"3", "--log", "visits.log"},
       none,
       kExitDone,
       {"node 3: ok (from the command line)",
        "log of visits visits.log: ok (not there yet; the first call makes it)"}},
      {"the drop file's node, a log there already",
       {"--log=logs/visits.log"},
       [](Node& n) {
         // Fills the node entry that Setup leaves blank. With no node on the command line, this 2
         // is the one reported, and its source is given as the drop file.
         n.drop[3] = "2";
         n.files.files["logs/visits.log"] = "a line\n";
       },
       kExitDone,
       {"node 2: ok (from the drop file)", "log of visits logs/visits.log: ok"}},
      {"--node against the drop file's node",
       {"--node", "3"},
       [](Node& n) { n.drop[3] = "2"; },
       kExitFound,
       {"node 3: the command line says node 3, the drop file was written for node 2; check "
        "that the drop file is this node's, or correct --node"}},
      {"a log in a folder that is not there",
       {"--log", "logs/visits.log"},
       none,
       kExitFound,
       {"node 1: ok (as neither the command line nor the drop file names one)",
        "log of visits logs/visits.log (its folder logs): not there; create it, or correct "
        "--log"}},
      {"a log through a link to nothing",
       {"--log", "visits.log"},
       [](Node& n) { n.files.links["visits.log"] = true; },
       kExitFound,
       {"node 1: ok (as neither the command line nor the drop file names one)",
        "log of visits visits.log: a symbolic link to no file stands at the name, and the door "
        "makes no file through one: the calls go unlogged; remove the link, or make the file it "
        "names"}},
  };
  for (const Case& c : cases) {
    Node node;
    // Inserts right after the configuration file and before Setup's --port pair, giving for
    // example node.cfg 3 --log visits.log --port COM1=/dev/null. A bare 3 is read as the node
    // because it directly follows the configuration.
    node.args.insert(node.args.begin() + 1, c.args.begin(), c.args.end());
    c.change(node);
    EXPECT_EQ(node.Run(), c.status) << c.name << "\n" << node.out.str() << node.err.str();
    std::vector<std::string> lines = LinesOf(node.out.str());
    // Compares whole lines and ignores their order and any others; the size check below catches
    // lines that no row expects.
    for (const std::string& line : c.lines) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
          << c.name << ": no line\n  " << line << "\nin\n"
          << node.out.str();
    }
    // Lines of their own for the node and the log, in place of none.
    auto added = std::count_if(c.lines.begin(), c.lines.end(), [](const std::string& line) {
      return line.starts_with("node ") || line.starts_with("log of visits ");
    });
    EXPECT_EQ(lines.size(), kGoodReport.size() + static_cast<std::size_t>(added)) << c.name << "\n"
                                                                                  << node.out.str();
    bool handed_over = c.args[0] == "--stdio" || c.args[0].starts_with("--socket");
    // A port line has to be missing exactly when the line is handed over; if both were printed, a
    // call would be blamed for a port it does not use.
    EXPECT_EQ(node.LineFor("port ").empty(), handed_over) << c.name << "\n" << node.out.str();
  }
}

// Each file the door makes or opens, checked the way the door opens it: a
// file a link at its name would be refused for (or written through), one
// of another kind, or one this account may not use, makes every call that
// needs it fail, so each is named with what goes wrong.
TEST(DoctorTest, EveryFileTheDoorOpensIsCheckedAsTheDoorOpensIt) {
  using platform::PathKind;
  using Paths = fakes::MemPaths;
  // The rows follow how each file is opened. The journal and the listings' lock are refused
  // through any link, whether it leads to a file or not. The error log is refused only through a
  // link to nothing. For the listings, what counts is whether a quit could replace them.
  const BrokenCase cases[] = {
      {.name = "journal a link to nothing",
       .change = [](Node& n) { n.files.links["DIALALM.JNL"] = true; },
       .prefix = "journal DIALALM.JNL: ",
       .problem = "a symbolic link stands at the name, and the door never opens this file "
                  "through one: every entry a caller adds fails; remove the link"},
      {.name = "journal a link to a file",
       .change =
           [](Node& n) {
             // In the fake, an entry in links alone is a link to nothing; with an entry of the
             // same name in files, it leads to a file. The journal must be refused both ways.
             n.files.links["DIALALM.JNL"] = true;
             n.files.files["DIALALM.JNL"] = "";
           },
       .prefix = "journal DIALALM.JNL: ",
       .problem = "a symbolic link stands at the name"},
      {.name = "journal a folder",
       .change = [](Node& n) { n.paths.folders.insert("DIALALM.JNL"); },
       .prefix = "journal DIALALM.JNL: ",
       .problem = "is no plain file: every entry a caller adds fails"},
      {.name = "journal read-only",
       .change =
           [](Node& n) {
             n.paths.entries["DIALALM.JNL"] = Paths::Facts(PathKind::kRegularFile, true, false);
           },
       .prefix = "journal DIALALM.JNL: ",
       .problem = "this account cannot read and write it: every entry a caller adds fails"},
      {.name = "listings' lock a link",
       .change = [](Node& n) { n.files.links["out/LIST.TXT.lock"] = true; },
       .prefix = "listings' lock out/LIST.TXT.lock: ",
       .problem = "a symbolic link stands at the name, and the door never opens this file "
                  "through one: every quit fails; remove the link"},
      {.name = "error log a link to nothing",
       .change = [](Node& n) { n.files.links["door.ERR"] = true; },
       .prefix = "error log door.ERR: ",
       .problem = "a symbolic link to no file stands at the name, and the door makes no file "
                  "through one: failures go unlogged"},
      {.name = "error log read-only",
       .change =
           [](Node& n) {
             n.paths.entries["door.ERR"] = Paths::Facts(PathKind::kRegularFile, true, false);
           },
       .prefix = "error log door.ERR: ",
       .problem = "this account cannot write it: failures go unlogged; give it permission"},
      {.name = "list file a device",
       .change =
           [](Node& n) {
             // Taken out of files first, so that the name stands for a device only and does not
             // have two kinds at once.
             n.files.files.erase("DIALALM.DAT");
             n.paths.entries["DIALALM.DAT"] = Paths::Facts(PathKind::kCharacterDevice);
           },
       .prefix = "list file DIALALM.DAT: ",
       .problem = "is no plain file: every call that opens the listing fails"},
      {.name = "listing a device",
       .change =
           [](Node& n) {
             n.paths.entries["out/LIST.ANS"] = Paths::Facts(PathKind::kCharacterDevice);
           },
       .prefix = "ANSI listing out/LIST.ANS: ",
       .problem = "is no plain file; every quit would fail to replace it; correct line 7"},
  };
  for (const BrokenCase& row : cases) {
    Node node;
    // Exactly one, where the earlier test allows two: none of these faults keeps doctor from
    // checking the rest, so a second line would be the same trouble told twice.
    EXPECT_EQ(ProblemsOfBroken(node, row), 1) << row.name << "\n" << node.out.str();
  }

  // A link the door follows is no problem: to a file for an append, to
  // nothing where the list file is made through it.
  Node linked;
  // One of each kind that must pass: door.ERR is a link to an existing file, and DIALALM.DAT, with
  // its file taken away, is a link to nothing. For the list file that second kind counts as "not
  // there yet", whereas for the error log it would be a problem.
  linked.files.links["door.ERR"] = true;
  linked.files.files["door.ERR"] = "";
  linked.files.links["DIALALM.DAT"] = true;
  linked.files.files.erase("DIALALM.DAT");
  EXPECT_EQ(linked.Run(), kExitDone) << linked.out.str();
  EXPECT_EQ(linked.LineFor("error log"), "error log door.ERR: ok");
  EXPECT_EQ(linked.LineFor("list file"),
            "list file DIALALM.DAT: ok (not there yet; the first entry makes it)");

  // A folder the door's files cannot be made in is said once, on its own
  // line, not again for every file made there.
  Node full;
  full.paths.entries["."] = Paths::Facts(PathKind::kDirectory, true, false);
  // Without its list file this node would have to create the list, the journal and the error log
  // in the folder it cannot write, three chances to repeat the same complaint.
  full.files.files.erase("DIALALM.DAT");
  EXPECT_EQ(full.Run(), kExitFound);
  std::vector<std::string> problems;
  for (const std::string& each : LinesOf(full.out.str())) {
    if (each.find(": ok") == std::string::npos) {
      problems.push_back(each);
    }
  }
  // An assertion that stops the test, since problems[0] below may only be read when there is an
  // entry.
  ASSERT_EQ(problems.size(), 1u) << full.out.str();
  EXPECT_TRUE(problems[0].starts_with("working directory /bbs/node1: this account cannot make "))
      << problems[0];
}

// A drop file of one type given as another is named for what it is, not
// read as nonsense and then blamed for a port or a rate.
TEST(DoctorTest, ADropFileOfAnotherTypeIsNamedForWhatItIs) {
  // Reads in binary so that line ends reach doctor as they are in the file. A file that cannot be
  // opened gives an empty text, which would mean "keep the good DOOR.SYS" in the rows below, so an
  // empty result is reported here.
  auto testdata = [](const std::string& name) {
    std::ifstream in(std::string(DOOR_TESTDATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_FALSE(bytes.str().empty()) << name;
    return bytes.str();
  };
  const std::string door32 = "2\n7\n38400\nBBS\n1\nAnn Caller\nann\n10\n45\n1\n1\n";
  struct Case {
    const char* name;
    std::string file;               // DOOR.SYS's bytes, or node2/... with --dropfile
    std::vector<std::string> args;  // after the configuration file
    std::string line;
  };
  const Case cases[] = {
      {"CHAIN.TXT renamed DOOR.SYS",
       testdata("chain-wwiv-remote.txt"),
       {},
       "drop file DOOR.SYS: this looks like a CHAIN.TXT, the configuration says DOOR.SYS; give "
       "the type the BBS writes on line 5 of node.cfg"},
      {"DOOR32.SYS given as DOOR.SYS",
       door32,
       {},
       "drop file DOOR.SYS: this looks like a DOOR32.SYS, the configuration says DOOR.SYS; give "
       "the type the BBS writes on line 5 of node.cfg"},
      {"DORINFO1.DEF given as DOOR.SYS",
       testdata("dorinfo1-com2-57600.def"),
       {},
       "drop file DOOR.SYS: this looks like an RBBS, the configuration says DOOR.SYS; give the "
       "type the BBS writes on line 5 of node.cfg"},
      {"DOOR.SYS given as --droptype CHAIN.TXT",
       "",
       {"--droptype", "chain.txt"},
       "drop file DOOR.SYS: this looks like a DOOR.SYS, --droptype says CHAIN.TXT; correct "
       "--droptype"},
      {"CHAIN.TXT as the node's own DOOR.SYS",
       testdata("chain-wwiv-remote.txt"),
       {"--dropfile", "node1/DOOR.SYS"},
       "drop file node1/DOOR.SYS: this looks like a CHAIN.TXT, the configuration says DOOR.SYS; "
       "give the type the BBS writes with --droptype"},
      {"DOOR.SYS in a file named DOOR32.SYS",
       "",
       {"--dropfile", "DOOR32.SYS"},
       "drop file DOOR32.SYS: this looks like a DOOR.SYS, its name says DOOR32.SYS; give the "
       "type the BBS writes with --droptype"},
  };
  for (const Case& c : cases) {
    Node node;
    node.args.insert(node.args.end(), c.args.begin(), c.args.end());
    // Prepare comes first and the row's bytes replace DOOR.SYS after it; calling Run below would
    // put Setup's good drop file back and the row would test nothing.
    node.Prepare();
    if (!c.file.empty()) {
      node.files.files["DOOR.SYS"] = c.file;
    }
    // Must follow the replacement above, so that the file named by --dropfile gets the row's bytes
    // and not Setup's. DOOR.SYS itself stays in place beside it.
    if (c.args.size() == 2 && c.args[0] == "--dropfile") {
      node.files.files[c.args[1]] = node.files.files["DOOR.SYS"];
    }
    EXPECT_EQ(node.Check(), kExitFound) << c.name << "\n" << node.out.str();
    std::string prefix = c.line.substr(0, c.line.find(':'));
    EXPECT_EQ(node.LineFor(prefix), c.line) << c.name << "\n" << node.out.str();
    // A file of the wrong type gives no port or rate to go by, so nothing about the line may be
    // judged from it.
    EXPECT_EQ(node.LineFor("caller's line"),
              "caller's line: not checked, since the drop file is of another type")
        << c.name;
    EXPECT_EQ(node.LineFor("port "), "") << c.name << ": a port was blamed";
  }
}

// The same checks on this machine's own files, folders and devices, in a
// folder of their own that is the working directory while a test runs.
class DoctorOnThisMachineTest : public ::testing::Test, public Setup {
 public:
  // Paths in Setup are relative, so the new folder has to become the working directory before
  // anything is written. mkdtemp replaces the X's in the string itself, which is why the pattern
  // is a plain string and is copied to dir_ only afterwards. The working directory belongs to the
  // whole process, hence the saved one.
  void SetUp() override {
    saved_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "doctor-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
    fs::create_directory("out");
    Write("DIALALM.DAT", std::string(2 * 166, 'x'));
  }
  void TearDown() override {
    // Leaves the folder before deleting it. One test takes write permission from out, and entries
    // in such a folder could not be removed, so the owner's rights are given back first. Errors go
    // into a variable so that cleaning up cannot throw.
    fs::current_path(saved_);
    std::error_code ignored;
    fs::permissions(dir_ / "out", fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  static void Write(const std::string& path, const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file when this returns. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Writes DOOR.SYS whatever drop holds: here an empty list gives an empty file, while in Node it
  // gives none.
  void Prepare() {
    Write("node.cfg", Joined(config));
    Write("DOOR.SYS", Joined(drop));
  }
  int Run() {
    Prepare();
    return Check();
  }
  int Check() {
    out_.str("");
    err_.str("");
    std::istringstream in;
    Host machine{files_, clock_, paths_, lines_, in, out_, err_};
    return RunDoctor(args, machine);
  }
  std::string LineFor(const std::string& prefix) const {
    return sysop::LineFor(out_.str(), prefix);
  }

  fs::path saved_;
  fs::path dir_;
  platform::PosixFiles files_;
  platform::PosixClock clock_;
  platform::PosixPathProbe paths_;
  platform::PosixLineProbe lines_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// Every file of the folder with its bytes and time, to show nothing changed.
std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot(const fs::path& dir) {
  // Keyed by path, so new and missing names show as well as changed bytes. Folders go in with
  // empty bytes and their own time, which moves when a name is added or removed, so even a file
  // made and deleted again during the check would be noticed.
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    std::string bytes;
    // Follows a link, so a link to a file is recorded with that file's bytes, while folders and
    // links to nothing keep empty bytes.
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      bytes = all.str();
    }
    // A link by its name alone: one to nothing has no time to compare.
    files[entry.path().string()] = {
        bytes, entry.is_symlink() ? fs::file_time_type{} : entry.last_write_time()};
  }
  return files;
}

TEST_F(DoctorOnThisMachineTest, AGoodSetupPassesEveryCheckAndChangesNothing) {
  Prepare();
  auto before = Snapshot(dir_);
  EXPECT_EQ(Check(), kExitDone) << out_.str();
  EXPECT_EQ(Snapshot(dir_), before);
  EXPECT_EQ(err_.str(), "");
  std::vector<std::string> expected = kGoodReport;
  // The folder's name is new on each run, so it cannot stand in the fixed report. The current path
  // is asked for, not dir_, because the temporary folder may itself be reached through a link and
  // the two would then be spelled differently.
  expected[0] = "working directory " + fs::current_path().string() + ": ok";
  EXPECT_EQ(LinesOf(out_.str()), expected);
}

// Two names of one file, the one there and the one still to be made, are
// told apart from other files by the machine's own word.
TEST_F(DoctorOnThisMachineTest, TwoNamesOfOneFileAreOneFile) {
  // The first run gives the plain listing another spelling of the list file, which exists. The
  // second puts it back to out/LIST.TXT, so that the ANSI listing's out/../out/LIST.TXT means the
  // same file although neither has been made.
  config[5] = "./DIALALM.DAT";
  config[6] = "out/../out/LIST.TXT";
  EXPECT_EQ(Run(), kExitFound) << out_.str();
  EXPECT_NE(LineFor("plain listing").find("is also the list file"), std::string::npos)
      << out_.str();
  config[5] = "out/LIST.TXT";
  EXPECT_EQ(Run(), kExitFound) << out_.str();
  EXPECT_NE(LineFor("ANSI listing").find("is also the plain listing"), std::string::npos)
      << out_.str();
}

TEST_F(DoctorOnThisMachineTest, AFolderThisAccountCannotWriteIsAProblem) {
  // Leaves the owner reading and entering but not writing. Root may write whatever these bits say,
  // so the check has to run as an ordinary account for them to count.
  fs::permissions("out", fs::perms::owner_read | fs::perms::owner_exec);
  posix_test::AsUnprivileged(dir_, [&] {
    EXPECT_EQ(Run(), kExitFound);
    EXPECT_NE(LineFor("plain listing").find("this account cannot make files in it"),
              std::string::npos)
        << out_.str();
  });
}

TEST_F(DoctorOnThisMachineTest, ALineAnotherProcessHoldsIsNamedWithItsHolder) {
  std::string lock_dir = platform::SystemLockDir();
  if (lock_dir.empty()) {
    GTEST_SKIP() << "no lock folder on this system";
  }
  // A device no other test locks, since the lock folder is the system's and
  // tests run side by side. The lock a door on this line would hold: our
  // parent stands in for it.
  args = {"node.cfg", "--port", "COM1=/dev/zero"};
  std::string lock = lock_dir + "/" + platform::LockFileName("/dev/zero");
  // A lock already there may belong to a real process; writing over it and then removing it would
  // free a device that is in use, so the test steps aside.
  if (fs::exists(lock)) {
    GTEST_SKIP() << lock << " is held already";
  }
  // The parent is alive and is not this process, so the lock is neither stale nor our own. Its
  // number followed by a line feed is what the report must read back.
  Write(lock, std::to_string(::getppid()) + "\n");
  // The status is kept and the lock removed before anything is judged, so the file stays in the
  // system's folder no longer than the check takes.
  int status = Run();
  fs::remove(lock);
  EXPECT_EQ(status, kExitFound);
  EXPECT_EQ(LineFor("port COM1"), "port COM1 (/dev/zero): in use by process " +
                                      std::to_string(::getppid()) +
                                      " (its lock file); fine while a call is on this node, "
                                      "otherwise end that process");
}

// A link planted at the journal or at the listings' lock makes the door
// refuse it (75) at every entry added and every quit: doctor says so, where
// every check used to pass.
TEST_F(DoctorOnThisMachineTest, LinksPlantedAtTheDoorsOwnFilesAreProblems) {
  // One link of each kind: the journal's leads to nothing, the lock's to a file that exists. The
  // second target is relative to the folder that holds the link, so from out it has to go up one
  // step.
  fs::create_symlink("nowhere", "DIALALM.JNL");
  Write("elsewhere", "");
  fs::create_symlink("../elsewhere", "out/LIST.TXT.lock");
  Prepare();
  // The door's own opens of them, as an entry and a quit make them.
  auto failure_of = [](const std::function<void()>& open) {
    // Turns a refused open into its failure number, and gives 0 when the open succeeds, so a link
    // that was let through fails the comparison below. Exceptions of other types pass on and fail
    // the test.
    try {
      open();
    } catch (const platform::Failure& failure) {
      return failure.number();
    }
    return 0;
  };
  // First shows that the door's own code refuses both links, so that doctor's two problem lines
  // describe what really happens to an entry and a quit.
  store::ListStore list(files_, store::kListFileName);
  list.Open(true);
  EXPECT_EQ(failure_of([&] { list.Append(store::BbsRecord{}); }), platform::failure::kPathAccess);
  EXPECT_EQ(failure_of([&] { store::ListingLock lock(files_, "out/LIST.TXT", {}); }),
            platform::failure::kPathAccess);

  // Taken after the attempts above, so that anything they did to the folder is not held against
  // doctor.
  auto before = Snapshot(dir_);
  EXPECT_EQ(Check(), kExitFound) << out_.str();
  EXPECT_EQ(Snapshot(dir_), before);
  EXPECT_EQ(LineFor("journal"),
            "journal DIALALM.JNL: a symbolic link stands at the name, and the door never opens "
            "this file through one: every entry a caller adds fails; remove the link");
  EXPECT_EQ(LineFor("listings' lock"),
            "listings' lock out/LIST.TXT.lock: a symbolic link stands at the name, and the door "
            "never opens this file through one: every quit fails; remove the link");
  // Still two records: the append refused at the journal left nothing in the list.
  EXPECT_EQ(LineFor("list file"), "list file DIALALM.DAT: ok (2 records)");
}

// The README's stdio node, checked as the BBS starts it: no port is looked
// at, the log's folder is.
TEST_F(DoctorOnThisMachineTest, AStdioNodeAsTheBbsStartsIt) {
  fs::create_directory("node1");
  // The named drop file goes into node1, while Prepare also writes one beside the configuration;
  // --dropfile decides which is read. It names COM1, yet --stdio means that no port line may
  // appear.
  Write("node1/DOOR.SYS", Joined(drop));
  args = {"node.cfg", "--stdio",         "--dropfile", "node1/DOOR.SYS",
          "--log",    "logs/visits.log", "--node",     "1"};
  EXPECT_EQ(Run(), kExitFound) << out_.str();
  EXPECT_EQ(LineFor("caller's line"), "caller's line: ok (handed over: standard input and output)");
  EXPECT_EQ(LineFor("port"), "");
  EXPECT_EQ(LineFor("log of visits"),
            "log of visits logs/visits.log (its folder logs): not there; create it, or correct "
            "--log");
  // With the folder made, Check is enough, as the files are in place from Run. The log itself is
  // still missing, which is no problem because the first call makes it.
  fs::create_directory("logs");
  EXPECT_EQ(Check(), kExitDone) << out_.str();
  EXPECT_EQ(LineFor("node"), "node 1: ok (from the command line)");
}

TEST_F(DoctorOnThisMachineTest, TheLineIsCheckedWithoutEverBeingOpened) {
  // Opening and closing a modem's device can drop DTR under a live call. A
  // pseudo-terminal stands in for the modem, watched for any open of it.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // The device side can be opened only after grantpt and unlockpt. These steps stop the test on
  // failure, since the ones after them need a working descriptor.
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string device = ::ptsname(master);
  // Without blocking, a read with no event waiting returns -1 at once; otherwise the read after
  // the check would wait for ever in the very case that should pass.
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch has to be in place before Run, or an open made by the check would go unseen.
  ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
  args.back() = "COM1=" + device;
  EXPECT_EQ(Run(), kExitDone) << out_.str();
  EXPECT_EQ(LineFor("port COM1"), "port COM1 (" + device + "): ok (at 2400)");
  char events[4096];
  // Below zero means that no open was recorded, though the report above says the port is ok at
  // 2400.
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the check opened " << device;
  // The watch does see an open.
  int opened = ::open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(opened, 0);
  ::close(opened);
  // The counter-test: an open made on purpose does give an event, so the silence before it came
  // from doctor and not from a watch that does not work on this device.
  EXPECT_GT(::read(watch, events, sizeof events), 0);
  ::close(watch);
  ::close(master);
}

}  // namespace
}  // namespace sysop

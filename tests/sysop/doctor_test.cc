#include "sysop/doctor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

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
#include "sysop/commands.h"

namespace sysop {
namespace {

namespace fs = std::filesystem;

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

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
  std::vector<std::string> args = {"node.cfg", "--port", "COM1=/dev/null"};
};

// A node in memory: its files, its folders and devices, and a line that
// takes the usual rates. The working directory is /bbs/node1.
struct Node : Setup {
  fakes::MemFiles files;
  fakes::MemPaths paths{files};
  fakes::FakeLineProbe lines;
  fakes::FakeClock clock;
  std::ostringstream out;
  std::ostringstream err;

  Node() {
    paths.folders.insert("out");
    paths.entries["/dev/null"] = fakes::MemPaths::Facts(platform::PathKind::kCharacterDevice);
    files.files["DIALALM.DAT"] = std::string(2 * 166, 'x');
  }
  // Writes the configuration and the drop file as they stand.
  void Prepare() {
    files.files["node.cfg"] = Joined(config);
    if (!drop.empty()) {
      files.files["DOOR.SYS"] = Joined(drop);
    }
  }
  int Run() {
    Prepare();
    return Check();
  }
  int Check() {
    out.str("");
    err.str("");
    std::istringstream in;
    Host machine{files, clock, paths, lines, in, out, err};
    return RunDoctor(args, machine);
  }
  std::string LineFor(const std::string& prefix) const { return sysop::LineFor(out.str(), prefix); }
};

const std::vector<std::string> kGoodReport = {
    "working directory /bbs/node1: ok",
    "configuration file node.cfg: ok",
    "drop file DOOR.SYS: ok (reads as DOOR.SYS, caller \"Ann Caller\")",
    "port COM1 (/dev/null): ok (at 2400)",
    "plain listing out/LIST.TXT (its folder out): ok",
    "ANSI listing out/LIST.ANS (its folder out): ok",
    "list file DIALALM.DAT: ok (2 records)",
};

TEST(DoctorTest, AGoodSetupPassesEveryCheckAndChangesNothing) {
  Node node;
  node.Prepare();
  auto before = node.files.files;
  EXPECT_EQ(node.Check(), kExitDone) << node.out.str();
  EXPECT_EQ(node.files.files, before);
  EXPECT_EQ(node.files.open_replacements, 0);
  for (const std::string& lock : node.files.locks) {
    EXPECT_NE(lock, "exclusive") << "the check locked a file for writing";
  }
  EXPECT_EQ(node.err.str(), "");
  EXPECT_EQ(LinesOf(node.out.str()), kGoodReport);
}

struct GoodCase {
  const char* name;
  std::function<void(Node&)> change;
  std::string line;  // the one line that differs from the good setup's
};

TEST(DoctorTest, LocalAndHandedOverCallsNeedNoPortAndDropFilesAreFoundAsTheDoorFindsThem) {
  const GoodCase cases[] = {
      {.name = "local call",
       .change = [](Node& n) { n.drop[0] = "COM0:"; },
       .line = "caller's line: ok (the drop file marks the call local: no port is opened)"},
      {.name = "node's own drop file of another type, by its name",
       .change =
           [](Node& n) {
             n.files.files["door32.sys"] = "2\n7\n38400\nBBS\n1\nAnn Caller\nann\n10\n45\n1\n1\n";
             n.args.push_back("--dropfile=door32.sys");
           },
       .line = "caller's line: ok (handed over: the socket the BBS passes on as 7)"},
      {.name = "DOOR32.SYS on standard input and output",
       .change =
           [](Node& n) {
             n.files.files["door32.sys"] = "2\n0\n38400\nBBS\n1\nAnn Caller\nann\n10\n45\n1\n1\n";
             n.args.push_back("--dropfile=door32.sys");
           },
       .line = "caller's line: ok (handed over: standard input and output)"},
      {.name = "drop file in another case",
       .change =
           [](Node& n) {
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
    row.change(node);
    node.Prepare();
    auto before = node.files.files;
    EXPECT_EQ(node.Check(), kExitDone) << row.name << "\n" << node.out.str();
    EXPECT_EQ(node.files.files, before) << row.name;
    std::string prefix = row.line.substr(0, row.line.find(':'));
    EXPECT_EQ(node.LineFor(prefix), row.line) << row.name << "\n" << node.out.str();
  }
}

struct BrokenCase {
  const char* name;
  std::function<void(Node&)> change;
  std::string prefix;  // the line that names the problem
  std::string problem;
};

TEST(DoctorTest, EachBrokenPartIsNamedOnItsOwnLineWithWhatToDo) {
  using platform::PathKind;
  using Paths = fakes::MemPaths;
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
      {.name = "drop file not of its type",
       .change = [](Node& n) { n.config[4] = "pcboard"; },
       .prefix = "drop file DOOR.SYS: ",
       .problem = "does not read as PCBOARD (PCBOARD drop file is shorter than 128 bytes)"},
      {.name = "drop file refused part-way",
       .change = [](Node& n) { n.args.push_back("--droptype=DOOR32.SYS"); },
       .prefix = "drop file DOOR.SYS: ",
       .problem = "does not read as DOOR32.SYS (DOOR32.SYS comm type \"COM1:\" is none of 0 "
                  "(local), 1 (serial), 2 (telnet)); check that the type is the one the BBS "
                  "writes"},
      {.name = "drop file a folder",
       .change =
           [](Node& n) {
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
  for (const BrokenCase& row : cases) {
    Node node;
    row.change(node);
    EXPECT_EQ(node.Run(), kExitFound) << row.name << "\n" << node.out.str();
    std::string line = node.LineFor(row.prefix);
    EXPECT_NE(line.find(row.problem), std::string::npos) << row.name << ": " << line << "\n"
                                                         << node.out.str();
    // Only the broken part, and what cannot be checked past it, is named.
    int problems = 0;
    for (const std::string& each : LinesOf(node.out.str())) {
      problems += each.find(": ok") == std::string::npos ? 1 : 0;
    }
    EXPECT_LE(problems, 2) << row.name << "\n" << node.out.str();
    EXPECT_EQ(node.err.str(), "") << row.name;
  }
}

// What cannot be checked past a configuration or a drop file that did not
// read is said once, not checked from guesses.
TEST(DoctorTest, WhatCannotBeCheckedIsSaidSo) {
  Node no_config;
  no_config.args[0] = "nowhere.cfg";
  EXPECT_EQ(no_config.Run(), kExitFound);
  EXPECT_EQ(no_config.LineFor("drop file, caller's line and listing folders"),
            "drop file, caller's line and listing folders: not checked, since the configuration "
            "file did not read");
  EXPECT_EQ(no_config.LineFor("list file"), kGoodReport.back());

  Node no_drop;
  no_drop.drop.clear();
  EXPECT_EQ(no_drop.Run(), kExitFound);
  EXPECT_EQ(no_drop.LineFor("caller's line"),
            "caller's line: not checked, since the drop file did not read");
  EXPECT_EQ(no_drop.LineFor("plain listing"), kGoodReport[4]);
}

TEST(DoctorTest, UsageErrorsExit64WithTheUsage) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"a.cfg", "b.cfg"},
                                               {"a.cfg", "--dropfile"},
                                               {"a.cfg", "--port", "COM1"},
                                               {"a.cfg", "--frob"},
                                               {"--droptype=", "a.cfg"},
                                               {"--", "a.cfg", "--port"}}) {
    Node node;
    node.args = args;
    EXPECT_EQ(node.Check(), kExitUsage) << args.size();
    EXPECT_EQ(node.out.str(), "");
    EXPECT_NE(node.err.str().find("usage: dialupalmanac-sysop doctor CONFIGFILE"),
              std::string::npos);
    EXPECT_TRUE(node.paths.probed.empty()) << "a usage error looked at " << node.paths.probed[0];
  }
}

// The same checks on this machine's own files, folders and devices, in a
// folder of their own that is the working directory while a test runs.
class DoctorOnThisMachineTest : public ::testing::Test, public Setup {
 public:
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
    fs::current_path(saved_);
    std::error_code ignored;
    fs::permissions(dir_ / "out", fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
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
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    std::string bytes;
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      bytes = all.str();
    }
    files[entry.path().string()] = {bytes, entry.last_write_time()};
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
  expected[0] = "working directory " + fs::current_path().string() + ": ok";
  EXPECT_EQ(LinesOf(out_.str()), expected);
}

// Two names of one file, the one there and the one still to be made, are
// told apart from other files by the machine's own word.
TEST_F(DoctorOnThisMachineTest, TwoNamesOfOneFileAreOneFile) {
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
  if (fs::exists(lock)) {
    GTEST_SKIP() << lock << " is held already";
  }
  Write(lock, std::to_string(::getppid()) + "\n");
  int status = Run();
  fs::remove(lock);
  EXPECT_EQ(status, kExitFound);
  EXPECT_EQ(LineFor("port COM1"), "port COM1 (/dev/zero): in use by process " +
                                      std::to_string(::getppid()) +
                                      " (its lock file); fine while a call is on this node, "
                                      "otherwise end that process");
}

TEST_F(DoctorOnThisMachineTest, TheLineIsCheckedWithoutEverBeingOpened) {
  // Opening and closing a modem's device can drop DTR under a live call. A
  // pseudo-terminal stands in for the modem, watched for any open of it.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string device = ::ptsname(master);
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
  args.back() = "COM1=" + device;
  EXPECT_EQ(Run(), kExitDone) << out_.str();
  EXPECT_EQ(LineFor("port COM1"), "port COM1 (" + device + "): ok (at 2400)");
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the check opened " << device;
  // The watch does see an open.
  int opened = ::open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(opened, 0);
  ::close(opened);
  EXPECT_GT(::read(watch, events, sizeof events), 0);
  ::close(watch);
  ::close(master);
}

}  // namespace
}  // namespace sysop

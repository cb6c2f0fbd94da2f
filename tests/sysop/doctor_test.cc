#include "sysop/doctor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/serial_posix.h"
#include "platform/posix_test_util.h"

namespace sysop {
namespace {

namespace fs = std::filesystem;

// A node set up in a folder of its own, which is the working directory while
// a test runs: a configuration for a DOOR.SYS caller on COM1, the drop file,
// the folder of both listings and a whole list file.
class DoctorTest : public ::testing::Test {
 public:
  void SetUp() override {
    saved_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "doctor-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
    config_ = {"Test BBS", "free",         "free",         "DOOR.SYS",
               "DOOR.SYS", "out/LIST.TXT", "out/LIST.ANS", "NO"};
    drop_ = std::vector<std::string>(30, "");
    drop_[0] = "COM1:";
    drop_[1] = "2400";
    drop_[2] = "8";
    drop_[9] = "Ann Caller";
    drop_[18] = "45";
    drop_[19] = "GR";
    fs::create_directory("out");
    Write("DIALALM.DAT", std::string(2 * 166, 'x'));
    args_ = {"node.cfg", "--port", "COM1=/dev/null"};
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
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
      text += line + "\r\n";
    }
    return text;
  }
  // Writes the configuration and the drop file as they stand.
  void Prepare() {
    Write("node.cfg", Joined(config_));
    if (!drop_.empty()) {
      Write("DOOR.SYS", Joined(drop_));
    }
  }
  int Run() {
    Prepare();
    return Check();
  }
  int Check() {
    out_.str("");
    err_.str("");
    return RunDoctor(args_, out_, err_);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }
  // The one line that starts with `prefix`.
  std::string LineFor(const std::string& prefix) const {
    std::string found;
    for (const std::string& line : Lines()) {
      if (line.starts_with(prefix)) {
        EXPECT_EQ(found, "") << "two lines for " << prefix;
        found = line;
      }
    }
    return found;
  }

  fs::path saved_;
  fs::path dir_;
  std::vector<std::string> config_;
  std::vector<std::string> drop_;
  std::vector<std::string> args_;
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

TEST_F(DoctorTest, AGoodSetupPassesEveryCheckAndChangesNothing) {
  Prepare();
  auto before = Snapshot(dir_);
  EXPECT_EQ(Check(), 0) << out_.str();
  EXPECT_EQ(Snapshot(dir_), before);
  EXPECT_EQ(err_.str(), "");
  const std::vector<std::string> expected = {
      "working directory " + fs::current_path().string() + ": ok",
      "configuration file node.cfg: ok",
      "drop file DOOR.SYS: ok (reads as DOOR.SYS, caller \"Ann Caller\")",
      "port COM1 (/dev/null): ok (at 2400)",
      "plain listing out/LIST.TXT (its folder out): ok",
      "ANSI listing out/LIST.ANS (its folder out): ok",
      "list file DIALALM.DAT: ok (2 records)",
  };
  EXPECT_EQ(Lines(), expected);
}

struct GoodCase {
  const char* name;
  std::function<void(DoctorTest&)> change;
  std::string line;  // the one line that differs from the good setup's
};

TEST_F(DoctorTest, LocalAndHandedOverCallsNeedNoPortAndDropFilesAreFoundAsTheDoorFindsThem) {
  const GoodCase cases[] = {
      {.name = "local call",
       .change = [](DoctorTest& t) { t.drop_[0] = "COM0:"; },
       .line = "caller's line: ok (the drop file marks the call local: no port is opened)"},
      {.name = "node's own drop file of another type, by its name",
       .change =
           [](DoctorTest& t) {
             Write("door32.sys", "2\n7\n38400\nBBS\n1\nAnn Caller\nann\n10\n45\n1\n1\n");
             t.args_.push_back("--dropfile=door32.sys");
           },
       .line = "caller's line: ok (handed over: the socket the BBS passes on as 7)"},
      {.name = "drop file in another case",
       .change =
           [](DoctorTest& t) {
             t.config_[3] = "door.sys";
             t.drop_[0] = "COM0:";
           },
       .line = "drop file door.sys: ok (found as DOOR.SYS, reads as DOOR.SYS, caller "
               "\"Ann Caller\")"},
      {.name = "an append cut short that its journal finishes",
       .change =
           [](DoctorTest&) {
             std::string third(166, '3');
             Write("DIALALM.DAT", std::string(2 * 166, 'x') + third.substr(0, 100));
             Write("DIALALM.JNL", std::string(17, '0') + "332" + third);
           },
       .line = "list file DIALALM.DAT: ok (2 records and an append cut short, which the next "
               "entry finishes from its journal)"},
      {.name = "no list file yet",
       .change = [](DoctorTest&) { fs::remove("DIALALM.DAT"); },
       .line = "list file DIALALM.DAT: ok (not there yet; the first entry makes it)"},
  };
  for (const GoodCase& row : cases) {
    SetUp();
    row.change(*this);
    Prepare();
    auto before = Snapshot(dir_);
    EXPECT_EQ(Check(), 0) << row.name << "\n" << out_.str();
    EXPECT_EQ(Snapshot(dir_), before) << row.name;
    std::string prefix = row.line.substr(0, row.line.find(':'));
    EXPECT_EQ(LineFor(prefix), row.line) << row.name << "\n" << out_.str();
    TearDown();
  }
}

struct BrokenCase {
  const char* name;
  std::function<void(DoctorTest&)> change;
  std::string prefix;  // the line that names the problem
  std::string problem;
};

TEST_F(DoctorTest, EachBrokenPartIsNamedOnItsOwnLineWithWhatToDo) {
  const BrokenCase cases[] = {
      {.name = "short configuration",
       .change = [](DoctorTest& t) { t.config_.resize(5); },
       .prefix = "configuration file node.cfg: ",
       .problem = "fewer than 8 lines; it needs eight lines"},
      {.name = "missing configuration",
       .change = [](DoctorTest& t) { t.args_[0] = "nowhere.cfg"; },
       .prefix = "configuration file nowhere.cfg: ",
       .problem = "give the path the BBS starts the door with"},
      {.name = "unknown type",
       .change = [](DoctorTest& t) { t.config_[4] = "FIDO"; },
       .prefix = "drop-file type \"FIDO\": ",
       .problem = "the door reads no such type; name one of WILDCAT, DOOR.SYS"},
      {.name = "missing drop file",
       .change = [](DoctorTest& t) { t.drop_.clear(); },
       .prefix = "drop file DOOR.SYS: ",
       .problem = "not there; correct line 4 of node.cfg"},
      {.name = "drop file not of its type",
       .change = [](DoctorTest& t) { t.config_[4] = "pcboard"; },
       .prefix = "drop file DOOR.SYS: ",
       .problem = "does not read as PCBOARD (PCBOARD drop file is shorter than 128 bytes)"},
      {.name = "drop file a folder",
       .change =
           [](DoctorTest& t) {
             fs::create_directory("drop");
             t.config_[3] = "drop";
           },
       .prefix = "drop file drop: ",
       .problem = "is no plain file"},
      {.name = "port with no device",
       .change = [](DoctorTest& t) { t.args_.back() = "COM1=/dev/no-such-modem"; },
       .prefix = "port COM1 (/dev/no-such-modem): ",
       .problem = "the device is not there"},
      {.name = "port on a plain file",
       .change = [](DoctorTest& t) { t.args_.back() = "COM1=node.cfg"; },
       .prefix = "port COM1 (node.cfg): ",
       .problem = "is no character device"},
      {.name = "port name with no device",
       .change = [](DoctorTest& t) { t.drop_[0] = "COM99:"; },
       .prefix = "port COM99: ",
       .problem = "names no device; map it with --port COM99=DEVICE"},
      {.name = "locked rate the line cannot run at",
       .change = [](DoctorTest& t) { t.config_[7] = "12345"; },
       .prefix = "port COM1: ",
       .problem = "the line cannot run at 12345 bits per second"},
      {.name = "missing export folder",
       .change = [](DoctorTest&) { fs::remove("out"); },
       .prefix = "plain listing out/LIST.TXT (its folder out): ",
       .problem = "not there; create it, or correct line 6 of node.cfg"},
      {.name = "ansi listing in a missing folder",
       .change = [](DoctorTest& t) { t.config_[6] = "gone/LIST.ANS"; },
       .prefix = "ANSI listing gone/LIST.ANS (its folder gone): ",
       .problem = "not there; create it, or correct line 7 of node.cfg"},
      {.name = "listing names a folder",
       .change = [](DoctorTest& t) { t.config_[5] = "out"; },
       .prefix = "plain listing out: ",
       .problem = "names a folder, not a file"},
      {.name = "listing over the list file",
       .change = [](DoctorTest& t) { t.config_[5] = "./DIALALM.DAT"; },
       .prefix = "plain listing ./DIALALM.DAT: ",
       .problem = "is also the list file; every quit would write the plain listing over it; "
                  "correct line 6 of node.cfg"},
      {.name = "both listings one file",
       .change = [](DoctorTest& t) { t.config_[6] = "out/../out/LIST.TXT"; },
       .prefix = "ANSI listing out/../out/LIST.TXT: ",
       .problem = "is also the plain listing; every quit would write the ANSI listing over it"},
      {.name = "listing over the drop file",
       .change = [](DoctorTest& t) { t.config_[6] = "DOOR.SYS"; },
       .prefix = "ANSI listing DOOR.SYS: ",
       .problem = "is also the drop file"},
      {.name = "damaged list",
       .change = [](DoctorTest&) { Write("DIALALM.DAT", std::string(200, 'x')); },
       .prefix = "list file DIALALM.DAT: ",
       .problem = "1 record, then a damaged tail of 34 bytes at offset 166; run "
                  "dialupalmanac-sysop repair"},
  };
  for (const BrokenCase& row : cases) {
    SetUp();
    row.change(*this);
    EXPECT_EQ(Run(), 1) << row.name << "\n" << out_.str();
    std::string line = LineFor(row.prefix);
    EXPECT_NE(line.find(row.problem), std::string::npos) << row.name << ": " << line << "\n"
                                                         << out_.str();
    // Only the broken part, and what cannot be checked past it, is named.
    int problems = 0;
    for (const std::string& each : Lines()) {
      problems += each.find(": ok") == std::string::npos ? 1 : 0;
    }
    EXPECT_LE(problems, 2) << row.name << "\n" << out_.str();
    TearDown();
  }
}

TEST_F(DoctorTest, AFolderThisAccountCannotWriteIsAProblem) {
  fs::permissions("out", fs::perms::owner_read | fs::perms::owner_exec);
  posix_test::AsUnprivileged(dir_, [&] {
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(LineFor("plain listing").find("this account cannot make files in it"),
              std::string::npos)
        << out_.str();
  });
}

TEST_F(DoctorTest, ALineAnotherProcessHoldsIsNamedWithItsHolder) {
  std::string lock_dir = platform::SystemLockDir();
  if (lock_dir.empty()) {
    GTEST_SKIP() << "no lock folder on this system";
  }
  // A device no other test locks, since the lock folder is the system's and
  // tests run side by side. The lock a door on this line would hold: our
  // parent stands in for it.
  args_ = {"node.cfg", "--port", "COM1=/dev/zero"};
  std::string lock = lock_dir + "/" + platform::LockFileName("/dev/zero");
  if (fs::exists(lock)) {
    GTEST_SKIP() << lock << " is held already";
  }
  Write(lock, std::to_string(::getppid()) + "\n");
  int status = Run();
  fs::remove(lock);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(LineFor("port COM1"), "port COM1 (/dev/zero): in use by process " +
                                      std::to_string(::getppid()) +
                                      " (its lock file); fine while a call is on this node, "
                                      "otherwise end that process");
}

TEST_F(DoctorTest, TheLineIsCheckedWithoutEverBeingOpened) {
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
  args_.back() = "COM1=" + device;
  EXPECT_EQ(Run(), 0) << out_.str();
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

TEST_F(DoctorTest, UsageErrorsExit64WithTheUsage) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"a.cfg", "b.cfg"},
                                               {"a.cfg", "--dropfile"},
                                               {"a.cfg", "--port", "COM1"},
                                               {"a.cfg", "--frob"},
                                               {"--droptype=", "a.cfg"},
                                               {"--", "a.cfg", "--port"}}) {
    std::ostringstream out, err;
    EXPECT_EQ(RunDoctor(args, out, err), 64) << args.size();
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("usage: dialupalmanac-sysop doctor CONFIGFILE"), std::string::npos);
  }
}

}  // namespace
}  // namespace sysop

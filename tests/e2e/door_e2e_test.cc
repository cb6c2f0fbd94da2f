// The real door binary, started the way a BBS (or a sysop) starts it, with the
// console and the caller's line on pseudo-terminals.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::ConsoleTail;
using e2e::DoorProcess;
using e2e::Ended;
using e2e::kQuestion;
using e2e::milliseconds;
using e2e::Visible;

// First line of the configuration file WriteCall builds. The hang-up test expects the door to
// repeat it in its "Carrier Dropped" message, so both sides must use this one constant.
constexpr char kBbsName[] = "Harbour Lights BBS";
// Put on the tenth line of DOOR.SYS and then looked for on the console. Seeing it there proves
// that the drop file was read.
constexpr char kCallerName[] = "MARTHA QUINCE";

// Everything the caller received (not only the last part), for failure
// messages.
std::string LineTail(const DoorProcess& door) {
  return "\n--- caller received ---\n" + Visible(door.line_bytes()) + "\n---";
}

// The lines of DOOR.SYS the door reads; every other line is filler.
struct DoorSys {
  // The defaults describe a remote call on COM1 at 2400 with colour. Tests override single fields
  // with designated initialisers, which C++ accepts only in declaration order, so reordering the
  // fields breaks calls such as {.rate = ..., .graphics = ...}.
  std::string port = "COM1:";
  // Kept as text because it is compared as text too: the status line must show it in parentheses,
  // "(2400)", even where the line itself runs at another speed.
  std::string rate = "2400";
  std::string data_bits = "8";
  std::string name = kCallerName;
  std::string minutes = "30";
  // The tests expect escape sequences on the caller's line with "GR" and not a single one with
  // "NG".
  std::string graphics = "GR";
};

// The indexes count from zero while drop file lines are usually counted from one: lines[9], the
// caller's name, is the tenth line of the file. A field moved by one index lands in what the door
// takes for filler.
std::string DoorSysText(const DoorSys& fields) {
  std::vector<std::string> lines(52, "0");
  lines[0] = fields.port;
  lines[1] = fields.rate;
  lines[2] = fields.data_bits;
  lines[3] = "1";
  lines[4] = "Y";
  lines[9] = fields.name;
  lines[10] = "Springfield, OR";
  lines[18] = fields.minutes;
  lines[19] = fields.graphics;
  std::string text;
  for (const std::string& line : lines) {
    // Each line ends in CR LF, the last one included, so the file holds exactly 52 terminated
    // lines.
    text += line + "\r\n";
  }
  return text;
}

// Restored means as before the door started, in particular line editing and
// echo back on.
void ExpectTerminalRestored(const termios& now, const termios& before) {
  // These two checks are not covered by the comparisons below. If the terminal had been raw before
  // the start, equal flags would still match, and only the explicit bits show that editing and
  // echo are really on.
  EXPECT_NE(now.c_lflag & ICANON, 0u) << "ICANON not restored";
  EXPECT_NE(now.c_lflag & ECHO, 0u) << "ECHO not restored";
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
}

// GoogleTest builds a new fixture object for each test, so every test has its own directory and at
// most one running door. Tests that use RunWithPipes leave door_ empty and take only the directory
// from here.
class DoorE2eTest : public ::testing::Test {
 protected:
  // The DoorProcess constructor forks, so the door is already starting when this returns. A second
  // call would destroy the first door, and with it the reference handed out earlier.
  DoorProcess& Start(const DoorProcess::Options& options) {
    door_.emplace(options);
    return *door_;
  }

  // GoogleTest runs this after a fatal failure in the test body too, so a sanitizer report shows
  // up beside the assertion it caused. A door that is still running is not examined here; the
  // destructor of door_ kills it afterwards.
  void TearDown() override {
    if (door_) {
      e2e::ExpectNoSanitizerReportOnConsole(*door_);
    }
  }

  // Writes DOOR.SYS and the configuration file naming it; returns the
  // configuration file's path.
  std::string WriteCall(const DoorSys& fields, const std::string& locked_rate = "NO") {
    // The drop file goes into the same directory that the configuration names by full path, so the
    // door finds it whatever its working directory is.
    dir_.Write("DOOR.SYS", DoorSysText(fields));
    // Eight lines whose order matters: BBS name, two lines of free text, the drop file's path, its
    // type, the plain and the ANSI listing, and the fixed rate. "NO" in the last one leaves the
    // rate to the drop file.
    std::string config = std::string(kBbsName) + "\r\nSysop Name\r\nfree text\r\n" +
                         dir_.PathOf("DOOR.SYS") + "\r\nDOOR.SYS\r\n" + dir_.PathOf("LISTING.TXT") +
                         "\r\n" + dir_.PathOf("LISTING.ANS") + "\r\n" + locked_rate + "\r\n";
    dir_.Write("door.cfg", config);
    return dir_.PathOf("door.cfg");
  }

  // Answers the ANSI question, passes the title and quits from the main menu,
  // all at the local keyboard.
  static void QuitAtConsole(DoorProcess& door) {
    // The caller must have seen the ANSI question already, since nothing here waits for it. An
    // ASSERT in a helper leaves only the helper, which is why callers wrap this in
    // ASSERT_NO_FATAL_FAILURE. It returns right after the last key, so the caller still has to
    // wait for the exit.
    door.TypeOnConsole("y\r");
    ASSERT_TRUE(door.WaitForConsole("to continue <--")) << ConsoleTail(door);
    door.TypeOnConsole("\r");
    ASSERT_TRUE(door.WaitForConsole("Enter Choice >>")) << ConsoleTail(door);
    door.TypeOnConsole("q\r");
  }

  // Declared before door_ and therefore destroyed after it: the door is killed and reaped before
  // its working directory is removed. Swapping the two members would delete files under a running
  // process.
  e2e::TempDir dir_;
  // Optional because constructing a DoorProcess starts the program, which cannot happen before the
  // test has written its files and knows the arguments.
  std::optional<DoorProcess> door_;
};

TEST_F(DoorE2eTest, LocalVisitAsksAnsiQuitsAndRestoresTheConsole) {
  // The first initialiser is the argument list and the second the working directory. With no third
  // one there is no caller's line, and the door gets no --port.
  DoorProcess& door = Start({{"LOCAL"}, dir_.path()});
  ASSERT_TRUE(door.WaitForConsole(kQuestion)) << ConsoleTail(door);
  // Read only after the question has appeared. Earlier the door might not have switched the
  // terminal yet, and the check would see the cooked settings.
  termios during = door.ConsoleTermios();
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the door reads keys one by one, unechoed";
  EXPECT_TRUE(door.WaitForConsole("Sysop")) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsole("(Local)")) << ConsoleTail(door);

  ASSERT_NO_FATAL_FAILURE(QuitAtConsole(door));
  // WaitExit goes on reading the console while it waits, so the door cannot get stuck on a full
  // pseudo-terminal while drawing its last screen.
  std::optional<int> end = door.WaitExit();
  // An empty optional compares unequal to 0, so a door that is still running at the time-out fails
  // here too, and Ended then prints "still running".
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsole("Now Returning to BBS")) << ConsoleTail(door);
  ExpectTerminalRestored(door.ConsoleTermios(), door.ConsoleTermiosBefore());
  EXPECT_FALSE(dir_.Exists("door.ERR")) << "a clean quit logs no failure";
}

// COM0: in DOOR.SYS is a local call: no port is opened, so the missing
// --port (COM1 would be /dev/ttyS0) does not matter.
TEST_F(DoorE2eTest, DoorSysOnComZeroIsALocalCall) {
  // "NG" goes with the local call here, and the caller's name still comes from the file. That name
  // tells this visit from a plain LOCAL one, which shows "Sysop" instead.
  std::string config = WriteCall({.port = "COM0:", .graphics = "NG"});
  DoorProcess& door = Start({{config}, dir_.path()});
  ASSERT_TRUE(door.WaitForConsole(kQuestion)) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsole(kCallerName)) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsole("(Local)")) << ConsoleTail(door);

  ASSERT_NO_FATAL_FAILURE(QuitAtConsole(door));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);
  EXPECT_FALSE(dir_.Exists("door.ERR")) << "no port failure may be logged";
  ExpectTerminalRestored(door.ConsoleTermios(), door.ConsoleTermiosBefore());
}

// Follows one whole call from the caller's side, with the console checked as a second screen. Each
// step waits for the door's prompt before sending, so keys cannot arrive ahead of the prompt they
// answer.
TEST_F(DoorE2eTest, RemoteCallTalksAnsiOnARawLineAndQuits) {
  std::string config = WriteCall({});
  // The third initialiser asks for a second pseudo-terminal as the caller's line. The harness then
  // puts --port with its device name in front of these arguments.
  DoorProcess& door = Start({{config}, dir_.path(), true});
  ASSERT_TRUE(door.WaitForLine("\x1b[2J")) << LineTail(door) << ConsoleTail(door);
  // The 4 is the length of the clear-screen sequence: ESC, '[', '2' and 'J'. With the sequence at
  // offset 0 the next search starts at 4, so the question only counts if it comes after the
  // clearing.
  std::size_t cleared = door.line_bytes().find("\x1b[2J") + 4;
  ASSERT_TRUE(door.WaitForLine("\x1b[31;40mDo you want ANSI? (Y/N): \x1b[37;40m", cleared))
      << LineTail(door);

  termios line = door.LineTermios();
  EXPECT_EQ(line.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(line.c_oflag & OPOST, 0u) << "CR LF must reach the caller untranslated";
  EXPECT_EQ(line.c_iflag & ICRNL, 0u) << "the caller's CR must arrive as CR";
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B2400));
  // A pseudo-terminal always reports CS8 without parity; a real port shows
  // what the door set.
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & PARENB, 0u);
  // CLOCAL tells the terminal driver to ignore the modem status lines.
  EXPECT_NE(line.c_cflag & CLOCAL, 0u);

  ASSERT_TRUE(door.WaitForConsole(kQuestion)) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsole(kCallerName)) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsole("(2400)")) << ConsoleTail(door);

  // Remembering the size before sending makes the next wait look only at newer bytes. Without the
  // mark, a prompt received earlier would satisfy it at once.
  std::size_t mark = door.line_bytes().size();
  door.SendFromCaller("y\r");
  ASSERT_TRUE(door.WaitForLine("to continue <--", mark)) << LineTail(door);
  // The byte exactly at the mark must be the echo. That holds because the earlier wait covered the
  // question together with its closing colour code, leaving nothing of the prompt to arrive after
  // the mark.
  EXPECT_EQ(door.line_bytes().compare(mark, 1, "y"), 0) << "the answer is echoed" << LineTail(door);
  mark = door.line_bytes().size();
  door.SendFromCaller("\r");
  ASSERT_TRUE(door.WaitForLine("Enter Choice >> ", mark)) << LineTail(door);
  mark = door.line_bytes().size();
  door.SendFromCaller("q\r");
  ASSERT_TRUE(door.WaitForLine("Now Returning to BBS\r\n", mark)) << LineTail(door);
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);
  EXPECT_FALSE(dir_.Exists("door.ERR"));
  ExpectTerminalRestored(door.ConsoleTermios(), door.ConsoleTermiosBefore());
}

TEST_F(DoorE2eTest, CallerHangingUpEndsTheDoorWithinASecond) {
  std::string config = WriteCall({});
  DoorProcess& door = Start({{config}, dir_.path(), true});
  ASSERT_TRUE(door.WaitForLine(kQuestion)) << LineTail(door);
  ASSERT_TRUE(door.WaitForConsole(kQuestion)) << ConsoleTail(door);

  // Taken before the hang-up, so that the measured time includes it. The other end is the moment
  // the harness noticed the exit, up to about one 20 ms polling slice late, which is small against
  // the limit of 1000 ms.
  auto hung_up = e2e::Clock::now();
  door.HangUp();
  std::optional<int> end = door.WaitExit();
  // Status 1 stands for a lost caller, as opposed to 0 after quitting from the menu. Dying from a
  // signal would appear as a negative number and fail as well.
  ASSERT_EQ(end, 1) << "carrier lost: " << Ended(end) << ConsoleTail(door);
  auto took = std::chrono::duration_cast<milliseconds>(door.ended_at() - hung_up);
  EXPECT_LT(took, milliseconds(1000)) << "the door took " << took.count() << " ms to notice";
  // The message is looked for on the console, since the caller's end is closed by now. It may
  // still be read after the exit, because the harness holds the console open.
  EXPECT_TRUE(door.WaitForConsole(std::string("Carrier Dropped - Returning to ") + kBbsName))
      << ConsoleTail(door);
  EXPECT_FALSE(dir_.Exists("door.ERR")) << "a hang-up is no failure";
  ExpectTerminalRestored(door.ConsoleTermios(), door.ConsoleTermiosBefore());
}

// Nothing is due at a prompt but the idle time-out minutes away: the door
// sleeps until the caller types, neither spinning nor waking now and then.
TEST_F(DoorE2eTest, WaitingForTheCallerCostsAlmostNoCpu) {
  std::string config = WriteCall({});
  DoorProcess& door = Start({{config}, dir_.path(), true});
  ASSERT_TRUE(door.WaitForLine(kQuestion)) << LineTail(door);
  ASSERT_TRUE(door.WaitForConsole(kQuestion)) << ConsoleTail(door);
  door.Drain(milliseconds(100));  // let start-up drawing finish

  // The process counters are sampled on both sides of a two-second wait and only their differences
  // are used, so whatever start-up cost does not count.
  double cpu_before = e2e::CpuSeconds(door.pid());
  std::optional<double> precise_before = e2e::PreciseCpuSeconds(door.pid());
  std::optional<long> wakeups_before = e2e::Wakeups(door.pid());
  auto wall_before = e2e::Clock::now();
  // Drain keeps emptying both pseudo-terminals for the full two seconds and does not return early,
  // so late output cannot block the door and distort the measurement.
  door.Drain(milliseconds(2000));
  std::optional<long> wakeups_after = e2e::Wakeups(door.pid());
  double cpu_after = e2e::CpuSeconds(door.pid());
  std::optional<double> precise_after = e2e::PreciseCpuSeconds(door.pid());
  double wall = std::chrono::duration<double>(e2e::Clock::now() - wall_before).count();
  // A zero time-out makes WaitExit check once and return. The assertion makes sure that the low
  // figures belong to a waiting door, not to one that has gone.
  ASSERT_EQ(door.WaitExit(milliseconds(0)), std::nullopt) << "the door ended while waiting";

  // Clock ticks are coarse. At 100 ticks a second one tick is 10 ms, or 0.5% of two seconds, so
  // the limit of 5% allows about ten ticks.
  double percent = 100.0 * (cpu_after - cpu_before) / wall;
  RecordProperty("idle_cpu_percent", std::to_string(percent));
  std::cout << "[ idle CPU ] " << percent << "% in clock ticks";
  // The nanosecond counter is optional because not every kernel offers it. Without it the test
  // falls back on the tick figure checked below.
  if (precise_before && precise_after) {
    double precise = 100.0 * (*precise_after - *precise_before) / wall;
    RecordProperty("idle_cpu_percent_precise", std::to_string(precise));
    std::cout << ", " << precise << "% to the nanosecond";
    EXPECT_LT(precise, 5.0);
  }
  std::cout << ", over " << wall << " s waiting for the caller\n";
  EXPECT_LT(percent, 5.0);
  // Each voluntary context switch means that the door went to sleep again after running. One is
  // tolerated; a steady timer would add many more.
  if (wakeups_before && wakeups_after) {
    // A poll with a timeout would wake tens of times in two seconds.
    EXPECT_LE(*wakeups_after - *wakeups_before, 1) << "the door woke while nothing was due";
  }
}

// Rate and colour come from DOOR.SYS, the rate unless the configuration fixes
// one. (Data bits cannot be checked here: the Linux pseudo-terminal driver
// always reports CS8 without parity, whatever was set.)
struct LineCase {
  // Also becomes the test's name, so labels must be unique within the suite and consist of
  // letters, digits and underscores.
  const char* label;
  const char* rate;
  const char* graphics;
  // "NO" or a rate that overrules the one in the drop file. With rate "2400" and "19200" here, the
  // line must run at B19200 while the status line still says (2400).
  const char* locked_rate;
  speed_t speed;
  bool ansi;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing parameter.
// Without it the message would show the struct's raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.label;
}

class DoorE2eLineSettingsTest : public DoorE2eTest,
                                public ::testing::WithParamInterface<LineCase> {};

// Checks at the first prompt what the drop file's rate and graphics fields did to the line, then
// ends the call by hanging up, so the menus are not needed.
TEST_P(DoorE2eLineSettingsTest, LineFollowsTheDropFile) {
  const LineCase& c = GetParam();
  std::string config = WriteCall({.rate = c.rate, .graphics = c.graphics}, c.locked_rate);
  DoorProcess& door = Start({{config}, dir_.path(), true});
  ASSERT_TRUE(door.WaitForLine(kQuestion)) << LineTail(door) << ConsoleTail(door);

  termios line = door.LineTermios();
  EXPECT_EQ(cfgetospeed(&line), c.speed);
  EXPECT_EQ(cfgetispeed(&line), c.speed);
  // Covers everything received up to the question, the clearing of the screen included, so a
  // single stray escape in the monochrome case is enough to fail.
  bool escapes = door.line_bytes().find('\x1b') != std::string::npos;
  EXPECT_EQ(escapes, c.ansi) << LineTail(door);
  // The status line shows the caller's rate from the drop file, not the
  // fixed one.
  EXPECT_TRUE(door.WaitForConsole(std::string("(") + c.rate + ")")) << ConsoleTail(door);

  door.HangUp();
  std::optional<int> end = door.WaitExit();
  EXPECT_EQ(end, 1) << Ended(end) << ConsoleTail(door);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoorE2eLineSettingsTest,
    ::testing::Values(LineCase{"Colour2400", "2400", "GR", "NO", B2400, true},
                      LineCase{"Mono9600", "9600", "NG", "NO", B9600, false},
                      LineCase{"LockedRate", "2400", "GR", "19200", B19200, true}),
    [](const ::testing::TestParamInfo<LineCase>& param_info) { return param_info.param.label; });

// SIGHUP and SIGTERM are how a BBS says the caller has gone; SIGQUIT and
// SIGINT end the call the same way, the terminal restored.
class DoorE2eSignalTest : public DoorE2eTest, public ::testing::WithParamInterface<int> {};

// The question must be on screen before the signal goes out. The harness resets these signals to
// their default action before exec, so one sent too early would simply kill the door, giving -15
// for SIGTERM instead of the expected 1.
TEST_P(DoorE2eSignalTest, EndsALocalVisitWithinASecond) {
  DoorProcess& door = Start({{"LOCAL"}, dir_.path()});
  ASSERT_TRUE(door.WaitForConsole(kQuestion)) << ConsoleTail(door);

  auto sent = e2e::Clock::now();
  // Goes to the door's own process alone, not to its process group.
  ASSERT_EQ(::kill(door.pid(), GetParam()), 0);
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 1) << Ended(end) << ConsoleTail(door);
  auto took = std::chrono::duration_cast<milliseconds>(door.ended_at() - sent);
  EXPECT_LT(took, milliseconds(1000)) << "the door took " << took.count() << " ms";
  ExpectTerminalRestored(door.ConsoleTermios(), door.ConsoleTermiosBefore());
}

INSTANTIATE_TEST_SUITE_P(Signals, DoorE2eSignalTest,
                         ::testing::Values(SIGHUP, SIGTERM, SIGQUIT, SIGINT),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                           // The names must cover the list above. SIGINT is the one value left for
                           // the default branch, so a fifth signal would need its own case, or two
                           // tests would share the name "Interrupt".
                           switch (param_info.param) {
                             case SIGHUP:
                               return std::string("Hangup");
                             case SIGTERM:
                               return std::string("Terminate");
                             case SIGQUIT:
                               return std::string("Quit");
                             default:
                               return std::string("Interrupt");
                           }
                         });

// Started without a terminal, as a BBS without a console would.
struct PipeCase {
  const char* label;
  std::vector<std::string> args;
  // Exit status as EndFromStatus encodes it: 0 or more for a normal exit, the negated number for a
  // signal.
  int end;
  const char* out;  // on standard output; nullptr when nothing particular
  // Checked in one direction only: true demands some text on standard error, while false demands
  // nothing.
  bool complains;   // something on standard error
};

void PrintTo(const PipeCase& c, std::ostream* os) {
  *os << c.label;
}

class DoorE2ePipeTest : public DoorE2eTest, public ::testing::WithParamInterface<PipeCase> {};

// These runs have pipes instead of a terminal and no controlling terminal, and door.cfg is not
// written. Each must end by itself, before the question is asked, with the status listed for it.
TEST_P(DoorE2ePipeTest, EndsBeforeAnyCall) {
  const PipeCase& c = GetParam();
  e2e::PipeRun run = e2e::RunWithPipes(c.args, dir_.path());
  EXPECT_EQ(run.end, c.end) << e2e::DescribeEnd(run.end) << "\nstdout: " << run.out
                            << "\nstderr: " << run.err;
  if (c.out != nullptr) {
    EXPECT_NE(run.out.find(c.out), std::string::npos) << "stdout: " << Visible(run.out);
  }
  if (c.complains) {
    EXPECT_FALSE(run.err.empty());
  }
  EXPECT_EQ(run.out.find("Do you want ANSI"), std::string::npos) << "no call may start";
  EXPECT_FALSE(dir_.Exists("door.ERR"));
  e2e::ExpectNoSanitizerReport(run.err, "standard error");
}

// LOCAL and local must give the same status, 7. A --port value without "=DEVICE" is a usage error,
// 64, and is told apart from a terminal failure by that number.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoorE2ePipeTest,
    ::testing::Values(PipeCase{"NoArgument", {}, 0, "NO CONFIGURATION FILE GIVEN", false},
                      PipeCase{"LocalWithoutTerminal", {"LOCAL"}, 7, nullptr, true},
                      PipeCase{"LowerCaseLocal", {"local"}, 7, nullptr, true},
                      PipeCase{
                          "PortWithoutDevice", {"--port", "COM1", "door.cfg"}, 64, nullptr, true}),
    [](const ::testing::TestParamInfo<PipeCase>& param_info) { return param_info.param.label; });

// A command line the door cannot make sense of ends with EX_USAGE, so a BBS
// script can tell it from a caller the sysop sent back (2). Each names what
// is wrong; none gets as far as a call, whatever its order of options.
struct UsageCase {
  const char* label;
  std::vector<std::string> args;
  // A fragment, not the whole message. Where it is a quoted value such as "' 3'", the quotes prove
  // that the door reports the argument unchanged, blanks included.
  const char* says;  // on standard error
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << c.label;
}

class DoorE2eUsageTest : public DoorE2eTest, public ::testing::WithParamInterface<UsageCase> {};

// Standard output must stay completely empty, because with --stdio it would be the caller's line.
// The complaint and the usage text therefore both have to be on standard error.
TEST_P(DoorE2eUsageTest, EndsWithUsageStatus) {
  const UsageCase& c = GetParam();
  e2e::PipeRun run = e2e::RunWithPipes(c.args, dir_.path());
  EXPECT_EQ(run.end, 64) << e2e::DescribeEnd(run.end) << "\nstderr: " << run.err;
  EXPECT_NE(run.err.find(c.says), std::string::npos) << "stderr: " << run.err;
  EXPECT_NE(run.err.find("usage: dialupalmanac"), std::string::npos) << "stderr: " << run.err;
  EXPECT_EQ(run.out, "") << "the caller's line may be standard output";
  EXPECT_FALSE(dir_.Exists("door.ERR"));
  e2e::ExpectNoSanitizerReport(run.err, "standard error");
}

// Several values are ones a lenient number parser would take: "+3", " 3" and "3x" must all be
// refused, and 99999999999 does not fit a 32-bit int. In "--port==/dev/ttyS0" the value starts
// after the first '=', so its name part is empty. Conflicting options are tried in both orders,
// and LOCAL is still recognised in mixed case, with leading blanks and after "--".
INSTANTIATE_TEST_SUITE_P(
    Cases, DoorE2eUsageTest,
    ::testing::Values(
        UsageCase{"UnknownOption", {"--bogus", "door.cfg"}, "unknown option --bogus"},
        UsageCase{"FlagWithValue", {"--stdio=yes", "door.cfg"}, "unknown option --stdio=yes"},
        UsageCase{"Utf8WithValue", {"--utf8=1", "door.cfg"}, "unknown option --utf8=1"},
        UsageCase{"PortLast", {"door.cfg", "--port"}, "--port needs NAME=DEVICE"},
        UsageCase{"PortNoName", {"--port==/dev/ttyS0", "door.cfg"}, "'=/dev/ttyS0'"},
        UsageCase{"SocketLast", {"door.cfg", "--socket"}, "--socket needs"},
        UsageCase{"SocketWord", {"--socket", "three", "door.cfg"}, "'three'"},
        UsageCase{"SocketNegative", {"--socket", "-1", "door.cfg"}, "'-1'"},
        UsageCase{"SocketPlus", {"--socket=+3", "door.cfg"}, "'+3'"},
        UsageCase{"SocketEmpty", {"--socket=", "door.cfg"}, "''"},
        UsageCase{"SocketBlank", {"--socket", " 3", "door.cfg"}, "' 3'"},
        UsageCase{"SocketTrailing", {"--socket=3x", "door.cfg"}, "'3x'"},
        UsageCase{"SocketOverflow", {"--socket", "99999999999", "door.cfg"}, "'99999999999'"},
        UsageCase{"SocketTwice", {"--socket=3", "--socket", "4", "door.cfg"}, "twice"},
        UsageCase{"DropFileLast", {"door.cfg", "--dropfile"}, "--dropfile needs"},
        UsageCase{"DropFileEmpty", {"--dropfile=", "door.cfg"}, "--dropfile needs"},
        UsageCase{"DropFileTwice", {"--dropfile=a", "--dropfile=b", "door.cfg"}, "twice"},
        UsageCase{"DropTypeLast", {"door.cfg", "--droptype"}, "--droptype needs"},
        UsageCase{"DropTypeUnknown", {"--droptype", "QBBS", "door.cfg"}, "'QBBS'"},
        UsageCase{"DropTypeEmpty", {"--droptype=", "door.cfg"}, "''"},
        UsageCase{"DropTypeTrailingBlank", {"--droptype", "DOOR.SYS ", "door.cfg"}, "'DOOR.SYS '"},
        UsageCase{"DropTypeWithoutDot", {"--droptype=door32", "door.cfg"}, "'door32'"},
        UsageCase{"DropTypeTwice", {"--droptype=rbbs", "--droptype=wildcat", "door.cfg"}, "twice"},
        UsageCase{
            "StdioAndSocket", {"--stdio", "--socket", "3", "door.cfg"}, "--stdio and --socket"},
        UsageCase{"SocketAndStdio", {"--socket=3", "door.cfg", "--stdio"}, "--stdio and --socket"},
        // Without the check LOCAL would end with 7 here, having no terminal.
        UsageCase{"StdioLocal", {"--stdio", "LOCAL"}, "--stdio cannot go with LOCAL"},
        UsageCase{"SocketLocal", {"--socket=0", "local"}, "--socket cannot go with LOCAL"},
        UsageCase{"StdioLocalAfterDashes", {"--stdio", "--", "  Local"}, "cannot go with LOCAL"}),
    [](const ::testing::TestParamInfo<UsageCase>& param_info) { return param_info.param.label; });

TEST_F(DoorE2eTest, HelpListsEveryOption) {
  e2e::PipeRun run = e2e::RunWithPipes({"--help"}, dir_.path());
  EXPECT_EQ(run.end, 0) << e2e::DescribeEnd(run.end);
  EXPECT_EQ(run.err, "");
  // EXPECT does not stop the loop, so one run names every missing item.
  for (const char* item :
       {"LOCAL|CONFIGFILE", "--port NAME=DEVICE", "--stdio", "--socket FD", "--dropfile PATH",
        "--droptype TYPE", "--utf8", "--help", "--version", "WILDCAT", "DOOR.SYS", "PCBOARD",
        "RBBS", "DOOR32.SYS", "64 usage error"}) {
    EXPECT_NE(run.out.find(item), std::string::npos) << item << " missing from:\n" << run.out;
  }
}

// Both --bogus and --stdio with LOCAL are usage errors by themselves. Status 0 shows that the door
// acts on --help before it judges the rest of the line.
TEST_F(DoorE2eTest, HelpAndVersionWinOverEverythingAfterThem) {
  e2e::PipeRun help = e2e::RunWithPipes({"--stdio", "--help", "--bogus", "LOCAL"}, dir_.path());
  EXPECT_EQ(help.end, 0) << e2e::DescribeEnd(help.end) << "\nstderr: " << help.err;
  // rfind with position 0 can match only at the very start, so nothing may be printed before the
  // usage text.
  EXPECT_EQ(help.out.rfind("usage: dialupalmanac", 0), 0u) << help.out;
  e2e::PipeRun version = e2e::RunWithPipes({"--version", "door.cfg"}, dir_.path());
  EXPECT_EQ(version.end, 0) << e2e::DescribeEnd(version.end);
  EXPECT_EQ(version.out, "Dialupalmanac 4.10\n");
}

// The node's drop file and its type from the command line, in either form,
// win over the shared configuration's lines 4 and 5 (which name a file that
// is not there and another type).
class DoorE2eDropOverrideTest : public DoorE2eTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DoorE2eDropOverrideTest, CommandLineNamesTheDropFile) {
  bool equals_form = GetParam();
  // COM0: makes this a local call, so the visit can be driven from the console without a caller's
  // line. The file's name does not match any drop file type, so the type has to come from the
  // option.
  dir_.Write("node3.drop", DoorSysText({.port = "COM0:", .graphics = "NG"}));
  std::string config = std::string(kBbsName) + "\r\n\r\n\r\n" + dir_.PathOf("DORINFO1.DEF") +
                       "\r\nRBBS\r\n" + dir_.PathOf("LISTING.TXT") + "\r\n" +
                       dir_.PathOf("LISTING.ANS") + "\r\nNO\r\n";
  dir_.Write("door.cfg", config);
  // Beyond the two spellings, the variants also differ in the order of the options and in letter
  // case, "Door.Sys" against "door.sys". Both must select the same type.
  std::vector<std::string> args =
      equals_form ? std::vector<std::string>{"--dropfile=" + dir_.PathOf("node3.drop"),
                                             "--droptype=Door.Sys", dir_.PathOf("door.cfg")}
                  : std::vector<std::string>{"--droptype", "door.sys", "--dropfile",
                                             dir_.PathOf("node3.drop"), dir_.PathOf("door.cfg")};
  DoorProcess& door = Start({args, dir_.path()});
  ASSERT_TRUE(door.WaitForConsole(kQuestion)) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsole(kCallerName)) << ConsoleTail(door);

  ASSERT_NO_FATAL_FAILURE(QuitAtConsole(door));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);
  EXPECT_FALSE(dir_.Exists("door.ERR")) << "the configured drop file was looked for";
  EXPECT_TRUE(dir_.Exists("LISTING.TXT")) << "the configuration's other lines still count";
}

INSTANTIATE_TEST_SUITE_P(Forms, DoorE2eDropOverrideTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return std::string(param_info.param ? "Equals" : "Separate");
                         });

// A stdio door: the console pseudo-terminal is the caller's line, as the
// pty a BBS hands its door. The sysop's screen must never be drawn there,
// and the BBS's cooked settings come back at the end.
class DoorE2eStdioTest : public DoorE2eTest, public ::testing::WithParamInterface<bool> {};

// Only one pseudo-terminal exists here, and it carries the caller's bytes. The test therefore
// inspects the raw stream, where WaitForConsole would have removed the very escapes in question.
TEST_P(DoorE2eStdioTest, CallerOnStandardInputAndOutput) {
  bool utf8 = GetParam();
  std::string config = WriteCall({});
  std::vector<std::string> args = {"--stdio", config};
  if (utf8) {
    args.insert(args.begin(), "--utf8");
  }
  DoorProcess& door = Start({args, dir_.path()});
  // A reference to the harness's live buffer, not a snapshot: it grows with each wait, so the
  // searches below see everything received since the start.
  const std::string& seen = door.console_raw();
  ASSERT_TRUE(door.WaitForConsole(kQuestion)) << Visible(seen);
  std::size_t cleared = seen.find("\x1b[2J");
  ASSERT_NE(cleared, std::string::npos) << Visible(seen);
  EXPECT_NE(seen.find("\x1b[31;40mDo you want ANSI? (Y/N): \x1b[37;40m", cleared),
            std::string::npos)
      << Visible(seen);
  termios during = door.ConsoleTermios();
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the door reads keys one by one, unechoed";
  EXPECT_EQ(during.c_oflag & OPOST, 0u) << "CR LF must reach the caller untranslated";

  door.TypeOnConsole("y\r");
  ASSERT_TRUE(door.WaitForConsole("to continue <--")) << Visible(seen);
  // The title's rules are CP437 196: as the byte, or as U+2500 in UTF-8.
  EXPECT_EQ(seen.find("\xe2\x94\x80") != std::string::npos, utf8) << Visible(seen);
  // Exactly one of the two encodings may appear. A lone 0xC4 in the UTF-8 run would mean that a
  // CP437 byte got through untranslated, and the reverse run must not contain the three-byte form.
  EXPECT_EQ(seen.find('\xc4') != std::string::npos, !utf8) << Visible(seen);
  door.TypeOnConsole("\r");
  ASSERT_TRUE(door.WaitForConsole("Enter Choice >>")) << Visible(seen);
  door.TypeOnConsole("q\r");
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << Visible(seen);
  EXPECT_NE(seen.find("Now Returning to BBS\r\n"), std::string::npos) << Visible(seen);
  // ESC [?1049h switches an xterm to its alternate screen.
  EXPECT_EQ(seen.find("\x1b[?1049h"), std::string::npos) << "the sysop's screen was drawn";
  EXPECT_EQ(seen.find("[F10]=Return to BBS"), std::string::npos) << "a status line was drawn";
  EXPECT_FALSE(dir_.Exists("door.ERR"));
  ExpectTerminalRestored(door.ConsoleTermios(), door.ConsoleTermiosBefore());
}

INSTANTIATE_TEST_SUITE_P(Charsets, DoorE2eStdioTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return std::string(param_info.param ? "Utf8" : "Cp437");
                         });

}  // namespace

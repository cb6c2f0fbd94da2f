// The real door on a line with modem lines: a pseudo-terminal with the modem
// shim preloaded, which gives it a carrier-detect line the test switches and
// a DTR line whose every change it records.
#include <gtest/gtest.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using e2e::ConsoleTail;
using e2e::DoorProcess;
using e2e::Ended;
using e2e::kQuestion;
using e2e::milliseconds;

constexpr char kBbsName[] = "Harbour Lights BBS";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// A sanitizer runtime must come first among the door's libraries, or it
// refuses to start; the door is built as this test is, so the test's own
// runtime is the one to put ahead of the shim.
std::string SanitizerRuntime() {
  std::string found;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const char* name = info->dlpi_name;
        if (name != nullptr && std::strstr(name, "/libasan.so") != nullptr) {
          *static_cast<std::string*>(data) = name;
          return 1;
        }
        return 0;
      },
      &found);
  return found;
}

std::string Preload() {
  std::string runtime = SanitizerRuntime();
  return "LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + DOOR_MODEM_SHIM;
}

// Where the door keeps its lock file for `device`, or nullopt when this
// system has no lock directory the door may write to.
std::optional<std::string> LockFileFor(const std::string& device) {
  for (const char* dir : {"/var/lock", "/run/lock"}) {
    struct stat st {};
    if (::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir, W_OK | X_OK) == 0) {
      char resolved[PATH_MAX];
      std::string name = ::realpath(device.c_str(), resolved) ? resolved : device;
      name.erase(0, name.compare(0, 5, "/dev/") == 0 ? 5 : 0);
      for (char& c : name) {
        c = c == '/' ? '_' : c;
      }
      return std::string(dir) + "/LCK.." + name;
    }
  }
  return std::nullopt;
}

// A serial port as a BBS commonly leaves it: cooked, echoing, at another
// rate than the call's, and with hang-up on close, the serial driver's
// default (a pseudo-terminal starts without it).
termios BbsLineSettings() {
  termios t{};
  t.c_iflag = ICRNL | IXON;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ECHO | ECHOE | ECHOK | ICANON | ISIG | IEXTEN;
  t.c_cflag = CS8 | CREAD | HUPCL;
  t.c_cc[VINTR] = 3;
  t.c_cc[VERASE] = 127;
  t.c_cc[VKILL] = 21;
  t.c_cc[VEOF] = 4;
  t.c_cc[VMIN] = 1;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  return t;
}

// Everything but hang-up on close is as it was before the door ran; that
// one stays off so the BBS keeps DTR.
void ExpectLineAsFound(const termios& now, const termios& before) {
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_cflag, before.c_cflag & ~static_cast<tcflag_t>(HUPCL));
  EXPECT_EQ(now.c_cflag & HUPCL, 0u) << "closing the port would hang up";
  EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&before));
  EXPECT_EQ(cfgetispeed(&now), cfgetispeed(&before));
  for (int i = 0; i < NCCS; ++i) {
    EXPECT_EQ(now.c_cc[i], before.c_cc[i]) << "c_cc[" << i << "]";
  }
}

class ModemE2eTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCarrier(true); }

  void TearDown() override {
    if (door_) {
      e2e::ExpectNoSanitizerReportOnConsole(*door_);
    }
  }

  // Written whole and renamed into place: the shim never reads half a file.
  void SetCarrier(bool present) {
    dir_.Write("carrier.new", present ? "1\n" : "0\n");
    ASSERT_EQ(std::rename(dir_.PathOf("carrier.new").c_str(), dir_.PathOf("carrier").c_str()), 0);
  }

  std::vector<std::string> DtrLog() const {
    return Lines(e2e::ReadFileBytes(dir_.PathOf("dtr.log")).value_or(""));
  }

  // DOOR.SYS for a caller on `port` at 2400 and the configuration naming it.
  std::string WriteCall(const std::string& port = "COM1:") {
    std::vector<std::string> lines(52, "0");
    lines[0] = port;
    lines[1] = "2400";
    lines[2] = "8";
    lines[9] = "MARTHA QUINCE";
    lines[18] = "30";
    lines[19] = "GR";
    std::string drop;
    for (const std::string& line : lines) {
      drop += line + "\r\n";
    }
    dir_.Write("DOOR.SYS", drop);
    dir_.Write("door.cfg", std::string(kBbsName) + "\r\nSysop\r\nfree\r\n" +
                               dir_.PathOf("DOOR.SYS") + "\r\nDOOR.SYS\r\n" +
                               dir_.PathOf("LISTING.TXT") + "\r\n" + dir_.PathOf("LISTING.ANS") +
                               "\r\nNO\r\n");
    return dir_.PathOf("door.cfg");
  }

  DoorProcess& StartOnModem() {
    DoorProcess::Options options{{WriteCall()}, dir_.path(), true};
    options.env = {Preload(), "MODEM_SHIM_CARRIER=" + dir_.PathOf("carrier"),
                   "MODEM_SHIM_LOG=" + dir_.PathOf("dtr.log")};
    options.line_env = "MODEM_SHIM_LINE";
    options.line_settings = BbsLineSettings();
    door_.emplace(options);
    return *door_;
  }

  // After the door is gone: DTR was raised and never dropped, the line has
  // its settings back, the lock file is gone, nothing was logged as failed.
  void ExpectLineHandedBack(DoorProcess& door, const std::optional<std::string>& lock) {
    std::vector<std::string> log = DtrLog();
    ASSERT_FALSE(log.empty()) << "DTR was never raised";
    EXPECT_EQ(log.front(), "DTR up (TIOCMBIS)");
    for (const std::string& entry : log) {
      EXPECT_EQ(entry.find("DTR down"), std::string::npos) << "the modem hung up: " << entry;
    }
    ExpectLineAsFound(door.LineTermios(), door.LineTermiosBefore());
    if (lock) {
      EXPECT_FALSE(std::filesystem::exists(*lock)) << *lock << " left behind";
    }
    EXPECT_FALSE(dir_.Exists("door.ERR"))
        << e2e::ReadFileBytes(dir_.PathOf("door.ERR")).value_or("");
  }

  e2e::TempDir dir_;
  std::optional<DoorProcess> door_;
};

TEST_F(ModemE2eTest, CarrierDropEndsTheCallWithinASecondAndKeepsDtr) {
  DoorProcess& door = StartOnModem();
  ASSERT_NE(door.LineTermiosBefore().c_cflag & HUPCL, 0u) << "the test needs HUPCL to start with";
  ASSERT_TRUE(door.WaitForLine(kQuestion)) << ConsoleTail(door);
  ASSERT_TRUE(door.WaitForConsole(kQuestion)) << ConsoleTail(door);
  EXPECT_EQ(DtrLog(), std::vector<std::string>{"DTR up (TIOCMBIS)"}) << "DTR raised at the start";
  std::optional<std::string> lock = LockFileFor(door.line_name());
  if (lock) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(door.pid()));
    EXPECT_EQ(e2e::ReadFileBytes(*lock).value_or(""), expected) << *lock;
  }
  door.ReadUntilQuiet();
  std::size_t sent = door.line_bytes().size();

  auto dropped = e2e::Clock::now();
  ASSERT_NO_FATAL_FAILURE(SetCarrier(false));
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 1) << "carrier lost: " << Ended(end) << ConsoleTail(door);
  auto took = std::chrono::duration_cast<milliseconds>(door.ended_at() - dropped);
  EXPECT_LT(took, milliseconds(1000)) << "the door took " << took.count() << " ms to notice";
  EXPECT_TRUE(door.WaitForConsole(std::string("Carrier Dropped - Returning to ") + kBbsName))
      << ConsoleTail(door);
  door.ReadUntilQuiet();
  EXPECT_EQ(door.line_bytes().size(), sent) << "sent to a caller who has gone";
  ExpectLineHandedBack(door, lock);
}

TEST_F(ModemE2eTest, NoCarrierAtTheStartEndsThroughTheCarrierPath) {
  ASSERT_NO_FATAL_FAILURE(SetCarrier(false));
  DoorProcess& door = StartOnModem();
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 1) << Ended(end) << ConsoleTail(door);
  EXPECT_TRUE(door.WaitForConsole(std::string("Carrier Dropped - Returning to ") + kBbsName))
      << ConsoleTail(door);
  door.ReadUntilQuiet();
  EXPECT_EQ(door.line_bytes(), "") << "nobody was there to hear it";
  ExpectLineHandedBack(door, LockFileFor(door.line_name()));
}

TEST_F(ModemE2eTest, QuitHandsTheLineBackAsFoundWithDtrUp) {
  DoorProcess& door = StartOnModem();
  ASSERT_TRUE(door.WaitForLine(kQuestion)) << ConsoleTail(door);
  termios during = door.LineTermios();
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "a raw line during the call";
  std::size_t mark = door.line_bytes().size();
  door.SendFromCaller("n\r");
  ASSERT_TRUE(door.WaitForLine("to continue <--", mark)) << ConsoleTail(door);
  mark = door.line_bytes().size();
  door.SendFromCaller("\r");
  ASSERT_TRUE(door.WaitForLine("Enter Choice >> ", mark)) << ConsoleTail(door);
  mark = door.line_bytes().size();
  door.SendFromCaller("q\r");
  ASSERT_TRUE(door.WaitForLine("Now Returning to BBS\r\n", mark)) << ConsoleTail(door);
  std::optional<int> end = door.WaitExit();
  ASSERT_EQ(end, 0) << Ended(end) << ConsoleTail(door);
  ExpectLineHandedBack(door, LockFileFor(door.line_name()));
}

// DOOR.SYS on COM0: with nobody at a console: nobody could answer, so the
// door says why on standard error and ends at once, as LOCAL does.
TEST_F(ModemE2eTest, LocalCallWithoutAConsoleEndsAtOnce) {
  std::string config = WriteCall("COM0:");
  auto started = e2e::Clock::now();
  e2e::PipeRun run = e2e::RunWithPipes({config}, dir_.path());
  auto took = std::chrono::duration_cast<milliseconds>(e2e::Clock::now() - started);
  EXPECT_EQ(run.end, 7) << e2e::DescribeEnd(run.end) << "\nstderr: " << run.err;
  EXPECT_NE(run.err.find("marks the call local"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("needs a terminal"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Do you want ANSI"), std::string::npos) << "no call may start";
  EXPECT_LT(took, milliseconds(3000));
  EXPECT_FALSE(dir_.Exists("door.ERR"));
}

}  // namespace

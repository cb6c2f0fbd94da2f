#include "door/dropfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "door/output.h"
#include "door/startup.h"
#include "door/text.h"
#include "fakes/door_fixture.h"
#include "platform/caller_line.h"
#include "platform/failure.h"
#include "platform/serial.h"
#include "setup/config.h"
#include "setup/drop_file_builders.h"

namespace door {
namespace {

using namespace drop_test;  // NOLINT(google-build-using-namespace)

class DropFileTest : public fakes::DoorTest {
 protected:
  // A fresh start-up: the configuration read, nothing from the drop file yet.
  void Prepare(const std::string& bytes, const std::string& locked, bool ansi_before) {
    door_.caller = CallerInfo{};
    door_.caller.HostBbsName = kConfigHost;
    door_.out.codes = {};
    if (ansi_before) {
      door_.caller.ansi = true;
      EnableAnsi(door_);
    }
    door_.startup.line.port_name.clear();
    door_.startup.line.port_rate.clear();
    door_.startup.line.line_settings.clear();
    door_.startup.line.kind = platform::LineKind::kPort;
    door_.startup.line.handle = -1;
    door_.startup.drop_node = -1;
    door_.startup.locked_rate =
        setup::ParseConfig("a\nb\nc\nd\ne\nf\ng\n" + locked + "\n", "door.cfg").locked_rate;
    door_.startup.drop_file_path = given_path_;
    files_.files[stored_path_] = bytes;
  }

  // The path the configuration names, and the one the file is stored under.
  std::string given_path_ = "DROP";
  std::string stored_path_ = "DROP";

  // Runs the reader, then opens the line as start-up does for a remote call.
  State Read(const std::string& type, const std::string& bytes, const std::string& locked = "NO",
             bool ansi_before = false) {
    Prepare(bytes, locked, ansi_before);
    ReadDropFile(door_, type);
    const CallerInfo& c = door_.caller;
    EXPECT_EQ(door_.out.codes[kAnsiBold].empty(), !c.ansi)
        << "the code table follows the ANSI flag";
    EXPECT_EQ(c.ModemControlPort, c.ModemStatusPort == 0 ? 0 : c.ModemStatusPort - 2);
    std::string opened;
    if (!c.local_call) {
      OpenCommPort(door_);
      opened = serial_.settings();
      EXPECT_TRUE(serial_.IsOpen()) << opened;
      if (door_.startup.line.kind == platform::LineKind::kPort) {
        // The real line must also know the port by that name.
        auto parsed = platform::ParseSerialSettings(opened);
        EXPECT_TRUE(parsed && platform::PortMap().DeviceFor(parsed->port)) << opened;
      }
      serial_.Close();
    }
    return StateOf(c, door_.startup.line, opened);
  }

  // The failure number of reading (and, for a remote call, opening); 0 for none.
  int FailureOf(const std::string& type, const std::string& bytes) {
    Prepare(bytes, "NO", false);
    try {
      ReadDropFile(door_, type);
      if (!door_.caller.local_call) {
        OpenCommPort(door_);
      }
    } catch (const platform::Failure& f) {
      return f.number();
    }
    return 0;
  }
};

constexpr const char* kN81 = ",N,8,1,CS,DS,CD";

// What the parser says is what the call goes on with: the caller, the line
// opened, the node, and the ANSI table, which follows the caller's ANSI
// where the file says it and stays as it was where it does not.
TEST_F(DropFileTest, FactsAreLaidIntoTheCall) {
  struct Row {
    const char* name;
    const char* type;
    std::string bytes;
    const char* locked;
    bool ansi_before;
    State want;
  };
  const Row rows[] = {
      {.name = "WILDCAT in colour",
       .type = "WILDCAT",
       .bytes = LineFile({{1, "Jane"}, {2, "0"}, {5, "45"}, {6, "COLOR"}, {29, "COM1"}}, 30),
       .locked = "NO",
       .ansi_before = false,
       .want = {kConfigHost, "Jane", "45", 0, "2400", 1, 1, 1022, "COM1", "2400", kN81,
                "COM1:2400,N,8,1,CS,DS,CD"}},
      {.name = "DOOR.SYS without colour over a filled table, at a locked rate",
       .type = "DOOR.SYS",
       .bytes = LineFile({{1, "COM2:"}, {2, "9600"}, {10, "Jane"}, {19, "45"}, {20, "NG"}}, 52),
       .locked = "38400",
       .ansi_before = true,
       .want = {kConfigHost, "Jane", "45", 0, "9600", 0, 1, 766, "COM2", "38400", kN81,
                "COM2:38400,N,8,1,CS,DS,CD"}},
      {.name = "DOOR32.SYS saying nothing of colour keeps the table",
       .type = "door32",
       .bytes = Door32File("2", "7", "38400", "Jane", "45", "9"),
       .locked = "NO",
       .ansi_before = true,
       .want = {kConfigHost, "Jane", "45", 0, "38400", 1, 1, 0, "", "38400", "", "socket 7"}},
      {.name = "RBBS names the BBS",
       .type = "rbbs",
       .bytes = LineFile({{1, "Node Two"}, {4, "COM0"}, {7, "Pat"}, {10, "1"}, {12, "60"}}, 12),
       .locked = "NO",
       .ansi_before = false,
       .want = {"Node Two", "Pat -", "60", 1, "Local", 1, 0, 0, "", "", "", ""}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Read(row.type, row.bytes, row.locked, row.ansi_before), row.want) << row.name;
  }
  Read("DOOR32.SYS", Door32File("2", "7", "38400", "Jane", "45", "1", 10) + "4\r\n");
  EXPECT_EQ(door_.startup.drop_node, 4);
}

// A file refused part-way leaves in the call what it said up to there, so
// the log of visits names the caller and node, and no line is opened.
TEST_F(DropFileTest, RefusedFileLeavesWhatItSaid) {
  Prepare(Door32File("1", "COM1", "38400", "Jane Caller", "45", "1", 10) + "4\r\n", "NO", false);
  try {
    ReadDropFile(door_, "DOOR32.SYS");
    ADD_FAILURE() << "a serial handle that is no port was accepted";
  } catch (const platform::Failure& f) {
    EXPECT_EQ(f.number(), platform::failure::kDeviceUnavailable);
    EXPECT_STREQ(f.what(), "DOOR32.SYS serial handle \"COM1\" is no port COM1-COM99");
  }
  EXPECT_EQ(door_.caller.UserName, "Jane Caller");
  EXPECT_EQ(door_.caller.MinutesLeft, "45");
  EXPECT_EQ(door_.startup.drop_node, 4);
  EXPECT_FALSE(door_.caller.local_call);
  EXPECT_FALSE(serial_.IsOpen());
}

// A type the door does not know reads nothing, not even the file.
TEST_F(DropFileTest, UnknownTypeReadsNothing) {
  for (const char* type : {"FIDO", "DOOR.SYS ", ""}) {
    Prepare("", "NO", false);
    files_.files.clear();
    ReadDropFile(door_, type);
    EXPECT_EQ(door_.caller.UserName, "") << type;
    EXPECT_EQ(door_.caller.HostBbsName, kConfigHost) << type;
    EXPECT_FALSE(door_.caller.local_call) << type;
    EXPECT_FALSE(door_.caller.add_line_feed) << type;
  }
}

// A line the command line handed over stays the caller's line, whatever
// the drop file's socket, port or local flag says.
TEST_F(DropFileTest, HandedOverLineIsKept) {
  const std::vector<HandedOverRow> rows = HandedOverRows();
  for (const HandedOverRow& row : rows) {
    Prepare(row.bytes, "NO", false);
    door_.startup.line.kind = row.kind;
    door_.startup.line.handle = row.handle;
    ReadDropFile(door_, row.type);
    EXPECT_FALSE(door_.caller.local_call) << row.name;
    OpenCommPort(door_);
    EXPECT_EQ(serial_.settings(), row.opened) << row.name;
    serial_.Close();
  }
}

TEST_F(DropFileTest, MissingFile) {
  for (const char* type : {"WILDCAT", "DOOR.SYS", "PCBOARD", "RBBS", "DOOR32.SYS", "CHAIN.TXT"}) {
    Prepare("", "NO", false);
    files_.files.clear();
    try {
      ReadDropFile(door_, type);
      ADD_FAILURE() << type << " read a missing file";
    } catch (const platform::Failure& f) {
      EXPECT_EQ(f.number(), platform::failure::kFileNotFound) << type;
    }
  }
}

// A drop file not found under the name given is found under the other case
// of its name, for every type; the folder is not searched that way.
TEST_F(DropFileTest, NamesFoundInAnyCase) {
  struct Case {
    const char* type;
    const char* stored;
    const char* given;
    std::string bytes;
  };
  const Case cases[] = {
      {"DOOR32.SYS", "node1/door32.sys", "node1/DOOR32.SYS",
       Door32File("2", "7", "38400", "Jane", "45", "1")},
      {"DOOR.SYS", "/bbs/node1/DOOR.SYS", "/bbs/node1/door.sys",
       LineFile({{1, "COM2:"}, {2, "9600"}, {10, "Jane"}}, 52)},
      {"RBBS", "DORINFO1.DEF", "dorinfo1.def",
       LineFile({{1, "Host"}, {4, "COM1"}, {5, "2400"}, {7, "Jane"}}, 12)},
      {"WILDCAT", "CallInfo.Bbs", "CALLINFO.BBS", LineFile({{1, "Jane"}, {29, "COM1"}}, 30)},
      {"PCBOARD", "pcboard.sys", "PCBOARD.SYS", PcbRecord('Y', "2400 ", "Jane", 45, '1')},
      {"CHAIN.TXT", "node1/chain.txt", "node1/CHAIN.TXT", ChainFile()},
  };
  for (const Case& c : cases) {
    State exact = Read(c.type, c.bytes);
    files_.files.clear();
    given_path_ = c.given;
    stored_path_ = c.stored;
    EXPECT_EQ(Read(c.type, c.bytes), exact) << c.given;
    EXPECT_EQ(door_.startup.drop_file_path, c.stored) << "messages name the file read";
    files_.files.clear();
    given_path_ = stored_path_ = "DROP";
  }
}

// The name as given wins, then the first in byte order; a folder in another
// case is another folder; a failure other than a missing file is not looked
// past.
TEST_F(DropFileTest, CaseLookupChoosesOneFile) {
  const std::string com1 = LineFile({{1, "COM1:"}, {2, "2400"}}, 52);
  const std::string com2 = LineFile({{1, "COM2:"}, {2, "2400"}}, 52);
  files_.files["door.sys"] = com2;
  files_.files["Door.Sys"] = com2;
  stored_path_ = "DOOR.SYS";
  for (const char* given : {"DOOR.SYS", "door.SYS", "dOOR.sys"}) {
    given_path_ = given;
    EXPECT_EQ(Read("DOOR.SYS", com1).port_name, "COM1") << given;
  }
  given_path_ = "door.sys";
  stored_path_ = "door.sys";
  EXPECT_EQ(Read("DOOR.SYS", com2).port_name, "COM2");

  files_.files.clear();
  given_path_ = "node1/door.sys";
  stored_path_ = "Node1/door.sys";
  EXPECT_EQ(FailureOf("DOOR.SYS", com1), platform::failure::kFileNotFound);

  files_.files.clear();
  given_path_ = "door.sys";
  stored_path_ = "DOOR.SYS";
  files_.fail["door.sys"] = platform::failure::kPermissionDenied;
  EXPECT_EQ(FailureOf("DOOR.SYS", com1), platform::failure::kPermissionDenied);

  // A folder that cannot be listed leaves the file not found.
  files_.files.clear();
  files_.fail.clear();
  given_path_ = "node1/door.sys";
  stored_path_ = "node1/DOOR.SYS";
  files_.fail["node1/"] = platform::failure::kPathAccess;
  EXPECT_EQ(FailureOf("DOOR.SYS", com1), platform::failure::kFileNotFound);
}

struct LocalDrop {
  const char* type;  // as the configuration file writes it
  std::string bytes;
};

void PrintTo(const LocalDrop& drop, std::ostream* out) {
  *out << drop.type;
}

class LocalDropTest : public fakes::DoorTest, public ::testing::WithParamInterface<LocalDrop> {};

// A local call found in any kind of drop file opens no line at all, even
// with a locked rate and a speed that has no choice.
TEST_P(LocalDropTest, OpensNoLine) {
  files_.files["door.cfg"] = std::string("Host BBS\r\nfree\r\nfree\r\nDROP\r\n") + GetParam().type +
                             "\r\nplain.bbs\r\nansi.scr\r\n38400\r\n";
  files_.files["DROP"] = GetParam().bytes;
  door_.startup.command_line = "door.cfg";
  keyboard_.Type("n\rq\r");
  auto reason = RunToExit([&] { StartDoor(door_, fakes::AnswerOnce); });
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, ExitReason::kQuit);
  EXPECT_TRUE(door_.caller.local_call);
  EXPECT_EQ(door_.caller.RateText, "Local");
  EXPECT_FALSE(serial_.IsOpen());
  EXPECT_EQ(serial_.settings(), "") << "a line was opened";
  EXPECT_EQ(files_.files.count("door.ERR"), 0u);
  EXPECT_NE(Row(24).find("(Local)"), std::string::npos) << Row(24);
}

INSTANTIATE_TEST_SUITE_P(
    EveryReader, LocalDropTest,
    ::testing::Values(
        LocalDrop{"wildcat", LineFile({{1, "Jane"}, {2, "9"}, {5, "45"}, {28, "LOCAL"}}, 29)},
        LocalDrop{"DOOR.SYS", LineFile({{1, "COM0:"}, {10, "Jane"}, {19, "45"}}, 52)},
        LocalDrop{"PCBOARD", PcbRecord('Y', "9600 ", "Jane", 45, '0')},
        LocalDrop{"Rbbs", LineFile({{1, "Local Host"}, {4, "COM0"}, {7, "Jane"}, {12, "45"}}, 12)},
        LocalDrop{"door32.sys", Door32File("0", "0", "38400", "Jane", "45", "1")},
        LocalDrop{"Door32", Door32File("0", "-1", "9600", "Jane", "45", "0", 10, "\n")}));

}  // namespace
}  // namespace door

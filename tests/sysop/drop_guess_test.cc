/*
 * Checks how a drop file of one type is recognised when it is given as another. GenuineFiles pairs
 * contents with their true type, some read from test data and some built in memory. The tests pass
 * these bytes to DropFilePlausibility and BetterDropType, where an empty result from the latter
 * means that no other type fits better. Input that is cut short, meaningless or empty must give
 * that empty result under every name in kDropFileTypes.
 */
#include "sysop/drop_guess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "setup/drop_file.h"
#include "setup/drop_file_builders.h"
#include "setup/text.h"

namespace sysop {
namespace {

using setup::DropType;

// Opened in binary so that no line end is translated on the way in. A missing file is a non-fatal
// failure: the function then returns an empty string and the test goes on with it.
std::string Testdata(const std::string& name) {
  std::ifstream in(std::string(DOOR_TESTDATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A drop file as some BBS wrote it, and its type.
struct Genuine {
  const char* name;
  DropType type;
  std::string bytes;
};

std::vector<Genuine> GenuineFiles() {
  using drop_test::LineFile;
  return {
      {"door-com0-mixed-line-ends.SYS", DropType::kDoorSys,
       Testdata("door-com0-mixed-line-ends.SYS")},
      {"DOOR.SYS on COM2 at 9600", DropType::kDoorSys,
       LineFile({{1, "COM2:"},
                 {2, "9600"},
                 {3, "8"},
                 {4, "2"},
                 {10, "Pat Caller"},
                 {11, "Springfield"},
                 {19, "60"},
                 {20, "GR"}},
                52)},
      {"door32-local-lf-unterminated.sys", DropType::kDoor32,
       Testdata("door32-local-lf-unterminated.sys")},
      {"DOOR32.SYS of a telnet call", DropType::kDoor32,
       drop_test::Door32File("2", "7", "38400", "Ann Caller", "45", "1")},
      {"DOOR32.SYS of a serial call", DropType::kDoor32,
       drop_test::Door32File("1", "2", "19200", "Ann Caller", "45", "0")},
      {"chain-wwiv-remote.txt", DropType::kChain, Testdata("chain-wwiv-remote.txt")},
      {"CHAIN-wwiv-local.TXT", DropType::kChain, Testdata("CHAIN-wwiv-local.TXT")},
      {"CHAIN-wwiv-remote-noansi.TXT", DropType::kChain, Testdata("CHAIN-wwiv-remote-noansi.TXT")},
      {"dorinfo1-com2-57600.def", DropType::kRbbs, Testdata("dorinfo1-com2-57600.def")},
      {"DORINFO1-colon-empty-lastname.DEF", DropType::kRbbs,
       Testdata("DORINFO1-colon-empty-lastname.DEF")},
      {"CALLINFO.BBS of a remote caller", DropType::kWildcat,
       LineFile({{1, "Jane Caller"},
                 {2, "3"},
                 {3, "1"},
                 {4, "100"},
                 {5, "45"},
                 {6, "COLOR"},
                 {27, "8"},
                 {28, "REMOTE"},
                 {29, "COM2"}},
                50)},
      {"PCBOARD.SYS of a remote caller", DropType::kPcBoard,
       drop_test::PcbRecord('Y', "2400", "JANE CALLER", 45, '1')},
  };
}

// Each genuine file reads best as its own type, and given as any other type
// it is told to be what it is, or at least not told to be a third type.
TEST(DropGuessTest, EveryDropFileIsToldForWhatItIs) {
  for (const Genuine& file : GenuineFiles()) {
    SCOPED_TRACE(file.name);
    std::optional<int> own = DropFilePlausibility(file.bytes, file.type, {});
    // A fatal check leaves the whole test, so once one file does not read as its own type, the
    // files after it in the list go untried.
    ASSERT_TRUE(own.has_value()) << "does not read as its own type";
    // The streamed message is evaluated only when the comparison fails, and it fails only if the
    // optional holds a type, so the dereference never meets an empty one.
    EXPECT_EQ(BetterDropType(file.bytes, file.type, {}), std::nullopt)
        << DropTypeName(*BetterDropType(file.bytes, file.type, {}));
    for (std::string_view name : setup::kDropFileTypes) {
      DropType given = *setup::DropTypeNamed(name);
      if (given == file.type) {
        continue;
      }
      std::optional<DropType> better = BetterDropType(file.bytes, given, {});
      // An optional equals a plain type only if it holds that type, so finding no better type
      // fails here just as a wrong one does.
      EXPECT_EQ(better, file.type)
          << "given as " << name << ": " << (better ? DropTypeName(*better) : "no better type");
    }
  }
}

// Files of no type at all, or cut short, are not taken for another type.
TEST(DropGuessTest, WhatFitsNoTypeIsTakenForNone) {
  const std::string cut = Testdata("chain-cut-short.txt");
  const std::string junk = drop_test::LineFile({}, 40);
  const std::string empty;
  // Pointers let the braced list refer to the three strings without copying them.
  for (const std::string* bytes : {&cut, &junk, &empty}) {
    for (std::string_view name : setup::kDropFileTypes) {
      std::optional<DropType> better = BetterDropType(*bytes, *setup::DropTypeNamed(name), {});
      EXPECT_EQ(better, std::nullopt) << name << " " << DropTypeName(*better);
    }
  }
}

TEST(DropGuessTest, TypesAreNamedAsTheConfigurationNamesThem) {
  EXPECT_EQ(DropTypeName(DropType::kDoor32), "DOOR32.SYS");
  EXPECT_EQ(DropTypeName(DropType::kChain), "CHAIN.TXT");
  EXPECT_EQ(DropTypeName(DropType::kWildcat), "WILDCAT");
}

}  // namespace
}  // namespace sysop

#include "setup/config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fakes/fakes.h"
#include "platform/failure.h"

namespace setup {
namespace {

// Exactly eight lines are read whole, blanks and all; more are ignored.
TEST(ConfigTest, EightLinesAsTyped) {
  ConfigFacts config = ParseConfig(" Host \n\n\nDROP\ndoor.sys\nP\nA\n19200\nextra\n", "nine");
  EXPECT_EQ(config.host_bbs_name, " Host ");
  EXPECT_EQ(config.free_line_2, "");
  EXPECT_EQ(config.free_line_3, "");
  EXPECT_EQ(config.drop_file_path, "DROP");
  EXPECT_EQ(config.drop_file_type, "door.sys");
  EXPECT_EQ(config.plain_export_path, "P");
  EXPECT_EQ(config.ansi_export_path, "A");
  EXPECT_EQ(config.locked_rate, "19200");
}

// Line 8 locks the port's rate unless it is NO in some case; whatever else
// it holds is the rate, as written.
TEST(ConfigTest, LockedRate) {
  struct Case {
    std::string line;
    std::optional<std::string> locked;
  };
  const Case cases[] = {
      {"NO", std::nullopt},
      {"no", std::nullopt},
      {"No", std::nullopt},
      {"38400", "38400"},
      {" NO", " NO"},
      {"NO ", "NO "},
      {"", ""},
      {"NONE", "NONE"},
  };
  for (const Case& c : cases) {
    std::string bytes = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n" + c.line + "\r\n";
    EXPECT_EQ(ParseConfig(bytes, "door.cfg").locked_rate, c.locked) << "\"" << c.line << "\"";
  }
}

// Line ends of any kind; the eighth line needs no end of its own, and fewer
// than eight lines is a file cut short that names itself.
TEST(ConfigTest, LineEndsAndLength) {
  for (const char* bytes : {"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\nNO", "1\n2\n3\n4\n5\n6\n7\nNO\n",
                            "1\r2\r3\r4\r5\r6\r7\rNO\r", "1\r\n2\n3\r4\r\n5\n6\r7\nNO"}) {
    ConfigFacts config = ParseConfig(bytes, "door.cfg");
    EXPECT_EQ(config.host_bbs_name, "1");
    EXPECT_EQ(config.ansi_export_path, "7");
    EXPECT_EQ(config.locked_rate, std::nullopt);
  }
  for (const char* bytes : {"", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n", "\n\n\n\n\n\n\n"}) {
    try {
      ParseConfig(bytes, "/bbs/door.cfg");
      ADD_FAILURE() << "a short file was accepted";
    } catch (const platform::Failure& f) {
      EXPECT_EQ(f.number(), platform::failure::kPastEnd);
      EXPECT_STREQ(f.what(), "configuration file /bbs/door.cfg has fewer than 8 lines");
    }
  }
}

// Reading takes the file's first 64 KiB, and a file that is not there is
// the reading's own failure.
TEST(ConfigTest, ReadConfig) {
  fakes::MemFiles files;
  files.files["door.cfg"] =
      "Host\n2\n3\nDROP\nRBBS\nP\nA\nNO\n" + std::string(kConfigFileLimit, 'x');
  EXPECT_EQ(ReadConfig(files, "door.cfg").drop_file_type, "RBBS");
  // Lines past the limit are never read: the file is one line long.
  files.files["late.cfg"] = std::string(kConfigFileLimit, 'x') + "\n2\n3\n4\n5\n6\n7\n8\n";
  try {
    ReadConfig(files, "late.cfg");
    ADD_FAILURE() << "lines past the limit were read";
  } catch (const platform::Failure& f) {
    EXPECT_EQ(f.number(), platform::failure::kPastEnd);
  }
  try {
    ReadConfig(files, "nowhere.cfg");
    ADD_FAILURE() << "a missing file was read";
  } catch (const platform::Failure& f) {
    EXPECT_EQ(f.number(), platform::failure::kFileNotFound);
  }
}

}  // namespace
}  // namespace setup

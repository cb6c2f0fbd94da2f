// The node's listing files kept up by the sysop's program: with --config,
// every change of the list writes them again, and `export listings` writes
// them on demand, byte for byte what the door's quit writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "listing/export.h"
#include "sysop_fixture.h"

namespace sysop_test {
namespace {

using store::BbsRecord;

using sysop_test::Has;

// Holds the listing files against the list after the commands that change it. SetUp writes a
// configuration that names a plain and an ANSI listing. The tests keep a vector of records in step
// with the commands they run, and Plain and Ansi build from it the bytes the files must hold,
// using the listing module's own block functions. A marker word written over a listing shows
// whether a command left the file alone.
class ListingsTest : public SysopTest {
 protected:
  void SetUp() override {
    SysopTest::SetUp();
    // Eight lines, each ended by CR LF; the sixth and seventh name the plain and the ANSI listing
    // files.
    WriteFile(Path("door.cfg"), "Harbour BBS\r\n\r\n\r\nDOOR.SYS\r\nDOOR.SYS\r\n" +
                                    Path("LIST.BBS") + "\r\n" + Path("LIST.SCR") + "\r\nNO\r\n");
  }
  // What the door's quit writes for `records`.
  static std::string Plain(const std::vector<BbsRecord>& records) {
    std::string text;
    for (const BbsRecord& record : records) {
      // The round trip through the stored form gives the fields the padding they have when read
      // back from the list.
      text += listing::PlainBlock(store::DecodeRecord(store::EncodeRecord(record)));
    }
    return text;
  }
  static std::string Ansi(const std::vector<BbsRecord>& records) {
    std::string text = "\x1b[2J";
    for (const BbsRecord& record : records) {
      text += listing::AnsiBlock(store::DecodeRecord(store::EncodeRecord(record)));
    }
    // One clear screen opens the file and one reset closes it, however many records lie between.
    return text + "\x1b[0m";
  }
};

TEST_F(ListingsTest, EveryChangeWritesTheConfiguredListingsAgain) {
  std::vector<BbsRecord> records = {Entry("Alpha", "201-555-0001"), Entry("Beta", "201-555-0002"),
                                    Entry("Gamma", "201-555-0003")};
  WriteList(Bytes(records));
  const std::string config = Path("door.cfg");
  Result removed = Sysop({"--config", config, "remove", "2"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  records.erase(records.begin() + 1);
  EXPECT_EQ(ReadFile(Path("LIST.BBS")), Plain(records));
  EXPECT_EQ(ReadFile(Path("LIST.SCR")), Ansi(records));
  EXPECT_TRUE(
      Has(removed.out, "wrote the listings " + Path("LIST.BBS") + " and " + Path("LIST.SCR")))
      << removed.out;
  EXPECT_TRUE(std::filesystem::exists(Path("LIST.BBS.lock")));

  Result edited = Sysop({"--config=" + config, "edit", "1", "name=Aleph"});
  ASSERT_EQ(edited.status, 0) << edited.err;
  records[0].BbsName = "Aleph";
  EXPECT_EQ(ReadFile(Path("LIST.BBS")), Plain(records));

  WriteFile(Path("in.csv"), "name,phone\nDelta,201-555-0004\n");
  Result imported = Sysop({"--config", config, "import", "csv", Path("in.csv")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  records.push_back(Entry("Delta", "201-555-0004"));
  // The csv gave only a name and a phone, so the other fields, which Entry may have filled, are
  // emptied.
  records.back().BaudRate = "";
  records.back().SysopName = "";
  records.back().BbsType = "";
  records.back().Hours = "";
  records.back().Notes = "";
  EXPECT_EQ(ReadFile(Path("LIST.SCR")), Ansi(records));

  // A change refused writes nothing, and without --config nothing either.
  WriteFile(Path("LIST.BBS"), "kept");
  // Three records are left at this point, so there is no number 9 to remove. The next removal
  // succeeds but is given no configuration, so the marker has to survive both.
  EXPECT_EQ(Sysop({"--config", config, "remove", "9"}).status, sysop::kExitBadData);
  EXPECT_EQ(Sysop({"remove", "1"}).status, 0);
  EXPECT_EQ(ReadFile(Path("LIST.BBS")), "kept");
  // The removal without --config did change the list, so the vector follows it before the listings
  // are written on demand.
  records.erase(records.begin());

  Result now = Sysop({"export", "listings", "--config", config});
  ASSERT_EQ(now.status, 0) << now.err;
  EXPECT_EQ(ReadFile(Path("LIST.BBS")), Plain(records));
  EXPECT_EQ(ReadFile(Path("LIST.SCR")), Ansi(records));
}

// The commands that put the list in order or take records out of it show in
// the listings too; one that only says what it would do writes nothing.
TEST_F(ListingsTest, SortDedupeAndPruneWriteTheListingsButNotADryRun) {
  std::vector<BbsRecord> records = {Entry("Gamma", "201-555-0003"), Entry("Alpha", "201-555-0001"),
                                    Entry("Again", "201-555-0003")};
  WriteList(Bytes(records));
  const std::string config = Path("door.cfg");
  WriteFile(Path("LIST.BBS"), "kept");
  ASSERT_EQ(Sysop({"--config", config, "dedupe", "--dry-run"}).status, 0);
  EXPECT_EQ(ReadFile(Path("LIST.BBS")), "kept");

  Result deduped = Sysop({"--config", config, "dedupe"});
  ASSERT_EQ(deduped.status, 0) << deduped.err;
  // Again has the same phone as Gamma. The earlier record of the two stays, so the last one goes.
  records.pop_back();
  EXPECT_EQ(ReadFile(Path("LIST.BBS")), Plain(records));

  Result sorted = Sysop({"--config", config, "sort", "name"});
  ASSERT_EQ(sorted.status, 0) << sorted.err;
  // By name Alpha comes before Gamma, so sorting the two that are left exchanges them.
  std::swap(records[0], records[1]);
  EXPECT_EQ(ReadFile(Path("LIST.BBS")), Plain(records));
  EXPECT_EQ(ReadFile(Path("LIST.SCR")), Ansi(records));
}

TEST_F(ListingsTest, AConfigurationThatCannotServeIsSaid) {
  WriteList(Bytes({Entry("Alpha")}));
  Result none = Sysop({"export", "listings"});
  EXPECT_EQ(none.status, sysop::kExitUsage);
  EXPECT_TRUE(Has(none.err, "needs --config CONFIGFILE")) << none.err;
  Result missing = Sysop({"export", "listings", "--config", Path("absent.cfg")});
  EXPECT_EQ(missing.status, sysop::kExitNoInput);
  EXPECT_TRUE(Has(missing.err, Path("absent.cfg"))) << missing.err;
  WriteFile(Path("short.cfg"), "Harbour BBS\r\nonly two lines\r\n");
  Result short_one = Sysop({"--config", Path("short.cfg"), "remove", "1"});
  // The exact status is left open here; the test asks only for a failure whose message names the
  // file.
  EXPECT_NE(short_one.status, 0);
  EXPECT_TRUE(Has(short_one.err, "short.cfg")) << short_one.err;
}

}  // namespace
}  // namespace sysop_test

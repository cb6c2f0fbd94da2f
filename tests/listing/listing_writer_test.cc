// The listing files the store writes on its own beside the door's export.
#include "store/listing_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fakes/fakes.h"
#include "listing/export.h"
#include "store/entries.h"
#include "store/list_store.h"

namespace listing {
namespace {

constexpr const char* kDat = "DIALALM.DAT";

using store_test::Entries;
using store_test::Entry;
using store_test::Pad;

class ListingWriterTest : public ::testing::Test {
 protected:
  fakes::MemFiles files_;
  store::ListStore store_{files_, kDat};

  void OpenAndSurvey() {
    ASSERT_EQ(store_.Open(false), store::ListStore::Opened::kOpened);
    store_.Survey();
  }
};

// The listing files from the store, without a door, are the blocks the
// door's own export is made of, whether formatted from a record or from its
// stored bytes.
TEST_F(ListingWriterTest, ListingFilesWithoutADoor) {
  std::string stored = Entries(1, 2);
  stored += std::string("\0;\x7f\xb3", 4) + std::string(162, '\xdb');
  files_.files[kDat] = stored;
  OpenAndSurvey();
  WriteListingFile(store_, files_, "out.bbs", store::ListingKind::kPlain);
  WriteListingFile(store_, files_, "out.scr", store::ListingKind::kAnsi);
  std::string plain;
  std::string ansi = "\x1b[2J";
  for (std::size_t at = 0; at < stored.size(); at += 166) {
    std::string_view bytes = std::string_view(stored).substr(at, 166);
    BbsRecord record = store::DecodeRecord(bytes);
    plain += PlainBlock(record);
    ansi += AnsiBlock(record);
    std::string from_bytes;
    store::AppendAnsiBlock(bytes, from_bytes);
    EXPECT_EQ(from_bytes, AnsiBlock(record)) << at;
  }
  ansi += "\x1b[0m";
  EXPECT_EQ(files_.files["out.bbs"], plain);
  EXPECT_EQ(files_.files["out.scr"], ansi);
  EXPECT_EQ(plain.size(), 3 * store::kPlainBlockSize);
  EXPECT_EQ(ansi.size(), 4 + 3 * store::kAnsiBlockSize + 4);
}

}  // namespace
}  // namespace listing

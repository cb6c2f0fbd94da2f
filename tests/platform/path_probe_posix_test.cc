// The setup check's word on whether the door's own open of a file would
// succeed, held against the door's opens themselves: for every way the door
// opens its files and every kind of thing that may stand at the name, the
// probe says "opens" or "made" exactly when the open succeeds, and looking
// changes nothing. Run as root too, where permissions bind neither.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/posix/files_posix.h"
#include "platform/posix/path_probe.h"
#include "platform/posix_test_util.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Every name under `dir` with what it is (links not followed) and its size.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    names[entry.path().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
  }
  return names;
}

// What stands at the name the door opens (`path` in a fresh folder).
struct Situation {
  const char* name;
  std::function<void(const fs::path& dir)> make;
  const char* path = "f";
};

const Situation kSituations[] = {
    {"nothing", [](const fs::path&) {}},
    {"nothing, in a folder that is not there", [](const fs::path&) {}, "gone/f"},
    {"nothing, in a folder that takes no new files",
     [](const fs::path& dir) {
       fs::create_directory(dir / "closed");
       fs::permissions(dir / "closed", fs::perms::owner_read | fs::perms::owner_exec);
     },
     "closed/f"},
    {"a plain file that may only be read",
     [](const fs::path& dir) {
       PosixFiles().WriteFile((dir / "f").string(), "bytes");
       fs::permissions(dir / "f", fs::perms::owner_read);
     }},
    {"a plain file",
     [](const fs::path& dir) { PosixFiles().WriteFile((dir / "f").string(), "bytes"); }},
    {"a folder", [](const fs::path& dir) { fs::create_directory(dir / "f"); }},
    {"a FIFO", [](const fs::path& dir) { ::mkfifo((dir / "f").c_str(), 0600); }},
    {"a link to a plain file",
     [](const fs::path& dir) {
       PosixFiles().WriteFile((dir / "target").string(), "bytes");
       fs::create_symlink("target", dir / "f");
     }},
    {"a link to nothing", [](const fs::path& dir) { fs::create_symlink("target", dir / "f"); }},
    {"a link to nothing in a folder that is not there",
     [](const fs::path& dir) { fs::create_symlink(dir / "gone" / "target", dir / "f"); }},
    {"links to links to nothing",
     [](const fs::path& dir) {
       fs::create_directory(dir / "sub");
       fs::create_symlink("sub/middle", dir / "f");
       fs::create_symlink("../end", dir / "sub" / "middle");
     }},
    {"a link to a folder",
     [](const fs::path& dir) {
       fs::create_directory(dir / "target");
       fs::create_symlink("target", dir / "f");
     }},
    {"a link to a character device",
     [](const fs::path& dir) { fs::create_symlink("/dev/null", dir / "f"); }},
};

// The door's open of `path` `way`: true when it succeeds.
bool DoorOpens(const std::string& path, OpenWay way) {
  PosixFiles files;
  try {
    switch (way) {
      case OpenWay::kFollowingLinks:
        files.OpenRecordFileWith(path, {.create = true, .follow_links = true});
        break;
      case OpenWay::kRefusingLinks:
        files.OpenRecordFileWith(path, {.create = true, .follow_links = false});
        break;
      case OpenWay::kAppending:
        files.AppendLocked(path, "x\n");
        break;
      case OpenWay::kReplacing: {
        std::unique_ptr<ReplacementFile> file = files.CreateReplacement(path);
        file->Write("listing");
        file->Commit();
        break;
      }
    }
  } catch (const Failure&) {
    return false;
  }
  return true;
}

const char* WayName(OpenWay way) {
  switch (way) {
    case OpenWay::kFollowingLinks:
      return "following links";
    case OpenWay::kRefusingLinks:
      return "refusing links";
    case OpenWay::kAppending:
      return "appending";
    case OpenWay::kReplacing:
      return "replacing";
  }
  return "?";
}

// Every way in every situation, each in a fresh folder under `root`.
void ExpectTheProbeToAgreeWithTheDoor(const fs::path& root) {
  int made = 0;
  for (OpenWay way : {OpenWay::kFollowingLinks, OpenWay::kRefusingLinks, OpenWay::kAppending,
                      OpenWay::kReplacing}) {
    for (const Situation& situation : kSituations) {
      SCOPED_TRACE(std::string(WayName(way)) + ", " + situation.name);
      fs::path dir = root / std::to_string(++made);
      fs::create_directory(dir);
      situation.make(dir);
      std::string path = (dir / situation.path).string();
      auto before = Snapshot(dir);
      OpenFacts facts = ProbeOpen(path, way);
      EXPECT_EQ(Snapshot(dir), before) << "looking changed the folder";
      bool said_yes = facts.verdict == OpenVerdict::kOpens || facts.verdict == OpenVerdict::kMade;
      EXPECT_EQ(said_yes, DoorOpens(path, way))
          << "verdict " << static_cast<int>(facts.verdict) << " " << facts.error;
      EXPECT_EQ(facts.verdict == OpenVerdict::kUnknown, !facts.error.empty()) << facts.error;
    }
  }
}

class ProbeOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "probeopen-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_, ignored)) {
      if (!entry.is_symlink()) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(root_, ignored);
  }
  // A fresh folder.
  fs::path Fresh() {
    fs::path dir = root_ / ("fresh" + std::to_string(++made_));
    fs::create_directory(dir);
    return dir;
  }

  fs::path root_;
  int made_ = 0;
};

TEST_F(ProbeOpenTest, SaysWhatTheDoorsOwnOpenWouldDo) {
  ExpectTheProbeToAgreeWithTheDoor(root_);
}

// As an account that permissions bind: a file it may only read, a folder it
// may not make files in.
TEST_F(ProbeOpenTest, SaysWhatTheDoorsOwnOpenWouldDoForAnOrdinaryAccount) {
  posix_test::AsUnprivileged(root_, [&] { ExpectTheProbeToAgreeWithTheDoor(root_); });
}

// The verdicts name what the door would meet, and where a file is made.
TEST_F(ProbeOpenTest, NamesTheTroubleAndTheFolder) {
  fs::path dir = Fresh();
  fs::create_symlink("nowhere", dir / "link");
  PosixFiles().WriteFile((dir / "plain").string(), "x");
  fs::create_directory(dir / "folder");
  EXPECT_EQ(ProbeOpen((dir / "link").string(), OpenWay::kRefusingLinks).verdict,
            OpenVerdict::kLinkRefused);
  EXPECT_EQ(ProbeOpen((dir / "link").string(), OpenWay::kAppending).verdict,
            OpenVerdict::kDanglingLink);
  EXPECT_EQ(ProbeOpen((dir / "folder").string(), OpenWay::kAppending).verdict,
            OpenVerdict::kNotPlain);
  OpenFacts made = ProbeOpen((dir / "new").string(), OpenWay::kRefusingLinks);
  EXPECT_EQ(made.verdict, OpenVerdict::kMade);
  EXPECT_EQ(made.folder, dir.string());
  // Made where the link leads, and a replacement is made beside the file a
  // link names.
  EXPECT_EQ(ProbeOpen((dir / "link").string(), OpenWay::kFollowingLinks).folder, dir.string());
  fs::create_symlink(dir / "folder" / "real", dir / "listing");
  PosixFiles().WriteFile((dir / "folder" / "real").string(), "x");
  OpenFacts beside = ProbeOpen((dir / "listing").string(), OpenWay::kReplacing);
  EXPECT_EQ(beside.verdict, OpenVerdict::kOpens);
  EXPECT_EQ(beside.folder, (dir / "folder").string());
  OpenFacts gone = ProbeOpen((dir / "gone" / "f").string(), OpenWay::kAppending);
  EXPECT_EQ(gone.verdict, OpenVerdict::kFolderTrouble);
  EXPECT_EQ(gone.folder, (dir / "gone").string());
  EXPECT_EQ(ProbeOpen("", OpenWay::kAppending).verdict, OpenVerdict::kUnknown);
  EXPECT_EQ(ProbeOpen("", OpenWay::kAppending).error, "no path given");
}

}  // namespace
}  // namespace platform

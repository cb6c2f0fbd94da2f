#include "platform/posix/files_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/posix/errno_failure.h"
#include "posix_test_util.h"

namespace platform {
namespace {

// A fresh directory under the system temp directory, removed afterwards.
class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "doorfiles.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir_ / "locked", std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::string Contents(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream whole;
    whole << in.rdbuf();
    return whole.str();
  }

  // The number of the Failure `action` throws, or -1 when it throws none.
  static int FailureOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Failure& f) {
      EXPECT_NE(std::string(f.what()), "");
      return f.number();
    }
    return -1;
  }

  std::filesystem::path dir_;
  PosixFiles files_;
};

TEST_F(PosixFilesTest, FailuresCarryTheirNumbers) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_ / "sub"));
  { std::ofstream(Path("plain")) << "x"; }
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0) << std::strerror(errno);
  const std::string too_long(300, 'n');
  struct Case {
    const char* what;
    std::function<void()> action;
    int expected;
  };
  const Case cases[] = {
      {"read missing file", [&] { files_.ReadFile(Path("nope"), 100); }, failure::kFileNotFound},
      {"read in missing dir", [&] { files_.ReadFile(Path("nodir/f"), 100); },
       failure::kPathNotFound},
      {"read through a file", [&] { files_.ReadFile(Path("plain/f"), 100); },
       failure::kPathNotFound},
      {"read a directory", [&] { files_.ReadFile(Path("sub"), 100); }, failure::kPathAccess},
      {"read empty name", [&] { files_.ReadFile("", 100); }, failure::kBadFileName},
      {"read too long name", [&] { files_.ReadFile(Path(too_long), 100); }, failure::kBadFileName},
      {"write in missing dir", [&] { files_.WriteFile(Path("nodir/f"), "x"); },
       failure::kPathNotFound},
      {"append in missing dir", [&] { files_.AppendFile(Path("nodir/f"), "x"); },
       failure::kPathNotFound},
      {"record in missing dir", [&] { files_.OpenRecordFile(Path("nodir/f")); },
       failure::kPathNotFound},
      {"write onto a directory", [&] { files_.WriteFile(Path("sub"), "x"); }, failure::kPathAccess},
      {"write to a full disk", [&] { files_.WriteFile("/dev/full", "x"); }, failure::kDiskFull},
      {"append to a full disk", [&] { files_.AppendFile("/dev/full", "x"); }, failure::kDiskFull},
      {"read a FIFO", [&] { files_.ReadFile(Path("fifo"), 100); }, failure::kPathAccess},
      {"read a device", [&] { files_.ReadFile("/dev/zero", 100); }, failure::kPathAccess},
      {"read name with NUL", [&] { files_.ReadFile(Path("plain") + '\0' + "x", 100); },
       failure::kBadFileName},
      {"record file name with NUL", [&] { files_.OpenRecordFile(Path("r") + '\0' + "x"); },
       failure::kBadFileName},
      {"record file on a FIFO", [&] { files_.OpenRecordFile(Path("fifo")); }, failure::kPathAccess},
      {"record file on a device", [&] { files_.OpenRecordFile("/dev/full"); },
       failure::kPathAccess},
      {"replace in missing dir", [&] { files_.CreateReplacement(Path("nodir/f")); },
       failure::kPathNotFound},
      {"replace empty name", [&] { files_.CreateReplacement(""); }, failure::kBadFileName},
      {"replace name with NUL", [&] { files_.CreateReplacement(Path("a") + '\0' + "b"); },
       failure::kBadFileName},
      {"replace a directory", [&] { files_.CreateReplacement(Path("sub")); }, failure::kPathAccess},
      {"replace a device", [&] { files_.CreateReplacement("/dev/null"); }, failure::kPathAccess},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf(c.action), c.expected) << c.what;
  }
}

// Errors the file system cannot easily be made to produce here.
TEST_F(PosixFilesTest, ErrnoMapping) {
  struct Case {
    int err;
    int expected;
  };
  for (Case c : {Case{EACCES, 70}, Case{EPERM, 70}, Case{EROFS, 70}, Case{ENOSPC, 61},
                 Case{EDQUOT, 61}, Case{EFBIG, 61}, Case{ENAMETOOLONG, 64}, Case{EISDIR, 75},
                 Case{EIO, 57}, Case{ENOTDIR, 76}, Case{EINVAL, 75}, Case{EBADF, 75}}) {
    Failure f = FailureForPath(c.err, Path("f"), "open");
    EXPECT_EQ(f.number(), c.expected) << std::strerror(c.err);
    EXPECT_NE(std::string(f.what()).find(Path("f")), std::string::npos) << f.what();
    EXPECT_NE(std::string(f.what()).find(std::strerror(c.err)), std::string::npos) << f.what();
  }
  // Not found: the file, or the directory it should be in.
  EXPECT_EQ(FailureForPath(ENOENT, Path("f"), "open").number(), 53);
  EXPECT_EQ(FailureForPath(ENOENT, Path("gone/f"), "open").number(), 76);
  EXPECT_EQ(FailureForPath(ENOENT, "bare-name-in-cwd", "open").number(), 53);
  EXPECT_EQ(FailureForPath(EACCES, "", "open").number(), 64);
}

TEST_F(PosixFilesTest, ReadWriteAppend) {
  files_.WriteFile(Path("a"), std::string("first\0line\r\n", 12));
  EXPECT_EQ(files_.ReadFile(Path("a"), 1000), std::string("first\0line\r\n", 12));
  EXPECT_EQ(files_.ReadFile(Path("a"), 5), "first");
  EXPECT_EQ(files_.ReadFile(Path("a"), 0), "");

  // Replacing a longer file with a shorter one leaves nothing of the old one.
  files_.WriteFile(Path("a"), "new");
  EXPECT_EQ(Contents("a"), "new");

  files_.AppendFile(Path("log"), "one\n");
  EXPECT_EQ(Contents("log"), "one\n");
  files_.AppendFile(Path("log"), "two\n");
  EXPECT_EQ(Contents("log"), "one\ntwo\n");

  // Larger than one read, with a limit that falls inside a later chunk.
  std::string big;
  for (int i = 0; i < 30000; ++i) {
    big.push_back(static_cast<char>('a' + i % 26));
  }
  files_.WriteFile(Path("big"), big);
  EXPECT_EQ(files_.ReadFile(Path("big"), big.size() + 1), big);
  EXPECT_EQ(files_.ReadFile(Path("big"), 20000), big.substr(0, 20000));

  struct stat st {};
  ASSERT_EQ(::stat(Path("a").c_str(), &st), 0);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
}

TEST_F(PosixFilesTest, ReadOnlyDirectoryIsPermissionDenied) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_ / "locked"));
  std::filesystem::permissions(
      dir_ / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  posix_test::AsUnprivileged(dir_, [&] {
    EXPECT_EQ(FailureOf([&] { files_.WriteFile(Path("locked/f"), "x"); }), 70);
    EXPECT_EQ(FailureOf([&] { files_.AppendFile(Path("locked/f"), "x"); }), 70);
    EXPECT_EQ(FailureOf([&] { files_.OpenRecordFile(Path("locked/f")); }), 70);
  });
}

TEST_F(PosixFilesTest, RecordFile) {
  {
    auto rec = files_.OpenRecordFile(Path("rec"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "rec"));
    EXPECT_EQ(rec->Size(), 0u);
    EXPECT_EQ(FailureOf([&] { rec->ReadAt(0, 1); }), failure::kPastEnd);

    rec->WriteAt(0, "0123456789");
    rec->WriteAt(20, "abc");  // past the end: the gap reads as zeros
    EXPECT_EQ(rec->Size(), 23u);
    EXPECT_EQ(rec->ReadAt(0, 10), "0123456789");
    EXPECT_EQ(rec->ReadAt(18, 5), std::string("\0\0abc", 5));
    rec->WriteAt(4, "xy");
    EXPECT_EQ(rec->ReadAt(2, 6), "23xy67");
    EXPECT_EQ(rec->ReadAt(23, 0), "");

    for (auto [offset, length] :
         {std::pair<std::uint64_t, std::size_t>{21, 3}, {23, 1}, {100, 5}}) {
      EXPECT_EQ(FailureOf([&, o = offset, l = length] { rec->ReadAt(o, l); }), failure::kPastEnd)
          << offset << "+" << length;
    }
  }
  // Opening again keeps what is there.
  auto again = files_.OpenRecordFile(Path("rec"));
  EXPECT_EQ(again->Size(), 23u);
  EXPECT_EQ(again->ReadAt(0, 6), "0123xy");
}

// A replacement shows under its name only once committed, whole; dropped
// before that, it leaves the old file and no stray file behind.
TEST_F(PosixFilesTest, ReplacementAppearsWholeOrNotAtAll) {
  { std::ofstream(Path("list.txt")) << "old listing"; }
  ASSERT_EQ(::chmod(Path("list.txt").c_str(), 0640), 0);
  std::string big(1'000'000, 'x');  // several buffers' worth
  {
    auto file = files_.CreateReplacement(Path("list.txt"));
    file->Write("head ");
    file->Write(big);
    EXPECT_EQ(Contents("list.txt"), "old listing");
  }
  EXPECT_EQ(Contents("list.txt"), "old listing");
  auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      found.push_back(entry.path().filename().string());
    }
    return found;
  };
  EXPECT_EQ(names(), std::vector<std::string>{"list.txt"});

  auto file = files_.CreateReplacement(Path("list.txt"));
  file->Write("head ");
  file->Write(big);
  file->Write(" tail");
  file->Commit();
  EXPECT_EQ(Contents("list.txt"), "head " + big + " tail");
  EXPECT_EQ(names(), std::vector<std::string>{"list.txt"});
  struct stat st {};
  ASSERT_EQ(::stat(Path("list.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the sysop's mode is kept";

  // A listing reached through a link is replaced where the link points.
  ASSERT_TRUE(std::filesystem::create_directory(dir_ / "shown"));
  { std::ofstream(Path("shown/real.txt")) << "old"; }
  std::filesystem::create_symlink(dir_ / "shown" / "real.txt", dir_ / "link.txt");
  auto linked = files_.CreateReplacement(Path("link.txt"));
  linked->Write("new");
  linked->Commit();
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(Contents("shown/real.txt"), "new");
}

// A writer killed before its replacement is whole leaves nothing behind,
// and the named leftovers of writers that are gone are removed by the next
// writer; those of live processes stay.
TEST_F(PosixFilesTest, KilledWriterLeavesNoTemporaryFile) {
  { std::ofstream(Path("list.txt")) << "old listing"; }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    auto file = files_.CreateReplacement(Path("list.txt"));
    file->Write(std::string(600'000, 'x'));  // more than a buffer: on the disk
    file->Flush();
    (void)!::write(ready[1], "w", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(names(), std::vector<std::string>{"list.txt"});
  EXPECT_EQ(Contents("list.txt"), "old listing");

  // Named leftovers: of the child just reaped (gone), and of this process's
  // parent (alive), and a name that only looks like one.
  const std::string gone = "list.txt." + std::to_string(child) + ".tmp";
  const std::string alive = "list.txt." + std::to_string(::getppid()) + ".tmp";
  for (const std::string& name : {gone, alive, std::string("list.txt.12x.tmp")}) {
    std::ofstream(Path(name)) << "left";
  }
  auto file = files_.CreateReplacement(Path("list.txt"));
  file->Write("new");
  file->Commit();
  EXPECT_EQ(Contents("list.txt"), "new");
  std::vector<std::string> expected{"list.txt", alive, "list.txt.12x.tmp"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
}

// What a folder saw happen to its names, as inotify tells it.
class FolderWatch {
 public:
  explicit FolderWatch(const std::filesystem::path& folder)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY), 0)
        << std::strerror(errno);
  }
  ~FolderWatch() { ::close(fd_); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // "created NAME", "renamed to NAME", "written NAME", in order.
  std::vector<std::string> Seen() {
    std::vector<std::string> seen;
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t n = 0;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        std::string name = event->len > 0 ? std::string(event->name) : std::string();
        if ((event->mask & IN_CREATE) != 0) {
          seen.push_back("created " + name);
        } else if ((event->mask & IN_MOVED_TO) != 0) {
          seen.push_back("renamed to " + name);
        } else if ((event->mask & IN_MODIFY) != 0 && !name.empty() && name[0] != '#') {
          seen.push_back("written " + name);  // an unnamed file shows as "#inode"
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return seen;
  }

 private:
  int fd_;
};

// The kept copy and a new file each take their one name in one step and
// are never written under it: a process killed at any moment leaves no
// temporary name, and no name on half a file.
TEST_F(PosixFilesTest, KeptCopiesAndNewFilesTakeOnlyTheirOwnNames) {
  { std::ofstream(Path("LIST.DAT")) << "the list as it is"; }
  { std::ofstream(Path("LIST.DAT.bak")) << "an older generation"; }
  FolderWatch watch(dir_);
  files_.KeepCopy(Path("LIST.DAT"), Path("LIST.DAT.bak"));
  EXPECT_EQ(Contents("LIST.DAT.bak"), "the list as it is");
  EXPECT_EQ(watch.Seen(), std::vector<std::string>{"created LIST.DAT.bak"});

  const std::string bytes(100'000, 't');
  EXPECT_TRUE(files_.CreateNewFile(Path("LIST.DAT.tail-1"), bytes));
  EXPECT_EQ(Contents("LIST.DAT.tail-1"), bytes);
  EXPECT_EQ(watch.Seen(), std::vector<std::string>{"created LIST.DAT.tail-1"});
  EXPECT_FALSE(files_.CreateNewFile(Path("LIST.DAT.tail-1"), "other bytes"));
  EXPECT_EQ(Contents("LIST.DAT.tail-1"), bytes);

  files_.RemoveFile(Path("LIST.DAT.tail-1"));
  files_.RemoveFile(Path("LIST.DAT.tail-1"));  // gone already: no error
  EXPECT_FALSE(std::filesystem::exists(dir_ / "LIST.DAT.tail-1"));
}

// A replaced listing keeps the permissions but never setuid or setgid.
TEST_F(PosixFilesTest, ReplacementDropsSetuidAndSetgid) {
  for (mode_t mode : {mode_t{06755}, mode_t{04644}, mode_t{02640}}) {
    { std::ofstream(Path("list.txt")) << "old"; }
    ASSERT_EQ(::chmod(Path("list.txt").c_str(), mode), 0);
    auto file = files_.CreateReplacement(Path("list.txt"));
    file->Write("new");
    file->Commit();
    struct stat st {};
    ASSERT_EQ(::stat(Path("list.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode & 0777) << std::oct << mode;
  }
}

// The operations the list store builds on: opening only when present or
// never through a link, cutting back, noticing a file renamed over the
// name, new files that never replace anything, and a kept copy that stays
// the old file when the name gets a new one.
TEST_F(PosixFilesTest, RecordFileOptionsAndReplacementNoticed) {
  EXPECT_EQ(files_.OpenRecordFileWith(Path("missing"), {.create = false}), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));

  { std::ofstream(Path("target")) << "keep me"; }
  std::filesystem::create_symlink(dir_ / "target", dir_ / "planted");
  EXPECT_EQ(FailureOf([&] {
              files_.OpenRecordFileWith(Path("planted"), {.create = true, .follow_links = false});
            }),
            failure::kPathAccess);
  EXPECT_EQ(FailureOf([&] {
              files_.OpenRecordFileWith(Path("planted"), {.create = false, .follow_links = false});
            }),
            failure::kPathAccess);
  EXPECT_FALSE(files_.CreateNewFile(Path("planted"), "overwritten"));
  EXPECT_FALSE(files_.CreateNewFile(Path("target"), "overwritten"));
  EXPECT_EQ(Contents("target"), "keep me");
  EXPECT_TRUE(files_.CreateNewFile(Path("fresh"), std::string("\0tail", 5)));
  EXPECT_EQ(Contents("fresh"), std::string("\0tail", 5));
  EXPECT_EQ(files_.RealPath(Path("planted")), std::filesystem::canonical(dir_ / "target"));
  EXPECT_EQ(files_.RealPath(Path("nowhere")), Path("nowhere"));
  EXPECT_EQ(files_.RealPath(Path("target")), Path("target"));

  auto rec = files_.OpenRecordFileWith(Path("list"), {});
  rec->WriteAt(0, "0123456789");
  rec->Sync();
  rec->Truncate(4);
  EXPECT_EQ(rec->Size(), 4u);
  EXPECT_EQ(Contents("list"), "0123");
  EXPECT_FALSE(rec->Replaced());

  files_.KeepCopy(Path("list"), Path("list.bak"));
  auto replacement = files_.CreateReplacement(Path("list"));
  replacement->Write("new list");
  replacement->Commit();
  EXPECT_TRUE(rec->Replaced());
  EXPECT_EQ(Contents("list.bak"), "0123");
  EXPECT_EQ(Contents("list"), "new list");
  // A link at the copy's name is replaced, not written through.
  std::filesystem::create_symlink(dir_ / "target", dir_ / "copy");
  files_.KeepCopy(Path("list"), Path("copy"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "copy"));
  EXPECT_EQ(Contents("copy"), "new list");
  EXPECT_EQ(Contents("target"), "keep me");

  auto removed = files_.OpenRecordFileWith(Path("list"), {});
  std::filesystem::remove(dir_ / "list");
  EXPECT_TRUE(removed->Replaced());
}

// Names looked up ignoring the case of ASCII letters, in the named folder only.
TEST_F(PosixFilesTest, FindCaseInsensitive) {
  for (const char* name : {"door32.sys", "DOOR.SYS", "Door.Sys", "door.sys", "caf\xc3\xa9.def"}) {
    std::ofstream(Path(name)) << name;
  }
  ASSERT_TRUE(std::filesystem::create_directory(dir_ / "Node1"));
  { std::ofstream(Path("Node1/dorinfo1.def")) << "node"; }
  struct Case {
    std::string path;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {Path("DOOR32.SYS"), Path("door32.sys")},
      {Path("Door32.Sys"), Path("door32.sys")},
      {Path("door32.sys"), Path("door32.sys")},
      // The exact case first, else the first name in byte order.
      {Path("door.sys"), Path("door.sys")},
      {Path("Door.Sys"), Path("Door.Sys")},
      {Path("DOOR.sys"), Path("DOOR.SYS")},
      {Path("dOOR.SYS"), Path("DOOR.SYS")},
      // Only ASCII letters fold; other bytes compare exactly.
      {Path("CAF\xc3\xa9.DEF"), Path("caf\xc3\xa9.def")},
      {Path("CAF\xc3\x89.DEF"), std::nullopt},
      // The folder is matched as written.
      {Path("Node1/DORINFO1.DEF"), Path("Node1/dorinfo1.def")},
      {Path("node1/dorinfo1.def"), std::nullopt},
      {Path("NODE1"), Path("Node1")},
      {Path("nothing.sys"), std::nullopt},
      {Path("door32.sy"), std::nullopt},
      {Path("nodir/door.sys"), std::nullopt},
      {Path("door32.sys/door.sys"), std::nullopt},
      // No name to look for.
      {Path("Node1/"), std::nullopt},
      {Path("Node1/."), std::nullopt},
      {Path("Node1/.."), std::nullopt},
      {"", std::nullopt},
      {Path("door") + std::string(1, '\0') + "32.sys", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files_.FindCaseInsensitive(c.path), c.found) << c.path;
  }
  // What it finds is a path the other calls take.
  std::optional<std::string> found = files_.FindCaseInsensitive(Path("DOOR32.SYS"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(files_.ReadFile(*found, 100), "door32.sys");

  // A bare name is looked for in the working directory, and comes back bare.
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  std::optional<std::string> bare = files_.FindCaseInsensitive("DOOR32.SYS");
  std::optional<std::string> nested = files_.FindCaseInsensitive("Node1/DORINFO1.DEF");
  std::filesystem::current_path(before);
  EXPECT_EQ(bare, std::optional<std::string>("door32.sys"));
  EXPECT_EQ(nested, std::optional<std::string>("Node1/dorinfo1.def"));
}

TEST_F(PosixFilesTest, FindCaseInsensitiveInUnreadableFolder) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_ / "locked"));
  { std::ofstream(Path("locked/door.sys")) << "x"; }
  std::filesystem::permissions(dir_ / "locked", std::filesystem::perms::owner_exec);
  posix_test::AsUnprivileged(dir_, [&] {
    EXPECT_EQ(files_.FindCaseInsensitive(Path("locked/DOOR.SYS")), std::nullopt);
    // The file itself can still be opened by its exact name.
    EXPECT_EQ(files_.ReadFile(Path("locked/door.sys"), 10), "x");
  });
}

// The locked append creates a missing file and adds to one that is there;
// it follows a link to a file the sysop pointed it at, but never creates a
// file where a link points to none, and never blocks on a FIFO.
TEST_F(PosixFilesTest, LockedAppendAndLinks) {
  files_.AppendLocked(Path("log"), "one\n");
  files_.AppendLocked(Path("log"), "two\n");
  EXPECT_EQ(Contents("log"), "one\ntwo\n");

  std::filesystem::create_directory(dir_ / "logs");
  std::filesystem::create_symlink(dir_ / "logs" / "real.log", dir_ / "linked");
  EXPECT_EQ(FailureOf([&] { files_.AppendLocked(Path("linked"), "lost\n"); }),
            failure::kPathAccess);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "logs" / "real.log"));

  files_.WriteFile(Path("logs/real.log"), "kept\n");
  files_.AppendLocked(Path("linked"), "three\n");
  EXPECT_EQ(Contents("logs/real.log"), "kept\nthree\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "linked"));

  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0) << std::strerror(errno);
  EXPECT_NE(FailureOf([&] { files_.AppendLocked(Path("fifo"), "x\n"); }), -1);
  EXPECT_NE(FailureOf([&] { files_.AppendLocked(Path("logs"), "x\n"); }), -1);
  EXPECT_EQ(FailureOf([&] { files_.AppendLocked(Path("nowhere/log"), "x\n"); }),
            failure::kPathNotFound);
  EXPECT_EQ(FailureOf([&] { files_.AppendLocked("", "x\n"); }), failure::kBadFileName);
}

// The locked append really waits for the lock. Shown without any timing by
// the kernel's deadlock detection: a second process holds the log's lock and
// then waits for a lock this process holds. Whichever of the two waits comes
// second is refused with EDEADLK, which can only happen when the append
// waits for the log's lock; an append that skipped the lock would simply
// write, and the other process would get its lock once this one lets go.
TEST_F(PosixFilesTest, LockedAppendWaitsForTheLock) {
  files_.WriteFile(Path("log"), "");
  files_.WriteFile(Path("other"), "");
  auto lock = [](int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLKW, &whole);
  };
  int other = ::open(Path("other").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(lock(other), 0);
  int ready[2];
  int result[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(result, O_CLOEXEC), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(10);  // should detection be missing, end rather than hang
    int log = ::open(Path("log").c_str(), O_RDWR);
    char code = log >= 0 && lock(log) == 0 ? 'r' : 'e';
    (void)!::write(ready[1], &code, 1);
    int mine = ::open(Path("other").c_str(), O_RDWR);
    code = lock(mine) != 0 && errno == EDEADLK ? 'D' : 'N';
    (void)!::write(result[1], &code, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(result[1]);
  auto read_code = [](int fd) {
    pollfd p{fd, POLLIN, 0};
    char code = '?';
    if (::poll(&p, 1, 10000) == 1 && ::read(fd, &code, 1) != 1) {
      code = '?';
    }
    return code;
  };
  ASSERT_EQ(read_code(ready[0]), 'r');
  int refused = FailureOf([&] { files_.AppendLocked(Path("log"), "line\n"); });
  ::close(other);  // lets the other process have its lock, should it wait
  char code = read_code(result[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ::close(result[0]);
  if (refused == -1) {
    EXPECT_EQ(code, 'D') << "the append wrote without waiting for the lock";
    EXPECT_EQ(Contents("log"), "line\n");
  } else {
    EXPECT_EQ(code, 'N');
    EXPECT_EQ(Contents("log"), "") << "refused the lock, yet wrote";
  }
}

}  // namespace
}  // namespace platform

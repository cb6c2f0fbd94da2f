// The promises of platform::Files, kept alike by the files on the disk and
// the in-memory files the other tests run on: what the tests see of the fake
// is what the door meets on a real machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "fakes/fakes.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/posix/files_posix.h"

namespace platform {
namespace {

// Files on a fresh directory of the disk, removed afterwards.
class OnDisk {
 public:
  OnDisk() {
    std::string pattern = (std::filesystem::temp_directory_path() / "doorcontract.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << std::strerror(errno);
    }
    dir_ = pattern;
  }
  ~OnDisk() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  OnDisk(const OnDisk&) = delete;
  OnDisk& operator=(const OnDisk&) = delete;

  Files& files() { return files_; }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // A symbolic link at `name`: to a file holding `bytes`, or to none.
  void PlantLink(const std::string& name, const std::optional<std::string>& bytes) {
    std::filesystem::path target = dir_ / (name + ".target");
    if (bytes) {
      files_.WriteFile(target.string(), *bytes);
    }
    std::filesystem::create_symlink(target, dir_ / name);
  }

 private:
  std::filesystem::path dir_;
  PosixFiles files_;
};

// The fakes' files, in a folder of their own.
class InMemory {
 public:
  Files& files() { return files_; }
  std::string Path(const std::string& name) const { return "dir/" + name; }
  void PlantLink(const std::string& name, const std::optional<std::string>& bytes) {
    files_.links[Path(name)] = true;
    if (bytes) {
      files_.files[Path(name)] = *bytes;
    }
  }

 private:
  fakes::MemFiles files_;
};

template <typename Machine>
class FilesContractTest : public ::testing::Test {
 protected:
  Files& files() { return machine_.files(); }
  std::string Path(const std::string& name) const { return machine_.Path(name); }
  void PlantLink(const std::string& name, const std::optional<std::string>& bytes) {
    machine_.PlantLink(name, bytes);
  }
  std::string Read(const std::string& name) {
    return files().ReadFile(Path(name), static_cast<std::size_t>(-1));
  }

  // The number of the Failure `action` throws, or -1 when it throws none.
  static int FailureOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Failure& f) {
      return f.number();
    }
    return -1;
  }

 private:
  Machine machine_;
};

struct MachineNames {
  template <typename Machine>
  static std::string GetName(int /*index*/) {
    return std::is_same_v<Machine, OnDisk> ? "OnDisk" : "InMemory";
  }
};
using Machines = ::testing::Types<OnDisk, InMemory>;
TYPED_TEST_SUITE(FilesContractTest, Machines, MachineNames);

TYPED_TEST(FilesContractTest, WholeFilesAndAppends) {
  Files& files = this->files();
  EXPECT_EQ(this->FailureOf([&] { files.ReadFile(this->Path("missing"), 10); }),
            failure::kFileNotFound);
  files.WriteFile(this->Path("f"), "first version");
  files.WriteFile(this->Path("f"), "second");
  EXPECT_EQ(this->Read("f"), "second");
  EXPECT_EQ(files.ReadFile(this->Path("f"), 3), "sec");

  files.AppendFile(this->Path("plain"), "one\n");
  files.AppendFile(this->Path("plain"), "two\n");
  EXPECT_EQ(this->Read("plain"), "one\ntwo\n");
  files.AppendLocked(this->Path("log"), "one\n");
  files.AppendLocked(this->Path("log"), "two\n");
  EXPECT_EQ(this->Read("log"), "one\ntwo\n");
}

// A link that leads to a file is followed by either append; one that leads
// nowhere is never a reason to create a file, and opening where no link is
// followed refuses both. A new file never takes a linked name.
TYPED_TEST(FilesContractTest, LinksWhereTheDoorKeepsItsFiles) {
  Files& files = this->files();
  this->PlantLink("to_nothing", std::nullopt);
  this->PlantLink("to_log", "kept\n");
  using Append = void (Files::*)(const std::string&, const std::string&);
  const std::pair<const char*, Append> appends[] = {
      {"AppendFile", &Files::AppendFile},
      {"AppendLocked", &Files::AppendLocked},
  };
  for (const auto& [name, append] : appends) {
    SCOPED_TRACE(name);
    EXPECT_EQ(this->FailureOf([&] { (files.*append)(this->Path("to_nothing"), "lost\n"); }),
              failure::kPathAccess);
    EXPECT_EQ(this->FailureOf([&] { this->Read("to_nothing"); }), failure::kFileNotFound);
    (files.*append)(this->Path("to_log"), std::string(name) + "\n");
  }
  const std::string appended = "kept\nAppendFile\nAppendLocked\n";
  EXPECT_EQ(this->Read("to_log"), appended);

  for (const char* name : {"to_nothing", "to_log"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(this->FailureOf([&] {
      files.OpenRecordFileWith(this->Path(name), {.create = true, .follow_links = false});
    }),
              failure::kPathAccess);
    EXPECT_FALSE(files.CreateNewFile(this->Path(name), "new"));
  }
  EXPECT_EQ(this->Read("to_log"), appended);
  EXPECT_NE(files.OpenRecordFileWith(this->Path("to_log"), {.create = false}), nullptr);
}

TYPED_TEST(FilesContractTest, RecordFiles) {
  Files& files = this->files();
  EXPECT_EQ(files.OpenRecordFileWith(this->Path("absent"), {.create = false}), nullptr);
  EXPECT_EQ(this->FailureOf([&] { this->Read("absent"); }), failure::kFileNotFound);

  std::unique_ptr<RecordFile> file = files.OpenRecordFile(this->Path("records"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(this->Read("records"), "") << "created empty";
  EXPECT_TRUE(file->Lock(FileLock::kExclusive));
  file->WriteAt(0, "abcdef");
  file->WriteAt(8, "ij");
  EXPECT_EQ(file->Size(), 10u);
  EXPECT_EQ(file->ReadAt(0, 10), std::string("abcdef\0\0ij", 10)) << "a gap reads as zeros";
  EXPECT_EQ(this->FailureOf([&] { file->ReadAt(8, 3); }), failure::kPastEnd);
  std::string buffer = "left over";
  file->ReadInto(2, 3, buffer);
  EXPECT_EQ(buffer, "cde");
  EXPECT_EQ(this->FailureOf([&] { file->ReadInto(8, 3, buffer); }), failure::kPastEnd);

  file->Truncate(4);
  EXPECT_EQ(file->ReadAt(0, file->Size()), "abcd");
  file->Truncate(6);
  EXPECT_EQ(file->ReadAt(0, file->Size()), std::string("abcd\0\0", 6)) << "grown by zeros";
  file->Sync();
  // Written over in place and handed to the disk: the bytes and the length
  // are as written.
  file->WriteAt(1, "XY");
  file->StartWriteBack(1, 2);
  file->WriteBack(1, 2);
  EXPECT_EQ(file->Size(), 6u);
  EXPECT_EQ(file->ReadAt(0, file->Size()), std::string("aXYd\0\0", 6));
  file->Sync();
  EXPECT_TRUE(file->Lock(FileLock::kShared));
  EXPECT_TRUE(file->Lock(FileLock::kNone));
  EXPECT_FALSE(file->Replaced());
  file.reset();
  EXPECT_EQ(this->Read("records"), std::string("aXYd\0\0", 6));
}

// A replacement shows under its name only once committed, whole; the record
// files open on the old one learn that their name has moved on, as do those
// on a kept copy's name.
TYPED_TEST(FilesContractTest, ReplacementsAndKeptCopies) {
  Files& files = this->files();
  files.WriteFile(this->Path("list"), "old");
  std::unique_ptr<RecordFile> open = files.OpenRecordFile(this->Path("list"));
  {
    std::unique_ptr<ReplacementFile> dropped = files.CreateReplacement(this->Path("list"));
    dropped->Write("never seen");
    dropped->Flush();
    EXPECT_EQ(this->Read("list"), "old");
  }
  EXPECT_EQ(this->Read("list"), "old");
  EXPECT_FALSE(open->Replaced());

  files.KeepCopy(this->Path("list"), this->Path("list.bak"));
  EXPECT_EQ(this->Read("list.bak"), "old");
  std::unique_ptr<RecordFile> backup = files.OpenRecordFile(this->Path("list.bak"));

  std::unique_ptr<ReplacementFile> replacement = files.CreateReplacement(this->Path("list"));
  replacement->Write("new ");
  replacement->Write("list");
  replacement->Flush();
  EXPECT_EQ(this->Read("list"), "old");
  replacement->Commit();
  EXPECT_EQ(this->Read("list"), "new list");
  EXPECT_TRUE(open->Replaced());
  EXPECT_FALSE(files.OpenRecordFile(this->Path("list"))->Replaced());

  files.KeepCopy(this->Path("list"), this->Path("list.bak"));
  EXPECT_EQ(this->Read("list.bak"), "new list");
  EXPECT_EQ(this->Read("list"), "new list");
  EXPECT_TRUE(backup->Replaced());

  EXPECT_EQ(this->FailureOf([&] { files.KeepCopy(this->Path("gone"), this->Path("list.bak")); }),
            failure::kFileNotFound);
  EXPECT_EQ(this->Read("list.bak"), "new list");

  // A link at the copy's name is replaced, never written through.
  this->PlantLink("copy", "the link's own file");
  files.KeepCopy(this->Path("list"), this->Path("copy"));
  EXPECT_EQ(this->Read("copy"), "new list");
  EXPECT_NE(files.OpenRecordFileWith(this->Path("copy"), {.create = false, .follow_links = false}),
            nullptr);
}

TYPED_TEST(FilesContractTest, NewFilesNamesAndCase) {
  Files& files = this->files();
  EXPECT_TRUE(files.CreateNewFile(this->Path("tail"), "bytes"));
  EXPECT_FALSE(files.CreateNewFile(this->Path("tail"), "other"));
  EXPECT_EQ(this->Read("tail"), "bytes");
  EXPECT_EQ(files.RealPath(this->Path("tail")), this->Path("tail"));
  EXPECT_EQ(files.RealPath(this->Path("missing")), this->Path("missing"));

  files.WriteFile(this->Path("door.sys"), "lower");
  files.WriteFile(this->Path("Door.Sys"), "mixed");
  EXPECT_EQ(files.FindCaseInsensitive(this->Path("DOOR.SYS")), this->Path("Door.Sys"))
      << "the first in byte order";
  EXPECT_EQ(files.FindCaseInsensitive(this->Path("door.sys")), this->Path("door.sys"))
      << "the exact case first";
  EXPECT_EQ(files.FindCaseInsensitive(this->Path("DORINFO1.DEF")), std::nullopt);
}

// The fake's lock model: each open record file holds its own lock, as a
// node's process does, and a lock that would wait for ever is a fault of
// the test rather than a hang.
TEST(MemFilesLocksTest, OpenFilesHoldTheirLocksAsProcessesDo) {
  fakes::MemFiles mem;
  std::unique_ptr<RecordFile> one = mem.OpenRecordFile("list");
  std::unique_ptr<RecordFile> two = mem.OpenRecordFile("list");
  EXPECT_TRUE(one->Lock(FileLock::kShared));
  EXPECT_TRUE(two->Lock(FileLock::kShared));
  EXPECT_EQ(mem.LocksHeld("list"), 2);
  EXPECT_THROW(two->Lock(FileLock::kExclusive), std::logic_error);
  EXPECT_THROW(mem.AppendLocked("list", "x"), std::logic_error);
  EXPECT_EQ(mem.files["list"], "");

  // A signal cuts the append's wait short; its one write lands regardless.
  mem.lock_interruptions = 1;
  mem.AppendLocked("list", "line\n");
  EXPECT_EQ(mem.files["list"], "line\n");
  EXPECT_EQ(mem.lock_interruptions, 0);

  EXPECT_TRUE(one->Lock(FileLock::kNone));
  EXPECT_TRUE(two->Lock(FileLock::kExclusive)) << "alone, a shared lock becomes exclusive";
  EXPECT_THROW(one->Lock(FileLock::kShared), std::logic_error);
  two.reset();  // closing lets go
  EXPECT_EQ(mem.LocksHeld("list"), 0);
  EXPECT_TRUE(one->Lock(FileLock::kExclusive));
  mem.AppendLocked("other", "no lock stands against it\n");
  EXPECT_EQ(mem.locks,
            (std::vector<std::string>{"shared", "shared", "none", "exclusive", "exclusive"}));
}

}  // namespace
}  // namespace platform

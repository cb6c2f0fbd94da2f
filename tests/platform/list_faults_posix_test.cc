// The list file on real files when things go wrong for the nodes that write
// it: a node killed outright in the middle of its appends, and many nodes
// appending at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "door/door_context.h"
#include "fakes/fake_machine.h"
#include "listing/listfile.h"
#include "platform/posix/files_posix.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A temporary folder as the working directory, for the list file's fixed
// name; the old one is back and the folder gone at the end.
class ListDir {
 public:
  ListDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "doorfaults.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
      return;
    }
    dir_ = pattern;
    before_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~ListDir() {
    if (!dir_.empty()) {
      std::filesystem::current_path(before_);
      std::filesystem::remove_all(dir_);
    }
  }
  ListDir(const ListDir&) = delete;
  ListDir& operator=(const ListDir&) = delete;

  bool ok() const { return !dir_.empty(); }
  // The list file's bytes from `from` on.
  std::string Bytes(std::size_t from = 0) const {
    std::ifstream in(dir_ / listing::kListFileName, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::uintmax_t Size() const {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(dir_ / listing::kListFileName, error);
    return error ? 0 : size;
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path before_;
};

// A node: its own door context over the real files.
struct Node : fakes::FakeMachine<platform::PosixFiles> {
  listing::Listing list{door};

  void Append(const listing::BbsRecord& record) {
    listing::ListFileScope scope(list);
    listing::OpenListFile(list);
    listing::WriteRecord(list, list.RecordCount + 1, record);
  }
};

// Runs `body` in a child process; the child's exit status says how it went:
// 0 done, 2 a failure or an exit of the door, 3 anything else thrown.
template <typename Body>
pid_t Spawn(Body body) {
  pid_t child = ::fork();
  if (child == 0) {
    int status = 3;
    try {
      body();
      status = 0;
    } catch (const door::DoorExit&) {
      status = 2;
    } catch (const platform::Failure&) {
      status = 2;
    } catch (...) {
    }
    ::_exit(status);
  }
  return child;
}

// Every field of the entry is made from the writer and its counter, so a
// record put together from pieces of two writes, or cut short, shows.
listing::BbsRecord EntryOf(long writer, long k) {
  std::string digits = std::to_string(k);
  listing::BbsRecord record;
  record.BbsName = "writer " + std::to_string(writer) + " entry " + digits;
  record.Phone = std::string(12 - std::min<std::size_t>(digits.size(), 12), '0') + digits;
  record.BaudRate = std::string(4, static_cast<char>('0' + k % 10));
  record.SysopName = std::string(30, static_cast<char>('A' + k % 26));
  record.BbsType = "w" + std::to_string(writer);
  record.Hours = std::to_string(k % 24) + "h";
  record.Notes = std::string(70, static_cast<char>('a' + (writer + k) % 26));
  return record;
}

// The writer and counter of an intact entry; false when any field disagrees.
bool ReadEntry(std::string_view bytes, long& writer, long& k) {
  listing::BbsRecord record = listing::DecodeRecord(bytes);
  char* end = nullptr;
  k = std::strtol(record.Phone.c_str(), &end, 10);
  if (end != record.Phone.c_str() + record.Phone.size()) {
    return false;
  }
  std::string type = record.BbsType;
  type.erase(type.find_last_not_of(' ') + 1);
  if (type.size() < 2 || type[0] != 'w') {
    return false;
  }
  writer = std::strtol(type.c_str() + 1, &end, 10);
  if (*end != '\0') {
    return false;
  }
  return listing::EncodeRecord(EntryOf(writer, k)) == bytes;
}

// A node killed outright while it appends, at a different moment each
// time, loses no record and leaves none torn: a node that only reads finds
// the whole records before a record the kill cut short, and the next writer
// finishes that record, so it is either all there or not there at all.
TEST(ListFaultsTest, KilledWhileAppendingLeavesOnlyWholeRecords) {
  constexpr int kKills = 1000;
  ListDir dir;
  ASSERT_TRUE(dir.ok());
  // Fixed, so that a run that finds a fault finds it again.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delay_us(0, 5000);
  std::size_t checked = 0;
  long total = 0;
  int cut_short = 0;
  for (int run = 0; run < kKills; ++run) {
    pid_t child = Spawn([run] {
      Node node;
      for (long k = 0;; ++k) {
        node.Append(EntryOf(run, k));
      }
    });
    ASSERT_GT(child, 0) << std::strerror(errno);
    timespec pause{0, delay_us(random) * 1000L};
    ::nanosleep(&pause, nullptr);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A writer that stopped by itself met a file it could not go on with.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "run " << run << ": the writer ended with status " << status;

    // A kill can cut the write of a record short where it crosses a page.
    std::uintmax_t size = dir.Size();
    std::uintmax_t left = size % listing::kRecordSize;
    if (left != 0) {
      ++cut_short;
    }
    try {
      Node reader;
      listing::ListFileScope scope(reader.list);
      listing::OpenListFile(reader.list);
      EXPECT_EQ(static_cast<std::uintmax_t>(reader.list.RecordCount), size / listing::kRecordSize)
          << "run " << run;
    } catch (const door::DoorExit& exit) {
      FAIL() << "run " << run << " left " << left
             << " bytes of a record at the end: " << exit.diagnostic;
    }
    EXPECT_EQ(dir.Size(), size) << "a reader changed the list";
    {
      platform::PosixFiles files;
      listing::ListStore writer(files, listing::kListFileName);
      writer.Open(true);
      writer.Append(std::vector<listing::BbsRecord>{});  // finishes, appends nothing
    }
    ASSERT_EQ(dir.Size() % listing::kRecordSize, 0u) << "run " << run;
    // The records of the earlier runs were checked already and are never
    // written again; this run's follow them.
    std::string bytes = dir.Bytes(checked);
    long next = 0;
    for (std::size_t at = 0; at < bytes.size(); at += listing::kRecordSize) {
      long writer = -1;
      long k = -1;
      ASSERT_TRUE(ReadEntry(std::string_view(bytes).substr(at, listing::kRecordSize), writer, k))
          << "run " << run << ": record " << (checked + at) / listing::kRecordSize + 1
          << " is torn";
      ASSERT_EQ(writer, run) << "record " << (checked + at) / listing::kRecordSize + 1;
      ASSERT_EQ(k, next) << "run " << run << ": an entry is missing or doubled";
      ++next;
    }
    checked += bytes.size();
    total += next;
  }
  // The kills came while the writers were busy, not only before they began.
  EXPECT_GT(total, kKills);
  RecordProperty("appends_cut_short", cut_short);
}

// Many nodes appending at once: none of their entries is lost, torn, mixed
// with another's or out of its node's order.
TEST(ListFaultsTest, SixteenNodesAppendingAtOnce) {
  constexpr int kNodes = 16;
  // Each append waits for the disk; the same race with a few hundred entries
  // a node keeps the run short.
  constexpr long kEntries = 250;
  ListDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    pid_t child = Spawn([node] {
      Node n;
      for (long k = 0; k < kEntries; ++k) {
        n.Append(EntryOf(node, k));
      }
    });
    ASSERT_GT(child, 0) << std::strerror(errno);
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  std::string bytes = dir.Bytes();
  ASSERT_EQ(bytes.size(), std::size_t{kNodes} * kEntries * listing::kRecordSize);
  std::map<long, long> next;  // node -> the entry expected next from it
  for (std::size_t at = 0; at < bytes.size(); at += listing::kRecordSize) {
    long node = -1;
    long k = -1;
    ASSERT_TRUE(ReadEntry(std::string_view(bytes).substr(at, listing::kRecordSize), node, k))
        << "record " << at / listing::kRecordSize + 1 << " is torn";
    ASSERT_GE(node, 0);
    ASSERT_LT(node, kNodes);
    ASSERT_EQ(k, next[node]) << "node " << node << " at record " << at / listing::kRecordSize + 1;
    ++next[node];
  }
  for (long node = 0; node < kNodes; ++node) {
    EXPECT_EQ(next[node], kEntries) << "node " << node;
  }
}

}  // namespace

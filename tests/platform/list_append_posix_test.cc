// Several processes appending to one list file at once, as the nodes of a
// BBS do: every record arrives whole, once, and in each node's own order.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "door/door_context.h"
#include "fakes/fakes.h"
#include "listing/listfile.h"
#include "platform/posix/files_posix.h"

namespace {

// Forks eight processes that each append 150 records to one list file in a fresh temporary folder,
// then checks the file in the parent once all have exited. Each record names its node twice, by
// the letter in Notes and in BbsName beside its counter, so the parent can tell whose it is and
// which entry is due.
constexpr int kNodes = 8;
constexpr int kAppendsPerNode = 150;

std::string NameFor(int node, int n) {
  return "node " + std::to_string(node) + " entry " + std::to_string(n);
}

// One node: its own door context over the real files.
int AppendAsNode(int node) {
  fakes::FakeClock clock;
  fakes::FakeConsole console;
  fakes::FakeKeyboard keyboard(clock);
  fakes::ScriptedLine serial(clock);
  platform::PosixFiles files;
  fakes::FakeShell shell;
  fakes::FakeSignals signals;
  door::DoorContext door({console, keyboard, serial, files, clock, shell, signals, clock});
  listing::Listing list(door);
  for (int n = 0; n < kAppendsPerNode; ++n) {
    store::BbsRecord record;
    record.BbsName = NameFor(node, n);
    record.Notes = std::string(70, static_cast<char>('a' + node));
    listing::ListFileScope scope(list);
    listing::OpenListFile(list);
    // Another node may append between the open and this write, so the number passed can already be
    // taken; the checks need both records kept.
    listing::WriteRecord(list, list.RecordCount + 1, record);
  }
  return 0;
}

TEST(ListAppendTest, ConcurrentNodesLoseAndTearNothing) {
  std::string pattern = (std::filesystem::temp_directory_path() / "doorlist.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
  std::filesystem::path dir = pattern;
  std::filesystem::path before = std::filesystem::current_path();
  // Must come before the forks: the children inherit this folder, and it keeps their shared list
  // apart from other files.
  std::filesystem::current_path(dir);

  pid_t children[kNodes];
  for (int node = 0; node < kNodes; ++node) {
    children[node] = ::fork();
    ASSERT_GE(children[node], 0);
    if (children[node] == 0) {
      int status = 1;
      // An exception escaping here would unwind into the child's copy of the test runner, so it
      // becomes an exit status instead.
      try {
        status = AppendAsNode(node);
      } catch (...) {
        status = 2;
      }
      ::_exit(status);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  std::filesystem::current_path(before);

  std::ifstream in(dir / store::kListFileName, std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  std::string bytes = whole.str();
  // Removed before the checks, so a failed assertion leaves no folder behind.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(bytes.size(), std::size_t{kNodes * kAppendsPerNode} * store::kRecordSize);

  std::map<int, int> next;  // node -> the entry expected next from it
  for (std::size_t at = 0; at < bytes.size(); at += store::kRecordSize) {
    store::BbsRecord record =
        store::DecodeRecord(std::string_view(bytes).substr(at, store::kRecordSize));
    // Notes starting with 'c' gives node 2.
    int node = record.Notes[0] - 'a';
    ASSERT_GE(node, 0);
    ASSERT_LT(node, kNodes);
    EXPECT_EQ(record.Notes, std::string(70, static_cast<char>('a' + node))) << "torn at " << at;
    // The decoded name keeps its padding to 30: "node 3 entry 12" has 15 characters, so 15 spaces
    // follow.
    EXPECT_EQ(record.BbsName,
              NameFor(node, next[node]) + std::string(30 - NameFor(node, next[node]).size(), ' '))
        << "at " << at;
    ++next[node];
  }
  for (int node = 0; node < kNodes; ++node) {
    EXPECT_EQ(next[node], kAppendsPerNode) << "node " << node;
  }
}

}  // namespace

// The list file on real files when things go wrong for the nodes that write
// it: a node killed outright in the middle of its appends, many nodes
// appending at once, a full disk, a link planted at the journal, nodes
// reaching one list through links, many nodes quitting at once, and a change
// renamed into place while nodes append.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "door/door_context.h"
#include "fakes/fake_machine.h"
#include "list_dir.h"
#include "listing/export.h"
#include "listing/listfile.h"
#include "platform/posix/files_posix.h"
#include "store/list_store.h"
#include "store/listing_writer.h"

namespace {

// A node: its own door context over the real files.
struct Node : fakes::FakeMachine<platform::PosixFiles> {
  listing::Listing list{door};

  void Append(const store::BbsRecord& record) {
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
store::BbsRecord EntryOf(long writer, long k) {
  std::string digits = std::to_string(k);
  store::BbsRecord record;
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
  store::BbsRecord record = store::DecodeRecord(bytes);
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
  return store::EncodeRecord(EntryOf(writer, k)) == bytes;
}

// A node killed outright while it appends, at a different moment each
// time, loses no record and leaves none torn: a node that only reads finds
// the whole records before a record the kill cut short, and the next writer
// finishes that record, so it is either all there or not there at all.
TEST(ListFaultsTest, KilledWhileAppendingLeavesOnlyWholeRecords) {
  constexpr int kKills = 600;
  ListDir dir;
  ASSERT_TRUE(dir.ok());
  // Fixed, so that a run that finds a fault finds it again.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delay_us(0, 5000);
  std::size_t checked = 0;
  long total = 0;
  int cut_short = 0;
  for (int run = 0; run < kKills; ++run) {
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    pid_t child = Spawn([run, &started] {
      ::close(started[0]);
      Node node;
      for (long k = 0;; ++k) {
        node.Append(EntryOf(run, k));
        if (k == 0) {
          (void)!::write(started[1], "s", 1);
        }
      }
    });
    ASSERT_GT(child, 0) << std::strerror(errno);
    ::close(started[1]);
    // The kill comes while the writer is busy however loaded the machine
    // is: after its first append, at a moment of its own each run.
    char byte = 0;
    EXPECT_EQ(::read(started[0], &byte, 1), 1) << "run " << run;
    ::close(started[0]);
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
    std::uintmax_t left = size % store::kRecordSize;
    if (left != 0) {
      ++cut_short;
    }
    try {
      Node reader;
      listing::ListFileScope scope(reader.list);
      listing::OpenListFile(reader.list);
      EXPECT_EQ(static_cast<std::uintmax_t>(reader.list.RecordCount), size / store::kRecordSize)
          << "run " << run;
    } catch (const door::DoorExit& exit) {
      FAIL() << "run " << run << " left " << left
             << " bytes of a record at the end: " << exit.diagnostic;
    }
    EXPECT_EQ(dir.Size(), size) << "a reader changed the list";
    {
      platform::PosixFiles files;
      store::ListStore writer(files, store::kListFileName);
      writer.Open(true);
      writer.Append(std::vector<store::BbsRecord>{});  // finishes, appends nothing
    }
    ASSERT_EQ(dir.Size() % store::kRecordSize, 0u) << "run " << run;
    // The records of the earlier runs were checked already and are never
    // written again; this run's follow them.
    std::string bytes = dir.Bytes(checked);
    long next = 0;
    for (std::size_t at = 0; at < bytes.size(); at += store::kRecordSize) {
      long writer = -1;
      long k = -1;
      ASSERT_TRUE(ReadEntry(std::string_view(bytes).substr(at, store::kRecordSize), writer, k))
          << "run " << run << ": record " << (checked + at) / store::kRecordSize + 1 << " is torn";
      ASSERT_EQ(writer, run) << "record " << (checked + at) / store::kRecordSize + 1;
      ASSERT_EQ(k, next) << "run " << run << ": an entry is missing or doubled";
      ++next;
    }
    checked += bytes.size();
    total += next;
  }
  EXPECT_GE(total, kKills);
  RecordProperty("appends_cut_short", cut_short);
}

// Many nodes appending at once: none of their entries is lost, torn, mixed
// with another's or out of its node's order.
TEST(ListFaultsTest, SixteenNodesAppendingAtOnce) {
  constexpr int kNodes = 16;
  // Each append waits for the disk; the same race with a few hundred entries
  // a node keeps the run short.
  constexpr long kEntries = 100;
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
  ASSERT_EQ(bytes.size(), std::size_t{kNodes} * kEntries * store::kRecordSize);
  std::map<long, long> next;  // node -> the entry expected next from it
  for (std::size_t at = 0; at < bytes.size(); at += store::kRecordSize) {
    long node = -1;
    long k = -1;
    ASSERT_TRUE(ReadEntry(std::string_view(bytes).substr(at, store::kRecordSize), node, k))
        << "record " << at / store::kRecordSize + 1 << " is torn";
    ASSERT_GE(node, 0);
    ASSERT_LT(node, kNodes);
    ASSERT_EQ(k, next[node]) << "node " << node << " at record " << at / store::kRecordSize + 1;
    ++next[node];
  }
  for (long node = 0; node < kNodes; ++node) {
    EXPECT_EQ(next[node], kEntries) << "node " << node;
  }
}

// Waits for every child and expects each to have exited with `expected`.
void ReapAll(const std::vector<pid_t>& children, int expected = 0) {
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == expected) << "status " << status;
  }
}

// The entries of every writer whole, each writer's in its order from 0, and
// `count` of each.
void ExpectEveryEntry(const std::string& bytes, long writers, long count) {
  ASSERT_EQ(bytes.size() % store::kRecordSize, 0u);
  std::map<long, long> next;
  for (std::size_t at = 0; at < bytes.size(); at += store::kRecordSize) {
    long writer = -1;
    long k = -1;
    ASSERT_TRUE(ReadEntry(std::string_view(bytes).substr(at, store::kRecordSize), writer, k))
        << "record " << at / store::kRecordSize + 1 << " is torn";
    ASSERT_EQ(k, next[writer]) << "writer " << writer;
    ++next[writer];
  }
  for (long writer = 0; writer < writers; ++writer) {
    EXPECT_EQ(next[writer], count) << "writer " << writer;
  }
}

// A full disk (here the file-size limit of the process) in the middle of
// an append: the caller is told it failed, the list stays exactly as it
// was, other nodes read it as before, and the entry never appears later.
TEST(ListFaultsTest, FullDiskDuringAnAppendLeavesTheListAsItWas) {
  ListDir dir;
  ASSERT_TRUE(dir.ok());
  for (long k = 0; k < 3; ++k) {
    Node().Append(EntryOf(0, k));
  }
  const std::string before = dir.Bytes();
  // Room for only part of the next record: the write is cut short at the
  // limit, as at the end of a disk.
  for (rlim_t room : {rlim_t{100}, rlim_t{0}}) {
    SCOPED_TRACE(room);
    pid_t child = Spawn([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{before.size() + room, RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      Node node;
      try {
        node.Append(EntryOf(1, 0));
      } catch (const platform::Failure& failure) {
        ::_exit(failure.number() == platform::failure::kDiskFull ? 2 : 4);
      }
    });
    ReapAll({child}, 2);
    EXPECT_EQ(dir.Bytes(), before);

    Node reader;
    listing::ListFileScope scope(reader.list);
    listing::OpenListFile(reader.list);
    EXPECT_EQ(reader.list.RecordCount, 3);
  }
  Node().Append(EntryOf(0, 3));
  ExpectEveryEntry(dir.Bytes(), 1, 4);
}

// A link planted at the journal's name is never followed: the append fails
// and what the link points to is untouched; nodes that only read go on.
TEST(ListFaultsTest, LinkPlantedAtTheJournalIsNotFollowed) {
  ListDir dir;
  ASSERT_TRUE(dir.ok());
  Node().Append(EntryOf(0, 0));
  const std::string precious(400, 'p');
  { std::ofstream(dir.path() / "precious") << precious; }
  std::filesystem::remove(dir.path() / store::kAppendJournalName);
  std::filesystem::create_symlink(dir.path() / "precious", dir.path() / store::kAppendJournalName);
  const std::string before = dir.Bytes();
  try {
    Node().Append(EntryOf(0, 1));
    ADD_FAILURE() << "appended through a link";
  } catch (const platform::Failure& failure) {
    EXPECT_EQ(failure.number(), platform::failure::kPathAccess);
  }
  EXPECT_EQ(dir.Read("precious"), precious);
  EXPECT_EQ(dir.Bytes(), before);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / store::kAppendJournalName));
  Node reader;
  listing::ListFileScope scope(reader.list);
  listing::OpenListFile(reader.list);
  EXPECT_EQ(reader.list.RecordCount, 1);
}

// Nodes in folders of their own reach one list through links: they share
// one journal beside the list itself, so an append one node's kill cut
// short is read past by another and finished by the next writer anywhere.
TEST(ListFaultsTest, NodesSharingAListThroughLinksShareItsJournal) {
  ListDir dir;
  ASSERT_TRUE(dir.ok());
  std::filesystem::create_directories(dir.path() / "shared");
  for (const char* node : {"node1", "node2"}) {
    std::filesystem::create_directories(dir.path() / node);
    std::filesystem::create_symlink(dir.path() / "shared" / store::kListFileName,
                                    dir.path() / node / store::kListFileName);
  }
  { std::ofstream(dir.path() / "shared" / store::kListFileName); }
  std::filesystem::current_path(dir.path() / "node1");
  for (long k = 0; k < 3; ++k) {
    Node().Append(EntryOf(0, k));
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "shared" / store::kAppendJournalName));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "node1" / store::kAppendJournalName));
  // The last append cut short, as a kill leaves it.
  std::filesystem::resize_file(dir.path() / "shared" / store::kListFileName,
                               2 * store::kRecordSize + 70);

  std::filesystem::current_path(dir.path() / "node2");
  {
    Node reader;
    listing::ListFileScope scope(reader.list);
    listing::OpenListFile(reader.list);
    EXPECT_EQ(reader.list.RecordCount, 2);
  }
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "shared" / store::kListFileName),
            2 * store::kRecordSize + 70);
  Node().Append(EntryOf(0, 3));
  std::filesystem::current_path(dir.path());
  ExpectEveryEntry(dir.Read(std::filesystem::path("shared") / store::kListFileName), 1, 4);
}

// A change killed outright at a different moment each time: the list is
// the one before or the one after, the kept generation is whole, and no
// temporary name of the kept copy is left; the list's own, should the kill
// fall between its two names, goes with the next change.
TEST(ListFaultsTest, AChangeKilledAnywhereLeavesNoTemporaryName) {
  constexpr int kKills = 150;
  constexpr long kRecords = 1000;
  ListDir dir;
  ASSERT_TRUE(dir.ok());
  {
    std::string bytes;
    for (long k = 0; k < kRecords; ++k) {
      bytes += store::EncodeRecord(EntryOf(0, k));
    }
    std::ofstream(dir.path() / store::kListFileName, std::ios::binary) << bytes;
  }
  // A change: record 1 gets the next counter, the rest stay.
  auto change = [](store::ListStore& list) {
    list.Rewrite([](store::CurrentRecords& current, store::NewRecords& out) {
      long writer = 0;
      long k = 0;
      ReadEntry(current.Bytes(1), writer, k);
      out.Put(store::EncodeRecord(EntryOf(writer + 1, k)));
      for (long n = 2; n <= current.Count(); ++n) {
        out.Put(current.Bytes(n));
      }
    });
  };
  auto leftovers = [&](bool backup_only) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      bool temporary = name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
      if (temporary && (!backup_only || name.find(".bak.") != std::string::npos)) {
        found.push_back(name);
      }
    }
    return found;
  };
  std::mt19937 random(20270104);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  for (int kill = 0; kill < kKills; ++kill) {
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    pid_t child = Spawn([&] {
      ::close(started[0]);
      platform::PosixFiles files;
      store::ListStore list(files, store::kListFileName);
      list.Open(false);
      (void)!::write(started[1], "s", 1);
      for (;;) {
        change(list);
      }
    });
    ::close(started[1]);
    char byte = 0;
    ASSERT_EQ(::read(started[0], &byte, 1), 1);
    ::close(started[0]);
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(leftovers(true), std::vector<std::string>{}) << "kill " << kill;
    ASSERT_EQ(dir.Size(), kRecords * store::kRecordSize) << "kill " << kill;
    std::error_code error;
    auto kept = std::filesystem::file_size(dir.path() / "DIALALM.DAT.bak", error);
    ASSERT_TRUE(error || kept == kRecords * store::kRecordSize) << "kill " << kill;
  }
  platform::PosixFiles files;
  store::ListStore list(files, store::kListFileName);
  list.Open(false);
  change(list);
  EXPECT_EQ(leftovers(false), std::vector<std::string>{});
  long writer = 0;
  long k = 0;
  EXPECT_TRUE(ReadEntry(dir.Bytes().substr(0, store::kRecordSize), writer, k));
  EXPECT_GT(writer, 0) << "no change was ever made";
}

// Sixteen nodes each save an entry and quit at the same moment, so that
// quits meet saves and other quits: the listing files the last quit leaves
// hold every entry, in the list's order.
TEST(ListFaultsTest, SixteenNodesQuittingTogetherLeaveWholeListings) {
  constexpr int kNodes = 16;
  constexpr long kEntries = 1;
  ListDir dir;
  ASSERT_TRUE(dir.ok());
  // Some entries before, so that an export takes a while.
  for (long k = 0; k < 400; ++k) {
    Node().Append(EntryOf(kNodes, k));
  }
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    children.push_back(Spawn([&, node] {
      ::close(ready[0]);
      ::close(go[1]);
      Node n;
      // All start at once: each waits until the test lets every one go.
      (void)!::write(ready[1], "r", 1);
      char byte = 0;
      (void)!::read(go[0], &byte, 1);
      for (long k = 0; k < kEntries; ++k) {
        n.Append(EntryOf(node, k));
        listing::ExportListing(n.list, "LIST.BBS", "LIST.SCR");
      }
    }));
  }
  ::close(ready[1]);
  ::close(go[0]);
  for (int node = 0; node < kNodes; ++node) {
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  }
  ::close(go[1]);  // every read of `go` returns now
  ::close(ready[0]);
  ReapAll(children);

  const std::string list = dir.Bytes();
  ASSERT_EQ(list.size(), (kNodes * kEntries + 400) * store::kRecordSize);
  ExpectEveryEntry(list.substr(400 * store::kRecordSize), kNodes, kEntries);
  std::string plain;
  std::string ansi(store::kAnsiListingHead);
  for (std::size_t at = 0; at < list.size(); at += store::kRecordSize) {
    store::AppendPlainBlock(std::string_view(list).substr(at, store::kRecordSize), plain);
    store::AppendAnsiBlock(std::string_view(list).substr(at, store::kRecordSize), ansi);
  }
  ansi += store::kAnsiListingTail;
  EXPECT_EQ(dir.Read("LIST.BBS"), plain);
  EXPECT_EQ(dir.Read("LIST.SCR"), ansi);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << entry.path().filename();
  }
}

// A change renamed into place while eight nodes append: every door that
// opened the old file before the change notices at its next lock and
// appends to the new one, so no entry is lost.
TEST(ListFaultsTest, ChangesWhileNodesAppendLoseNothing) {
  constexpr int kNodes = 8;
  constexpr long kEntries = 40;
  constexpr int kChanges = 20;
  ListDir dir;
  ASSERT_TRUE(dir.ok());
  { std::ofstream(dir.path() / store::kListFileName); }
  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    children.push_back(Spawn([node] {
      // One open list for all the appends of the node, as a door that
      // opened it before a change.
      Node n;
      listing::ListFileScope scope(n.list);
      listing::OpenListFile(n.list);
      for (long k = 0; k < kEntries; ++k) {
        listing::WriteRecord(n.list, n.list.RecordCount + 1, EntryOf(node, k));
      }
    }));
  }
  children.push_back(Spawn([] {
    platform::PosixFiles files;
    store::ListStore store(files, store::kListFileName);
    store.Open(false);
    for (int change = 0; change < kChanges; ++change) {
      // Every record as it is, in a new file.
      store.Rewrite([](store::CurrentRecords& current, store::NewRecords& out) {
        for (long n = 1; n <= current.Count(); ++n) {
          out.Put(current.Bytes(n));
        }
      });
    }
  }));
  ReapAll(children);
  ExpectEveryEntry(dir.Bytes(), kNodes, kEntries);
}

}  // namespace

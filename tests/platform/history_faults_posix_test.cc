// The history beside the list on real files when processes are killed
// outright: a node in the middle of its appends, the sysop's program in the
// middle of a change. The history may lose an entry, which then reads as
// unknown; it never names the wrong record, and no record is lost.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_machine.h"
#include "list_dir.h"
#include "listing/listfile.h"
#include "platform/posix/files_posix.h"
#include "store/history.h"
#include "store/list_store.h"

namespace {

constexpr const char* kInf = "DIALALM.INF";

std::string ListBytes() {
  std::ifstream in(store::kListFileName, std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  return whole.str();
}

store::BbsRecord EntryOf(int writer, long k) {
  store::BbsRecord record;
  record.BbsName = "writer " + std::to_string(writer) + " entry " + std::to_string(k);
  record.Phone = std::to_string(k);
  record.BbsType = "w" + std::to_string(writer);
  record.Notes = std::string(70, static_cast<char>('a' + (writer + k) % 26));
  return record;
}

// The writer an entry's name gives.
int WriterOf(std::string_view bytes) {
  store::BbsRecord record = store::DecodeRecord(bytes);
  return std::atoi(record.BbsName.c_str() + 7);
}

std::string CallerOf(int writer) {
  return "caller " + std::to_string(writer);
}

template <typename Body>
pid_t Spawn(Body body) {
  pid_t child = ::fork();
  if (child == 0) {
    try {
      body();
    } catch (...) {
    }
    ::_exit(3);
  }
  return child;
}

void KillAfter(pid_t child, int started_fd, int pause_us) {
  char byte = 0;
  EXPECT_EQ(::read(started_fd, &byte, 1), 1);
  ::close(started_fd);
  timespec pause{0, pause_us * 1000L};
  ::nanosleep(&pause, nullptr);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

// Each run a door appends until it is killed; then the history of every
// record is its own writer's or unknown, and what was known before the run
// is known still.
TEST(HistoryFaultsTest, ADoorKilledWhileAppendingNeverLeavesAWrongHistory) {
  constexpr int kKills = 150;
  ListDir dir;
  ASSERT_TRUE(dir.ok());
  std::mt19937 random(20261223);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  std::map<long, store::History> known;
  long unknown = 0;
  for (int run = 0; run < kKills; ++run) {
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    pid_t child = Spawn([run, &started] {
      ::close(started[0]);
      fakes::FakeMachine<platform::PosixFiles> machine;
      machine.door.caller.UserName = CallerOf(run);
      machine.door.startup.node_number = run % 7 + 1;
      listing::Listing list(machine.door);
      for (long k = 0;; ++k) {
        listing::ListFileScope scope(list);
        listing::OpenListFile(list);
        listing::WriteRecord(list, list.RecordCount + 1, EntryOf(run, k));
        if (k == 0) {
          (void)!::write(started[1], "s", 1);
        }
      }
    });
    ASSERT_GT(child, 0);
    ::close(started[1]);
    KillAfter(child, started[0], delay_us(random));
    {
      platform::PosixFiles files;
      store::ListStore writer(files, store::kListFileName);
      writer.Open(true);
      writer.Append(std::vector<store::BbsRecord>{});  // finishes a cut append
    }
    std::string list = ListBytes();
    ASSERT_EQ(list.size() % store::kRecordSize, 0u);
    platform::PosixFiles files;
    store::HistoryReader reader(files, kInf);
    const auto records = static_cast<long>(list.size() / store::kRecordSize);
    for (long n = 1; n <= records; ++n) {
      std::string_view bytes = std::string_view(list).substr(
          static_cast<std::size_t>(n - 1) * store::kRecordSize, store::kRecordSize);
      store::History history = reader.For(n, bytes);
      auto was = known.find(n);
      if (was != known.end()) {
        ASSERT_EQ(history, was->second) << "record " << n << " lost or changed its history";
        continue;
      }
      if (history.Unknown()) {
        ++unknown;
        known[n] = history;
        continue;
      }
      int writer = WriterOf(bytes);
      ASSERT_TRUE(history.added_by.has_value()) << "record " << n;
      ASSERT_EQ(history.added_by->caller, CallerOf(writer)) << "record " << n;
      ASSERT_EQ(history.added_by->node, writer % 7 + 1) << "record " << n;
      known[n] = history;
    }
  }
  // A kill loses at most the entry of the record it came upon.
  EXPECT_LE(unknown, kKills);
  EXPECT_GT(known.size(), static_cast<std::size_t>(kKills));
  RecordProperty("records_without_history", static_cast<int>(unknown));
}

// The sysop's program reverses the list again and again, carrying each
// record's history, until it is killed: the list is always whole, and a
// record's history is its own or unknown.
TEST(HistoryFaultsTest, AChangeKilledMidWayNeverLeavesAWrongHistory) {
  constexpr int kKills = 60;
  constexpr long kRecords = 400;
  ListDir dir;
  ASSERT_TRUE(dir.ok());
  {
    platform::PosixFiles files;
    store::ListStore store(files, store::kListFileName);
    store.Open(true);
    for (long k = 0; k < kRecords; ++k) {
      int writer = static_cast<int>(k % 50);
      store.Append(EntryOf(writer, k), store::AddedHistory(k, CallerOf(writer), writer % 7 + 1));
    }
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  long unknown = 0;
  for (int run = 0; run < kKills; ++run) {
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    pid_t child = Spawn([&started] {
      ::close(started[0]);
      platform::PosixFiles files;
      store::ListStore store(files, store::kListFileName);
      store.Open(false);
      for (int change = 0;; ++change) {
        store.Rewrite([](store::CurrentRecords& current, store::NewRecords& out) {
          for (long n = current.Count(); n >= 1; --n) {
            out.Carry(current, n);
          }
        });
        if (change == 0) {
          (void)!::write(started[1], "s", 1);
        }
      }
    });
    ASSERT_GT(child, 0);
    ::close(started[1]);
    KillAfter(child, started[0], delay_us(random));
    std::string list = ListBytes();
    ASSERT_EQ(list.size(), kRecords * store::kRecordSize) << "run " << run;
    platform::PosixFiles files;
    store::HistoryReader reader(files, kInf);
    for (long n = 1; n <= kRecords; ++n) {
      std::string_view bytes = std::string_view(list).substr(
          static_cast<std::size_t>(n - 1) * store::kRecordSize, store::kRecordSize);
      store::History history = reader.For(n, bytes);
      if (history.Unknown()) {
        ++unknown;
        continue;
      }
      int writer = WriterOf(bytes);
      long k = std::atol(store::DecodeRecord(bytes).Phone.c_str());
      ASSERT_EQ(history, store::AddedHistory(k, CallerOf(writer), writer % 7 + 1))
          << "run " << run << ": record " << n;
    }
  }
  RecordProperty("histories_unknown_after_kills", static_cast<int>(unknown));
}

}  // namespace

// Each command that changes the list, run again and again while eight doors
// save 100 entries each in processes of their own, as a BBS's nodes do:
// every entry arrives once, whole and in its node's order, and the command's
// own change is there as well.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "door/door_context.h"
#include "fakes/fake_machine.h"
#include "listing/listfile.h"
#include "store/history.h"
#include "sysop_fixture.h"

namespace sysop_test {
namespace {

constexpr int kNodes = 8;
constexpr int kEntriesPerNode = 100;

std::string NodeEntry(int node, int n) {
  return "node " + std::to_string(node) + " entry " + std::to_string(n);
}

// One node: the door's own save, which opens the list for each entry. A
// list that is damaged for the moment (a repair is coming) ends that call,
// as it ends the door; the next call tries again.
int AppendAsNode(const std::string& dir, int node, int go) {
  char byte = 0;
  if (::read(go, &byte, 1) != 1 || ::chdir(dir.c_str()) != 0) {
    return 3;
  }
  fakes::FakeMachine<platform::PosixFiles> machine;
  machine.door.caller.UserName = "caller " + std::to_string(node);
  machine.door.startup.node_number = node + 1;
  listing::Listing list(machine.door);
  for (int n = 0; n < kEntriesPerNode; ++n) {
    store::BbsRecord record = Entry(NodeEntry(node, n));
    record.Notes = std::string(70, static_cast<char>('a' + node));
    for (;;) {
      try {
        listing::ListFileScope scope(list);
        listing::OpenListFile(list);
        listing::WriteRecord(list, list.RecordCount + 1, record);
        break;
      } catch (const door::DoorExit& exit) {
        if (exit.reason != door::ExitReason::kDamagedData) {
          return 4;
        }
      }
    }
  }
  return 0;
}

class NodesTest : public SysopTest {
 protected:
  // Starts the nodes, then runs `round` (given its number, from 1) until
  // they are all done, at least once after they started. Returns the
  // rounds run.
  int WhileNodesAppend(const std::function<void(int)>& round, int most_rounds) {
    int go[2];
    EXPECT_EQ(::pipe(go), 0);
    std::vector<pid_t> nodes;
    for (int node = 0; node < kNodes; ++node) {
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(go[1]);
        int status = 2;
        try {
          status = AppendAsNode(dir_.string(), node, go[0]);
        } catch (...) {
        }
        ::_exit(status);
      }
      EXPECT_GT(pid, 0);
      nodes.push_back(pid);
    }
    ::close(go[0]);
    std::string bytes(kNodes, 'g');
    EXPECT_EQ(::write(go[1], bytes.data(), bytes.size()), static_cast<ssize_t>(kNodes));
    ::close(go[1]);
    int rounds = 0;
    std::size_t running = nodes.size();
    while (running > 0) {
      if (rounds < most_rounds) {
        round(++rounds);
      }
      for (pid_t& pid : nodes) {
        int status = 0;
        // Blocks once the rounds are used up; the nodes end on their own.
        pid_t done = pid == 0 ? 0 : ::waitpid(pid, &status, rounds < most_rounds ? WNOHANG : 0);
        if (done == pid && pid != 0) {
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
          pid = 0;
          --running;
        }
      }
    }
    // Rounds go on only while nodes run, so a second one overlapped them.
    EXPECT_GE(rounds, 2) << "the nodes were done before the command ran twice";
    return rounds;
  }

  // Every node's entries, once each and in order, each with the history
  // its node wrote; the records that are no node's, in file order.
  std::vector<store::BbsRecord> CheckNodesAndRest() {
    std::string bytes = ListBytes();
    EXPECT_EQ(bytes.size() % store::kRecordSize, 0u);
    std::map<int, int> next;
    std::vector<store::BbsRecord> rest;
    store::HistoryReader history(files_, Path("DIALALM.INF"));
    for (std::size_t at = 0; at + store::kRecordSize <= bytes.size(); at += store::kRecordSize) {
      std::string_view stored = std::string_view(bytes).substr(at, store::kRecordSize);
      store::BbsRecord record = store::DecodeRecord(stored);
      if (record.BbsName.rfind("node ", 0) != 0) {
        rest.push_back(record);
        continue;
      }
      int node = record.Notes[0] - 'a';
      EXPECT_EQ(record.Notes, std::string(70, static_cast<char>('a' + node))) << "torn at " << at;
      store::History added = history.For(static_cast<long>(at / store::kRecordSize) + 1, stored);
      EXPECT_TRUE(added.added_by.has_value()) << "no history at " << at;
      if (added.added_by) {
        EXPECT_EQ(added.added_by->caller, "caller " + std::to_string(node)) << "at " << at;
        EXPECT_EQ(added.added_by->node, node + 1) << "at " << at;
      }
      std::string want = NodeEntry(node, next[node]);
      EXPECT_EQ(record.BbsName, want + std::string(30 - want.size(), ' ')) << "at " << at;
      ++next[node];
    }
    for (int node = 0; node < kNodes; ++node) {
      EXPECT_EQ(next[node], kEntriesPerNode) << "node " << node << " lost entries";
    }
    return rest;
  }

  std::vector<store::BbsRecord> Seeds(int count) {
    std::vector<store::BbsRecord> seeds;
    seeds.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      seeds.push_back(Entry("seed " + std::to_string(i)));
    }
    return seeds;
  }

  static std::string Trimmed(const std::string& field) {
    return field.substr(0, field.find_last_not_of(' ') + 1);
  }
};

TEST_F(NodesTest, RemoveLosesNoEntryOfARunningNode) {
  WriteList(Bytes(Seeds(300)));
  int rounds = WhileNodesAppend([&](int) { EXPECT_EQ(Sysop({"remove", "1"}).status, 0); }, 250);
  std::vector<store::BbsRecord> rest = CheckNodesAndRest();
  ASSERT_EQ(rest.size(), static_cast<std::size_t>(300 - rounds));
  for (std::size_t i = 0; i < rest.size(); ++i) {
    EXPECT_EQ(Trimmed(rest[i].BbsName), "seed " + std::to_string(rounds + static_cast<int>(i)));
  }
}

TEST_F(NodesTest, EditLosesNoEntryOfARunningNode) {
  WriteList(Bytes(Seeds(1)));
  int rounds = WhileNodesAppend(
      [&](int round) {
        EXPECT_EQ(Sysop({"edit", "1", "notes=round " + std::to_string(round)}).status, 0);
      },
      250);
  std::vector<store::BbsRecord> rest = CheckNodesAndRest();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(Trimmed(rest[0].Notes), "round " + std::to_string(rounds));
  EXPECT_EQ(Trimmed(rest[0].BbsName), "seed 0");
}

TEST_F(NodesTest, ImportLosesNoEntryOfARunningNode) {
  int rounds = WhileNodesAppend(
      [&](int round) {
        std::string csv = "number,name\n";
        for (int k = 0; k < 3; ++k) {
          csv += ",import " + std::to_string(round) + "." + std::to_string(k) + "\n";
        }
        EXPECT_EQ(Sysop({"import", "csv", "-"}, csv).status, 0);
      },
      100);
  std::vector<store::BbsRecord> rest = CheckNodesAndRest();
  ASSERT_EQ(rest.size(), static_cast<std::size_t>(3 * rounds));
  for (std::size_t i = 0; i < rest.size(); ++i) {
    EXPECT_EQ(Trimmed(rest[i].BbsName),
              "import " + std::to_string(i / 3 + 1) + "." + std::to_string(i % 3));
  }
}

TEST_F(NodesTest, RepairLosesNoEntryOfARunningNode) {
  const std::string junk = "part of a record that no journal knows";
  WriteList(Bytes(Seeds(10)) + junk);
  WhileNodesAppend([&](int) { EXPECT_EQ(Sysop({"repair"}).status, 0); }, 250);
  std::vector<store::BbsRecord> rest = CheckNodesAndRest();
  EXPECT_EQ(rest.size(), 10u);
  EXPECT_EQ(ReadFile(list() + ".tail-" + kStamp), junk);
}

}  // namespace
}  // namespace sysop_test

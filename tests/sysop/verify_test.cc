// verify: each board's telnet address reached, a line a record, the results
// in the history; over a scripted network, then over servers on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/reach_posix.h"
#include "store/history.h"
#include "sysop_fixture.h"

namespace sysop_test {
namespace {

using store::BbsRecord;
using store::History;

// The phone number comes from the length of the name, so "Owl" gets 555-013 and names of equal
// length share a number. The notes replace those that Entry puts in, because they are where these
// tests place the address to verify.
BbsRecord Board(const std::string& name, const std::string& notes) {
  BbsRecord record = Entry(name, "555-01" + std::to_string(name.size()));
  record.Notes = notes;
  return record;
}

class VerifyTest : public SysopTest {
 protected:
  // Reads the list and DIALALM.INF afresh from disk, so a test must call it again after each run
  // whose results it wants to see. The result is indexed from 0 while records are numbered from 1:
  // histories[2] belongs to record 3.
  std::vector<History> Histories() {
    std::string list = ListBytes();
    store::HistoryReader reader(files_, Path("DIALALM.INF"));
    std::vector<History> histories;
    // A record takes 166 bytes, and a shorter tail gives no entry. Offset 166 gives record 2,
    // whose own bytes go to the reader along with its number.
    for (std::size_t at = 0; at + 166 <= list.size(); at += 166) {
      histories.push_back(
          reader.For(static_cast<long>(at / 166) + 1, std::string_view(list).substr(at, 166)));
    }
    return histories;
  }
};

TEST_F(VerifyTest, ALineARecordInOrderAndTheResultsInTheHistory) {
  WriteList(Bytes({Board("Owl", "telnet://owl.example.net:2323"), Board("Plain", "no address"),
                   Board("Quiet", "quiet.example.org:23"), Board("Gone", "telnet://gone.invalid"),
                   Board("Shut", "shut.example.com:2000 nights")}));
  // The keys must be the exact "host:port" that verify asks for, since a target without a key gets
  // the default result. "gone.invalid" was stored without a port and is looked up under 23.
  fake_reacher_.results["owl.example.net:2323"] = {platform::Reach::kAnswered,
                                                   std::chrono::milliseconds(12)};
  fake_reacher_.results["quiet.example.org:23"] = {platform::Reach::kSilent, {}};
  fake_reacher_.results["gone.invalid:23"] = {platform::Reach::kUnresolved, {}};
  fake_reacher_.results["shut.example.com:2000"] = {platform::Reach::kRefused, {}};
  // Set before the run, so that the expected histories below can be built with the same moment.
  clock_.utc = 1797940800;
  Result run = Sysop({"verify"});
  // Boards that were silent, refused or unresolved make the status kExitFound; the second run
  // below, where both named boards answer, gives 0.
  EXPECT_EQ(run.status, sysop::kExitFound) << run.err;
  EXPECT_EQ(run.out,
            "1 owl.example.net:2323 answered in 12 ms\n"
            "2 - no address\n"
            "3 quiet.example.org:23 silent\n"
            "4 gone.invalid:23 unresolved\n"
            "5 shut.example.com:2000 refused\n");
  EXPECT_EQ(run.err, "") << "no progress line when standard error is no terminal";
  // One call carries the whole batch. It has four targets for five records because "Plain" has no
  // address, and the timeout and job count are those used when no option is given.
  ASSERT_EQ(fake_reacher_.calls.size(), 1u);
  EXPECT_EQ(fake_reacher_.calls[0].targets.size(), 4u);
  EXPECT_EQ(fake_reacher_.calls[0].timeout, std::chrono::seconds(10));
  EXPECT_EQ(fake_reacher_.calls[0].jobs, 16);

  std::vector<History> histories = Histories();
  ASSERT_EQ(histories.size(), 5u);
  // The expected value starts from an empty History, as these records were written straight to the
  // list with no history file. Comparing whole histories also catches a field set by mistake.
  History owl;
  store::NoteVerification(owl, 1797940800, store::Answer::kAnswered, 12);
  EXPECT_EQ(histories[0], owl);
  // A record without an address gets a line in the output but no entry in its history.
  EXPECT_TRUE(histories[1].Unknown());
  History quiet;
  // Only an answer has a time in milliseconds, so a silent board is noted with nullopt.
  store::NoteVerification(quiet, 1797940800, store::Answer::kSilent, std::nullopt);
  EXPECT_EQ(histories[2], quiet);

  // Again later, the named records only: the first verification stays.
  clock_.utc += 3600;
  fake_reacher_.results["quiet.example.org:23"] = {platform::Reach::kAnswered,
                                                   std::chrono::milliseconds(40)};
  // The records are named as 3 then 1, yet the lines come out in record order. The options are
  // given both as a separate word and after "=", and 2.5 seconds must reach the reacher as 2500
  // ms, not cut to 2000.
  Result again = Sysop({"verify", "3", "1", "--timeout", "2.5", "--jobs=1"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out,
            "1 owl.example.net:2323 answered in 12 ms\n3 quiet.example.org:23 answered in 40 ms\n");
  EXPECT_EQ(fake_reacher_.calls.back().timeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(fake_reacher_.calls.back().jobs, 1);
  histories = Histories();
  // Record 3 was silent in the first run and answered in the second, so first_verified keeps the
  // first moment while answered takes the one 3600 seconds later.
  EXPECT_EQ(histories[2].first_verified, 1797940800);
  EXPECT_EQ(histories[2].answered, 1797940800 + 3600);
  EXPECT_EQ(histories[2].verified->ms, 40);
}

TEST_F(VerifyTest, ARecordChangedWhileItWasVerifiedKeepsNoResultAndUsageIsChecked) {
  WriteList(Bytes({Board("Owl", "owl.example.net:23"), Board("Bat", "bat.example.net:23")}));
  fake_reacher_.results["owl.example.net:23"] = {platform::Reach::kAnswered,
                                                 std::chrono::milliseconds(1)};
  fake_reacher_.results["bat.example.net:23"] = {platform::Reach::kAnswered,
                                                 std::chrono::milliseconds(1)};
  // The edit runs inside ReachAll, after verify has read the list and before it gets any result.
  // It must succeed, so verify may not keep other commands from changing the list while it waits
  // for boards.
  fake_reacher_.meanwhile = [&] { ASSERT_EQ(Sysop({"edit", "1", "notes=changed"}).status, 0); };
  Result run = Sysop({"verify"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("1 record was changed or moved while verify ran"), std::string::npos)
      << run.err;
  // Only the edited record loses its result; record 2 was reached in the same run and keeps its
  // own. The run still ends with status 0 and tells of the dropped result on standard error.
  std::vector<History> histories = Histories();
  EXPECT_FALSE(histories[0].verified.has_value());
  EXPECT_TRUE(histories[1].verified.has_value());
  fake_reacher_.meanwhile = nullptr;

  // In turn: a record that is no number, an option without its value, a timeout of zero and a
  // negative one, then a job count below and one above the accepted range.
  const std::vector<std::string> bad[] = {{"verify", "x"},
                                          {"verify", "--timeout"},
                                          {"verify", "--timeout", "0"},
                                          {"verify", "--timeout=-1"},
                                          {"verify", "--jobs", "0"},
                                          {"verify", "--jobs=999"}};
  for (const std::vector<std::string>& args : bad) {
    EXPECT_EQ(Sysop(args).status, sysop::kExitUsage) << args.back();
  }
  // 3 is a well-formed number, but the list holds two records, so this is bad data and not bad
  // usage.
  EXPECT_EQ(Sysop({"verify", "3"}).status, sysop::kExitBadData);
  EXPECT_EQ(fake_reacher_.calls.size(), 1u) << "a refused command reached no board";
}

TEST_F(VerifyTest, PruneRemovesOnlyBoardsThatHaveNotAnsweredForTheDays) {
  constexpr store::UtcTime kDay = 86400;
  const store::UtcTime start = 1797940800;
  // Builds a history by noting the checks in the order given, so they must be listed oldest first.
  // Each record was added 100 days before the start, which shows that a long time on the list is
  // no reason for removal at a limit of 7 days.
  auto verified = [&](std::initializer_list<std::pair<store::UtcTime, store::Answer>> checks) {
    History history = store::AddedHistory(start - 100 * kDay, "ANN", 1);
    for (const auto& [at, answer] : checks) {
      store::NoteVerification(
          history, at, answer,
          answer == store::Answer::kAnswered ? std::optional<int>(5) : std::nullopt);
    }
    return history;
  };
  struct Row {
    const char* name;
    const char* notes;
    History history;
  };
  // At the last prune, on day ten, "Answers" has not been checked for ten days but is kept because
  // its latest check succeeded. "No address" is kept despite an old failure, and so are the boards
  // that were never verified or have no known history.
  const Row rows[] = {
      {"Answers", "a.example.net:23", verified({{start, store::Answer::kAnswered}})},
      {"Stopped", "b.example.net:23",
       verified({{start, store::Answer::kAnswered}, {start + kDay, store::Answer::kTimedOut}})},
      {"Never answered", "c.example.net:23",
       verified({{start, store::Answer::kRefused}, {start + 9 * kDay, store::Answer::kSilent}})},
      {"Came back", "d.example.net:23",
       verified({{start, store::Answer::kRefused}, {start + 8 * kDay, store::Answer::kAnswered}})},
      {"Never verified", "e.example.net:23", store::AddedHistory(start, "BOB", 2)},
      {"No address", "no address", verified({{start, store::Answer::kUnresolved}})},
      {"Unknown", "f.example.net:23", History{}},
  };
  // The list and its history file are built side by side: each history entry is encoded with the
  // record's number, counted from 1, and the same bytes that go into the list.
  std::string bytes_before;
  std::string inf(store::HistoryHeader());
  long n = 0;
  for (const Row& row : rows) {
    std::string bytes = store::EncodeRecord(Board(row.name, row.notes));
    bytes_before += bytes;
    inf += store::EncodeHistoryEntry(++n, bytes, row.history);
  }
  WriteList(bytes_before);
  WriteFile(Path("DIALALM.INF"), inf);

  // Five days on, nothing has been silent that long.
  clock_.utc = start + 5 * kDay;
  // "Stopped" last answered, and "Never answered" was first verified, five days ago, which is
  // under the limit of 7. A prune that removes nothing still succeeds and names the backup.
  Result early = Sysop({"prune", "--stale-days", "7"});
  ASSERT_EQ(early.status, 0) << early.err;
  EXPECT_EQ(early.out, list() +
                           ": removed 0 records that did not answer for 7 days; the file "
                           "before is kept as " +
                           list() + ".bak\n");
  EXPECT_EQ(ListBytes(), bytes_before);

  // Ten days on: "Stopped" last answered ten days ago, "Never answered" was
  // first verified ten days ago.
  clock_.utc = start + 10 * kDay;
  // The dry run lists the records under their present numbers, 2 and 3, and must leave the list
  // byte for byte as it was.
  Result dry = Sysop({"prune", "--stale-days=7", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "2  Stopped  b.example.net:23\n3  Never answered  c.example.net:23\n" +
                         list() +
                         ": would remove 2 records that did not answer for 7 days; "
                         "nothing was changed\n");
  EXPECT_EQ(ListBytes(), bytes_before);
  Result run = Sysop({"prune", "--stale-days", "7"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Only the part before the list's path is compared: the record lines must match those of the dry
  // run, while the summary after them differs.
  EXPECT_EQ(run.out.substr(0, run.out.find(list())), dry.out.substr(0, dry.out.find(list())));
  EXPECT_EQ(ReadFile(list() + ".bak"), bytes_before);
  std::vector<History> histories = Histories();
  // Seven records less two leave five, and the histories must move up with their records: rows[3],
  // once record 4, is now record 2 at index 1.
  ASSERT_EQ(histories.size(), 5u);
  EXPECT_EQ(histories[0], rows[0].history);
  EXPECT_EQ(histories[1], rows[3].history);
  EXPECT_EQ(histories[2], rows[4].history);
  EXPECT_EQ(histories[3], rows[5].history);
  EXPECT_TRUE(histories[4].Unknown());

  // The number of days has no default, so a prune without it is refused.
  EXPECT_EQ(Sysop({"prune"}).status, sysop::kExitUsage);
  EXPECT_EQ(Sysop({"prune", "--stale-days", "x"}).status, sysop::kExitUsage);
}

// A server on 127.0.0.1: greets each connection with a byte, or accepts
// and stays silent; every wait ends when the test ends.
class Server {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back for
  // Address(). The socket is listening before the constructor returns, so a client can connect
  // even before the thread first accepts.
  explicit Server(bool greet) : greet_(greet) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no server";
    }
    port_ = ntohs(address.sin_port);
    // Started last, because Serve uses fd_ and the other members from its first round.
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: the thread must have ended before the sockets are closed, as it polls fd_
  // and adds to held_ without a lock. The join waits for little more than one 20 ms poll.
  ~Server() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) {
      ::close(fd);
    }
    ::close(fd_);
  }
  // The thread holds a pointer to this object, and a copy would close the same descriptors a
  // second time.
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The wait is short so that stop_ is looked at again even when nobody connects. A timeout
      // and an error both lead back to that check.
      if (::poll(&p, 1, 20) <= 0) {
        continue;
      }
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        continue;
      }
      // The greeting is ten bytes, three raw ones and the seven of "Welcome", and the connection
      // is closed straight after it.
      if (greet_) {
        (void)!::write(client, "\xff\xfb\x01Welcome", 10);
        ::close(client);
      } else {
        // Kept open until the destructor, since closing it would show the client an ended
        // connection instead of a silent board.
        held_.push_back(client);
      }
    }
  }
  bool greet_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it on the test's thread while Serve reads it on its own.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<int> held_;
};

// A port on 127.0.0.1 where nothing listens: bound, then let go.
std::string ClosedPort() {
  // Binding to port zero reserves a free port, whose number is read back before the close. The
  // socket never listens, so a connection to that port is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

TEST_F(VerifyTest, ServersOnTheLoopbackAnswerStaySilentRefuseOrDoNotResolve) {
  platform::PosixReacher reacher;
  // A set pointer makes Bare use this reacher in place of the scripted one. The object has to
  // outlive every Sysop call of the test.
  reacher_ = &reacher;
  Server greeting(true);
  Server silent(false);
  const std::string refused = ClosedPort();
  std::vector<BbsRecord> boards;
  // Greeting and silent boards alternate: for each i, the greeting one is record 2i + 1 and the
  // silent one 2i + 2. The two boards added after the loop are therefore records 17 and 18.
  for (int i = 0; i < 8; ++i) {
    boards.push_back(Board("Greets " + std::to_string(i), "telnet://" + greeting.Address()));
    boards.push_back(Board("Silent " + std::to_string(i), "at " + silent.Address()));
  }
  boards.push_back(Board("Refuses", "telnet://" + refused));
  boards.push_back(Board("Nowhere", "telnet://nonexistent.invalid:23"));
  WriteList(Bytes(boards));
  // The same list is verified with one job and with sixteen; the lines must be the same in content
  // and order, and only the time taken may differ.
  for (const char* jobs : {"1", "16"}) {
    // A fifth of a second for each silent board: eight of them one at a
    // time take more than one and a half seconds, at once not much more
    // than one fifth.
    auto start = std::chrono::steady_clock::now();
    Result run = Sysop({"verify", "--timeout", "0.2", "--jobs", jobs});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, sysop::kExitFound) << run.err;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1) {
      lines.push_back(run.out.substr(at, run.out.find('\n', at) - at));
    }
    ASSERT_EQ(lines.size(), boards.size()) << run.out;
    for (int i = 0; i < 8; ++i) {
      // How long a real answer takes is not known beforehand, so only the text before the number
      // and the " ms" after it are compared. For i = 1 this is lines[2], which starts with "3 ".
      const std::string& greets = lines[static_cast<std::size_t>(2 * i)];
      std::string head = std::to_string(2 * i + 1) + " " + greeting.Address() + " answered in ";
      EXPECT_EQ(greets.substr(0, head.size()), head) << greets;
      EXPECT_EQ(greets.substr(greets.size() - 3), " ms") << greets;
      EXPECT_EQ(lines[static_cast<std::size_t>(2 * i + 1)],
                std::to_string(2 * i + 2) + " " + silent.Address() + " silent");
    }
    EXPECT_EQ(lines[16], "17 " + refused + " refused");
    EXPECT_EQ(lines[17], "18 nonexistent.invalid:23 unresolved");
    // Eight silent boards at 200 ms each make 1600 ms. One job must take at least that long, and
    // sixteen jobs must stay below it, which they can only do if the waits overlap.
    if (std::string(jobs) == "1") {
      EXPECT_GE(took, std::chrono::milliseconds(8 * 200));
    } else {
      EXPECT_LT(took, std::chrono::milliseconds(8 * 200)) << "the boards were not reached at once";
    }
    EXPECT_LT(took, std::chrono::seconds(30));
  }
  std::vector<History> histories = Histories();
  ASSERT_EQ(histories.size(), boards.size());
  // Indexes 0 and 1 are the first greeting and the first silent board; 16 and 17 are the refused
  // and the unresolved one.
  EXPECT_EQ(histories[0].verified->result, store::Answer::kAnswered);
  EXPECT_EQ(histories[1].verified->result, store::Answer::kSilent);
  EXPECT_EQ(histories[16].verified->result, store::Answer::kRefused);
  EXPECT_EQ(histories[17].verified->result, store::Answer::kUnresolved);
}

TEST(Reacher, TheTimeoutIsHeldForABoardThatNeverSpeaks) {
  platform::PosixReacher reacher;
  Server silent(false);
  const std::string address = silent.Address();
  // The target takes host and port as separate strings, so the port is cut from the address after
  // its colon.
  std::vector<platform::ReachTarget> targets = {
      {"127.0.0.1", address.substr(address.find(':') + 1)}};
  auto start = std::chrono::steady_clock::now();
  std::vector<platform::Reached> got;
  // The results are looked at only after ReachAll returns, so it must have made its calls to done
  // by then. Four jobs for a single target must still give one result.
  reacher.ReachAll(targets, std::chrono::milliseconds(300), 4,
                   [&](std::size_t, const platform::Reached& reached) { got.push_back(reached); });
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(got.size(), 1u);
  // The server accepts the connection but sends nothing, which has to count as silent. The wait
  // may not end before the 300 ms are over, and the upper bound leaves room for a slow machine.
  EXPECT_EQ(got[0].result, platform::Reach::kSilent);
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  // No target at all: done is never called and nothing waits.
  reacher.ReachAll({}, std::chrono::seconds(10), 16,
                   [&](std::size_t, const platform::Reached&) { ADD_FAILURE(); });
}

}  // namespace
}  // namespace sysop_test

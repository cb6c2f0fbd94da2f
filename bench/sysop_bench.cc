// The sysop's program on a large list: `list`, `check` and `export json` of
// a million records, each run as the real program in a fresh process beside
// a fresh process that reads the same file once (the baseline), in turns, so
// a busy machine slows both alike; then the peak memory of each command on a
// tenth of the records against the full count, which is flat when the
// command keeps nothing per record. Build with -DDOOR_BENCH=ON and run
// ./build/sysop_bench [--rows FILE] [--records N] [--runs N] (TMPDIR chooses
// where the scratch file goes); --rows appends the table for bench/run;
// --before PROGRAM measures an earlier build of the program in the same
// turns, each run beside a baseline run of its own, and the two builds
// against each other (the median of the earlier build's time over the
// program's, run by run).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/history.h"
#include "store/record.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRead = std::size_t{128} * 1024;  // a usual size for a sequential read
constexpr double kAtMost = 2.0;                         // each command within 2x of one read
constexpr double kFlat = 1.25;                          // peak memory, all records over a tenth

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "sysop_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

// Records like a real listing's: every field filled.
std::string SampleRecord(long i, std::mt19937& rng) {
  static const char* const kRates[] = {"300 ", "1200", "2400", "9600", "14.4", "19.2"};
  // Each record its own number, but one in a thousand repeats an earlier one
  // written with blanks, for check to find.
  long owner = i % 1000 == 999 ? i - 500 : i;
  char phone[16];
  std::snprintf(phone, sizeof phone, i == owner ? "%03ld-555-%04ld" : "%03ld 555 %04ld",
                201 + owner / 10000 % 789, owner % 10000);
  store::BbsRecord r;
  r.BbsName = "The Harbour Lights BBS #" + std::to_string(i);
  r.Phone = phone;
  r.BaudRate = kRates[rng() % 6];
  r.SysopName = "Sysop Number " + std::to_string(rng() % 100000);
  r.BbsType = "Wildcat!";
  r.Hours = (rng() % 2) ? "24 hours" : "22-06";
  r.Notes =
      "Files, doors and echomail, caf\x82 and \xc9\xcd\xbb, node " + std::to_string(1 + rng() % 8);
  return store::EncodeRecord(r);
}

void WriteList(const fs::path& path, long records) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    Die("create " + path.string());
  }
  std::mt19937 rng(7);
  std::string block;
  for (long i = 0; i < records; ++i) {
    block += SampleRecord(i, rng);
    if (block.size() >= 1 << 20 || i + 1 == records) {
      if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
        Die("write " + path.string());
      }
      block.clear();
    }
  }
  ::close(fd);
}

// The baseline: one sequential read of the file, in a process of its own.
// It fails unless it read every byte, so a read cut short never passes for
// a quick one.
int ReadOnce(const char* path) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) {
    return 1;
  }
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) {
    return 1;
  }
  std::vector<char> buffer(kRead);
  ssize_t n = 0;
  off_t total = 0;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
    total += n;
  }
  ::close(fd);
  return n < 0 || total != facts.st_size ? 1 : 0;
}

struct Measured {
  double seconds = 0;
  long peak_kib = 0;
};

// Runs `argv` with standard output thrown away; its time and peak memory.
Measured Measure(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  auto begun = Clock::now();
  pid_t child = ::fork();
  if (child < 0) {
    Die("fork");
  }
  if (child == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) {
    Die("wait4");
  }
  Measured m;
  m.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
  m.peak_kib = usage.ru_maxrss;
  // check finds the shared phones of the sample and says so with 1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "sysop_bench: %s ended with status %d\n", argv[0].c_str(), status);
    std::exit(2);
  }
  return m;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string Ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
  return text;
}

std::string Mb(long kib) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kib) * 1024 / 1e6);
  return text;
}

std::string Count(long n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits + " records";
}

// A history beside the list: every record added by a caller on a node,
// every other one verified.
void WriteHistory(const fs::path& list, const fs::path& path) {
  int in = ::open(list.c_str(), O_RDONLY);
  int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) {
    Die("history of " + list.string());
  }
  std::string block(store::HistoryHeader());
  std::string record(store::kRecordSize, '\0');
  for (long n = 1;
       ::read(in, record.data(), record.size()) == static_cast<ssize_t>(store::kRecordSize); ++n) {
    store::History history = store::AddedHistory(
        1'797'940'800 + n, "Caller Number " + std::to_string(n % 977), static_cast<int>(n % 8) + 1);
    if (n % 2 == 0) {
      store::NoteVerification(history, 1'797'990'000 + n, store::Answer::kAnswered,
                              static_cast<int>(n % 300));
    }
    block += store::EncodeHistoryEntry(n, record, history);
    if (block.size() >= 1 << 20) {
      if (::write(out, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
        Die("write " + path.string());
      }
      block.clear();
    }
  }
  if (::write(out, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
    Die("write " + path.string());
  }
  ::close(in);
  ::close(out);
}

// A board on the loopback: accepts, and greets each caller with a byte
// after `delay`, as a BBS answers a little while after the connection.
class Greeter {
 public:
  explicit Greeter(std::chrono::milliseconds delay) : delay_(delay) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, 256) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      Die("the loopback board");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
          continue;
        }
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          std::thread([client, delay = delay_] {
            std::this_thread::sleep_for(delay);
            (void)!::write(client, "\r", 1);
            ::close(client);
          }).detach();
        }
      }
    });
  }
  ~Greeter() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  Greeter(const Greeter&) = delete;
  Greeter& operator=(const Greeter&) = delete;
  int port() const { return port_; }

 private:
  std::chrono::milliseconds delay_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void WriteBoards(const fs::path& path, long boards, int port) {
  std::string bytes;
  for (long i = 0; i < boards; ++i) {
    store::BbsRecord r;
    r.BbsName = "Loopback board #" + std::to_string(i);
    r.Phone = "555-" + std::to_string(1000 + i);
    r.Notes = "telnet://127.0.0.1:" + std::to_string(port);
    bytes += store::EncodeRecord(r);
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    Die("write " + path.string());
  }
  ::close(fd);
}

// Whether two files hold the same bytes: the import of a list's own export
// gives the list back, so a run that stored less never passes for a quick one.
bool SameBytes(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::file_size(a, error) != fs::file_size(b, error) || error) {
    return false;
  }
  int fa = ::open(a.c_str(), O_RDONLY);
  int fb = ::open(b.c_str(), O_RDONLY);
  bool same = fa >= 0 && fb >= 0;
  std::vector<char> left(kRead);
  std::vector<char> right(kRead);
  while (same) {
    ssize_t n = ::read(fa, left.data(), left.size());
    ssize_t m = ::read(fb, right.data(), right.size());
    same = n == m && n >= 0 &&
           std::memcmp(left.data(), right.data(),
                       static_cast<std::size_t>(std::max<ssize_t>(n, 0))) == 0;
    if (n <= 0) {
      break;
    }
  }
  ::close(fa);
  ::close(fb);
  return same;
}

// `import csv` of the list's own `export csv`, in a fresh empty folder each
// run, into a list not there yet (which the import reads twice, checking it
// all before it makes the list) and into an empty list file; against `export
// csv` of the same list into a file in a fresh folder. All the real program
// in a fresh process, each writing one file that is synced and renamed into
// place, in turns. Then the import's peak memory at all the rows against
// 1,000 rows, which stays near flat while the import streams. `row` is
// main's, so the rows read alike.
template <typename Row>
void ImportRows(const std::string& sysop, const fs::path& scratch, const fs::path& list,
                long records, int runs, const Row& row) {
  constexpr long kFew = 1000;
  constexpr double kImportFlat = 2.0;  // peak memory, all rows over 1,000
  const fs::path few = scratch / "few.DAT";
  WriteList(few, kFew);
  const fs::path csv = scratch / "full.csv";
  const fs::path few_csv = scratch / "few.csv";
  Measure({sysop, "--file", list.string(), "export", "csv", csv.string()});
  Measure({sysop, "--file", few.string(), "export", "csv", few_csv.string()});
  int folders = 0;
  auto fresh = [&] {
    fs::path folder = scratch / ("import." + std::to_string(++folders));
    fs::create_directories(folder);
    return folder;
  };
  auto import = [&](const fs::path& from, const fs::path& original, bool empty_list) {
    fs::path folder = fresh();
    fs::path made = folder / "DIALALM.DAT";
    if (empty_list) {
      std::FILE* file = std::fopen(made.c_str(), "w");
      if (file == nullptr) {
        Die("create " + made.string());
      }
      std::fclose(file);
    }
    Measured m = Measure({sysop, "--file", made.string(), "import", "csv", from.string()});
    if (!SameBytes(made, original)) {
      std::fprintf(stderr, "sysop_bench: import csv of %s did not give the list back\n",
                   from.c_str());
      std::exit(2);
    }
    fs::remove_all(folder);
    return m;
  };
  struct Side {
    std::vector<double> ratios;
    std::vector<double> seconds;
    std::vector<double> peaks;
  };
  Side missing;
  Side empty;
  std::vector<double> base;
  for (int r = 0; r < runs; ++r) {
    fs::path folder = fresh();
    Measured b =
        Measure({sysop, "--file", list.string(), "export", "csv", (folder / "out.csv").string()});
    fs::remove_all(folder);
    base.push_back(b.seconds);
    Measured m = import(csv, list, false);
    Measured e = import(csv, list, true);
    for (auto [side, i] : {std::pair{&missing, m}, std::pair{&empty, e}}) {
      side->ratios.push_back(i.seconds / b.seconds);
      side->seconds.push_back(i.seconds);
      side->peaks.push_back(static_cast<double>(i.peak_kib));
    }
    std::printf(
        "import run %d: export %.0f ms; import, no list yet %.0f ms (%.2f), "
        "empty list %.0f ms (%.2f)\n",
        r + 1, b.seconds * 1000, m.seconds * 1000, m.seconds / b.seconds, e.seconds * 1000,
        e.seconds / b.seconds);
  }
  std::string rows_text = Count(records);
  rows_text = rows_text.substr(0, rows_text.find(' ')) + " rows";
  // No target is set for the time (the row's "-"): the ratio is shown as it is.
  row("sysop: import csv vs export csv of the list", rows_text + ", no list yet",
      Ms(Median(missing.seconds)), Ms(Median(base)), Median(missing.ratios), 0, "-", false);
  row("sysop: import csv vs export csv of the list", rows_text + ", empty list",
      Ms(Median(empty.seconds)), Ms(Median(base)), Median(empty.ratios), 0, "-", false);
  std::vector<double> few_peaks;
  few_peaks.reserve(static_cast<std::size_t>(runs));
  for (int r = 0; r < runs; ++r) {
    few_peaks.push_back(static_cast<double>(import(few_csv, few, false).peak_kib));
  }
  auto large = static_cast<long>(Median(missing.peaks));
  auto small = static_cast<long>(Median(few_peaks));
  row("sysop: import csv peak memory vs 1,000 rows", rows_text + ", no list yet", Mb(large),
      Mb(small), static_cast<double>(large) / static_cast<double>(small), kImportFlat, "<= 2.0x",
      true);
}

}  // namespace

int main(int argc, char** argv) {
  std::string rows_path;
  long records = 1'000'000;
  int runs = 5;
  std::string sysop = DOOR_SYSOP_BINARY;
  std::string before;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--read-child" && i + 1 < argc) {
      return ReadOnce(argv[i + 1]);
    }
    if (arg == "--rows" && i + 1 < argc) {
      rows_path = argv[++i];
    } else if (arg == "--records" && i + 1 < argc) {
      records = std::max(10L, std::atol(argv[++i]));
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--sysop" && i + 1 < argc) {
      sysop = argv[++i];
    } else if (arg == "--before" && i + 1 < argc) {
      before = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: sysop_bench [--rows FILE] [--records N] [--runs N] [--sysop PROGRAM] "
                   "[--before PROGRAM]\n");
      return 2;
    }
  }
  fs::path scratch = fs::temp_directory_path() / ("sysop_bench." + std::to_string(::getpid()));
  fs::create_directories(scratch);
  fs::path full = scratch / "full.DAT";
  fs::path tenth = scratch / "tenth.DAT";
  WriteList(full, records);
  WriteList(tenth, records / 10);

  struct Command {
    const char* name;
    std::vector<std::string> words;
  };
  const Command commands[] = {
      {"list", {"list"}}, {"check", {"check"}}, {"export json", {"export", "json"}}};
  auto run_of = [&](const std::string& program, const fs::path& list, const Command& command) {
    std::vector<std::string> words = {program, "--file", list.string()};
    words.insert(words.end(), command.words.begin(), command.words.end());
    return words;
  };
  // The program measured, and the one before it when there is one, each
  // named in its rows.
  struct Program {
    std::string path;
    std::string label;
  };
  std::vector<Program> programs = {{sysop, "sysop"}};
  if (!before.empty()) {
    programs.push_back({before, "sysop before"});
  }
  const std::vector<std::string> baseline = {"/proc/self/exe", "--read-child", full.string()};
  // Warm the page cache for both, so neither pays the disk.
  Measure(baseline);

  std::FILE* rows = rows_path.empty() ? nullptr : std::fopen(rows_path.c_str(), "a");
  if (!rows_path.empty() && rows == nullptr) {
    Die("open " + rows_path);
  }
  int missed = 0;
  // As listing_bench words them, so bench/run's table reads alike.
  auto row = [&](const std::string& measure, const std::string& where, const std::string& subject,
                 const std::string& base, double ratio, double at_most, const char* target,
                 bool judged) {
    // The build before is there to compare with: its rows have no target.
    char verdict[48] = "met";
    if (!judged) {
      target = "-";
      std::snprintf(verdict, sizeof verdict, "-");
    } else if (ratio > at_most) {
      std::snprintf(verdict, sizeof verdict, "MISSED (%.2fx the limit)", ratio / at_most);
      ++missed;
    }
    std::printf("%-44s %-18s %10s %10s %6.2f %-16s %s\n", measure.c_str(), where.c_str(),
                subject.c_str(), base.c_str(), ratio, target, verdict);
    if (rows != nullptr) {
      std::fprintf(rows, "%s\t%s\t%s\t%s\t%.2f\t%s\t%s\n", measure.c_str(), where.c_str(),
                   subject.c_str(), base.c_str(), ratio, target, verdict);
    }
  };
  for (const Command& command : commands) {
    // Each program in turns with a baseline run of its own beside it.
    std::vector<std::vector<double>> ratios(programs.size());
    std::vector<std::vector<double>> own(programs.size());
    std::vector<std::vector<double>> base(programs.size());
    for (int r = 0; r < runs; ++r) {
      for (std::size_t p = 0; p < programs.size(); ++p) {
        Measured b = Measure(baseline);
        Measured c = Measure(run_of(programs[p].path, full, command));
        ratios[p].push_back(c.seconds / b.seconds);
        own[p].push_back(c.seconds);
        base[p].push_back(b.seconds);
      }
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
      row(programs[p].label + ": " + command.name + " vs one read of the file", Count(records),
          Ms(Median(own[p])), Ms(Median(base[p])), Median(ratios[p]), kAtMost, "<= 2.0x", p == 0);
    }
    // The two builds against each other straight away, turn by turn: what
    // the change between them is worth on the whole command.
    if (programs.size() > 1) {
      std::vector<double> against;
      for (int r = 0; r < runs; ++r) {
        against.push_back(own[1][static_cast<std::size_t>(r)] /
                          own[0][static_cast<std::size_t>(r)]);
      }
      row(programs[1].label + ": " + command.name + " vs " + programs[0].label, Count(records),
          Ms(Median(own[1])), Ms(Median(own[0])), Median(against), 0, "-", false);
    }
  }
  for (const Program& program : programs) {
    for (const Command& command : commands) {
      Measured small = Measure(run_of(program.path, tenth, command));
      Measured large = Measure(run_of(program.path, full, command));
      row(program.label + ": " + command.name + " peak memory vs a tenth", Count(records),
          Mb(large.peak_kib), Mb(small.peak_kib),
          static_cast<double>(large.peak_kib) / static_cast<double>(small.peak_kib), kFlat,
          "flat: <= 1.25x", &program == &programs.front());
    }
  }
  // list --json with each record's history beside the list, against the same
  // list with none, in turns.
  {
    fs::create_directories(scratch / "with");
    fs::create_directories(scratch / "without");
    fs::copy_file(full, scratch / "with" / "DIALALM.DAT");
    fs::copy_file(full, scratch / "without" / "DIALALM.DAT");
    WriteHistory(full, scratch / "with" / "DIALALM.INF");
    const Command json = {"list --json", {"list", "--json"}};
    std::vector<double> ratios, with, without;
    Measure(run_of(sysop, scratch / "with" / "DIALALM.DAT", json));
    for (int r = 0; r < runs; ++r) {
      Measured w = Measure(run_of(sysop, scratch / "with" / "DIALALM.DAT", json));
      Measured o = Measure(run_of(sysop, scratch / "without" / "DIALALM.DAT", json));
      ratios.push_back(w.seconds / o.seconds);
      with.push_back(w.seconds);
      without.push_back(o.seconds);
    }
    row("sysop: list --json with history vs without", Count(records), Ms(Median(with)),
        Ms(Median(without)), Median(ratios), 1.5, "<= 1.5x", true);
  }
  // verify of a thousand boards on the loopback, each answering 2 ms after
  // it is reached: 16 at once against one at a time.
  {
    Greeter board(std::chrono::milliseconds(2));
    fs::create_directories(scratch / "boards");
    fs::path boards = scratch / "boards" / "DIALALM.DAT";
    WriteBoards(boards, 1000, board.port());
    const Command sixteen = {"verify", {"verify", "--jobs", "16", "--timeout", "5"}};
    const Command one = {"verify", {"verify", "--jobs", "1", "--timeout", "5"}};
    std::vector<double> ratios, fast, slow;
    for (int r = 0; r < std::max(1, runs / 2); ++r) {
      Measured f = Measure(run_of(sysop, boards, sixteen));
      Measured s1 = Measure(run_of(sysop, boards, one));
      ratios.push_back(f.seconds / s1.seconds);
      fast.push_back(f.seconds);
      slow.push_back(s1.seconds);
    }
    row("sysop: verify --jobs 16 vs --jobs 1", "1,000 loopback boards", Ms(Median(fast)),
        Ms(Median(slow)), Median(ratios), 0, "none set", false);
  }
  ImportRows(sysop, scratch, full, records, runs, row);
  if (rows != nullptr) {
    std::fclose(rows);
  }
  fs::remove_all(scratch);
  std::printf("%d targets missed\n", missed);
  return 0;
}

// The list file on a real disk: opening and counting it, a search pass and
// the export, each timed beside the plain file operation it stands on, in
// the same iteration, so that a busy machine slows both alike; then the peak
// memory of a fresh process for each size. Build with -DDOOR_BENCH=ON and run
// ./build/listing_bench [--rows FILE] (TMPDIR chooses where the scratch files
// go); the table at the end gives each ratio to its baseline, and --rows
// appends it to FILE, one tab-separated line a figure, for bench/run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_context.h"
#include "door/output.h"
#include "fakes/fake_machine.h"
#include "listing/export.h"
#include "listing/listfile.h"
#include "listing/search.h"
#include "platform/posix/files_posix.h"
#include "store/history.h"
#include "store/list_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRead = 128 * 1024;  // a usual size for a sequential read
// No record's phone begins with it, so the pass over the file is all there is.
constexpr const char* kNoSuchArea = "999";
constexpr const char* kBasePlain = "baseline.bbs";
constexpr const char* kBaseAnsi = "baseline.scr";
constexpr const char* kCatPlain = "cat.bbs";
constexpr const char* kCatAnsi = "cat.scr";

fs::path g_scratch;
std::string g_rows;  // where the rows for bench/run go; empty for none

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "listing_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// A listing that looks like a real one: every field filled, area codes
// spread over 201-989.
store::BbsRecord SampleRecord(long i, std::mt19937& rng) {
  static const char* const kRates[] = {"300 ", "1200", "2400", "9600", "14.4", "19.2"};
  static const char* const kTypes[] = {"PCBoard", "Wildcat!", "RemoteAcc", "Maximus", "WWIV"};
  char phone[16];
  std::snprintf(phone, sizeof phone, "%03u-555-%04ld", 201 + static_cast<unsigned>(rng() % 789),
                i % 10000);
  store::BbsRecord r;
  r.BbsName = "The Harbour Lights BBS #" + std::to_string(i);
  r.Phone = phone;
  r.BaudRate = kRates[rng() % 6];
  r.SysopName = "Sysop Number " + std::to_string(rng() % 100000);
  r.BbsType = kTypes[rng() % 5];
  r.Hours = (rng() % 2) ? "24 hours" : "22-06";
  r.Notes = "Files, doors and echomail; new callers welcome, ask for node " +
            std::to_string(1 + rng() % 8);
  return r;
}

// A folder per size, each with its own DIALALM.DAT, written once.
fs::path ListDir(long records) {
  static std::set<long> made;
  fs::path dir = g_scratch / ("n" + std::to_string(records));
  if (made.insert(records).second) {
    fs::create_directory(dir);
    std::ofstream out(dir / store::kListFileName, std::ios::binary);
    if (!out) {
      Die("creating the list file");
    }
    std::mt19937 rng(static_cast<unsigned>(records));
    std::string chunk;
    for (long i = 1; i <= records; ++i) {
      chunk += store::EncodeRecord(SampleRecord(i, rng));
      if (chunk.size() >= (1 << 20) || i == records) {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        chunk.clear();
      }
    }
    if (!out.flush()) {
      Die("writing the list file");
    }
  }
  return dir;
}

void EnterListDir(long records) {
  if (::chdir(ListDir(records).c_str()) != 0) {
    Die("chdir");
  }
}

struct Io {
  std::uint64_t rchar = 0, wchar = 0, syscr = 0, syscw = 0;
};

// This process's I/O so far. The read of /proc itself is taken out by
// IoOverhead.
Io IoNow() {
  int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  char text[512];
  ssize_t n = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
  if (fd >= 0) {
    ::close(fd);
  }
  Io io;
  if (n <= 0) {
    return io;
  }
  text[n] = '\0';
  std::istringstream in(text);
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "rchar:")
      io.rchar = value;
    if (key == "wchar:")
      io.wchar = value;
    if (key == "syscr:")
      io.syscr = value;
    if (key == "syscw:")
      io.syscw = value;
  }
  return io;
}

Io operator-(const Io& a, const Io& b) {
  return {a.rchar - b.rchar, a.wchar - b.wchar, a.syscr - b.syscr, a.syscw - b.syscw};
}

const Io& IoOverhead() {
  static const Io overhead = [] {
    Io a = IoNow();
    return IoNow() - a;
  }();
  return overhead;
}

// The baseline of a pass over the list file: one sequential read of it.
std::uint64_t ReadWholeFile(const char* path) {
  static std::vector<char> buffer(kRead);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Die(std::string("open ") + path);
  }
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      Die(std::string("read ") + path);
    }
    if (n == 0) {
      break;
    }
    total += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  benchmark::DoNotOptimize(buffer.data());
  return total;
}

// The same bytes as the two listings, formatted straight from the record
// bytes into one reused block and written through one std::ofstream per
// file; the list file is read once per listing, as the export does.
void AppendField(std::string& b, std::string_view record, std::size_t at, std::size_t width) {
  b.append(record.substr(at, width));
}

void PlainBlockOf(std::string& b, std::string_view r) {
  b.append("BBS Name:     ");
  AppendField(b, r, 0, 30);
  b.append("     BBS Type:  ");
  AppendField(b, r, 76, 10);
  b.append("\r\nSysop's Name: ");
  AppendField(b, r, 46, 30);
  b.append("     Hours:     ");
  AppendField(b, r, 86, 10);
  b.append("\r\nPhone Number: ");
  AppendField(b, r, 30, 12);
  b.append(23, ' ').append("Baud Rate: ");
  AppendField(b, r, 42, 4);
  b.append("\r\nNotes: ");
  AppendField(b, r, 96, 70);
  b.append("\r\n").append(78, '-').append("\r\n");
}

void AnsiBlockOf(std::string& b, std::string_view r) {
  b.append("\x1b[1;31;40mBBS Name:     \x1b[1;32;40m");
  AppendField(b, r, 0, 30);
  b.append("\x1b[1;36;40m     BBS Type:  \x1b[1;34;40m");
  AppendField(b, r, 76, 10);
  b.append("\r\n\x1b[1;36;40mSysop's Name: \x1b[1;33;40m");
  AppendField(b, r, 46, 30);
  b.append("\x1b[1;31;40m     Hours:     \x1b[1;37;40m");
  AppendField(b, r, 86, 10);
  b.append("\r\n\x1b[1;31;40mPhone Number: \x1b[1;37;40m");
  AppendField(b, r, 30, 12);
  b.append(23, ' ').append("\x1b[1;36;40mBaud Rate: \x1b[1;33;40m");
  AppendField(b, r, 42, 4);
  b.append("\r\n\x1b[1;36;40mNotes: \x1b[1;33;40m");
  AppendField(b, r, 96, 70);
  b.append("\r\n\x1b[1;37;40m").append(78, '-').append("\r\n");
}

template <typename Format>
void StreamListing(const char* out_path, std::string_view head, Format format,
                   std::string_view tail = {}) {
  static std::vector<char> buffer(kRead - kRead % store::kRecordSize);
  int fd = ::open(store::kListFileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Die("open the list file");
  }
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  std::string block;
  block.reserve(600);
  std::size_t have = 0;  // bytes of a record cut by the end of the last read
  for (;;) {
    ssize_t n = ::read(fd, buffer.data() + have, buffer.size() - have);
    if (n < 0) {
      Die("read the list file");
    }
    if (n == 0) {
      break;
    }
    have += static_cast<std::size_t>(n);
    std::size_t at = 0;
    for (; at + store::kRecordSize <= have; at += store::kRecordSize) {
      block.clear();
      format(block, std::string_view(buffer.data() + at, store::kRecordSize));
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    have -= at;
    std::memmove(buffer.data(), buffer.data() + at, have);
  }
  ::close(fd);
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  out.close();
  if (!out) {
    Die(std::string("write ") + out_path);
  }
}

// Today's way of writing the listings: formatted and written, with nothing
// waiting for the disk.
void BaselineExport() {
  StreamListing(kBasePlain, {}, PlainBlockOf);
  StreamListing(kBaseAnsi, "\x1b[2J", AnsiBlockOf, "\x1b[0m");
}

// `cat` of the listings' bytes into two new files, each on the disk before
// it is renamed into place as the export's are: the least a durable export
// of these bytes can cost.
void CatFile(const char* from, const char* to) {
  static std::vector<char> buffer(kRead);
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  int out = ::open("cat.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) {
    Die(std::string("open ") + from);
  }
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      Die(std::string("read ") + from);
    }
    if (n == 0) {
      break;
    }
    if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) {
      Die("write cat.tmp");
    }
  }
  if (::fdatasync(out) != 0 || ::close(out) != 0 || ::rename("cat.tmp", to) != 0) {
    Die(std::string("cat to ") + to);
  }
  ::close(in);
}

void CatListings() {
  CatFile(listing::kLocalPlainListing, kCatPlain);
  CatFile(listing::kLocalAnsiListing, kCatAnsi);
}

bool SameContents(const char* a, const char* b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  for (;;) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) {
      return false;
    }
    if (x.gcount() == 0) {
      return x.eof() && y.eof();
    }
  }
}

void RemoveOutputs() {
  for (const char* name : {listing::kLocalPlainListing, listing::kLocalAnsiListing, kBasePlain,
                           kBaseAnsi, kCatPlain, kCatAnsi, "DIALALM.BBS.lock"}) {
    ::unlink(name);
  }
}

// A remote caller over fakes; only the files are real.
struct Rig : fakes::FakeMachine<platform::PosixFiles> {
  listing::Listing list{door};

  Rig() {
    door.caller.add_line_feed = true;
    door.caller.ansi = true;
    door::EnableAnsi(door);
    serial.Open("COM1:2400,N,8,1");
    door.clock.deadline = 86400 * 3;
    door.clock.started = true;
    door.out.bright = true;
  }

  // One search that matches nothing. False when it did not go as planned.
  bool SearchNothing() {
    serial.ClearSent();
    serial.Type(std::string(kNoSuchArea) + "\r");
    listing::SearchByAreaCode(list);
    // The answer echoed whole and the line ended: the search read it.
    return serial.Sent().find(std::string(kNoSuchArea) + "\r\n") != std::string::npos &&
           serial.Sent().find("BBS Name:") == std::string::npos && !list.ListFile;
  }
};

// The program's step and its baseline in turns, the order swapped every
// iteration so neither always finds the caches the other left.
class Pair {
 public:
  template <typename Subject, typename Baseline>
  double Run(Subject subject, Baseline baseline) {
    double s = 0;
    auto time_subject = [&] {
      Io before = IoNow();
      auto start = Clock::now();
      subject();
      s = Seconds(start);
      subjects_.push_back(s);
      subject_io_ = Add(subject_io_, IoNow() - before - IoOverhead());
    };
    auto time_baseline = [&] {
      Io before = IoNow();
      auto start = Clock::now();
      baseline();
      double b = Seconds(start);
      baselines_.push_back(b);
      baseline_io_ = Add(baseline_io_, IoNow() - before - IoOverhead());
      base_total_ += b;
      base_best_ = std::min(base_best_, b);
    };
    if (runs_ % 2 == 0) {
      time_subject();
      time_baseline();
    } else {
      time_baseline();
      time_subject();
    }
    ++runs_;
    total_ += s;
    best_ = std::min(best_, s);
    return s;
  }

  void Report(benchmark::State& state) const {
    if (runs_ == 0) {
      return;
    }
    double n = static_cast<double>(runs_);
    state.counters["ms"] = total_ / n * 1e3;
    state.counters["base_ms"] = base_total_ / n * 1e3;
    state.counters["x_base"] = total_ / base_total_;
    state.counters["x_base_best"] = best_ / base_best_;
    // Each run beside the baseline run next to it, so that a busy moment
    // that slowed both cancels out.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < subjects_.size(); ++i) {
      ratios.push_back(subjects_[i] / baselines_[i]);
    }
    state.counters["med_ms"] = Median(subjects_) * 1e3;
    state.counters["med_base_ms"] = Median(baselines_) * 1e3;
    state.counters["x_base_median"] = Median(ratios);
    state.counters["reads"] = static_cast<double>(subject_io_.syscr) / n;
    state.counters["base_reads"] = static_cast<double>(baseline_io_.syscr) / n;
    state.counters["writes"] = static_cast<double>(subject_io_.syscw) / n;
    state.counters["base_writes"] = static_cast<double>(baseline_io_.syscw) / n;
    state.counters["read_MB"] = static_cast<double>(subject_io_.rchar) / n / 1e6;
  }

 private:
  static Io Add(const Io& a, const Io& b) {
    return {a.rchar + b.rchar, a.wchar + b.wchar, a.syscr + b.syscr, a.syscw + b.syscw};
  }

  static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }

  long runs_ = 0;
  std::vector<double> subjects_, baselines_;
  double total_ = 0, base_total_ = 0;
  double best_ = 1e300, base_best_ = 1e300;
  Io subject_io_, baseline_io_;
};

void BM_OpenCount(benchmark::State& state) {
  long records = state.range(0);
  EnterListDir(records);
  Rig rig;
  Pair pair;
  for (auto _ : state) {
    state.SetIterationTime(pair.Run(
        [&] {
          listing::ListFileScope scope(rig.list);
          listing::OpenListFile(rig.list);
          benchmark::DoNotOptimize(rig.list.RecordCount);
        },
        [] { benchmark::DoNotOptimize(ReadWholeFile(store::kListFileName)); }));
  }
  listing::OpenListFile(rig.list);
  if (rig.list.RecordCount != records) {
    state.SkipWithError("the list file does not hold the records written");
  }
  listing::CloseListFile(rig.list);
  pair.Report(state);
}

void BM_Search(benchmark::State& state) {
  long records = state.range(0);
  EnterListDir(records);
  Rig rig;
  if (!rig.SearchNothing()) {
    state.SkipWithError("the search did not pass over the file without a match");
    return;
  }
  Pair pair;
  bool ok = true;
  for (auto _ : state) {
    state.SetIterationTime(pair.Run([&] { ok = rig.SearchNothing() && ok; },
                                    [] { ReadWholeFile(store::kListFileName); }));
  }
  if (!ok) {
    state.SkipWithError("a search did not pass over the file without a match");
  }
  pair.Report(state);
}

void BM_Export(benchmark::State& state) {
  long records = state.range(0);
  EnterListDir(records);
  Rig rig;
  Pair pair;
  for (auto _ : state) {
    RemoveOutputs();
    state.SetIterationTime(pair.Run(
        [&] {
          listing::ExportListing(rig.list, listing::kLocalPlainListing, listing::kLocalAnsiListing);
        },
        [] { BaselineExport(); }));
  }
  if (!SameContents(listing::kLocalPlainListing, kBasePlain) ||
      !SameContents(listing::kLocalAnsiListing, kBaseAnsi)) {
    state.SkipWithError("the baseline did not write the same bytes as the export");
  }
  RemoveOutputs();
  pair.Report(state);
}

void BM_ExportCat(benchmark::State& state) {
  long records = state.range(0);
  EnterListDir(records);
  Rig rig;
  Pair pair;
  listing::ExportListing(rig.list, listing::kLocalPlainListing, listing::kLocalAnsiListing);
  for (auto _ : state) {
    state.SetIterationTime(pair.Run(
        [&] {
          listing::ExportListing(rig.list, listing::kLocalPlainListing, listing::kLocalAnsiListing);
        },
        [] { CatListings(); }));
  }
  if (!SameContents(listing::kLocalPlainListing, kCatPlain) ||
      !SameContents(listing::kLocalAnsiListing, kCatAnsi)) {
    state.SkipWithError("cat did not copy the export's bytes");
  }
  RemoveOutputs();
  pair.Report(state);
}

// Today's save, step for step on the files, with nothing waiting for the
// disk: count under the shared lock, count again under the exclusive one,
// the journal written in place, the record after the last one.
void BaselineSave(const std::string& record) {
  int fd = ::open(store::kListFileName, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    Die("open the list file");
  }
  auto lock = [fd](short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLKW, &l) != 0) {
      Die("lock the list file");
    }
  };
  struct stat st {};
  lock(F_RDLCK);
  ::fstat(fd, &st);
  lock(F_UNLCK);
  lock(F_WRLCK);
  ::fstat(fd, &st);
  std::string digits = std::to_string(st.st_size);
  std::string entry = std::string(20 - digits.size(), '0') + digits + record;
  int journal = ::open("baseline.jnl", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct stat js {};
  ::fstat(journal, &js);
  if (::pwrite(journal, entry.data(), entry.size(), 0) != static_cast<ssize_t>(entry.size()) ||
      ::pwrite(fd, record.data(), record.size(), st.st_size) !=
          static_cast<ssize_t>(record.size())) {
    Die("append");
  }
  ::close(journal);
  lock(F_UNLCK);
  ::close(fd);
}

// A save as the door makes it (open, count, append on the disk, close)
// beside today's. On a list of its own, as it grows.
void BM_Save(benchmark::State& state) {
  long records = state.range(0);
  fs::path dir = g_scratch / ("save" + std::to_string(records));
  fs::create_directory(dir);
  fs::copy_file(ListDir(records) / store::kListFileName, dir / store::kListFileName,
                fs::copy_options::overwrite_existing);
  if (::chdir(dir.c_str()) != 0) {
    Die("chdir");
  }
  Rig rig;
  Pair pair;
  std::mt19937 rng(7);
  const store::BbsRecord record = SampleRecord(records + 1, rng);
  const std::string bytes = store::EncodeRecord(record);
  long saved = 0;
  for (auto _ : state) {
    state.SetIterationTime(pair.Run(
        [&] {
          listing::ListFileScope scope(rig.list);
          listing::OpenListFile(rig.list);
          listing::WriteRecord(rig.list, rig.list.RecordCount + 1, record);
          ++saved;
        },
        [&] {
          BaselineSave(bytes);
          ++saved;
        }));
  }
  listing::OpenListFile(rig.list);
  if (rig.list.RecordCount != records + saved) {
    state.SkipWithError("a save went missing");
  }
  listing::CloseListFile(rig.list);
  pair.Report(state);
}

// A save as the door makes it, its history written beside the record under
// the same lock and waited for with it, against the same open, count and
// append of the store with no history. On a list of its own, as it grows.
void BM_SaveHistory(benchmark::State& state) {
  long records = state.range(0);
  fs::path dir = g_scratch / ("history" + std::to_string(records));
  fs::create_directory(dir);
  fs::copy_file(ListDir(records) / store::kListFileName, dir / store::kListFileName,
                fs::copy_options::overwrite_existing);
  if (::chdir(dir.c_str()) != 0) {
    Die("chdir");
  }
  Rig rig;
  rig.door.caller.UserName = "JANE DOE";
  rig.door.startup.node_number = 3;
  Pair pair;
  std::mt19937 rng(7);
  const store::BbsRecord record = SampleRecord(records + 1, rng);
  platform::PosixFiles files;
  long saved = 0;
  for (auto _ : state) {
    state.SetIterationTime(pair.Run(
        [&] {
          listing::ListFileScope scope(rig.list);
          listing::OpenListFile(rig.list);
          listing::WriteRecord(rig.list, rig.list.RecordCount + 1, record);
          ++saved;
        },
        [&] {
          store::ListStore store(files, store::kListFileName);
          store.Open(true);
          store.Survey();
          store.Append(record);
          ++saved;
        }));
  }
  store::ListStore store(files, store::kListFileName);
  store.Open(false);
  if (store.Survey().records != records + saved) {
    state.SkipWithError("a save went missing");
  }
  store::HistoryReader history(files, store.HistoryPath());
  if (!history.For(store.Count(), store.RecordBytes(store.Count())).added_by) {
    state.SkipWithError("the door's save kept no history");
  }
  pair.Report(state);
}

// The child's side: the peak resident set of this process so far, in KiB.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  return -1;
}

// Run in a process of its own (exec'd, so that no page of the parent counts):
// the peak before any work, after a search pass and after the export.
int PeakChild(const char* dir) {
  if (::chdir(dir) != 0) {
    Die("chdir");
  }
  Rig rig;
  long start = PeakKib();
  bool ok = rig.SearchNothing();
  long search = PeakKib();
  listing::ExportListing(rig.list, listing::kLocalPlainListing, listing::kLocalAnsiListing);
  long exported = PeakKib();
  RemoveOutputs();
  std::printf("%ld %ld %ld\n", start, search, exported);
  return ok ? 0 : 1;
}

void BM_PeakMemory(benchmark::State& state) {
  long records = state.range(0);
  std::string dir = ListDir(records).string();
  long start = 0, search = 0, exported = 0;
  for (auto _ : state) {
    int out[2];
    if (::pipe(out) != 0) {
      Die("pipe");
    }
    auto begun = Clock::now();
    pid_t child = ::fork();
    if (child == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/proc/self/exe", "listing_bench", "--peak-child", dir.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    state.SetIterationTime(Seconds(begun));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%ld %ld %ld", &start, &search, &exported) != 3) {
      state.SkipWithError("the measuring process failed");
      return;
    }
  }
  state.counters["start_KiB"] = static_cast<double>(start);
  state.counters["search_KiB"] = static_cast<double>(search);
  state.counters["export_KiB"] = static_cast<double>(exported);
}

constexpr std::array<long, 4> kSizes = {10, 1'000, 100'000, 1'000'000};

// The automatic count would go by the program's time alone, and each
// iteration also runs the baseline: beyond the small sizes, a fixed few.
void Register(const char* name, void (*fn)(benchmark::State&), std::array<int, 4> iterations) {
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    auto* b = benchmark::RegisterBenchmark(name, fn)->Arg(kSizes[i])->UseManualTime()->Unit(
        benchmark::kMillisecond);
    if (iterations[i] > 0) {
      b->Iterations(iterations[i]);
    }
  }
}

struct Target {
  const char* name;
  const char* what;     // for the console
  const char* measure;  // for the rows of bench/run
  double at_most;       // 0: none
};

constexpr Target kTargets[] = {
    {"OpenCount", "open+count vs one read", "list file: open and count vs one read", 2.0},
    {"Search", "search pass vs one read", "list file: search vs one read", 2.0},
    {"Export", "quit vs today's export", "list file: quit vs today's unsynced export", 2.0},
    {"ExportCat", "export vs durable cat", "list file: export vs cat of its bytes, synced", 1.2},
    {"Save", "save vs today's save", "list file: save vs today's unsynced save", 2.0},
    {"SaveHistory", "save with history vs without", "list file: save with its history vs without",
     1.2},
};

// The memory is flat when no size takes a quarter more than the process
// had before it opened the list; a structure per record would take many
// times that at 1,000,000 (the file is 166 MB).
constexpr double kFlatMemory = 1.25;

std::string Records(const std::string& args) {
  std::string digits = args, grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      grouped += ',';
    }
    grouped += digits[i];
  }
  return grouped + " records";
}

std::string Duration(double ms) {
  char text[32];
  if (ms < 1) {
    std::snprintf(text, sizeof text, "%.1f us", ms * 1e3);
  } else if (ms < 100) {
    std::snprintf(text, sizeof text, "%.2f ms", ms);
  } else {
    std::snprintf(text, sizeof text, "%.0f ms", ms);
  }
  return text;
}

std::string Verdict(double ratio, double at_most) {
  if (at_most <= 0) {
    return "-";
  }
  if (ratio <= at_most) {
    return "met";
  }
  char text[48];
  std::snprintf(text, sizeof text, "MISSED (%.2fx the limit)", ratio / at_most);
  return text;
}

// The console's lines as they run, then one table of the ratios.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        std::string name = run.run_name.function_name;
        rows_[name].push_back(run);
      } else if (run.error_occurred) {
        errors_.push_back(run.benchmark_name() + ": " + run.error_message);
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    std::FILE* rows = g_rows.empty() ? nullptr : std::fopen(g_rows.c_str(), "a");
    if (!g_rows.empty() && rows == nullptr) {
      errors_.push_back("cannot open " + g_rows + ": " + std::strerror(errno));
    }
    auto row = [rows](const std::string& measure, const std::string& where,
                      const std::string& subject, const std::string& baseline, double ratio,
                      const std::string& target, const std::string& verdict) {
      if (rows != nullptr) {
        std::fprintf(rows, "%s\t%s\t%s\t%s\t%.2f\t%s\t%s\n", measure.c_str(), where.c_str(),
                     subject.c_str(), baseline.c_str(), ratio, target.c_str(), verdict.c_str());
      }
    };
    char line[256];
    out << "\nRatios to the baseline measured in the same iterations (median: of each run to "
           "the baseline run beside it; best: fastest run of each; mean: totals)\n";
    std::snprintf(line, sizeof line, "%-24s %9s %10s %10s %7s %7s %7s %8s %8s %s\n", "", "records",
                  "med ms", "base ms", "x med", "x best", "x mean", "reads", "base rd", "target");
    out << line;
    for (const Target& target : kTargets) {
      for (const Run& run : rows_[target.name]) {
        const auto& c = run.counters;
        double median = c.at("x_base_median");
        std::string verdict = Verdict(median, target.at_most);
        std::snprintf(
            line, sizeof line, "%-24s %9s %10.3f %10.3f %7.2f %7.2f %7.2f %8.1f %8.1f <= %.1f %s\n",
            target.what, run.run_name.args.c_str(), c.at("med_ms").value, c.at("med_base_ms").value,
            median, c.at("x_base_best").value, c.at("x_base").value, c.at("reads").value,
            c.at("base_reads").value, target.at_most, verdict.c_str());
        out << line;
        char limit[16];
        std::snprintf(limit, sizeof limit, "<= %.1fx", target.at_most);
        row(target.measure, Records(run.run_name.args), Duration(c.at("med_ms").value),
            Duration(c.at("med_base_ms").value), median, limit, verdict);
      }
    }
    out << "\nPeak resident set of a fresh process (KiB)\n";
    std::snprintf(line, sizeof line, "%9s %10s %12s %12s %7s\n", "records", "at start",
                  "after search", "after export", "x start");
    out << line;
    for (const Run& run : rows_["PeakMemory"]) {
      const auto& c = run.counters;
      double start = c.at("start_KiB").value;
      double peak = std::max(c.at("search_KiB").value, c.at("export_KiB").value);
      double ratio = start > 0 ? peak / start : 0;
      std::snprintf(line, sizeof line, "%9s %10.0f %12.0f %12.0f %7.2f\n",
                    run.run_name.args.c_str(), start, c.at("search_KiB").value,
                    c.at("export_KiB").value, ratio);
      out << line;
      char subject[32], baseline[32], limit[32];
      std::snprintf(subject, sizeof subject, "%.2f MB", peak * 1024 / 1e6);
      std::snprintf(baseline, sizeof baseline, "%.2f MB", start * 1024 / 1e6);
      std::snprintf(limit, sizeof limit, "flat: <= %.2fx", kFlatMemory);
      row("list file: peak memory vs at start", Records(run.run_name.args), subject, baseline,
          ratio, limit, Verdict(ratio, kFlatMemory));
    }
    if (rows != nullptr) {
      std::fclose(rows);
    }
    for (const std::string& e : errors_) {
      out << "FAILED " << e << "\n";
    }
  }

  bool failed() const { return !errors_.empty(); }

 private:
  std::map<std::string, std::vector<Run>> rows_;
  std::vector<std::string> errors_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--peak-child") {
    return PeakChild(argv[2]);
  }
  // Ours, taken out before the library sees the rest.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--rows") {
      g_rows = argv[i + 1];
      for (int j = i; j + 2 <= argc; ++j) {
        argv[j] = argv[j + 2];
      }
      argc -= 2;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  std::string pattern = (fs::temp_directory_path() / "listing_bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    Die("mkdtemp");
  }
  g_scratch = pattern;
  Register("OpenCount", BM_OpenCount, {0, 0, 50, 10});
  Register("Search", BM_Search, {0, 0, 30, 10});
  Register("Export", BM_Export, {0, 200, 10, 5});
  Register("ExportCat", BM_ExportCat, {0, 100, 10, 5});
  Register("PeakMemory", BM_PeakMemory, {1, 1, 1, 1});
  Register("Save", BM_Save, {300, 300, 300, 300});
  Register("SaveHistory", BM_SaveHistory, {300, 300, 300, 300});
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (::chdir("/") != 0) {
    Die("chdir");
  }
  std::error_code ec;
  fs::remove_all(g_scratch, ec);
  return reporter.failed() ? 1 : 0;
}

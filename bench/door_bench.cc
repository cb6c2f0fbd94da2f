// How much the door's own work costs, in this process: a line of output and a
// key of input (Google Benchmark, ./build/door_bench), and with --rows FILE
// the figures bench/run puts in its table, each beside a baseline measured
// in turns with it in the same run:
// - a menu redraw of a door with no console, against one write of the same
//   bytes to a pseudo-terminal;
// - viewing a listing of 10,000 records with the console on a terminal,
//   against the same door with no console.
// Costs are the CPU time of this thread, the best of several passes taken in
// turns with the baseline's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_call.h"
#include "door/clock.h"
#include "door/input.h"
#include "door/output.h"
#include "door/sysop_keys.h"
#include "fakes/fake_machine.h"
#include "fakes/fakes.h"
#include "listing/listfile.h"
#include "listing/menu.h"
#include "listing/view.h"
#include "platform/caller_line.h"
#include "platform/headless.h"
#include "platform/posix/clock_posix.h"
#include "platform/posix/terminal_ncurses.h"
#include "platform/posix_test_util.h"
#include "platform/screen_buffer.h"

namespace {

struct Rig : fakes::FakeMachine<> {
  Rig() {
    door.caller.add_line_feed = true;
    door::EnableAnsi(door);
    serial.Open("COM1:2400,N,8,1");
    door.clock.deadline = 1'000'000;
    door.clock.started = true;
    door.out.bright = true;
  }
};

// A coloured line on both sides, scrolling the text area.
void BM_ColouredLine(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    door::SetColor(rig.door, 11, "BBS Name:     ");
    door::SetColor(rig.door, 15, "The Harbour Lights BBS        ");
    door::SendLine(rig.door);
    if (rig.serial.Sent().size() > (1 << 20)) {
      rig.serial.ClearSent();
    }
  }
}
BENCHMARK(BM_ColouredLine);

// One answer of 30 characters typed by the caller.
void BM_ReadLine(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    rig.serial.Type("abcdefghijklmnopqrstuvwxyz0123\r");
    std::string answer = door::ReadLine(rig.door, {}, 30);
    benchmark::DoNotOptimize(answer);
    if (rig.serial.Sent().size() > (1 << 20)) {
      rig.serial.ClearSent();
    }
  }
}
BENCHMARK(BM_ReadLine);

void BM_ScrollViewport(benchmark::State& state) {
  platform::ScreenBuffer screen;
  screen.SetViewport(1, 23);
  screen.MoveCursor(23, 1);
  for (auto _ : state) {
    screen.WriteLine("a line of text that fills part of the row");
  }
}
BENCHMARK(BM_ScrollViewport);

// --- the rows of bench/run ---------------------------------------------------

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "door_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

double ThreadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A pseudo-terminal whose far end is read as fast as anything comes.
class DrainedPty : public posix_test::DrainedPty {
 public:
  DrainedPty() {
    if (!ok()) {
      Die("openpty");
    }
  }
};

void WriteAll(int fd, std::string_view bytes) {
  if (!bench::WriteAll(fd, bytes)) {
    Die("write");
  }
}

// The caller's line as a real one holds it: what is sent is gathered until
// the next flush, which hands it on (here: counts it and keeps the longest
// batch). The caller's answers are all there at once; once they are read the
// caller has hung up.
class BenchLine : public platform::CallerLine {
 public:
  void Open(std::string_view) override { open_ = true; }
  bool IsOpen() const override { return open_; }
  void Send(std::string_view bytes) override { gathered_.append(bytes); }
  void Flush() override {
    if (!gathered_.empty()) {
      flushed_ += gathered_.size();
      if (gathered_.size() > longest_.size()) {
        longest_.swap(gathered_);
      }
      gathered_.clear();
    }
  }
  int Waiting() override { return static_cast<int>(answers_.size() - read_); }
  unsigned char ReadChar() override { return static_cast<unsigned char>(answers_[read_++]); }
  bool CarrierDetect() override { return !answering_ || read_ < answers_.size(); }
  void RaiseDtr() override {}
  void Close() override {
    Flush();
    open_ = false;
  }

  void Answer(std::string answers) {
    answers_ = std::move(answers);
    answering_ = true;
    read_ = 0;
    gathered_.clear();
    longest_.clear();
    flushed_ = 0;
  }
  std::size_t flushed() const { return flushed_; }
  const std::string& longest_batch() const { return longest_; }

 private:
  bool open_ = false;
  std::string answers_;
  bool answering_ = false;  // before the answers the caller is there
  std::size_t read_ = 0;
  std::string gathered_;
  std::string longest_;
  std::size_t flushed_ = 0;
};

// A remote ANSI caller of a door over the given console and keyboard; the
// clock is the machine's, the waits the fake clock's (the door waits only
// once the caller has hung up).
struct Call {
  fakes::FakeClock waits;
  platform::PosixClock clock;
  BenchLine serial;
  fakes::MemFiles files;
  fakes::FakeShell shell;
  fakes::FakeSignals signals;
  door::DoorContext door;

  Call(platform::Console& console, platform::Keyboard& keyboard)
      : door({console, keyboard, serial, files, clock, shell, signals, waits}) {
    fakes::MakeRemoteCaller(door, serial);
    door.out.bright = false;  // as a call starts
    door::ArmSysopKeys(door);
    door::StartClock(door);
  }

  // Runs `body` with the caller's answers; their CPU seconds.
  double Run(const std::string& answers, const std::function<void()>& body) {
    serial.Answer(answers);
    double start = ThreadCpuSeconds();
    try {
      body();
    } catch (const door::DoorExit&) {
    }
    return ThreadCpuSeconds() - start;
  }
};

// The cheapest pass: on a shared machine the others carry what the
// neighbours cost.
double Best(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

void Row(std::FILE* rows, const char* measure, const std::string& where, const std::string& door,
         const std::string& baseline, double ratio, double target) {
  char ratio_text[32];
  char target_text[32];
  std::snprintf(ratio_text, sizeof ratio_text, "%.2f", ratio);
  std::snprintf(target_text, sizeof target_text, "<= %.1fx", target);
  std::printf("%s, %s: %s against %s, ratio %s (target %s)\n", measure, where.c_str(), door.c_str(),
              baseline.c_str(), ratio_text, target_text);
  if (rows != nullptr) {
    std::fprintf(rows, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", measure, where.c_str(), door.c_str(),
                 baseline.c_str(), ratio_text, target_text,
                 ratio <= target ? "met" : "MISSED by the door");
  }
}

std::string Micros(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
  return text;
}

std::string Millis(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
  return text;
}

// The main menu drawn again for each of `redraws` answers it does not take.
void HeadlessRedraw(std::FILE* rows, int redraws, int passes) {
  platform::HeadlessConsole console;
  platform::NullKeyboard keyboard;
  DrainedPty pty;
  std::string answers;
  for (int i = 0; i < redraws; ++i) {
    answers += "x\r";
  }
  std::vector<double> door_cpu;
  std::vector<double> write_cpu;
  std::size_t bytes = 0;
  for (int pass = 0; pass < passes; ++pass) {
    Call call(console, keyboard);
    listing::Listing list(call.door);
    door_cpu.push_back(call.Run(answers, [&] { listing::MainMenu(list); }) / redraws);
    // One redraw's bytes: the menu, the echo of the answer and its line end.
    bytes = call.serial.flushed() / static_cast<std::size_t>(redraws);
    std::string one = call.serial.longest_batch().substr(0, bytes);
    double start = ThreadCpuSeconds();
    for (int i = 0; i < redraws; ++i) {
      WriteAll(pty.slave(), one);
    }
    write_cpu.push_back((ThreadCpuSeconds() - start) / redraws);
  }
  double door_best = Best(door_cpu);
  double write_best = Best(write_cpu);
  Row(rows, "menu redraw: CPU vs one write of its bytes",
      "no console, in process, " + std::to_string(bytes) + " bytes, best of " +
          std::to_string(passes),
      Micros(door_best), Micros(write_best), door_best / write_best, 1.5);
}

// Every record of a 10,000-record listing in pages of five, with the console
// on a terminal and without one, in turns.
void ViewWithConsole(std::FILE* rows, int records, int passes) {
  std::string list_bytes;
  for (int n = 1; n <= records; ++n) {
    store::BbsRecord record{"The Harbour Lights BBS " + std::to_string(n),
                            "555-555-" + std::to_string(1000 + n % 9000),
                            "2400",
                            "Sysop Number " + std::to_string(n),
                            "Wildcat",
                            "24 Hours",
                            "Files, messages and doors; callers welcome at every hour"};
    list_bytes += store::EncodeRecord(record);
  }
  // The format question, then ENTER at every page and at the end.
  std::string answers = "m\r";
  for (int page = 0; page <= records / 5; ++page) {
    answers += "\r";
  }

  DrainedPty pty;
  std::vector<double> console_cpu;
  std::vector<double> headless_cpu;
  std::string failure;
  // The terminal is this process's standard input and output while it runs.
  std::fflush(stdout);
  ::setenv("TERM", "xterm-256color", 1);
  try {
    posix_test::StdioSwap swap(pty.slave(), pty.slave());
    if (!swap.ok()) {
      Die("dup2");
    }
    auto terminal = std::make_unique<platform::NcursesTerminal>();
    platform::HeadlessConsole headless;
    platform::NullKeyboard no_keys;
    auto view = [&](platform::Console& console, platform::Keyboard& keyboard) {
      Call call(console, keyboard);
      call.files.files[store::kListFileName] = list_bytes;
      listing::Listing list(call.door);
      return call.Run(answers, [&] { listing::ViewListing(list); });
    };
    for (int pass = 0; pass < passes; ++pass) {
      if (pass % 2 == 0) {
        console_cpu.push_back(view(*terminal, *terminal));
        headless_cpu.push_back(view(headless, no_keys));
      } else {
        headless_cpu.push_back(view(headless, no_keys));
        console_cpu.push_back(view(*terminal, *terminal));
      }
    }
    terminal->Shutdown();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "door_bench: the console: %s\n", failure.c_str());
    std::exit(1);
  }
  Row(rows, "viewing the listing: console vs no console (CPU)",
      std::to_string(records) + " records in pages of 5, in process, best of " +
          std::to_string(passes),
      Millis(Best(console_cpu)), Millis(Best(headless_cpu)), Best(console_cpu) / Best(headless_cpu),
      1.5);
}

}  // namespace

int main(int argc, char** argv) {
  // --rows FILE [redraw|view]: the rows of bench/run, or one of them.
  if (argc >= 3 && std::string_view(argv[1]) == "--rows") {
    std::FILE* rows = std::fopen(argv[2], "a");
    if (rows == nullptr) {
      Die(std::string("open ") + argv[2]);
    }
    std::string_view only = argc >= 4 ? argv[3] : "";
    if (only.empty() || only == "redraw") {
      HeadlessRedraw(rows, 500, 15);
    }
    if (only.empty() || only == "view") {
      ViewWithConsole(rows, 10000, 7);
    }
    std::fclose(rows);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

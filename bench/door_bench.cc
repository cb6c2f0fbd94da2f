// How much a line of output and a key of input cost, model and all; run with
// -DDOOR_BENCH=ON and ./build/door_bench.
#include <benchmark/benchmark.h>

#include "door/input.h"
#include "door/output.h"
#include "fakes/fake_machine.h"
#include "platform/screen_buffer.h"

namespace {

struct Rig : fakes::FakeMachine<> {
  Rig() {
    door.caller.AddLineFeed = 1;
    door::EnableAnsi(door);
    serial.Open("COM1:2400,N,8,1");
    door.TimeDeadline = 1'000'000;
    door.clock_started = true;
    door.BrightMode = 1;
  }
};

// A coloured line on both sides, scrolling the text area.
void BM_ColouredLine(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    rig.door.OutText = "BBS Name:     ";
    door::SetColor(rig.door, 11);
    rig.door.OutText = "The Harbour Lights BBS        ";
    door::SetColor(rig.door, 15);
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
    rig.door.MaxInputLength = 30;
    door::ReadLine(rig.door);
    benchmark::DoNotOptimize(rig.door.InputText);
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

}  // namespace

BENCHMARK_MAIN();

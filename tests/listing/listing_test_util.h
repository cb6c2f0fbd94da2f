// What the listing tests share: records laid out by hand, counting and
// trimming, and a fixture whose caller answers on a timetable and whose
// screen can be read back.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/caller_screen.h"
#include "fakes/door_fixture.h"
#include "listing/listfile.h"
#include "platform/screen_buffer.h"

namespace listing_test {

inline constexpr const char* kDat = "DIALALM.DAT";

// `text` cut or filled with blanks to `width`.
inline std::string Pad(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// How often `what` occurs in `text`, not overlapping.
inline std::size_t Count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

using fakes::Trimmed;

// Columns `from` to `to` of `row` on the local screen are in these colours.
inline void ExpectCells(const platform::ScreenBuffer& screen, int row, int from, int to, int fg,
                        int bg = 0) {
  for (int column = from; column <= to; ++column) {
    EXPECT_EQ(screen.At(row, column).fg, fg) << "row " << row << " column " << column;
    EXPECT_EQ(screen.At(row, column).bg, bg) << "row " << row << " column " << column;
  }
}

// A record's fields as typed, before the file's widths are applied; a field
// left out is empty.
struct Entry {
  std::string name = "";
  std::string phone = "";
  std::string rate = "";
  std::string sysop = "";
  std::string type = "";
  std::string hours = "";
  std::string notes = "";
};

// Each field cut or filled to its width in the file.
inline Entry Padded(const Entry& e) {
  return {.name = Pad(e.name, 30),
          .phone = Pad(e.phone, 12),
          .rate = Pad(e.rate, 4),
          .sysop = Pad(e.sysop, 30),
          .type = Pad(e.type, 10),
          .hours = Pad(e.hours, 10),
          .notes = Pad(e.notes, 70)};
}

// The record's 166 bytes as the file holds them, laid out by hand: name 30,
// phone 12, rate 4, sysop 30, type 10, hours 10, notes 70.
inline std::string Stored(const Entry& e) {
  const Entry p = Padded(e);
  return p.name + p.phone + p.rate + p.sysop + p.type + p.hours + p.notes;
}

// Record n (from 1) of a made-up list: every field but the type and hours
// tells which record it is.
inline Entry Numbered(int n) {
  const std::string number = std::to_string(n);
  return {.name = "Entry " + number,
          .phone = std::to_string(100 + n) + "-555-0000",
          .rate = "2400",
          .sysop = "Sysop " + number,
          .type = "Type",
          .hours = "Hours",
          .notes = "Notes " + number};
}

// `count` records, the nth (from 1) made by `entry(n)`.
inline std::string Records(int count, const std::function<Entry(int)>& entry = Numbered) {
  std::string bytes;
  for (int n = 1; n <= count; ++n) {
    bytes += Stored(entry(n));
  }
  return bytes;
}

// The caller types chunk i at second i + 1 on `machine`'s line; `waiting[i]`
// keeps the local screen as it stood while chunk i was awaited, and
// `callers[i]`, when given, the caller's. Both must outlive the waits.
template <typename Machine>
void ScriptCaller(Machine& machine, const std::vector<std::string>& chunks,
                  std::vector<platform::ScreenBuffer>& waiting,
                  std::vector<fakes::CallerScreen>* callers = nullptr) {
  fakes::FakeClock& clock = machine.clock;
  fakes::FakeConsole& console = machine.console;
  fakes::ScriptedLine& serial = machine.serial;
  long long start = clock.now_ms();
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    serial.Type(chunks[i], static_cast<double>(i + 1));
  }
  waiting.assign(chunks.size(), platform::ScreenBuffer{});
  if (callers != nullptr) {
    callers->assign(chunks.size(), fakes::CallerScreen{});
  }
  clock.on_wait = [&clock, &console, &serial, &waiting, callers, start] {
    auto i = static_cast<std::size_t>((clock.now_ms() - start - 1) / 1000);
    if (i < waiting.size()) {
      waiting[i] = console.screen();
      if (callers != nullptr) {
        (*callers)[i] = fakes::CallerScreen{};
        (*callers)[i].Feed(serial.Sent());
      }
    }
  };
}

class ListingTest : public fakes::DoorTest {
 protected:
  listing::Listing list_{door_};

  // The fixture's caller types chunk i at second i + 1; waiting_[i] and
  // callers_[i] are the local and the caller's screen while chunk i was
  // awaited.
  void Script(const std::vector<std::string>& chunks) {
    ScriptCaller(machine_, chunks, waiting_, &callers_);
  }

  // The caller's screen after everything the door has sent so far.
  fakes::CallerScreen CallerSees() const {
    fakes::CallerScreen screen;
    screen.Feed(serial_.Sent());
    return screen;
  }

  std::vector<platform::ScreenBuffer> waiting_;
  std::vector<fakes::CallerScreen> callers_;
};

// What a clear screen sends an ANSI and a plain caller: the clear (ANSI
// only) and the status lines' 79 blanks in yellow.
inline const std::string kAnsiClear = "\x1b[2J\x1b[H\x1b[33;40m" + std::string(79, ' ') + "\r\n";
inline const std::string kPlainClear = std::string(79, ' ') + "\r\n";

// One labelled line of a record as the caller sees it: the label and the
// value, each in its colour.
struct RecordLine {
  const char* label;
  int label_fg;
  std::string value;
  int value_fg;
};

}  // namespace listing_test

// The sysop's real terminal: shows the screen model with ncurses and reads the
// local keyboard. Only one may exist at a time; it restores the terminal on
// every way out (destruction, exit, an escaping exception).
#pragma once

#include <chrono>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen_buffer.h"

struct screen;  // ncurses' SCREEN, kept out of this header

namespace platform {

class NcursesTerminal : public Console, public Keyboard {
 public:
  // True when stdin and stdout are both terminals, so one can be built.
  static bool Available();

  // Takes over the terminal. Throws std::runtime_error when the terminal type
  // is unknown to the terminal database.
  NcursesTerminal();
  ~NcursesTerminal() override;
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  // Gives the terminal back for good; later calls do nothing.
  void Shutdown() noexcept;

  ScreenBuffer& screen() override { return screen_; }
  void Present() override;
  void Suspend() override;
  void Resume() override;

  void ArmSysopKeys(bool chat, bool kick_back, bool shell) override;
  std::string ReadKey() override;
  // How long a reading of the terminal stands for the sysop keys. Each
  // reading is a system call or two, and a screen has dozens of poll points
  // microseconds apart; a press that has reached the terminal is still taken
  // at the first poll point this long after the last reading (by the poll
  // point's clock), or at once when the door waits (the key wakes the wait
  // and ReadKey reads it).
  static constexpr std::chrono::milliseconds kSysopKeyLook{10};

  SysopKey TakeSysopKey() override;
  SysopKey TakeSysopKeyAt(SteadyReading& reading) override;
  int WaitHandle() const override;
  // Once released (or shut down) nobody is at it any more.
  bool Headless() const override { return term_ == nullptr; }
  void Release() override { Shutdown(); }
  bool KeyWaiting() const override { return trap_.HasKey() || trap_.HasSysopKey(); }

 private:
  void SetUpColors();
  // The colour pair and attributes that show a PC colour pair.
  short PairFor(int fg, int bg) const;
  unsigned AttributesFor(int fg, int bg) const;
  // Moves everything the terminal has delivered into the key trap; `now` is
  // the steady clock.
  void Pump(std::chrono::milliseconds now);
  // When Pump last read the terminal, on the steady clock.
  std::chrono::milliseconds pumped_at_{0};
  void Translate(int code);

  ScreenBuffer screen_;
  KeyTrap trap_;
  ::screen* term_ = nullptr;
  bool suspended_ = false;
  // What the window holds, so only the cells that changed are copied again.
  ScreenBuffer shown_;
  bool shown_valid_ = false;
  // Colour levels per axis: 16, 8, or 0 for a terminal without colour.
  int levels_ = 0;
  // 1 when pair 0 (the terminal's own colours) can be left alone.
  int pair_base_ = 1;
};

}  // namespace platform

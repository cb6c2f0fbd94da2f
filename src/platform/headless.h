// The local side when there is no terminal to show it on (stdin or stdout is
// not a terminal): the cursor, colour and viewport are kept, no cell, nothing
// is shown, no key arrives.
#pragma once

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen_buffer.h"

namespace platform {

class HeadlessConsole : public Console {
 public:
  ScreenBuffer& screen() override { return screen_; }
  void Present() override {}
  bool Headless() const override { return true; }

 private:
  // Nobody sees it: only what the door reads back is kept.
  ScreenBuffer screen_{ScreenBuffer::Keeps::kCursorOnly};
};

class NullKeyboard : public Keyboard {
 public:
  void ArmSysopKeys(bool chat, bool kick_back, bool shell) override;
  std::string ReadKey() override { return {}; }
  SysopKey TakeSysopKey() override { return SysopKey::kNone; }
  // Asked at every piece of output: no detour through TakeSysopKey.
  SysopKey TakeSysopKeyAt(SteadyReading& /*now*/) override { return SysopKey::kNone; }
  int WaitHandle() const override { return -1; }
};

}  // namespace platform

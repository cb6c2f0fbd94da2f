// The sysop's local screen: the cell model plus whatever shows it.
#pragma once

#include "platform/screen_buffer.h"

namespace platform {

class Console {
 public:
  virtual ~Console() = default;
  // The model every routine writes into. A console nobody sees may keep only
  // its cursor, colour and viewport (ScreenBuffer::Keeps::kCursorOnly): what
  // the door reads back is right either way, the cells may be blank.
  virtual ScreenBuffer& screen() = 0;
  // Makes the sysop's terminal show the model, writing only what changed
  // since the last time. The door calls it where its output must be seen
  // (before it waits, blocks or ends), not for every piece. A headless
  // console does nothing. Never fails.
  virtual void Present() = 0;
  // True when nobody can be at it: no terminal shows the model and no key
  // ever comes, so nobody could answer a call at the local keyboard.
  virtual bool Headless() const { return false; }
  // Gives the terminal up for good, putting it back as it was found; the
  // door goes on headless. For a caller who is on that very terminal.
  virtual void Release() {}
  // Hands the terminal to another program (the sysop's shell) and takes it
  // back, redrawing everything.
  virtual void Suspend() {}
  virtual void Resume() {}
};

}  // namespace platform

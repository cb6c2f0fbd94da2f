// The sysop's command interpreter.
#pragma once

namespace platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs the command interpreter interactively on the local terminal and
  // waits until the sysop leaves it. Throws Failure (73) when it cannot start.
  virtual void RunInteractive() = 0;
};

}  // namespace platform

// The sysop's command interpreter.
#pragma once

#include <string_view>

namespace platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs the command interpreter interactively on the local terminal and
  // waits until the sysop leaves it; `banner` is shown above its first prompt.
  // Throws Failure (73) when it cannot start.
  virtual void RunInteractive(std::string_view banner) = 0;
};

}  // namespace platform

// The sysop's command interpreter, on POSIX: $SHELL, or /bin/sh.
#pragma once

#include "platform/console.h"
#include "platform/shell.h"

namespace platform {

class PosixShell : public Shell {
 public:
  // `console` gives the terminal up while the interpreter runs.
  explicit PosixShell(Console& console) : console_(console) {}

  void RunInteractive(std::string_view banner) override;

 private:
  void Run();

  Console& console_;
};

}  // namespace platform

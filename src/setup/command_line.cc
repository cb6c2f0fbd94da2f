/*
 * Turns the argument list into a ParsedCommandLine in one pass from left to right. Run sorts each
 * argument into an option or a positional, and options with a value fetch it through TakeValue,
 * which moves the index they share with the loop. Nothing is thrown for a bad argument: Usage
 * fills in exit_status, which ends the pass, so the first error, or an earlier --help or
 * --version, decides the result. Conflicts between options that may come in any order wait for
 * Finish, which runs only when the pass ended without an exit status.
 */
#include "setup/command_line.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>
#include <system_error>

#include "platform/caller_line.h"
#include "setup/drop_file.h"
#include "setup/program.h"
#include "setup/text.h"

namespace setup {

namespace {

// "WILDCAT, DOOR.SYS, ... or CHAIN.TXT".
std::string DropTypeList() {
  std::string list;
  for (std::size_t i = 0; i < std::size(kDropFileTypes); ++i) {
    if (i > 0) {
      // The separator goes in front of a name, so the last index gets " or " and those between get
      // ", ".
      list += i + 1 == std::size(kDropFileTypes) ? " or " : ", ";
    }
    list += kDropFileTypes[i];
  }
  return list;
}

// "--name VALUE" or "--name=VALUE" at args[i], stepping i over the value.
// Not `matched` when args[i] is another option; `missing` when it is this
// one and nothing follows.
struct Valued {
  bool matched = false;
  bool missing = false;
  std::string value;
};

Valued TakeValue(std::string_view name, const std::vector<std::string>& args, std::size_t& i) {
  std::string_view arg = args[i];
  Valued taken;
  if (arg == name) {
    taken.matched = true;
    if (i + 1 >= args.size()) {
      taken.missing = true;
    } else {
      // Taken whatever it starts with: in "--node -3" the "-3" is the value, and WholeNumber then
      // refuses it. Stepping i keeps Run from reading the value again as an argument of its own.
      taken.value = args[++i];
    }
  } else if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
             arg[name.size()] == '=') {
    // The '=' has to follow the name directly, so "--logs=x" is not --log. "--log=" matches with
    // an empty value and `missing` still false, which is why callers that need text test for both.
    taken.matched = true;
    taken.value = arg.substr(name.size() + 1);
  }
  return taken;
}

// Digits only, no sign, no blanks, within an int: a descriptor or a node.
std::optional<int> WholeNumber(std::string_view text) {
  // from_chars would accept a leading '-' for an int, so the first character is checked here; the
  // empty test must come before text[0].
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    return std::nullopt;
  }
  int number = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, number);
  // Both tests are needed: "99999999999" sets the error as out of range, while "12a" parses as 12
  // and only shows in `stop` falling short of the end.
  if (error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return number;
}

// Good for one Run, since the results and flags build up in the members. It keeps a reference to
// the arguments, which must outlive it.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  ParsedCommandLine Run() {
    // i_ is a member because an option that takes its value from the next argument moves it on
    // too.
    for (i_ = 0; i_ < args_.size() && !parsed_.exit_status; ++i_) {
      const std::string& arg = args_[i_];
      // An empty argument counts as a positional, and testing for it first keeps arg[0] in range.
      // Once "--" has been seen, everything is positional, a second "--" included.
      if (options_done_ || arg.empty() || arg[0] != '-') {
        Positional(arg);
      } else if (arg == "--") {
        options_done_ = true;
      } else {
        Option(arg);
      }
    }
    if (!parsed_.exit_status) {
      Finish();
    }
    return parsed_;
  }

 private:
  // Only records the error and returns, so a caller has to return by itself before it stores
  // anything more.
  void Usage(const std::string& reason) {
    parsed_.exit_status = kUsageExit;
    parsed_.reason = reason;
    parsed_.error = "dialupalmanac: " + reason + "\n" + UsageText();
  }

  void Positional(const std::string& arg) {
    ++positionals_;
    if (positionals_ == 1) {
      parsed_.options.command_line = arg;
      return;
    }
    // A third positional gets nullopt even when it is a number, and so ends in the same error as a
    // second one that is no number.
    std::optional<int> node = positionals_ == 2 ? WholeNumber(arg) : std::nullopt;
    if (!node) {
      Usage("one configuration file (or LOCAL) and at most a node number, not also '" + arg + "'");
      return;
    }
    SetNode(*node, arg);
  }

  void SetNode(int node, const std::string& text) {
    // Compared as numbers, so "--node 3" and a trailing "03" agree. The node may come from either
    // place, in either order.
    if (parsed_.options.node && *parsed_.options.node != node) {
      Usage("node given twice, as " + std::to_string(*parsed_.options.node) + " and " + text);
      return;
    }
    parsed_.options.node = node;
  }

  // An option that keeps one value: given twice it must say the same.
  void SetOnce(std::optional<std::string>& slot, const std::string& value, const char* name) {
    if (slot && *slot != value) {
      Usage(std::string(name) + " given twice");
      return;
    }
    slot = value;
  }

  void Option(const std::string& arg) {
    CommandLineOptions& options = parsed_.options;
    if (arg == "--help" || arg == "-h" || arg == "-?") {
      parsed_.exit_status = 0;
      parsed_.output = UsageText();
    } else if (arg == "--version") {
      parsed_.exit_status = 0;
      parsed_.output = std::string(ProgramName) + " " + std::string(ProgramVersion) + "\n";
    } else if (arg == "-L" || arg == "-l") {
      // Counts as the first positional, so in "-L 3" the 3 is the node, and "-L LOCAL" is an
      // error.
      Positional("LOCAL");
    } else if (arg == "--stdio") {
      stdio_ = true;
    } else if (arg == "--utf8") {
      // From here on each test may consume an argument, but TakeValue moves i_ only when the name
      // is its own, so the tests that fail leave it for the next.
      options.utf8 = true;
    } else if (Valued port = TakeValue("--port", args_, i_); port.matched) {
      Port(port);
    } else if (Valued socket = TakeValue("--socket", args_, i_); socket.matched) {
      Socket(socket);
    } else if (Valued drop_file = TakeValue("--dropfile", args_, i_); drop_file.matched) {
      if (drop_file.missing || drop_file.value.empty()) {
        Usage("--dropfile needs the path of the drop file");
      } else {
        SetOnce(options.drop_file, drop_file.value, "--dropfile");
      }
    } else if (Valued drop_type = TakeValue("--droptype", args_, i_); drop_type.matched) {
      DropTypeOption(drop_type);
    } else if (Valued node = TakeValue("--node", args_, i_); node.matched) {
      std::optional<int> number = node.missing ? std::nullopt : WholeNumber(node.value);
      if (!number) {
        Usage("--node needs a node number (0 or more)" +
              (node.missing ? std::string() : ", not '" + node.value + "'"));
      } else {
        SetNode(*number, node.value);
      }
    } else if (Valued log = TakeValue("--log", args_, i_); log.matched) {
      if (log.missing || log.value.empty()) {
        Usage("--log needs the path of the log file");
      } else {
        SetOnce(options.log_path, log.value, "--log");
      }
    } else if (arg == "-") {
      Usage("'-' names no file: the configuration file is given by its path");
    } else {
      Usage("unknown option " + arg +
            " (a configuration file whose name starts with '-' goes after --)");
    }
  }

  void Port(const Valued& port) {
    if (port.missing) {
      Usage("--port needs NAME=DEVICE");
      return;
    }
    // Split at the first '=', so a device may contain one: "COM1=/dev/a=b" maps COM1 to
    // "/dev/a=b". An empty name or an empty device is refused.
    std::size_t equals = port.value.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == port.value.size()) {
      Usage("--port needs NAME=DEVICE, not '" + port.value + "'");
      return;
    }
    parsed_.options.ports.Map(port.value.substr(0, equals), port.value.substr(equals + 1));
  }

  void Socket(const Valued& socket) {
    if (socket.missing) {
      Usage("--socket needs the number of the caller's socket");
      return;
    }
    std::optional<int> handle = WholeNumber(socket.value);
    if (!handle) {
      Usage("--socket needs a descriptor number (0 or more), not '" + socket.value + "'");
      return;
    }
    // socket_ tells whether line_handle was set here or still holds its default. Repeating the
    // same descriptor is allowed.
    if (socket_ && parsed_.options.line_handle != *handle) {
      Usage("--socket given twice, as " + std::to_string(parsed_.options.line_handle) + " and " +
            socket.value);
      return;
    }
    socket_ = true;
    parsed_.options.line_handle = *handle;
  }

  void DropTypeOption(const Valued& drop_type) {
    if (drop_type.missing) {
      Usage("--droptype needs a drop-file type");
      return;
    }
    std::string type = UpperCase(drop_type.value);
    if (std::find(std::begin(kDropFileTypes), std::end(kDropFileTypes), type) ==
        std::end(kDropFileTypes)) {
      Usage("--droptype needs " + DropTypeList() + ", not '" + drop_type.value + "'");
      return;
    }
    // Stored in upper case, so "rbbs" and "RBBS" given together are the same value to SetOnce.
    SetOnce(parsed_.options.drop_type, type, "--droptype");
  }

  void Finish() {
    CommandLineOptions& options = parsed_.options;
    if (stdio_ && socket_) {
      Usage("--stdio and --socket name two different lines for one caller");
      return;
    }
    std::string argument = options.command_line;
    // With nothing but blanks the search gives npos, which min turns into the full length, leaving
    // the copy empty. Only leading blanks go, and options.command_line keeps them.
    argument.erase(0, std::min(argument.find_first_not_of(' '), argument.size()));
    options.local = UpperCase(argument) == "LOCAL";
    if ((stdio_ || socket_) && options.local) {
      Usage(std::string(stdio_ ? "--stdio" : "--socket") +
            " cannot go with LOCAL, a visit with nobody on the line");
      return;
    }
    // With neither flag, line_kind stays kPort and the line is a port opened by name.
    if (stdio_) {
      options.line_kind = platform::LineKind::kStdio;
    } else if (socket_) {
      options.line_kind = platform::LineKind::kSocket;
    }
  }

  const std::vector<std::string>& args_;
  std::size_t i_ = 0;
  ParsedCommandLine parsed_;
  int positionals_ = 0;
  bool options_done_ = false;
  bool stdio_ = false;
  bool socket_ = false;
};

}  // namespace

// Also printed after each usage error. The type list comes from the table --droptype is checked
// against, but the 64 is written out and has to follow kUsageExit by hand.
std::string UsageText() {
  return "usage: dialupalmanac [OPTION]... LOCAL|CONFIGFILE [NODE]\n"
         "       dialupalmanac --help | --version\n"
         "\n"
         "  LOCAL, -L           a visit at the local keyboard, nobody on the line\n"
         "  CONFIGFILE          the eight-line configuration file naming the drop file;\n"
         "                      one whose name starts with '-' goes after --\n"
         "  NODE                this node's number, as --node NODE\n"
         "  --port NAME=DEVICE  open DEVICE for port NAME (COM1 is /dev/ttyS0 unless\n"
         "                      mapped)\n"
         "  --stdio             the caller is on standard input and output; headless\n"
         "  --socket FD         the caller is on the inherited TCP socket FD (telnet)\n"
         "  --dropfile PATH     this node's drop file, in place of configuration line 4\n"
         "  --droptype TYPE     " +
         DropTypeList() +
         "\n"
         "                      (any case), in place of configuration line 5\n"
         "  --utf8              the caller's terminal speaks UTF-8, not CP437\n"
         "  --node N            this node's number in the log (else the drop file's or 1)\n"
         "  --log PATH          append a line per event of the visit to PATH\n"
         "  --help, -h, -?, --version\n"
         "\n"
         "Every argument starting with '-' is an option; -- ends the options.\n"
         "\n"
         "Exit status: 0 quit, 1 carrier lost or hang-up, 2 sent back by the sysop,\n"
         "3 time limit, 4 inactivity, 5 failure (see door.ERR), 6 damaged DIALALM.DAT,\n"
         "7 a local call with no terminal, 64 usage error.\n";
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  return Parser(args).Run();
}

}  // namespace setup

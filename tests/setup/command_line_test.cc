/*
 * Checks how ParseCommandLine turns the argument words, without the program's name, into one of
 * two results. Either an exit status is set and the call ends at once, with text in output for
 * status 0 or in error for a usage error, or no status is set and the options describe the call to
 * start. A table covers the statuses and plain arguments, a second test puts the options with
 * values through both spellings, and a third reads the wording of the help and the errors.
 */
#include "setup/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/caller_line.h"

namespace setup {
namespace {

// The defaults describe a call that goes ahead with no path, not local and without a node, so a
// row names only what differs. Designated initializers must follow the order of the fields.
struct Row {
  const char* name;
  std::vector<std::string> args;
  // nullopt: the call goes ahead.
  std::optional<int> exit_status = std::nullopt;
  std::string command_line = {};
  bool local = false;
  std::optional<int> node = std::nullopt;
};

// What each command line asks for: the exit status it ends with at once, or
// the configuration path, local mode and node of the call it starts.
TEST(CommandLineTest, ExitStatusesAndArguments) {
  // A bare second argument and --node both give the node: 3 twice is accepted, 3 and 4 is a usage
  // error. -L stores the path as "LOCAL", while a typed "local" keeps its spelling. After -- a
  // word with a dash is an ordinary argument. An unknown option is an error even when -h follows
  // it. 99999999999 does not fit a 32-bit int and must be refused, not wrapped.
  const Row rows[] = {
      {.name = "-h is --help", .args = {"-h"}, .exit_status = 0},
      {.name = "-? is --help", .args = {"-?"}, .exit_status = 0},
      {.name = "--help", .args = {"--help"}, .exit_status = 0},
      {.name = "--version", .args = {"--version"}, .exit_status = 0},
      {.name = "-L is LOCAL", .args = {"-L"}, .command_line = "LOCAL", .local = true},
      {.name = "-l is LOCAL", .args = {"-l"}, .command_line = "LOCAL", .local = true},
      {.name = "LOCAL any case", .args = {"local"}, .command_line = "local", .local = true},
      {.name = "--node 3",
       .args = {"--node", "3", "door.cfg"},
       .command_line = "door.cfg",
       .node = 3},
      {.name = "--node=3", .args = {"door.cfg", "--node=3"}, .command_line = "door.cfg", .node = 3},
      {.name = "door.cfg 3", .args = {"door.cfg", "3"}, .command_line = "door.cfg", .node = 3},
      {.name = "-L 2", .args = {"-L", "2"}, .command_line = "LOCAL", .local = true, .node = 2},
      {.name = "same node twice",
       .args = {"door.cfg", "3", "--node", "3"},
       .command_line = "door.cfg",
       .node = 3},
      {.name = "no argument", .args = {}},
      {.name = "only a node option", .args = {"--node", "4"}, .node = 4},
      {.name = "-- before a name with a dash",
       .args = {"--", "-door.cfg"},
       .command_line = "-door.cfg"},
      {.name = "-- then a node", .args = {"--", "-x", "7"}, .command_line = "-x", .node = 7},
      {.name = "door.cfg extra", .args = {"door.cfg", "extra"}, .exit_status = 64},
      {.name = "a third argument", .args = {"door.cfg", "3", "4"}, .exit_status = 64},
      {.name = "a signed node", .args = {"door.cfg", "+3"}, .exit_status = 64},
      {.name = "LOCAL and a file", .args = {"-L", "door.cfg"}, .exit_status = 64},
      {.name = "two nodes", .args = {"door.cfg", "3", "--node", "4"}, .exit_status = 64},
      {.name = "-x", .args = {"-x"}, .exit_status = 64},
      {.name = "-x after the file", .args = {"door.cfg", "-x"}, .exit_status = 64},
      {.name = "a lone dash", .args = {"-"}, .exit_status = 64},
      {.name = "an unknown option before -h", .args = {"-x", "-h"}, .exit_status = 64},
      {.name = "--node without a value", .args = {"door.cfg", "--node"}, .exit_status = 64},
      {.name = "--node not a number", .args = {"door.cfg", "--node", "two"}, .exit_status = 64},
      {.name = "--node too large",
       .args = {"door.cfg", "--node", "99999999999"},
       .exit_status = 64},
      {.name = "--log without a value", .args = {"door.cfg", "--log"}, .exit_status = 64},
      {.name = "--log empty", .args = {"door.cfg", "--log="}, .exit_status = 64},
      {.name = "--stdio with -L", .args = {"--stdio", "-L"}, .exit_status = 64},
      {.name = "--stdio and --socket",
       .args = {"--stdio", "--socket", "3", "door.cfg"},
       .exit_status = 64},
      {.name = "--port without =", .args = {"--port", "COM1", "door.cfg"}, .exit_status = 64},
      {.name = "--droptype unknown", .args = {"--droptype", "FOO", "door.cfg"}, .exit_status = 64},
      {.name = "--dropfile twice",
       .args = {"--dropfile", "a", "--dropfile", "b", "door.cfg"},
       .exit_status = 64},
  };
  for (const Row& row : rows) {
    ParsedCommandLine parsed = ParseCommandLine(row.args);
    EXPECT_EQ(parsed.exit_status, row.exit_status) << row.name;
    // This asks whether a status is present, not whether it is nonzero: help has status 0 and must
    // come in here.
    if (row.exit_status) {
      // A usage error says why on standard error; help and version say
      // nothing there.
      EXPECT_EQ(parsed.error.empty(), *row.exit_status == 0) << row.name;
      EXPECT_EQ(parsed.output.empty(), *row.exit_status != 0) << row.name;
      // The options mean nothing to a call that ends at once, so they are not compared.
      continue;
    }
    EXPECT_EQ(parsed.options.command_line, row.command_line) << row.name;
    EXPECT_EQ(parsed.options.local, row.local) << row.name;
    EXPECT_EQ(parsed.options.node, row.node) << row.name;
  }
}

// The options with values, each in both spellings, reach the call's options.
TEST(CommandLineTest, OptionValues) {
  for (bool equals : {false, true}) {
    SCOPED_TRACE(equals ? "--name=VALUE" : "--name VALUE");
    std::vector<std::string> args;
    // Adds "--socket=5" as one word on one pass, and "--socket" then "5" as two on the other.
    auto add = [&](const std::string& name, const std::string& value) {
      if (equals) {
        args.push_back(name + "=" + value);
      } else {
        args.push_back(name);
        args.push_back(value);
      }
    };
    // The value holds an '=' itself, so "--port=com2=/dev/ttyUSB1" must be split at the first one.
    // The port typed in lower case is found as COM2.
    add("--port", "com2=/dev/ttyUSB1");
    add("--socket", "5");
    add("--dropfile", "/bbs/node3/door32.sys");
    add("--droptype", "door32.sys");
    add("--log", "visits.log");
    // Takes no value, so it has one spelling and goes past add.
    args.push_back("--utf8");
    args.push_back("door.cfg");
    ParsedCommandLine parsed = ParseCommandLine(args);
    // Stops here with the parser's own reason, since the options below are worth checking only if
    // the line was accepted.
    ASSERT_FALSE(parsed.exit_status) << parsed.error;
    const CommandLineOptions& options = parsed.options;
    EXPECT_EQ(options.ports.DeviceFor("COM2"), "/dev/ttyUSB1");
    EXPECT_EQ(options.line_kind, platform::LineKind::kSocket);
    EXPECT_EQ(options.line_handle, 5);
    EXPECT_EQ(options.drop_file, "/bbs/node3/door32.sys");
    // The type comes back in upper case, though it was typed in lower case.
    EXPECT_EQ(options.drop_type, "DOOR32.SYS");
    EXPECT_EQ(options.log_path, "visits.log");
    EXPECT_TRUE(options.utf8);
    // The "node3" inside the drop file's path must not be taken for a node.
    EXPECT_FALSE(options.node);
    EXPECT_EQ(options.command_line, "door.cfg");
  }
  // Parsed on its own, because --stdio together with --socket is a usage error.
  ParsedCommandLine stdio = ParseCommandLine({"--stdio", "door.cfg"});
  EXPECT_EQ(stdio.options.line_kind, platform::LineKind::kStdio);
}

// The help names what a sysop needs to start the door from a BBS script.
TEST(CommandLineTest, HelpNamesTheShortFormsAndTheNode) {
  ParsedCommandLine help = ParseCommandLine({"-?"});
  for (const char* words : {"-L", "-h", "--node N", "--log PATH", "[NODE]", "goes after --",
                            "64 usage error", "DOOR32.SYS"}) {
    EXPECT_NE(help.output.find(words), std::string::npos) << words;
  }
  ParsedCommandLine wrong = ParseCommandLine({"door.cfg", "extra"});
  // A search backwards from position 0 can match only at the very start, so this checks the
  // prefix.
  EXPECT_EQ(wrong.error.rfind("dialupalmanac: ", 0), 0u) << wrong.error;
  EXPECT_NE(wrong.error.find("'extra'"), std::string::npos) << wrong.error;
  EXPECT_NE(wrong.error.find(help.output), std::string::npos) << "the usage follows the reason";
  // Fixes the whole layout: prefix, reason, one line end, then the same usage text that help
  // prints.
  EXPECT_EQ("dialupalmanac: " + wrong.reason + "\n" + help.output, wrong.error)
      << "the reason alone is what the error says before the usage";
}

}  // namespace
}  // namespace setup

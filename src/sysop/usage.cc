#include "sysop/usage.h"

#include <array>

namespace sysop {

namespace {

constexpr std::array<CommandHelp, 13> kCommands = {{
    {"list", "[--json | --long] [--match TEXT]", "every record with its number",
     "Prints every record with its number (from 1), one a line in aligned columns:\n"
     "name, phone, rate, sysop, type, hours, notes, trailing blanks trimmed, the PC\n"
     "character set shown as UTF-8. --json prints what `export json` writes.\n"
     "--long puts three columns of the record's history after its number: when it\n"
     "was added (UTC), by which caller on which node, and its last verification\n"
     "(\"-\" where unknown). --match TEXT shows only the records where TEXT appears\n"
     "in a field, ignoring the case of ASCII letters and of the PC character set's\n"
     "accented letters (e matches E, \u00e9 matches \u00c9), with their real numbers.\n"
     "  dialupalmanac-sysop list --long --match owl\n"
     "Never changes the file.\n"},
    {"check", "", "look for damage and doubtful records",
     "Reads the whole file and prints one line per finding: a damaged tail (its\n"
     "offset and length), a field holding a byte line input never stores (below\n"
     "32, 127 or a semicolon), an empty BBS name, records that share a phone\n"
     "number (blanks and dashes aside). Ends with a line of the counts.\n"
     "Exit status 0 when nothing was found, 1 when something was.\n"},
    {"repair", "", "move a damaged tail aside, or finish a cut append",
     "Moves a damaged tail into a file beside the list, NAME.tail-YYYYMMDD-HHMMSS,\n"
     "its bytes exactly as they were, and cuts the list back to whole records; an\n"
     "append cut short that its journal can finish is finished instead. A clean\n"
     "file is left untouched (\"nothing to repair\").\n"},
    {"remove", "N...", "remove records by number",
     "Removes the records numbered N (from 1, as `list` shows them); the other\n"
     "records keep their order and bytes. A number that is no record refuses the\n"
     "whole command (exit status 65) and nothing is changed.\n"},
    {"edit", "N FIELD=VALUE...", "set fields of a record",
     "Sets fields of record N. FIELD is one of name, phone, rate, sysop, type,\n"
     "hours, notes; VALUE is UTF-8, stored in the PC character set, blank-filled\n"
     "to the field's width. A value longer than its field, or holding a character\n"
     "the PC character set lacks, a control character or a semicolon, is refused\n"
     "(exit status 65, the field named) and nothing is written.\n"},
    {"sort", "KEY [--reverse]", "put the records in order",
     "Puts the records in order of KEY: name, phone, area, rate, sysop, added or\n"
     "answered; --reverse for the other way. Names and sysops compare ignoring\n"
     "case, phones without blanks and dashes, the area as the caller's search reads\n"
     "the phone's first three characters, the rate in bits per second, added and\n"
     "answered by the history. Records with equal keys keep their order; those\n"
     "lacking the key's value (no name, a rate that is no number, never verified)\n"
     "come last either way. Each record's history goes with it.\n"
     "  dialupalmanac-sysop sort added --reverse\n"},
    {"dedupe", "[--dry-run]", "remove records that repeat an earlier one",
     "Removes each record whose phone (blanks and dashes aside, as check compares\n"
     "them) or telnet address in its notes (as export syncterm finds it, the host\n"
     "in any case) equals an earlier record's, keeping the earliest. Prints a line\n"
     "for each: its number, its name and the earlier record it repeats.\n"
     "--dry-run prints the same lines and changes nothing.\n"
     "  dialupalmanac-sysop dedupe --dry-run\n"},
    {"verify", "[N...] [--timeout SECONDS] [--jobs N]", "see whether the boards answer",
     "For each record (or those numbered N) whose notes hold a telnet address (as\n"
     "export syncterm finds it), opens a TCP connection to it (IPv4 or IPv6) and\n"
     "waits up to --timeout seconds (10) for the board's first byte; it sends\n"
     "nothing, never logs in, and closes the connection. Up to --jobs boards (16)\n"
     "at once. Prints a line a record, in order: \"N host:port answered in 12 ms\",\n"
     "silent (connected, nothing came), refused, timed out (no connection) or\n"
     "unresolved (the name did not resolve), or \"N - no address\". The results go\n"
     "into each record's history. Exit status 0 when every board verified\n"
     "answered, 1 when some did not.\n"
     "  dialupalmanac-sysop verify --timeout 5\n"},
    {"prune", "--stale-days N [--dry-run]", "remove boards that stopped answering",
     "Removes the records that have a telnet address, whose last verification did\n"
     "not answer, and that have not answered for N days or more (one that never\n"
     "answered counts from its first verification). A record never verified, or\n"
     "without an address, is never removed. Prints a line for each: its number,\n"
     "name and address. --dry-run prints the same lines and changes nothing.\n"
     "  dialupalmanac-sysop prune --stale-days 30 --dry-run\n"},
    {"export", "FORMAT [OUTPUT]", "plain, ansi, json, csv, html or syncterm",
     "Writes the listing in FORMAT to the file OUTPUT (written beside it and renamed\n"
     "into place), or to standard output when OUTPUT is - or absent. Formats:\n"
     "  plain, ansi  the door's own two listing files, byte for byte\n"
     "  json         an array of objects, one a record, UTF-8\n"
     "  csv          a header row, then one row a record (RFC 4180), UTF-8\n"
     "  html         one page with a table of the records\n"
     "  syncterm     a dialing directory for terminal programs; a record whose\n"
     "               notes hold a telnet address is dialled by telnet\n"},
    {"import", "FORMAT INPUT", "append the rows of a csv or json file",
     "Appends every row of INPUT (- for standard input), FORMAT csv or json as\n"
     "`export` writes them (the number is ignored, a missing column or key is\n"
     "empty). All or nothing: a row with a value too long for its field, a\n"
     "character the PC character set lacks, a control character or a semicolon\n"
     "refuses the whole import (exit status 65, the row and field named).\n"},
    {"doctor", "CONFIGFILE [--dropfile PATH] [--droptype TYPE] [--port NAME=DEVICE]...",
     "check a node's setup",
     "Checks a node's setup as the door would use it, without starting a call and\n"
     "without changing anything: the configuration file, the drop file, the port\n"
     "and its device, the working directory and the two listing folders, the list\n"
     "file. --dropfile, --droptype and --port are the door's own options for the\n"
     "node. One line per check; exit status 0 when all pass, 1 otherwise.\n"},
    {"help", "[COMMAND]", "this help, or a command's",
     "Prints the program's help, or the help of COMMAND.\n"},
}};

constexpr std::string_view kFileOption =
    "  --file PATH   the list file (default DIALALM.DAT in the working directory)\n";

constexpr std::string_view kChanging =
    "repair, remove, edit, import, sort, dedupe and prune change the file under\n"
    "the lock the door's appends take, so they are safe while nodes run, and keep\n"
    "the file as it was before as NAME.bak. All but repair refuse a damaged file:\n"
    "run repair first. Each record's history (when and by whom it was added, when\n"
    "it was changed and verified) goes with it, in DIALALM.INF beside the list,\n"
    "the one before kept as DIALALM.INF.bak.\n";

constexpr std::string_view kExitStatuses =
    "Exit status: 0 done, 1 check, doctor or verify found something, 64 usage\n"
    "error, 65 bad data, 66 a file to read is missing, 73 a file cannot be\n"
    "created, 74 an I/O error.\n";

}  // namespace

const CommandHelp* FindCommand(std::string_view name) {
  for (const CommandHelp& command : kCommands) {
    if (command.name == name) {
      return &command;
    }
  }
  return nullptr;
}

std::string UsageLine(const CommandHelp& command) {
  std::string line = "usage: dialupalmanac-sysop [--file PATH] " + std::string(command.name);
  if (!command.synopsis.empty()) {
    line += ' ';
    line += command.synopsis;
  }
  return line + '\n';
}

std::string ProgramHelp() {
  std::string text =
      "usage: dialupalmanac-sysop [--file PATH] COMMAND [ARGUMENTS]\n"
      "       dialupalmanac-sysop COMMAND --help | --help | --version\n"
      "\n"
      "Looks after the listing of the dialupalmanac door.\n"
      "\n";
  text += kFileOption;
  text += "\nCommands:\n";
  for (const CommandHelp& command : kCommands) {
    std::string words = std::string(command.name);
    if (!command.synopsis.empty()) {
      words += ' ';
      words += command.synopsis;
    }
    // The long synopsis of doctor gets a line of its own.
    std::size_t column = 26;
    text += "  " + words;
    text += words.size() < column ? std::string(column - words.size(), ' ')
                                  : "\n" + std::string(column + 2, ' ');
    text += std::string(command.summary) + "\n";
  }
  text += '\n';
  text += kChanging;
  text += '\n';
  text += kExitStatuses;
  return text;
}

std::string CommandHelpText(const CommandHelp& command) {
  std::string text = UsageLine(command);
  text += '\n';
  text += command.text;
  if (command.name != "help" && command.name != "doctor") {
    text += '\n';
    text += kFileOption;
  }
  text += '\n';
  text += kExitStatuses;
  return text;
}

}  // namespace sysop

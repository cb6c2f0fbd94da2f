/*
 * Holds the sysop program's help as one table of commands and builds every help, usage and
 * unknown-command text from it. FindCommand looks a name up exactly, and ClosestCommand measures
 * each name's edit distance from a mistyped word, which UnknownCommandText turns into a suggestion
 * or a list of the commands. ProgramHelp prints the table's synopses and summaries, while
 * CommandHelpText prints one entry's full text under its UsageLine. The table and the shared
 * paragraphs are constants, so the functions keep no state and may be called in any order.
 */
#include "sysop/usage.h"

#include <algorithm>
#include <array>
#include <vector>

namespace sysop {

namespace {

// The order here is the order of the program's help and of the list in UnknownCommandText, and it
// decides ties in ClosestCommand. The array's size must equal the number of entries: too small
// fails to compile, while too large leaves entries with empty names, which FindCommand would
// return for an empty word. Each entry's text ends with a line break, since CommandHelpText adds
// just one more to make a blank line after it.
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
     "offset and length); where records stop lining up, when bytes were put in or\n"
     "lost in the middle (the offset, the records off their places as read and by\n"
     "how many bytes they are shifted); a record that looks like no record at all\n"
     "(noise, zeros); a field holding a byte line input never stores (below 32,\n"
     "127 or a semicolon), an empty BBS name, records that share a phone number\n"
     "(blanks and dashes aside). Ends with a line of the counts.\n"
     "Exit status 0 when nothing was found, 1 when something was.\n"},
    {"repair", "", "move damage aside, or finish a cut append",
     "Moves a damaged tail into a file beside the list, NAME.tail-YYYYMMDD-HHMMSS,\n"
     "its bytes exactly as they were, and cuts the list back to whole records. Bytes\n"
     "in the middle that put the records after them off their places (bytes put\n"
     "in, or what is left of a record that lost some) go the same way when cutting\n"
     "them out puts every record after them back in place; damage no one cut is\n"
     "sure to mend is refused (exit status 65) and nothing is changed. An append\n"
     "cut short that its journal can finish is finished instead. A whole file is\n"
     "left untouched (\"nothing to repair\"), a record in it that looks like no\n"
     "record at all named. A repair that fails leaves no tail file.\n"},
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
    {"export", "FORMAT [--title TEXT] [OUTPUT]",
     "plain, ansi, json, csv, html, ansi-html, syncterm",
     "Writes the listing in FORMAT to the file OUTPUT (written beside it and renamed\n"
     "into place), or to standard output when OUTPUT is - or absent. --title gives\n"
     "the two pages their title (\"BBS listing\" without it). Formats:\n"
     "  plain, ansi  the door's own two listing files, byte for byte\n"
     "  json         an array of objects, one a record, UTF-8\n"
     "  csv          a header row, then one row a record (RFC 4180), UTF-8\n"
     "  html         one page with a table of the records, when it was written,\n"
     "               telnet addresses as links, when each board came and last\n"
     "               answered; no script, nothing from elsewhere\n"
     "  ansi-html    the ANSI listing as a caller's terminal shows it, as a page\n"
     "  syncterm     a dialing directory for terminal programs; a record whose\n"
     "               notes hold a telnet address is dialled by telnet; only a\n"
     "               modem entry carries the rate (BPSRate)\n"},
    {"import", "[--skip-bad] [--skip-duplicates] FORMAT INPUT",
     "append the rows of a list in a text form",
     "Appends every row of INPUT (- for standard input). FORMAT is one of:\n"
     "  csv, json  as `export` writes them (the number is ignored, a missing\n"
     "             column or key is empty; csv's header in any case, columns\n"
     "             none of the record's left out with a warning)\n"
     "  syncterm   a terminal program's dialing directory (syncterm.lst): a\n"
     "             section a board; telnet, ssh and rlogin addresses go into the\n"
     "             notes, a modem's number is the phone, its BPSRate the rate\n"
     "  bbslist    a BBS guide's bbslist.csv, its columns found by name: name,\n"
     "             sysop, software as the type, the modem number as the phone,\n"
     "             the telnet address and port into the notes; Latin-1 or UTF-8\n"
     "A name, sysop or type too long for its field is cut, with a warning.\n"
     "All or nothing: a row with a value that cannot be stored (too long a phone\n"
     "or address, a character the PC character set lacks, a control character or\n"
     "a semicolon) refuses the whole import (exit status 65, the line and field\n"
     "named). --skip-bad passes over such rows instead, naming each.\n"
     "--skip-duplicates leaves out a row whose phone number (blanks and dashes\n"
     "aside, as check compares them) or telnet or ssh address (as the notes name\n"
     "it) is in the list already or in a row before it; the summary counts them.\n"},
    {"doctor", "CONFIGFILE [NODE] [DOOR OPTION]...", "check a node's setup",
     "Checks a node's setup as the door would use it, without starting a call and\n"
     "without changing anything: give it the door's own command line, as the BBS\n"
     "starts the door (--stdio, --socket FD, --port NAME=DEVICE, --dropfile PATH,\n"
     "--droptype TYPE, --node N, --log PATH, --utf8). It checks the configuration\n"
     "file, the drop file and whether it is of the type named, the caller's line\n"
     "(a port and its device, or the line handed over), the working directory,\n"
     "the two listings, and every file the door makes or opens (the listings'\n"
     "lock, the list file and its journal, door.ERR, the log) as the door opens\n"
     "it. One line per check; exit status 0 when all pass, 1 otherwise.\n"},
    {"help", "[COMMAND]", "this help, or a command's",
     "Prints the program's help, or the help of COMMAND.\n"},
}};

// Shared by ProgramHelp and CommandHelpText. It ends with a single line break and leaves the blank
// line after it to the caller. The changing commands it names in brackets are the same seven as in
// kChanging, so a new command that changes the list belongs in both.
constexpr std::string_view kFileOption =
    "  --file PATH   the list file (default DIALALM.DAT in the working directory);\n"
    "                before the command or among its words, but not after --\n"
    "  --config CONFIGFILE  after every change (remove, edit, import, repair, sort,\n"
    "                dedupe, prune) write the two listing files its lines 6 and 7\n"
    "                name, as a quit does; `export listings --config CONFIGFILE`\n"
    "                writes them now\n";

// Printed only by ProgramHelp; a single command's help does not repeat it, so whatever a user must
// know about one command has to stand in that command's own text as well.
constexpr std::string_view kChanging =
    "repair, remove, edit, import, sort, dedupe and prune change the file under\n"
    "the lock the door's appends take, so they are safe while nodes run, and keep\n"
    "the file as it was before as NAME.bak (none when it was empty: there was no\n"
    "list to keep). All but repair refuse a damaged file: run repair first. Each\n"
    "record's history (when and by whom it was added, when it was changed and\n"
    "verified) goes with it, in DIALALM.INF beside the list, the one before kept\n"
    "as DIALALM.INF.bak.\n";

// Closes both the program's help and each command's help. The texts in kCommands quote some of
// these numbers themselves, such as 65 for a refused edit, so a changed status has to be changed
// there too.
constexpr std::string_view kExitStatuses =
    "Exit status: 0 done, 1 check, doctor or verify found something, 64 usage\n"
    "error, 65 bad data, 66 a file to read is missing, 73 a file cannot be\n"
    "created, 74 an I/O error.\n";

}  // namespace

// Compares the whole name with its case, so "List" is not found. The pointer returned leads into
// the constant table and stays valid for the program's whole run; the caller does not own it.
const CommandHelp* FindCommand(std::string_view name) {
  for (const CommandHelp& command : kCommands) {
    if (command.name == name) {
      return &command;
    }
  }
  return nullptr;
}

namespace {

// The edits that turn `a` into `b`: a letter changed, left out, put in, or
// two neighbours swapped, each counting one.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits that turn the first i letters of `a` into the first j of `b`.
  // The extra row and column stand for the empty beginnings, so an empty word needs no special
  // case.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Getting from i letters to none takes i removals.
  for (std::size_t i = 0; i <= a.size(); ++i) {
    d[i][0] = i;
  }
  // Getting from none to j letters takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) {
    d[0][j] = j;
  }
  // Each cell builds on cells above it and to its left, so the rows and columns have to be filled
  // in rising order.
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three ways to reach this cell: leave out a letter of `a`, put in a letter of `b`, or
      // pair the two letters, which costs nothing when they are equal. For "lst" and "list" the
      // one insertion gives 1.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two neighbours in swapped order cost one edit on top of the cell two back each way. "lsit"
      // against "list" meets this at i = 3, j = 3 and gets d[1][1] + 1 = 1, where single-letter
      // edits alone would count 2. The tests on i and j come first because they keep the indexes
      // of two letters back from going below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

// A correct name has distance 0 and comes back as itself. On a tie the earlier table entry wins,
// because only a smaller distance replaces it: "emport" is one edit from both export and import,
// and gives export.
const CommandHelp* ClosestCommand(std::string_view name) {
  const CommandHelp* closest = nullptr;
  std::size_t best = 0;
  for (const CommandHelp& command : kCommands) {
    std::size_t distance = EditDistance(name, command.name);
    // Close: one edit in a short name, two in a longer one; a word that
    // shares little with every command is no typo of one.
    std::size_t longer = std::max(name.size(), command.name.size());
    // One edit needs a longer word of at least 2 letters, two edits need 5 and three need 8. "lst"
    // against "list" passes with 3 <= 5, while an empty word against "list" fails with 12 <= 5.
    // `best` means nothing until a first candidate is stored, which is why the null test stands
    // before the comparison.
    if (3 * distance <= longer + 1 && (closest == nullptr || distance < best)) {
      closest = &command;
      best = distance;
    }
  }
  return closest;
}

// `unknown` is the opening phrase, so a caller can word the complaint for its own situation. The
// result has no line break at its end, unlike the usage lines below.
std::string UnknownCommandText(std::string_view name, std::string_view unknown) {
  std::string text = std::string(unknown) + " '" + std::string(name) + "'";
  if (const CommandHelp* meant = ClosestCommand(name)) {
    return text + "; did you mean '" + std::string(meant->name) + "'?";
  }
  text += "; the commands are ";
  // With no near name, all the commands are listed in table order; the first goes without a comma
  // before it.
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::string(kCommands[i].name);
  }
  return text;
}

// Its fixed words up to COMMAND are repeated in UsageLine and at the head of ProgramHelp, so a
// change to the general form has to be made in all three.
std::string ProgramUsageLine() {
  return "usage: dialupalmanac-sysop [--file PATH] COMMAND [ARGUMENTS]\n";
}

std::string UsageLine(const CommandHelp& command) {
  std::string line = "usage: dialupalmanac-sysop [--file PATH] " + std::string(command.name);
  // Commands without arguments, such as check and repair, have an empty synopsis; the test keeps a
  // stray blank from the end of their line.
  if (!command.synopsis.empty()) {
    line += ' ';
    line += command.synopsis;
  }
  return line + '\n';
}

// Every shared paragraph ends its own last line, so each single line break added between them
// shows as one blank line.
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
    // The summaries line up 28 characters in: two of indent and 26 for the words. "sort KEY
    // [--reverse]" is 20 characters long and gets 6 blanks. The list command's words come to 37,
    // so its summary moves to the next line behind 28 blanks. Words of exactly 26 move too, since
    // no blank would be left between them and the summary. The subtraction is made only when the
    // words are shorter, as an unsigned result below zero would wrap to a huge count.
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

// Puts the usage line first, then the entry's own text, the list file options where they are
// given, and the exit statuses, with a blank line between the parts.
std::string CommandHelpText(const CommandHelp& command) {
  std::string text = UsageLine(command);
  text += '\n';
  text += command.text;
  // The two exceptions are picked out by name, so renaming either entry in kCommands without
  // changing it here would bring the options paragraph into its help.
  if (command.name != "help" && command.name != "doctor") {
    text += '\n';
    text += kFileOption;
  }
  text += '\n';
  text += kExitStatuses;
  return text;
}

}  // namespace sysop

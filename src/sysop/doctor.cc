// The check of a node's setup. It parses the door's command line, the
// configuration and the drop file with the parsers the door starts a call
// with, and looks at the paths and the line they name through the host's
// probes: no call starts, the caller's line is never opened, and nothing is
// written.
#include "sysop/doctor.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/caller_line.h"
#include "platform/failure.h"
#include "platform/probe.h"
#include "platform/serial.h"
#include "setup/command_line.h"
#include "setup/config.h"
#include "setup/drop_file.h"
#include "setup/text.h"
#include "store/list_store.h"
#include "store/listing_writer.h"
#include "store/record.h"
#include "sysop/drop_guess.h"
#include "sysop/usage.h"

namespace sysop {

namespace {

// Where the door logs its failures, in the working directory (the door kit
// names it too; this program links none of it).
constexpr const char* kErrorLogName = "door.ERR";

struct Options {
  std::string config;
  // The rest of the door's command line.
  setup::CommandLineOptions door;
};

// The words as the door's own command line, parsed by the door's parser.
// Returns a usage problem, empty when the words make a command; `help` is
// set instead when they ask for help or the version (-h, -?, --version),
// which start no call.
std::string ParseArgs(const std::vector<std::string>& args, Options& options, bool& help) {
  setup::ParsedCommandLine parsed = setup::ParseCommandLine(args);
  if (parsed.exit_status) {
    help = *parsed.exit_status == 0;
    return parsed.reason;
  }
  options.door = parsed.options;
  const std::string& argument = parsed.options.command_line;
  // The door skips leading blanks of the configuration's path too.
  options.config = argument.substr(std::min(argument.find_first_not_of(' '), argument.size()));
  if (options.config.empty()) {
    return "doctor needs the configuration file the door is started with";
  }
  if (parsed.options.local) {
    return "LOCAL is a visit at the keyboard with no configuration file: there is no node's "
           "setup to check";
  }
  return std::string();
}

// Prints one check's line and keeps count of problems, and of the folders
// already found wanting.
class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  void Ok(const std::string& what, const std::string& detail = {}) {
    out_ << what << ": ok" << (detail.empty() ? "" : " (" + detail + ")") << '\n';
  }
  void Problem(const std::string& what, const std::string& problem) {
    out_ << what << ": " << problem << '\n';
    ++problems_;
  }
  int problems() const { return problems_; }
  // Records a folder found wanting; false when it was already.
  bool FirstTroubleWith(const std::string& folder) { return bad_folders_.insert(folder).second; }

 private:
  std::ostream& out_;
  int problems_ = 0;
  std::set<std::string> bad_folders_;
};

// Works on the text alone, without looking at the disk: "list.txt" gives ".", "/list.txt" gives
// "/" and "/var/bbs/list.txt" gives "/var/bbs".
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A folder the door writes files in: there, a folder, writable. A folder
// found wanting before is said again only when `repeat` (the listings'
// folders are each checked on their own line, the door's other files are
// not named again for it).
void CheckFolder(Report& report, platform::PathProbe& paths, const std::string& what,
                 const std::string& folder, const std::string& fix, bool repeat = true) {
  platform::PathFacts facts = paths.Probe(folder);
  std::string problem;
  if (!facts.error.empty()) {
    problem = "cannot be looked at (" + facts.error + "); " + fix;
  } else if (facts.kind == platform::PathKind::kMissing) {
    problem = "not there; create it, or " + fix;
  } else if (facts.kind != platform::PathKind::kDirectory) {
    problem = "is no folder; " + fix;
  } else if (!facts.writable) {
    problem = "this account cannot make files in it; give it write permission, or " + fix;
  } else {
    report.Ok(what);
    return;
  }
  std::string key = facts.kind == platform::PathKind::kMissing
                        ? folder
                        : std::to_string(facts.device) + ":" + std::to_string(facts.inode);
  if (report.FirstTroubleWith(key) || repeat) {
    report.Problem(what, problem);
  }
}

// A file the door makes or opens, and how.
struct DoorFile {
  std::string what;
  std::string path;
  platform::OpenWay way;
  // When the door makes it, if it is not there.
  std::string made;
  // What goes wrong when it cannot be opened.
  std::string fails;
  // How to mend a folder it cannot be made in.
  std::string fix;
};

// The file as the door would open it: links, kind, permissions and the
// folder it is made in.
void CheckDoorFile(Report& report, platform::PathProbe& paths, const DoorFile& file) {
  platform::OpenFacts open = paths.WouldOpen(file.path, file.way);
  switch (open.verdict) {
    case platform::OpenVerdict::kOpens:
      report.Ok(file.what);
      return;
    case platform::OpenVerdict::kMade:
      report.Ok(file.what, "not there yet; " + file.made);
      return;
    case platform::OpenVerdict::kFolderTrouble:
      CheckFolder(report, paths, file.what + " (its folder " + open.folder + ")", open.folder,
                  file.fix, false);
      return;
    case platform::OpenVerdict::kLinkRefused:
      report.Problem(file.what,
                     "a symbolic link stands at the name, and the door never opens this file "
                     "through one: " +
                         file.fails + "; remove the link");
      return;
    case platform::OpenVerdict::kDanglingLink:
      report.Problem(file.what,
                     "a symbolic link to no file stands at the name, and the door makes no file "
                     "through one: " +
                         file.fails + "; remove the link, or make the file it names");
      return;
    case platform::OpenVerdict::kNotPlain:
      report.Problem(file.what, "is no plain file: " + file.fails + "; remove what stands there");
      return;
    case platform::OpenVerdict::kNoAccess:
      report.Problem(file.what,
                     std::string("this account cannot ") +
                         (file.way == platform::OpenWay::kAppending ? "write" : "read and write") +
                         " it: " + file.fails + "; give it permission");
      return;
    case platform::OpenVerdict::kUnknown:
      report.Problem(file.what, "cannot be looked at (" + open.error + ")");
      return;
  }
}

std::string NamePart(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether two paths name one file, there or still to be made: the same file,
// or the same name in the same folder.
bool SameFile(platform::PathProbe& paths, const std::string& a, const std::string& b) {
  platform::PathFacts fa = paths.Probe(a);
  platform::PathFacts fb = paths.Probe(b);
  if (fa.kind != platform::PathKind::kMissing && fb.kind != platform::PathKind::kMissing) {
    return fa.device == fb.device && fa.inode == fb.inode;
  }
  platform::PathFacts da = paths.Probe(FolderOf(a));
  platform::PathFacts db = paths.Probe(FolderOf(b));
  return da.kind == platform::PathKind::kDirectory && db.kind == platform::PathKind::kDirectory &&
         da.device == db.device && da.inode == db.inode && NamePart(a) == NamePart(b);
}

// A file a quit must not replace with a listing, and what it is.
struct Kept {
  std::string path;
  // Completes the sentence "is also ...", so it is a phrase such as "the list file".
  std::string what;
};

// A listing as a quit writes it: beside the file its name leads to, renamed
// over it.
void CheckListingFile(Report& report, platform::PathProbe& paths, const std::string& line_name,
                      const std::string& path, const std::string& config,
                      const std::vector<Kept>& kept) {
  std::string what = line_name + " " + path;
  std::string fix =
      "correct line " + std::string(line_name == "plain listing" ? "6" : "7") + " of " + config;
  if (path.empty()) {
    report.Problem(what, "no path given; " + fix);
    return;
  }
  platform::PathFacts facts = paths.Probe(path);
  if (facts.kind == platform::PathKind::kDirectory) {
    report.Problem(what, "names a folder, not a file; " + fix);
    return;
  }
  for (const Kept& other : kept) {
    if (SameFile(paths, path, other.path)) {
      report.Problem(what, "is also " + other.what + "; every quit would write the " + line_name +
                               " over it; " + fix);
      return;
    }
  }
  platform::OpenFacts open = paths.WouldOpen(path, platform::OpenWay::kReplacing);
  switch (open.verdict) {
    case platform::OpenVerdict::kNotPlain:
      report.Problem(what, "is no plain file; every quit would fail to replace it; " + fix);
      return;
    case platform::OpenVerdict::kUnknown:
      report.Problem(what, "cannot be looked at (" + open.error + ")");
      return;
    default: {
      std::string folder = open.folder.empty() ? FolderOf(path) : open.folder;
      CheckFolder(report, paths, what + " (its folder " + folder + ")", folder, fix);
      return;
    }
  }
}

// What the drop file says of the line, checked as the door would open it,
// short of opening it.
void CheckLine(Report& report, Host& machine, const setup::DropFacts& drop,
               const platform::PortMap& ports) {
  const setup::LineFacts& line = drop.line;
  if (drop.caller.local_call) {
    report.Ok("caller's line", "the drop file marks the call local: no port is opened");
    return;
  }
  if (line.kind == platform::LineKind::kSocket) {
    report.Ok("caller's line",
              "handed over: the socket the BBS passes on as " + std::to_string(line.handle));
    return;
  }
  if (line.kind == platform::LineKind::kStdio) {
    report.Ok("caller's line", "handed over: standard input and output");
    return;
  }
  std::string settings_text = line.port_name + ":" + line.port_rate + line.line_settings;
  std::string what = "port " + (line.port_name.empty() ? std::string("(none)") : line.port_name);
  std::optional<platform::SerialSettings> settings = platform::ParseSerialSettings(settings_text);
  if (line.port_name.empty() || !settings) {
    report.Problem(what, "the drop file gives no usable line settings (\"" + settings_text +
                             "\"); check its port and rate, and line 8 of the configuration");
    return;
  }
  if (!machine.lines.Takes(*settings)) {
    report.Problem(what, "the line cannot run at " + line.port_rate +
                             " bits per second; give a rate the port knows on line 8 of the "
                             "configuration (or NO to take the drop file's)");
    return;
  }
  std::optional<std::string> device = ports.DeviceFor(settings->port);
  if (!device) {
    report.Problem(what, "names no device; map it with --port " + settings->port +
                             "=DEVICE, for the door and for this check alike");
    return;
  }
  what += " (" + *device + ")";
  platform::PathFacts facts = machine.paths.Probe(*device);
  if (!facts.error.empty()) {
    report.Problem(what, "cannot be looked at (" + facts.error + ")");
  } else if (facts.kind == platform::PathKind::kMissing) {
    report.Problem(what,
                   "the device is not there; map the port to the modem's device with --port " +
                       settings->port + "=DEVICE");
  } else if (facts.kind != platform::PathKind::kCharacterDevice) {
    report.Problem(what, "is no character device; map the port to the modem's device with --port");
  } else if (!facts.readable || !facts.writable) {
    report.Problem(what,
                   "this account cannot read and write it; add the account to the "
                   "device's group (often dialout)");
  } else if (std::optional<long> holder = machine.lines.LockHolder(*device)) {
    report.Problem(what, "in use by process " + std::to_string(*holder) +
                             " (its lock file); fine while a call is on this node, otherwise "
                             "end that process");
  } else {
    report.Ok(what, "at " + line.port_rate);
  }
}

// Who named the drop file's type, and how to name another.
struct TypeSource {
  std::string says;
  std::string fix;
};

TypeSource SourceOfType(const setup::CommandLineOptions& door, const setup::ConfigFacts& config,
                        const std::string& config_path) {
  TypeSource line5{"the configuration says",
                   "give the type the BBS writes on line 5 of " + config_path};
  if (door.drop_type) {
    return {"--droptype says", "correct --droptype"};
  }
  std::string named = door.drop_file ? setup::DropTypeForName(*door.drop_file) : std::string();
  if (named.empty()) {
    return line5;
  }
  // The file's name wins over line 5, which may say the same.
  return {named == setup::UpperCase(config.drop_file_type) ? line5.says : "its name says",
          "give the type the BBS writes with --droptype"};
}

std::string WithArticle(const std::string& type) {
  return (type == "RBBS" ? "an " : "a ") + type;
}

// How the drop file read.
enum class DropRead { kRead, kNotRead, kOtherType };

// The drop file as the door would read it, over what the configuration and
// the command line say. `drop.path` becomes the name it was found under;
// `read` the facts when it read as its type.
DropRead CheckDropFile(Report& report, Host& machine, setup::DropChoice& drop,
                       const setup::ConfigFacts& config, const Options& options,
                       const std::string& source, setup::DropFacts& read) {
  std::string type = setup::UpperCase(drop.type);
  std::string what = "drop file " + drop.path;
  platform::PathFacts facts = machine.paths.Probe(drop.path);
  std::optional<std::string> other_case;
  if (facts.kind == platform::PathKind::kMissing && facts.error.empty()) {
    other_case = machine.files.FindCaseInsensitive(drop.path);
    if (other_case) {
      facts = machine.paths.Probe(*other_case);
    }
  }
  if (drop.path.empty()) {
    report.Problem("drop file", "no path given; " + source);
    return DropRead::kNotRead;
  }
  if (!facts.error.empty()) {
    report.Problem(what, "cannot be looked at (" + facts.error + ")");
    return DropRead::kNotRead;
  }
  if (facts.kind == platform::PathKind::kMissing) {
    report.Problem(what,
                   "not there; " + source + ", and check while the BBS has written one for a call");
    return DropRead::kNotRead;
  }
  if (facts.kind != platform::PathKind::kRegularFile) {
    report.Problem(what, "is no plain file; " + source);
    return DropRead::kNotRead;
  }
  std::optional<setup::DropType> known = setup::DropTypeNamed(type);
  if (!known) {
    std::string types;
    for (std::string_view name : setup::kDropFileTypes) {
      types += (types.empty() ? "" : ", ") + std::string(name);
    }
    report.Problem("drop-file type \"" + drop.type + "\"",
                   "the door reads no such type; name one of " + types);
    return DropRead::kNotRead;
  }
  // The caller as the configuration leaves it, on the line the command
  // line hands over, if any.
  setup::DropStart start;
  start.known.caller.HostBbsName = config.host_bbs_name;
  start.known.caller.PlainExportPath = config.plain_export_path;
  start.known.caller.AnsiExportPath = config.ansi_export_path;
  start.known.line.kind = options.door.line_kind;
  start.known.line.handle = options.door.line_handle;
  start.locked_rate = config.locked_rate;
  std::string bytes;
  std::optional<std::string> failure;
  try {
    bytes = setup::ReadDropFileBytes(machine.files, drop.path, *known);
    read = setup::ParseDropFile(bytes, *known, start);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!bytes.empty()) {
    // A file read as a PCBOARD record was read no further than the record.
    std::string all = bytes;
    if (*known == setup::DropType::kPcBoard) {
      try {
        all = machine.files.ReadFile(drop.path, setup::kDropFileLimit);
      } catch (const std::exception&) {
        // The record alone then.
      }
    }
    if (std::optional<setup::DropType> better = BetterDropType(all, *known, start)) {
      TypeSource named = SourceOfType(options.door, config, options.config);
      report.Problem(what, "this looks like " + WithArticle(DropTypeName(*better)) + ", " +
                               named.says + " " + type + "; " + named.fix);
      return DropRead::kOtherType;
    }
  }
  if (failure) {
    report.Problem(what, "does not read as " + type + " (" + *failure +
                             "); check that the type is the one the BBS writes");
    return DropRead::kNotRead;
  }
  std::string found = other_case ? "found as " + drop.path + ", " : std::string();
  report.Ok(what, found + "reads as " + type + ", caller \"" + read.caller.UserName + "\"");
  return DropRead::kRead;
}

// The node the log of visits names: the command line's, else the drop
// file's, else 1. Said when the log is kept or the node is given.
void CheckNode(Report& report, const setup::CommandLineOptions& door,
               const setup::DropFacts* read) {
  if (!door.node && !door.log_path) {
    return;
  }
  int from_drop = read != nullptr ? read->node : -1;
  if (door.node) {
    std::string what = "node " + std::to_string(*door.node);
    if (from_drop >= 0 && from_drop != *door.node) {
      report.Problem(what, "the command line says node " + std::to_string(*door.node) +
                               ", the drop file was written for node " + std::to_string(from_drop) +
                               "; check that the drop file is this node's, or correct --node");
    } else {
      report.Ok(what, "from the command line");
    }
  } else if (from_drop >= 0) {
    report.Ok("node " + std::to_string(from_drop), "from the drop file");
  } else if (read != nullptr) {
    report.Ok("node 1", "as neither the command line nor the drop file names one");
  }
}

// The list file through the store every node uses: opened without being
// created, surveyed under the shared lock. Returns the path of its journal.
std::string CheckListFile(Report& report, Host& machine) {
  std::string what = std::string("list file ") + store::kListFileName;
  DoorFile list{what,
                store::kListFileName,
                platform::OpenWay::kFollowingLinks,
                "the first entry makes it",
                "every call that opens the listing fails",
                "start the door in a folder it can write"};
  platform::OpenFacts open = machine.paths.WouldOpen(list.path, list.way);
  if (open.verdict != platform::OpenVerdict::kOpens) {
    CheckDoorFile(report, machine.paths, list);
    return store::kAppendJournalName;
  }
  store::ListStore store(machine.files, store::kListFileName);
  store::ListSurvey survey;
  try {
    if (store.Open(false) == store::ListStore::Opened::kMissing) {
      report.Ok(what, "not there yet; the first entry makes it");
      return store::kAppendJournalName;
    }
    survey = store.Survey();
  } catch (const std::exception& failure) {
    report.Problem(what, std::string(failure.what()) +
                             "; the door must read and write it: check its kind and permissions");
    return store.journal_path().empty() ? store::kAppendJournalName : store.journal_path();
  }
  std::string records =
      std::to_string(survey.records) + (survey.records == 1 ? " record" : " records");
  if (survey.tail == store::TailKind::kDamage) {
    report.Problem(what, records + ", then a damaged tail of " +
                             std::to_string(survey.tail_length) + " bytes at offset " +
                             std::to_string(survey.tail_offset) +
                             "; run dialupalmanac-sysop repair");
  } else if (survey.tail == store::TailKind::kCutAppend) {
    report.Ok(what, records +
                        " and an append cut short, which the next entry finishes from "
                        "its journal");
  } else {
    report.Ok(what, records);
  }
  return store.journal_path();
}

}  // namespace

int RunDoctor(const std::vector<std::string>& args, Host& machine) {
  Options options;
  bool help = false;
  std::string problem = ParseArgs(args, options, help);
  if (help) {
    machine.out << CommandHelpText(*FindCommand("doctor"));
    return kExitDone;
  }
  if (!problem.empty()) {
    machine.err << "dialupalmanac-sysop doctor: " << problem << "\n" << kDoctorUsage;
    return kExitUsage;
  }
  Report report(machine.out);
  const std::string in_working_directory =
      "start the door in a folder it can write (the list file, its journal and door.ERR go "
      "there)";

  std::string cwd = machine.paths.WorkingDirectory();
  CheckFolder(report, machine.paths, "working directory " + cwd, ".", in_working_directory);

  std::optional<setup::ConfigFacts> config;
  try {
    config = setup::ReadConfig(machine.files, options.config);
    report.Ok("configuration file " + options.config);
  } catch (const std::exception& failure) {
    const auto* numbered = dynamic_cast<const platform::Failure*>(&failure);
    std::string fix = numbered != nullptr && numbered->number() == platform::failure::kPastEnd
                          ? "it needs eight lines: the BBS name, two free lines, the drop file, "
                            "its type, the plain and the ANSI listing, the locked rate or NO"
                          : "give the path the BBS starts the door with";
    report.Problem("configuration file " + options.config,
                   std::string(failure.what()) + "; " + fix);
  }
  if (config) {
    // The same rule as the door's --dropfile and --droptype.
    setup::DropChoice drop = setup::ChooseDropFile({config->drop_file_path, config->drop_file_type},
                                                   options.door.drop_file.value_or(""),
                                                   options.door.drop_type.value_or(""));
    std::string source =
        options.door.drop_file ? "correct --dropfile" : "correct line 4 of " + options.config;
    setup::DropFacts read;
    DropRead how = CheckDropFile(report, machine, drop, *config, options, source, read);
    if (how == DropRead::kRead) {
      CheckLine(report, machine, read, options.door.ports);
    } else {
      report.Problem("caller's line", how == DropRead::kOtherType
                                          ? "not checked, since the drop file is of another type"
                                          : "not checked, since the drop file did not read");
    }
    CheckNode(report, options.door, how == DropRead::kRead ? &read : nullptr);
    std::vector<Kept> kept = {
        {store::kListFileName, "the list file"},
        {store::kAppendJournalName, "the list file's journal"},
        {options.config, "the configuration file"},
        {drop.path, "the drop file"},
    };
    CheckListingFile(report, machine.paths, "plain listing", config->plain_export_path,
                     options.config, kept);
    kept.push_back({config->plain_export_path, "the plain listing"});
    CheckListingFile(report, machine.paths, "ANSI listing", config->ansi_export_path,
                     options.config, kept);
    if (!config->plain_export_path.empty()) {
      std::string lock = store::ListingLockPath(machine.files, config->plain_export_path);
      CheckDoorFile(
          report, machine.paths,
          {"listings' lock " + lock, lock, platform::OpenWay::kRefusingLinks,
           "the first quit makes it", "every quit fails", "correct line 6 of " + options.config});
    }
  } else {
    report.Problem("drop file, caller's line and listing folders",
                   "not checked, since the configuration file did not read");
    CheckNode(report, options.door, nullptr);
  }
  std::string journal = CheckListFile(report, machine);
  CheckDoorFile(
      report, machine.paths,
      {"journal " + journal, journal, platform::OpenWay::kRefusingLinks, "the first entry makes it",
       "every entry a caller adds fails", in_working_directory});
  CheckDoorFile(
      report, machine.paths,
      {std::string("error log ") + kErrorLogName, kErrorLogName, platform::OpenWay::kAppending,
       "the first failure makes it", "failures go unlogged", in_working_directory});
  if (options.door.log_path) {
    CheckDoorFile(report, machine.paths,
                  {"log of visits " + *options.door.log_path, *options.door.log_path,
                   platform::OpenWay::kAppending, "the first call makes it",
                   "the calls go unlogged", "correct --log"});
  }
  return report.problems() == 0 ? kExitDone : kExitFound;
}

}  // namespace sysop

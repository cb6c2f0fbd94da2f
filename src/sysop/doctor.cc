// The check of a node's setup. It parses the configuration and the drop file
// with the parsers the door starts a call with, and looks at the paths and
// the line they name through the host's probes: no call starts, the
// caller's line is never opened, and nothing is written.
#include "sysop/doctor.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/caller_line.h"
#include "platform/failure.h"
#include "platform/probe.h"
#include "platform/serial.h"
#include "setup/config.h"
#include "setup/drop_file.h"
#include "setup/text.h"
#include "store/list_store.h"
#include "store/record.h"

namespace sysop {

namespace {

struct Options {
  std::string config;
  std::string drop_file;
  std::string drop_type;
  platform::PortMap ports;
};

// Returns a usage problem, empty when the words make a command.
std::string ParseArgs(const std::vector<std::string>& args, Options& options) {
  bool have_config = false;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--" && !options_done) {
      options_done = true;
      continue;
    }
    if (options_done || !arg.starts_with("--")) {
      if (have_config) {
        return "one configuration file only, not also '" + arg + "'";
      }
      options.config = arg;
      have_config = true;
      continue;
    }
    std::string value;
    std::string name = arg;
    bool valued = arg == "--dropfile" || arg == "--droptype" || arg == "--port";
    if (std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      valued = false;
    } else if (valued) {
      if (i + 1 >= args.size()) {
        return arg + " needs a value";
      }
      value = args[++i];
    }
    if (name == "--dropfile") {
      if (value.empty()) {
        return "--dropfile needs the path of the drop file";
      }
      options.drop_file = value;
    } else if (name == "--droptype") {
      if (value.empty()) {
        return "--droptype needs a drop-file type";
      }
      options.drop_type = value;
    } else if (name == "--port") {
      std::size_t equals = value.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
        return "--port needs NAME=DEVICE, not '" + value + "'";
      }
      options.ports.Map(value.substr(0, equals), value.substr(equals + 1));
    } else {
      return "unknown option " + arg;
    }
  }
  return have_config ? std::string()
                     : "doctor needs the configuration file the door is started with";
}

// Prints one check's line and keeps count of problems.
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

 private:
  std::ostream& out_;
  int problems_ = 0;
};

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A folder the door writes files in: there, a folder, writable.
void CheckFolder(Report& report, platform::PathProbe& paths, const std::string& what,
                 const std::string& folder, const std::string& fix) {
  platform::PathFacts facts = paths.Probe(folder);
  if (!facts.error.empty()) {
    report.Problem(what, "cannot be looked at (" + facts.error + "); " + fix);
  } else if (facts.kind == platform::PathKind::kMissing) {
    report.Problem(what, "not there; create it, or " + fix);
  } else if (facts.kind != platform::PathKind::kDirectory) {
    report.Problem(what, "is no folder; " + fix);
  } else if (!facts.writable) {
    report.Problem(what,
                   "this account cannot make files in it; give it write permission, or " + fix);
  } else {
    report.Ok(what);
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
  std::string what;
};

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
  CheckFolder(report, paths, what + " (its folder " + FolderOf(path) + ")", FolderOf(path), fix);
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

// The drop file as the door would read it, over what the configuration
// says. `drop.path` becomes the name it was found under. The facts when it
// read as its type.
std::optional<setup::DropFacts> CheckDropFile(Report& report, Host& machine,
                                              setup::DropChoice& drop,
                                              const setup::ConfigFacts& config,
                                              const std::string& source) {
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
    return std::nullopt;
  }
  if (!facts.error.empty()) {
    report.Problem(what, "cannot be looked at (" + facts.error + ")");
    return std::nullopt;
  }
  if (facts.kind == platform::PathKind::kMissing) {
    report.Problem(what,
                   "not there; " + source + ", and check while the BBS has written one for a call");
    return std::nullopt;
  }
  if (facts.kind != platform::PathKind::kRegularFile) {
    report.Problem(what, "is no plain file; " + source);
    return std::nullopt;
  }
  std::optional<setup::DropType> known = setup::DropTypeNamed(type);
  if (!known) {
    std::string types;
    for (std::string_view name : setup::kDropFileTypes) {
      types += (types.empty() ? "" : ", ") + std::string(name);
    }
    report.Problem("drop-file type \"" + drop.type + "\"",
                   "the door reads no such type; name one of " + types);
    return std::nullopt;
  }
  // The caller as the configuration leaves it, on no line handed over: the
  // command line that would hand one over is the BBS's, not this check's.
  setup::DropStart start;
  start.known.caller.HostBbsName = config.host_bbs_name;
  start.known.caller.PlainExportPath = config.plain_export_path;
  start.known.caller.AnsiExportPath = config.ansi_export_path;
  start.locked_rate = config.locked_rate;
  setup::DropFacts read;
  try {
    std::string bytes = setup::ReadDropFileBytes(machine.files, drop.path, *known);
    read = setup::ParseDropFile(bytes, *known, start);
  } catch (const std::exception& failure) {
    report.Problem(what, "does not read as " + type + " (" + failure.what() +
                             "); check that the type is the one the BBS writes");
    return std::nullopt;
  }
  std::string found = other_case ? "found as " + drop.path + ", " : std::string();
  report.Ok(what, found + "reads as " + type + ", caller \"" + read.caller.UserName + "\"");
  return read;
}

// The list file through the store every node uses: opened without being
// created, surveyed under the shared lock.
void CheckListFile(Report& report, platform::Files& files) {
  std::string what = std::string("list file ") + store::kListFileName;
  store::ListStore store(files, store::kListFileName);
  store::ListSurvey survey;
  try {
    if (store.Open(false) == store::ListStore::Opened::kMissing) {
      report.Ok(what, "not there yet; the first entry makes it");
      return;
    }
    survey = store.Survey();
  } catch (const std::exception& failure) {
    report.Problem(what, std::string(failure.what()) +
                             "; the door must read and write it: check its kind and permissions");
    return;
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
}

}  // namespace

int RunDoctor(const std::vector<std::string>& args, Host& machine) {
  Options options;
  if (std::string problem = ParseArgs(args, options); !problem.empty()) {
    machine.err << "dialupalmanac-sysop doctor: " << problem << "\n" << kDoctorUsage;
    return kExitUsage;
  }
  Report report(machine.out);

  std::string cwd = machine.paths.WorkingDirectory();
  CheckFolder(report, machine.paths, "working directory " + cwd, ".",
              "start the door in a folder it can write (the list file, its journal and door.ERR "
              "go there)");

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
                                                   options.drop_file, options.drop_type);
    std::string source =
        options.drop_file.empty() ? "correct line 4 of " + options.config : "correct --dropfile";
    if (std::optional<setup::DropFacts> read =
            CheckDropFile(report, machine, drop, *config, source)) {
      CheckLine(report, machine, *read, options.ports);
    } else {
      report.Problem("caller's line", "not checked, since the drop file did not read");
    }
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
  } else {
    report.Problem("drop file, caller's line and listing folders",
                   "not checked, since the configuration file did not read");
  }
  CheckListFile(report, machine.files);
  return report.problems() == 0 ? kExitDone : kExitFound;
}

}  // namespace sysop

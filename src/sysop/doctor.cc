// The check of a node's setup. It reads the configuration and the drop file
// with the door kit's own readers, over a door context whose screen,
// keyboard and line are inert: no call starts, the caller's line is never
// opened, and nothing is written.
#include "sysop/doctor.h"

#include <termios.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_context.h"
#include "door/dropfile.h"
#include "door/startup.h"
#include "door/text.h"
#include "platform/caller_line.h"
#include "platform/failure.h"
#include "platform/headless.h"
#include "platform/posix/clock_posix.h"
#include "platform/posix/files_posix.h"
#include "platform/posix/path_probe.h"
#include "platform/posix/serial_posix.h"
#include "platform/serial.h"
#include "store/list_store.h"
#include "store/record.h"

namespace sysop {

namespace {

constexpr int kAllPass = 0;
constexpr int kProblem = 1;
constexpr int kUsage = 64;

// A line that is never opened: the check must not touch the caller's line.
class InertLine : public platform::CallerLine {
 public:
  void Open(std::string_view /*settings*/) override {
    throw platform::Failure(platform::failure::kDeviceUnavailable, "the check opens no line");
  }
  bool IsOpen() const override { return false; }
  void Send(std::string_view /*bytes*/) override {}
  int Waiting() override { return 0; }
  unsigned char ReadChar() override { return 0; }
  bool CarrierDetect() override { return false; }
  void RaiseDtr() override {}
  void Close() override {}
};

class InertShell : public platform::Shell {
 public:
  void RunInteractive(std::string_view /*banner*/) override {
    throw platform::Failure(platform::failure::kShellUnavailable, "the check starts no shell");
  }
};

class NoSignals : public platform::Signals {
 public:
  bool HangupRequested() override { return false; }
};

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
void CheckFolder(Report& report, const std::string& what, const std::string& folder,
                 const std::string& fix) {
  platform::PathFacts facts = platform::ProbePath(folder);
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
bool SameFile(const std::string& a, const std::string& b) {
  platform::PathFacts fa = platform::ProbePath(a);
  platform::PathFacts fb = platform::ProbePath(b);
  if (fa.kind != platform::PathKind::kMissing && fb.kind != platform::PathKind::kMissing) {
    return fa.device == fb.device && fa.inode == fb.inode;
  }
  platform::PathFacts da = platform::ProbePath(FolderOf(a));
  platform::PathFacts db = platform::ProbePath(FolderOf(b));
  return da.kind == platform::PathKind::kDirectory && db.kind == platform::PathKind::kDirectory &&
         da.device == db.device && da.inode == db.inode && NamePart(a) == NamePart(b);
}

// A file a quit must not replace with a listing, and what it is.
struct Kept {
  std::string path;
  std::string what;
};

void CheckListingFile(Report& report, const std::string& line_name, const std::string& path,
                      const std::string& config, const std::vector<Kept>& kept) {
  std::string what = line_name + " " + path;
  std::string fix =
      "correct line " + std::string(line_name == "plain listing" ? "6" : "7") + " of " + config;
  if (path.empty()) {
    report.Problem(what, "no path given; " + fix);
    return;
  }
  platform::PathFacts facts = platform::ProbePath(path);
  if (facts.kind == platform::PathKind::kDirectory) {
    report.Problem(what, "names a folder, not a file; " + fix);
    return;
  }
  for (const Kept& other : kept) {
    if (SameFile(path, other.path)) {
      report.Problem(what, "is also " + other.what + "; every quit would write the " + line_name +
                               " over it; " + fix);
      return;
    }
  }
  CheckFolder(report, what + " (its folder " + FolderOf(path) + ")", FolderOf(path), fix);
}

// What the drop file says of the line, checked as the door would open it,
// short of opening it.
void CheckLine(Report& report, door::DoorContext& door, const platform::PortMap& ports) {
  if (door.caller.local_call) {
    report.Ok("caller's line", "the drop file marks the call local: no port is opened");
    return;
  }
  if (door.LineKind == platform::LineKind::kSocket) {
    report.Ok("caller's line",
              "handed over: the socket the BBS passes on as " + std::to_string(door.LineHandle));
    return;
  }
  if (door.LineKind == platform::LineKind::kStdio) {
    report.Ok("caller's line", "handed over: standard input and output");
    return;
  }
  std::string settings_text = door.PortName + ":" + door.PortRate + door.LineSettings;
  std::string what = "port " + (door.PortName.empty() ? std::string("(none)") : door.PortName);
  std::optional<platform::SerialSettings> settings = platform::ParseSerialSettings(settings_text);
  if (door.PortName.empty() || !settings) {
    report.Problem(what, "the drop file gives no usable line settings (\"" + settings_text +
                             "\"); check its port and rate, and line 8 of the configuration");
    return;
  }
  if (!platform::LineTermios(termios{}, *settings)) {
    report.Problem(what, "the line cannot run at " + door.PortRate +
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
  platform::PathFacts facts = platform::ProbePath(*device);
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
  } else if (std::optional<long> holder =
                 platform::LineLockHolder(*device, platform::SystemLockDir())) {
    report.Problem(what, "in use by process " + std::to_string(*holder) +
                             " (its lock file); fine while a call is on this node, otherwise "
                             "end that process");
  } else {
    report.Ok(what, "at " + door.PortRate);
  }
}

// The drop file as the door would read it; true when it read as its type.
bool CheckDropFile(Report& report, door::DoorContext& door, const std::string& source) {
  std::string type = door::UpperCase(door.DropFileType);
  std::string what = "drop file " + door.DropFilePath;
  platform::PathFacts facts = platform::ProbePath(door.DropFilePath);
  std::optional<std::string> other_case;
  if (facts.kind == platform::PathKind::kMissing && facts.error.empty()) {
    other_case = door.machine.files.FindCaseInsensitive(door.DropFilePath);
    if (other_case) {
      facts = platform::ProbePath(*other_case);
    }
  }
  if (door.DropFilePath.empty()) {
    report.Problem("drop file", "no path given; " + source);
    return false;
  }
  if (!facts.error.empty()) {
    report.Problem(what, "cannot be looked at (" + facts.error + ")");
    return false;
  }
  if (facts.kind == platform::PathKind::kMissing) {
    report.Problem(what,
                   "not there; " + source + ", and check while the BBS has written one for a call");
    return false;
  }
  if (facts.kind != platform::PathKind::kRegularFile) {
    report.Problem(what, "is no plain file; " + source);
    return false;
  }
  try {
    door::ReadDropFile(door, type);
  } catch (const std::exception& failure) {
    report.Problem(what, "does not read as " + type + " (" + failure.what() +
                             "); check that the type is the one the BBS writes");
    return false;
  }
  // Every reader the door has ends a call either local or with line feeds
  // on; one that did neither is no reader at all.
  if (!door.caller.local_call && !door.caller.add_line_feed) {
    std::string types;
    for (std::string_view known : door::kDropFileTypes) {
      types += (types.empty() ? "" : ", ") + std::string(known);
    }
    report.Problem("drop-file type \"" + door.DropFileType + "\"",
                   "the door reads no such type; name one of " + types);
    return false;
  }
  std::string found = other_case ? "found as " + door.DropFilePath + ", " : std::string();
  report.Ok(what, found + "reads as " + type + ", caller \"" + door.caller.UserName + "\"");
  return true;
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

int RunDoctor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  if (std::string problem = ParseArgs(args, options); !problem.empty()) {
    err << "dialupalmanac-sysop doctor: " << problem << "\n" << kDoctorUsage;
    return kUsage;
  }
  platform::HeadlessConsole console;
  platform::NullKeyboard keyboard;
  InertLine line;
  platform::PosixFiles files;
  platform::PosixClock clock;
  InertShell shell;
  NoSignals signals;
  door::DoorContext door({console, keyboard, line, files, clock, shell, signals, clock});
  Report report(out);

  std::string cwd = platform::CurrentDirectory();
  CheckFolder(report, "working directory " + cwd, ".",
              "start the door in a folder it can write (the list file, its journal and door.ERR "
              "go there)");

  bool config_read = false;
  try {
    door::ReadConfigFile(door, options.config);
    config_read = true;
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
  if (config_read) {
    std::string source = "correct line 4 of " + options.config;
    if (!options.drop_file.empty()) {
      // The same rule as the door's --dropfile: a node's own drop file says
      // by its name what it is.
      door.DropFilePath = options.drop_file;
      source = "correct --dropfile";
      if (std::string named = door::DropTypeForName(options.drop_file);
          !named.empty() && options.drop_type.empty()) {
        door.DropFileType = named;
      }
    }
    if (!options.drop_type.empty()) {
      door.DropFileType = options.drop_type;
    }
    if (CheckDropFile(report, door, source)) {
      CheckLine(report, door, options.ports);
    } else {
      report.Problem("caller's line", "not checked, since the drop file did not read");
    }
    std::vector<Kept> kept = {
        {store::kListFileName, "the list file"},
        {store::kAppendJournalName, "the list file's journal"},
        {options.config, "the configuration file"},
        {door.DropFilePath, "the drop file"},
    };
    CheckListingFile(report, "plain listing", door.caller.PlainExportPath, options.config, kept);
    kept.push_back({door.caller.PlainExportPath, "the plain listing"});
    CheckListingFile(report, "ANSI listing", door.caller.AnsiExportPath, options.config, kept);
  } else {
    report.Problem("drop file, caller's line and listing folders",
                   "not checked, since the configuration file did not read");
  }
  CheckListFile(report, files);
  return report.problems() == 0 ? kAllPass : kProblem;
}

}  // namespace sysop

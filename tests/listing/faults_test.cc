// Faults that must lose nothing, on whole calls from the command line: the
// caller hanging up at any prompt of any screen, the files failing at any
// step of any listing action, and an append cut short in the middle.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/errors.h"
#include "door/startup.h"
#include "fakes/fakes.h"
#include "listing/listfile.h"
#include "listing/listing_test_util.h"
#include "listing/menu.h"
#include "platform/failure.h"
#include "store/history.h"

namespace listing {
namespace {

using door::ExitReason;
using namespace listing_test;

constexpr const char* kInf = "DIALALM.INF";
constexpr const char* kPlain = "plain.bbs";
constexpr const char* kAnsi = "ansi.scr";
constexpr const char* kOldPlain = "the plain listing of an earlier quit\r\n";
constexpr const char* kOldAnsi = "\x1b[2Jthe ANSI listing of an earlier quit\r\n";

// Six entries; the second and the fifth are in area 555.
std::string SixEntries() {
  return Records(6, [](int n) {
    const std::string number = std::to_string(n);
    return Entry{.name = "Old " + number,
                 .phone = (n % 3 == 2 ? "555-000-000" : "212-000-000") + number,
                 .rate = "9600",
                 .sysop = "Sysop " + number,
                 .type = "Wildcat",
                 .hours = "24 hrs",
                 .notes = "notes"};
  });
}

// The entry both visits type in.
const std::string kNewEntry = Stored({.name = "Night Owl",
                                      .phone = "555-123-4567",
                                      .rate = "28.8",
                                      .sysop = "Ann Example",
                                      .type = "Wildcat",
                                      .hours = "24 hrs",
                                      .notes = "Fido 1:234/5"});

// What the caller answers at each prompt, and a piece of the prompt that
// must be among what the door sent since the answer before.
struct Prompt {
  const char* shows;
  const char* answer;
};

struct Visit {
  const char* name;
  std::vector<Prompt> prompts;
  // The review whose answer saves the entry; past the end when none does.
  std::size_t saved_at_review;
};

constexpr const char* kPause = " to continue <--";
constexpr const char* kMenu = "Enter Choice >> ";
constexpr const char* kBrowser = "uit to Menu <-";

// An ANSI caller goes through every screen: adds an entry, answering the
// speed wrongly once; browses it; reads the pages; searches; quits.
const Visit kAnsiVisit{"ansi",
                       {
                           {"Do you want ANSI? (Y/N): ", "y\r"},
                           {kPause, "\r"},
                           {kMenu, "a\r"},
                           {"Do you wish to add a BBS to the listing? (y/N): ", "y\r"},
                           {"BBS Name: ", "Night Owl\r"},
                           {"Enter choice >>", "9\r"},
                           {"Enter choice >>", "7\r"},
                           {"Enter baud rate (max 4 char.) : ", "28.8\r"},
                           {"Phone Number (XXX-XXX-XXXX): ", "555-123-4567\r"},
                           {"SysOp's Name: ", "Ann Example\r"},
                           {"BBS Type: ", "Wildcat\r"},
                           {"Hours: ", "24 hrs\r"},
                           {"Notes: ", "Fido 1:234/5\r"},
                           {"Is this what you want? (Y/n): ", "\r"},
                           {kMenu, "v\r"},
                           {"ulti-Record Format: ", "s\r"},
                           {kBrowser, "n\r"},
                           {kBrowser, "x\r"},
                           {kBrowser, "s\r"},
                           {"Enter record no: ", "7\r"},
                           {kBrowser, "p\r"},
                           {kBrowser, "q\r"},
                           {kMenu, "v\r"},
                           {"ulti-Record Format: ", "m\r"},
                           {" to quit <--", "\r"},
                           {kPause, "\r"},
                           {kMenu, "s\r"},
                           {"Enter Area Code to Search By: ", "555\r"},
                           {kPause, "\r"},
                           {kPause, "\r"},
                           {kPause, "\r"},
                           {kMenu, "q\r"},
                       },
                       13};

// A caller without ANSI refuses one add, types a whole entry and throws it
// away at the review, reads the pages, searches and quits.
const Visit kPlainVisit{"plain",
                        {
                            {"Do you want ANSI? (Y/N): ", "n\r"},
                            {kPause, "\r"},
                            {kMenu, "a\r"},
                            {"Do you wish to add a BBS to the listing? (y/N): ", "n\r"},
                            {kMenu, "a\r"},
                            {"Do you wish to add a BBS to the listing? (y/N): ", "y\r"},
                            {"BBS Name: [----:----[----:----]----:-----]", "Night Owl\r"},
                            {"Phone (XXX-XXX-XXXX format): ", "555-123-4567\r"},
                            {"Enter Choice: ", "0\r"},
                            {"Enter Choice: ", "7\r"},
                            {"Baud Rate (max 4 char.): ", "28.8\r"},
                            {"Sysop's Name: [----:----", "Ann Example\r"},
                            {"BBS Type: (----------)", "Wildcat\r"},
                            {"Hours: (----------)", "24 hrs\r"},
                            {"Notes: [----:----", "Fido 1:234/5\r"},
                            {"Is this what you want? (Y/n): ", "n\r"},
                            {kMenu, "v\r"},
                            {" to quit <--", "\r"},
                            {kPause, "\r"},
                            {kMenu, "s\r"},
                            {"Enter Area Code to Search By: ", "555\r"},
                            {kPause, "\r"},
                            {kPause, "\r"},
                            {kMenu, "q\r"},
                        },
                        static_cast<std::size_t>(-1)};

// The same caller saving the entry, for the steps of the append.
Visit PlainVisitSaving() {
  Visit visit = kPlainVisit;
  visit.name = "plain, saving";
  visit.prompts[15].answer = "\r";
  visit.saved_at_review = 15;
  // One more entry in 555 to page through.
  visit.prompts.insert(visit.prompts.begin() + 23, Prompt{kPause, "\r"});
  return visit;
}

class StepFiles;

// The list file, the journal and the listings take their steps through
// StepFiles, which numbers every step and fails the one it is told to.
class StepRecordFile : public platform::RecordFile {
 public:
  // `verb` names the steps: "look" for a file only looked at when present.
  StepRecordFile(StepFiles& files, std::string path, std::unique_ptr<platform::RecordFile> inner,
                 std::string verb = {});
  ~StepRecordFile() override;
  bool Lock(platform::FileLock kind) override;
  std::uint64_t Size() override;
  std::string ReadAt(std::uint64_t offset, std::size_t length) override;
  void ReadInto(std::uint64_t offset, std::size_t length, std::string& bytes) override;
  void WriteAt(std::uint64_t offset, const std::string& bytes) override;
  void Truncate(std::uint64_t length) override;
  void Sync() override;
  void WriteBack(std::uint64_t offset, std::size_t length) override;
  void StartWriteBack(std::uint64_t offset, std::size_t length) override {
    inner_->StartWriteBack(offset, length);
  }
  bool Replaced() override { return inner_->Replaced(); }

 private:
  std::string StepName(const char* what) const {
    return (verb_.empty() ? std::string(what) : verb_ + " " + what) + " " + path_;
  }
  StepFiles& files_;
  std::string path_;
  std::string verb_;
  std::unique_ptr<platform::RecordFile> inner_;
  bool locked_ = false;
};

class StepReplacement : public platform::ReplacementFile {
 public:
  StepReplacement(StepFiles& files, std::string path,
                  std::unique_ptr<platform::ReplacementFile> inner)
      : files_(files), path_(std::move(path)), inner_(std::move(inner)) {}
  void Write(std::string_view bytes) override;
  void Flush() override { inner_->Flush(); }
  void Commit() override;

 private:
  StepFiles& files_;
  std::string path_;
  std::unique_ptr<platform::ReplacementFile> inner_;
};

class StepFiles : public platform::FilesWrapper {
 public:
  explicit StepFiles(fakes::MemFiles& mem) : FilesWrapper(mem), inner(mem) {}

  fakes::MemFiles& inner;
  // The step that fails (counted from 1; 0 for none), and with what.
  std::size_t fail_at = 0;
  int number = 0;
  // The failing write gets its first half in before it fails, as a write
  // does that the disk fills up under or that a kill cuts short.
  bool cut_short = false;
  std::vector<std::string> steps;
  int open_record_files = 0;
  // Record files holding a lock; closing one lets its lock go.
  int locks_held = 0;

  // Throws when this step is the one to fail.
  void Step(const std::string& what) {
    steps.push_back(what);
    if (steps.size() == fail_at) {
      throw platform::Failure(number, "fault injected at " + what);
    }
  }

  // The start-up's files and the failure log are no steps of the listing.
  static bool IsListingFile(const std::string& path) {
    return path != "door.cfg" && path != "DOOR.SYS" && path != door::kErrorLogPath;
  }
  std::string ReadFile(const std::string& path, std::size_t limit) override {
    if (IsListingFile(path)) {
      Step("read whole " + path);
    }
    return inner.ReadFile(path, limit);
  }
  void WriteFile(const std::string& path, const std::string& bytes) override {
    Step("write whole " + path);
    inner.WriteFile(path, bytes);
  }
  void AppendFile(const std::string& path, const std::string& bytes) override {
    if (IsListingFile(path)) {
      Step("append to " + path);
    }
    inner.AppendFile(path, bytes);
  }
  void AppendLocked(const std::string& path, const std::string& bytes) override {
    if (IsListingFile(path)) {
      Step("append to " + path);
    }
    inner.AppendLocked(path, bytes);
  }
  std::unique_ptr<platform::RecordFile> OpenRecordFile(const std::string& path) override {
    Step("open " + path);
    return std::make_unique<StepRecordFile>(*this, path, inner.OpenRecordFile(path));
  }
  // A file opened only when present is only looked at: the door goes on
  // without it when it cannot be.
  std::unique_ptr<platform::RecordFile> OpenRecordFileWith(const std::string& path,
                                                           platform::OpenOptions options) override {
    std::string verb = options.create ? "" : "look";
    Step(verb.empty() ? "open " + path : "look open " + path);
    std::unique_ptr<platform::RecordFile> file = inner.OpenRecordFileWith(path, options);
    if (!file) {
      return nullptr;
    }
    return std::make_unique<StepRecordFile>(*this, path, std::move(file), verb);
  }
  std::unique_ptr<platform::ReplacementFile> CreateReplacement(const std::string& path) override {
    Step("create " + path);
    return std::make_unique<StepReplacement>(*this, path, inner.CreateReplacement(path));
  }
};

StepRecordFile::StepRecordFile(StepFiles& files, std::string path,
                               std::unique_ptr<platform::RecordFile> inner, std::string verb)
    : files_(files), path_(std::move(path)), verb_(std::move(verb)), inner_(std::move(inner)) {
  ++files_.open_record_files;
}

StepRecordFile::~StepRecordFile() {
  --files_.open_record_files;
  if (locked_) {
    --files_.locks_held;
  }
}

bool StepRecordFile::Lock(platform::FileLock kind) {
  // Letting go is left alone: the file's closing lets go as well.
  if (kind != platform::FileLock::kNone) {
    files_.Step(StepName("lock"));
  }
  if (!inner_->Lock(kind)) {
    return false;
  }
  bool locked = kind != platform::FileLock::kNone;
  files_.locks_held += static_cast<int>(locked) - static_cast<int>(locked_);
  locked_ = locked;
  return true;
}

std::uint64_t StepRecordFile::Size() {
  files_.Step(StepName("size"));
  return inner_->Size();
}

std::string StepRecordFile::ReadAt(std::uint64_t offset, std::size_t length) {
  files_.Step(StepName("read"));
  return inner_->ReadAt(offset, length);
}

void StepRecordFile::ReadInto(std::uint64_t offset, std::size_t length, std::string& bytes) {
  files_.Step(StepName("read"));
  inner_->ReadInto(offset, length, bytes);
}

void StepRecordFile::WriteAt(std::uint64_t offset, const std::string& bytes) {
  try {
    files_.Step(StepName("write"));
  } catch (const platform::Failure&) {
    if (files_.cut_short) {
      inner_->WriteAt(offset, bytes.substr(0, bytes.size() / 2));
    }
    throw;
  }
  inner_->WriteAt(offset, bytes);
}

void StepRecordFile::Truncate(std::uint64_t length) {
  files_.Step(StepName("truncate"));
  inner_->Truncate(length);
}

void StepRecordFile::Sync() {
  files_.Step(StepName("sync"));
  inner_->Sync();
}

void StepRecordFile::WriteBack(std::uint64_t offset, std::size_t length) {
  files_.Step(StepName("write back"));
  inner_->WriteBack(offset, length);
}

void StepReplacement::Write(std::string_view bytes) {
  files_.Step("write " + path_);
  inner_->Write(bytes);
}

void StepReplacement::Commit() {
  files_.Step("commit " + path_);
  inner_->Commit();
}

// A DOOR.SYS for a caller on COM1 at 2400 with colour, 45 minutes left.
std::string DoorSys() {
  std::vector<std::string> lines(52, "x");
  lines[0] = "COM1:";
  lines[1] = "2400";
  lines[2] = "8";
  lines[9] = "Jane Caller";
  lines[18] = "45";
  lines[19] = "GR";
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

enum class HangUp { kNone, kCarrier, kSignal, kMidAnswer };

const char* NameOf(HangUp hang) {
  switch (hang) {
    case HangUp::kCarrier:
      return "carrier dropped";
    case HangUp::kSignal:
      return "hang-up signal";
    case HangUp::kMidAnswer:
      return "carrier dropped mid-answer";
    case HangUp::kNone:
      break;
  }
  return "no hang-up";
}

// One remote call on fresh fakes, from the command line to its end.
struct Call {
  fakes::FakeClock clock;
  fakes::FakeConsole console;
  fakes::FakeKeyboard keyboard{clock};
  fakes::ScriptedLine serial{clock};
  fakes::MemFiles mem;
  StepFiles files{mem};
  fakes::FakeShell shell;
  fakes::FakeSignals signals;
  door::DoorContext door{{console, keyboard, serial, files, clock, shell, signals, clock}};

  // The prompts waited at, and those among them whose text was not sent.
  std::size_t prompts_seen = 0;
  std::vector<std::size_t> not_shown;
  bool waited_past_the_end = false;
  // Waits for the caller while the list file was locked, holding up the
  // other nodes, and menus shown while it was still open.
  int waits_holding_a_lock = 0;
  int menus_with_the_list_open = 0;
  // How much had been sent to the caller when the call was hung up.
  std::size_t sent_at_hangup = 0;

  Call() {
    mem.files["door.cfg"] = std::string("Host BBS\r\nfree\r\nfree\r\nDOOR.SYS\r\nDOOR.SYS\r\n") +
                            kPlain + "\r\n" + kAnsi + "\r\nNO\r\n";
    mem.files["DOOR.SYS"] = DoorSys();
    mem.files[kDat] = SixEntries();
    mem.files[kPlain] = kOldPlain;
    mem.files[kAnsi] = kOldAnsi;
    door.startup.command_line = "door.cfg";
  }

  // Answers each prompt of the visit when the door waits at it; with a
  // hang-up, the caller hangs up at prompt `at` instead.
  std::optional<ExitReason> Run(const Visit& visit, HangUp hang = HangUp::kNone,
                                std::size_t at = 0) {
    std::size_t sent_mark = 0;
    bool partly_typed = false;
    bool hung_up = false;
    auto hang_up = [&](bool carrier) {
      hung_up = true;
      sent_at_hangup = serial.Sent().size();
      if (carrier) {
        serial.HangUp();
      } else {
        signals.hangup = true;
      }
    };
    clock.on_wait = [&] {
      if (files.locks_held != 0) {
        ++waits_holding_a_lock;
      }
      if (hung_up) {
        return;
      }
      if (partly_typed) {
        hang_up(true);
        return;
      }
      if (prompts_seen == visit.prompts.size()) {
        // Nobody would answer: end the call rather than wait for ever.
        waited_past_the_end = true;
        hang_up(false);
        return;
      }
      const Prompt& prompt = visit.prompts[prompts_seen];
      if (serial.Sent().find(prompt.shows, sent_mark) == std::string::npos) {
        not_shown.push_back(prompts_seen);
      }
      if (std::string_view(prompt.shows) == kMenu && files.open_record_files != 0) {
        ++menus_with_the_list_open;
      }
      ++prompts_seen;
      if (hang != HangUp::kNone && prompts_seen - 1 == at) {
        if (hang == HangUp::kMidAnswer) {
          std::string typed = prompt.answer;
          typed.pop_back();  // not the ENTER
          serial.Type(typed.empty() ? "x" : typed);
          partly_typed = true;
        } else {
          hang_up(hang == HangUp::kCarrier);
        }
        return;
      }
      serial.Type(prompt.answer);
      sent_mark = serial.Sent().size();
    };
    try {
      door::StartDoor(door, RunListing);
    } catch (const door::DoorExit& exit) {
      return exit.reason;
    }
    return std::nullopt;
  }

  // On each file, every lock taken was let go again before the next was
  // taken there; the listings' lock is taken around the list's.
  ::testing::AssertionResult LocksReleased() const {
    std::map<std::string, std::vector<std::string>> by_path;
    for (std::size_t i = 0; i < mem.locks.size(); ++i) {
      by_path[mem.lock_paths[i]].push_back(mem.locks[i]);
    }
    for (const auto& [path, locks] : by_path) {
      for (std::size_t i = 0; i < locks.size(); ++i) {
        bool release = locks[i] == "none";
        if (release != (i % 2 == 1)) {
          return ::testing::AssertionFailure() << path << ": lock " << i << " is " << locks[i];
        }
      }
      if (locks.size() % 2 != 0) {
        return ::testing::AssertionFailure()
               << path << ": the " << locks.back() << " lock was left held";
      }
    }
    return ::testing::AssertionSuccess();
  }

  // The list file after the next node appended kNewEntry.
  friend std::string AppendedByTheNextNode(Call& call) {
    call.files.fail_at = 0;
    try {
      Listing list(call.door);
      ListFileScope scope(list);
      OpenListFile(list);
      WriteRecord(list, list.RecordCount + 1, store::DecodeRecord(kNewEntry));
    } catch (const door::DoorExit& exit) {
      ADD_FAILURE() << "the next node cannot append: " << exit.diagnostic;
    }
    return call.mem.files[kDat];
  }

  // The list file as the next node to open it finds it.
  std::string ListAsNextNodeSees() {
    files.fail_at = 0;
    try {
      Listing list(door);
      ListFileScope scope(list);
      OpenListFile(list);
    } catch (const door::DoorExit& exit) {
      ADD_FAILURE() << "the next node finds the list damaged: " << exit.diagnostic;
    }
    return mem.files[kDat];
  }
};

// A clean run of each visit answers every prompt in turn and ends at the Q.
TEST(ListingFaultsTest, VisitsGoThroughEveryPrompt) {
  for (const Visit& visit : {kAnsiVisit, kPlainVisit, PlainVisitSaving()}) {
    SCOPED_TRACE(visit.name);
    Call call;
    EXPECT_EQ(call.Run(visit), ExitReason::kQuit);
    EXPECT_EQ(call.prompts_seen, visit.prompts.size());
    EXPECT_FALSE(call.waited_past_the_end);
    EXPECT_TRUE(call.not_shown.empty()) << "prompt " << call.not_shown.front();
    bool saves = visit.saved_at_review < visit.prompts.size();
    std::size_t entries = saves ? 7 : 6;
    EXPECT_EQ(call.mem.files[kDat], SixEntries() + (saves ? kNewEntry : ""));
    EXPECT_EQ(call.mem.files[kPlain].size(), 369 * entries);
    EXPECT_EQ(call.mem.files[kAnsi].size(), 4 + 519 * entries + 4);
    EXPECT_EQ(call.mem.files.count("door.ERR"), 0u);
    EXPECT_TRUE(call.LocksReleased());
    EXPECT_EQ(call.waits_holding_a_lock, 0);
    EXPECT_EQ(call.menus_with_the_list_open, 0);
  }
}

// Hanging up at any prompt of any screen, before or after the answer was
// begun, ends the call as a lost carrier and nothing more reaches the line.
// The entry is in the list once, and whole, exactly when its review was
// answered; no lock stays taken, no listing is written or left half-done.
TEST(ListingFaultsTest, HangUpAtEveryPrompt) {
  for (const Visit& visit : {kAnsiVisit, kPlainVisit}) {
    for (HangUp hang : {HangUp::kCarrier, HangUp::kSignal, HangUp::kMidAnswer}) {
      for (std::size_t at = 0; at < visit.prompts.size(); ++at) {
        SCOPED_TRACE(std::string(visit.name) + ", " + NameOf(hang) + " at prompt " +
                     std::to_string(at) + " (" + visit.prompts[at].shows + ")");
        Call call;
        EXPECT_EQ(call.Run(visit, hang, at), ExitReason::kCarrierLost);
        EXPECT_EQ(call.prompts_seen, at + 1);
        EXPECT_TRUE(call.not_shown.empty()) << "prompt " << call.not_shown.front();
        EXPECT_EQ(call.serial.Sent().size(), call.sent_at_hangup) << "sent after the hang-up";
        EXPECT_TRUE(call.serial.dtr_raised());
        bool saved = at > visit.saved_at_review;
        EXPECT_EQ(call.mem.files[kDat], SixEntries() + (saved ? kNewEntry : ""));
        EXPECT_TRUE(call.LocksReleased());
        EXPECT_EQ(call.waits_holding_a_lock, 0);
        EXPECT_EQ(call.menus_with_the_list_open, 0);
        EXPECT_EQ(call.files.open_record_files, 0);
        EXPECT_EQ(call.mem.open_replacements, 0);
        EXPECT_EQ(call.mem.files[kPlain], kOldPlain);
        EXPECT_EQ(call.mem.files[kAnsi], kOldAnsi);
        EXPECT_EQ(call.mem.files.count("door.ERR"), 0u);
      }
    }
  }
}

// Any step on the list file, the journal or the listings failing, whether
// on opening, locking, counting, reading, writing, syncing or committing,
// and as a full disk or a denied access: the call takes the failure path
// with that number and logs it; the list holds the new entry whole exactly
// when the caller was not told it failed, and each listing is either the
// old one or the new one complete. Only a look at the journal of a whole
// list may fail unnoticed: the call then goes on as a clean one.
TEST(ListingFaultsTest, FileFailureAtEveryStep) {
  for (const Visit& visit : {kAnsiVisit, PlainVisitSaving()}) {
    Call clean;
    ASSERT_EQ(clean.Run(visit), ExitReason::kQuit) << visit.name;
    const std::vector<std::string> steps = clean.files.steps;
    // The steps after which the entry and each listing are in place.
    auto last = [&](const std::string& step) {
      std::size_t found = 0;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == step) {
          found = i + 1;
        }
      }
      EXPECT_NE(found, 0u) << visit.name << " took no step " << step;
      return found;
    };
    const std::size_t entry_saved = last(std::string("sync ") + kDat);
    const std::size_t plain_done = last(std::string("commit ") + kPlain);
    const std::size_t ansi_done = last(std::string("commit ") + kAnsi);

    struct Fault {
      int number;
      bool cut_short;
    };
    const Fault faults[] = {{platform::failure::kDiskFull, false},
                            {platform::failure::kPermissionDenied, false},
                            {platform::failure::kDiskFull, true}};
    for (std::size_t at = 1; at <= steps.size(); ++at) {
      for (const Fault& fault : faults) {
        if (fault.cut_short && steps[at - 1].rfind("write ", 0) != 0) {
          continue;
        }
        SCOPED_TRACE(std::string(visit.name) + ": failure " + std::to_string(fault.number) +
                     (fault.cut_short ? " cutting short " : " at ") + "step " + std::to_string(at) +
                     " (" + steps[at - 1] + ")");
        Call call;
        call.files.fail_at = at;
        call.files.number = fault.number;
        call.files.cut_short = fault.cut_short;
        if (steps[at - 1].rfind("look ", 0) == 0) {
          EXPECT_EQ(call.Run(visit), ExitReason::kQuit);
          EXPECT_EQ(call.mem.files.count("door.ERR"), 0u);
          EXPECT_EQ(call.mem.files[kDat], clean.mem.files[kDat]);
          EXPECT_EQ(call.mem.files[kPlain], clean.mem.files[kPlain]);
          continue;
        }
        // The history beside the list never fails the call: the entry is
        // saved as in a clean call, and its history is whole or unknown.
        if (steps[at - 1].find(kInf) != std::string::npos) {
          EXPECT_EQ(call.Run(visit), ExitReason::kQuit);
          EXPECT_EQ(call.mem.files.count("door.ERR"), 0u);
          EXPECT_EQ(call.mem.files[kDat], clean.mem.files[kDat]);
          EXPECT_EQ(call.mem.files[kPlain], clean.mem.files[kPlain]);
          store::HistoryReader history(call.mem, kInf);
          store::HistoryReader clean_history(clean.mem, kInf);
          store::History saved = history.For(7, kNewEntry);
          EXPECT_FALSE(clean_history.For(7, kNewEntry).Unknown());
          EXPECT_TRUE(saved.Unknown() || saved == clean_history.For(7, kNewEntry));
          continue;
        }
        EXPECT_EQ(call.Run(visit), ExitReason::kFailure);
        ASSERT_GE(call.files.steps.size(), at);
        EXPECT_EQ(call.files.steps[at - 1], steps[at - 1]) << "the visit went another way";
        EXPECT_EQ(call.mem.files["door.ERR"], door::ErrorLogLine(call.door, fault.number) + "\r\n");
        const std::string& sent = call.serial.Sent();
        std::size_t end = sent.rfind("Now Returning to BBS");
        EXPECT_NE(end, std::string::npos);
        if (fault.number == platform::failure::kPermissionDenied) {
          EXPECT_NE(sent.rfind("Permission denied", end), std::string::npos);
        }

        EXPECT_TRUE(call.LocksReleased());
        EXPECT_EQ(call.files.open_record_files, 0);
        EXPECT_EQ(call.mem.open_replacements, 0);
        EXPECT_EQ(call.mem.files[kPlain], at > plain_done ? clean.mem.files[kPlain] : kOldPlain);
        EXPECT_EQ(call.mem.files[kAnsi], at > ansi_done ? clean.mem.files[kAnsi] : kOldAnsi);
        // A write cut short is cut back before the failure is reported, and
        // its journal emptied: the entry never turns up later.
        bool saved = at > entry_saved;
        EXPECT_EQ(call.mem.files[kDat], SixEntries() + (saved ? kNewEntry : ""));
        EXPECT_EQ(call.ListAsNextNodeSees(), SixEntries() + (saved ? kNewEntry : ""));
        EXPECT_EQ(AppendedByTheNextNode(call), SixEntries() + (saved ? kNewEntry : "") + kNewEntry);
      }
    }
  }
}

// A list file that ends in part of a record, when the journal holds that
// very append, is read as its whole records by a node that only reads, and
// finished from the journal by the next node to append; anything else is
// damage, which ends the program and is left for the sysop as it was.
TEST(ListingFaultsTest, AppendCutShortIsFinishedFromTheJournal) {
  const std::string whole = SixEntries();
  const std::string offset = std::string(17, '0') + std::to_string(whole.size());
  const std::string journal = offset + kNewEntry;
  const std::string last_offset = std::string(17, '0') + std::to_string(whole.size() - 166);
  struct Case {
    const char* name;
    std::string tail;  // after the six whole records
    std::optional<std::string> journal;
    bool finished;
  };
  const Case cases[] = {
      {"half of it written", kNewEntry.substr(0, 83), journal, true},
      {"one byte written", kNewEntry.substr(0, 1), journal, true},
      {"all but one byte written", kNewEntry.substr(0, 165), journal, true},
      {"no journal", kNewEntry.substr(0, 83), std::nullopt, false},
      {"journal of the append before", kNewEntry.substr(0, 83), last_offset + kNewEntry, false},
      {"bytes that are not the journal's", "something else", journal, false},
      {"journal cut short", kNewEntry.substr(0, 83), journal.substr(0, 100), false},
      {"journal too long", kNewEntry.substr(0, 83), journal + "x", false},
      {"journal offset not a number", kNewEntry.substr(0, 83),
       std::string(16, '0') + "99x6" + kNewEntry, false},
      {"journal offset past any number", kNewEntry.substr(0, 83), std::string(20, '9') + kNewEntry,
       false},
  };
  for (const Case& c : cases) {
    for (bool appending : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (appending ? ", appending" : ", opening"));
      Call call;
      Listing list(call.door);
      call.mem.files[kDat] = whole + c.tail;
      if (c.journal) {
        call.mem.files[store::kAppendJournalName] = *c.journal;
      }
      std::optional<ExitReason> reason;
      try {
        ListFileScope scope(list);
        if (appending) {
          // Cut short by another node after this one counted.
          call.mem.files[kDat] = whole;
          OpenListFile(list);
          call.mem.files[kDat] = whole + c.tail;
          WriteRecord(list, list.RecordCount + 1, store::DecodeRecord(SixEntries().substr(0, 166)));
        } else {
          OpenListFile(list);
        }
      } catch (const door::DoorExit& exit) {
        reason = exit.reason;
      }
      EXPECT_EQ(call.files.open_record_files, 0);
      EXPECT_EQ(call.files.locks_held, 0);
      if (!c.finished) {
        EXPECT_EQ(reason, ExitReason::kDamagedData);
        EXPECT_EQ(call.mem.files[kDat], whole + c.tail);
        continue;
      }
      EXPECT_EQ(reason, std::nullopt);
      EXPECT_TRUE(call.LocksReleased());
      EXPECT_EQ(call.mem.files[kDat],
                appending ? whole + kNewEntry + SixEntries().substr(0, 166) : whole + c.tail);
      EXPECT_EQ(list.RecordCount, appending ? 8 : 6);
    }
  }
}

// Each append leaves exactly its own offset and bytes in the journal,
// whatever stood there before.
TEST(ListingFaultsTest, JournalHoldsTheLastAppend) {
  const std::string whole = SixEntries();
  const std::string expected = std::string(17, '0') + std::to_string(whole.size()) + kNewEntry;
  for (std::optional<std::string> before :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("short"), std::optional<std::string>(std::string(186, 'j')),
        std::optional<std::string>(std::string(5000, 'j'))}) {
    SCOPED_TRACE(before ? std::to_string(before->size()) + " bytes before" : "none before");
    Call call;
    if (before) {
      call.mem.files[store::kAppendJournalName] = *before;
    }
    Listing list(call.door);
    ListFileScope scope(list);
    OpenListFile(list);
    WriteRecord(list, list.RecordCount + 1, store::DecodeRecord(kNewEntry));
    EXPECT_EQ(call.mem.files[store::kAppendJournalName], expected);
    EXPECT_EQ(call.mem.files[kDat], whole + kNewEntry);
  }
}

}  // namespace
}  // namespace listing

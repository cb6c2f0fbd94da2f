/*
 * Turns the words of a command line into one run of a list command and its exit status. RunSysop
 * takes out the program's own options and finds the command, RunCommand parses the remaining
 * words, and a Run function opens the list and does the work. Readers go over the list with
 * ForEachRecord, while remove, edit, import, sort, dedupe and prune give Rewrite a callback that
 * puts out the new records. A refusal is thrown as CommandError from wherever it arises, and
 * RunSysop prints it and returns its status. After a change that succeeded, RunSysop also writes
 * the listing files when a configuration was named.
 */
#include "sysop/commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "dialupalmanac/version.h"
#include "platform/cp437.h"
#include "platform/failure.h"
#include "platform/posix/path_probe.h"
#include "store/list_store.h"
#include "sysop/addresses.h"
#include "sysop/arrange.h"
#include "sysop/bytes.h"
#include "sysop/check.h"
#include "sysop/doctor.h"
#include "sysop/formats.h"
#include "sysop/history_text.h"
#include "sysop/html_pages.h"
#include "sysop/import_rows.h"
#include "sysop/import_run.h"
#include "sysop/listings.h"
#include "sysop/match.h"
#include "sysop/usage.h"
#include "sysop/utf8.h"

namespace sysop {

namespace {

using store::ListStore;

// Ends a command with its exit status; the message goes to standard error
// after the program's name.
struct CommandError {
  // Becomes the return value of RunSysop unchanged, so it has to be one of the kExit values.
  int status;
  std::string message;
};

// Throws instead of exiting, so destructors on the way still run. CommandError is no
// std::exception and no platform::Failure, so the handlers for those between here and RunSysop let
// it pass with its message and status intact.
[[noreturn]] void Fail(int status, std::string message) {
  throw CommandError{status, std::move(message)};
}

// A usage error: the reason, then the command's usage line.
[[noreturn]] void Misused(const CommandHelp& command, const std::string& reason) {
  Fail(kExitUsage, std::string(command.name) + ": " + reason + "\n" + UsageLine(command) +
                       "Try 'dialupalmanac-sysop " + std::string(command.name) + " --help'.");
}

// The exit status of a failure of the file layer: a file missing or not
// readable is 66 while reading and 73 while creating; anything else (a full
// disk, an error of the device) is 74.
int StatusOf(const platform::Failure& failure, bool creating) {
  // The four numbers that say a path could not be reached mean different things by direction,
  // which the number alone cannot tell. Rewrite passes `creating` as true, so a list that may not
  // be written ends as 73, while List::Open passes false and ends as 66.
  switch (failure.number()) {
    case platform::failure::kFileNotFound:
    case platform::failure::kPathNotFound:
    case platform::failure::kPermissionDenied:
    case platform::failure::kBadFileName:
      return creating ? kExitCantCreate : kExitNoInput;
    default:
      return kExitIoError;
  }
}

// What to do about a failure of the file layer, by its exit status.
std::string Advice(int status) {
  // Chosen by the exit status rather than the failure's number, so the advice printed and the
  // status returned agree.
  switch (status) {
    case kExitNoInput:
      return "check the path and that this account may read it";
    case kExitCantCreate:
      return "check that the folder is there and this account may write in it";
    default:
      return "check that it is a regular file on a disk that works, locks and has room, then "
             "run the command again";
  }
}

// Fails with the status of `failure` and the message `what`, the advice added.
[[noreturn]] void FileFail(const platform::Failure& failure, bool creating,
                           const std::string& what) {
  // The status is worked out once and used for both the exit and the advice. `what` comes first in
  // the message, so callers put the path there and, where it helps, a note in parentheses on what
  // was left undone.
  int status = StatusOf(failure, creating);
  Fail(status, what + ": " + failure.what() + "; " + Advice(status));
}

// Only 1 takes the singular: 0 gives "0 records", 1 gives "1 record".
std::string Plural(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A record number: digits only. Range is checked against the file, but for
// a number too large for any file: that is no record of `list_path` as it
// stands, whatever it holds, and ends the command with `nothing`.
std::optional<long> RecordNumber(std::string_view text, const std::string& list_path,
                                 const char* nothing) {
  // The digits are tested before from_chars because from_chars takes a leading minus sign for a
  // long. So "-5" comes back empty and becomes a usage error, while "0" passes here and is refused
  // later, against the range of the list.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  long number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // With nothing but digits left, out of range means larger than a long can hold. This fails at
  // once with the number as it was typed, since there is no long to carry it to the later check
  // against the list's count.
  if (error == std::errc::result_out_of_range) {
    Fail(kExitBadData,
         list_path + ": there is no record " + std::string(text) + " (out of range); " + nothing);
  }
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

// A count or record number in digits; LONG_MAX for one too large for a
// long, which no limit and no file takes either.
std::optional<long> WholeNumber(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  long number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc::result_out_of_range) {
    // The caller's ordinary upper limit then refuses it: 256 for --jobs, 36500 for --stale-days,
    // the record count for verify. None of them needs a case of its own for overflow.
    return LONG_MAX;
  }
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

// The folder a list file at `path` is looked for in, as an absolute path
// where the working directory can be told.
std::string FolderOfList(const std::string& path) {
  // For a bare name such as "my.lst" the parent path is empty, which counts as relative, so the
  // working directory is put before it. With "/home/bbs" the joined path is "/home/bbs/", and the
  // slash at its end is taken off below. The path is tidied as text only, so this works for a
  // folder that does not exist.
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.is_relative()) {
    std::string cwd = platform::CurrentDirectory();
    if (cwd.empty()) {
      return folder.empty() ? "the working directory" : folder.string();
    }
    folder = std::filesystem::path(cwd) / folder;
  }
  std::string text = folder.lexically_normal().string();
  // The size test keeps the root folder, whose whole text is the one slash.
  if (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

// Standard output in large pieces.
class StreamSink : public Sink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  // Bytes still in the buffer are not written here. Whoever owns the sink calls Flush before
  // returning; a flush can throw, which a destructor must not do. When a failure unwinds past the
  // sink, the text it still holds is dropped.
  ~StreamSink() override = default;
  StreamSink(const StreamSink&) = delete;
  StreamSink& operator=(const StreamSink&) = delete;

  // The direct way is open only while the buffer is empty, otherwise a large piece would overtake
  // the bytes held before it. In the other case the piece is appended and the whole buffer goes
  // out once it reaches kPiece.
  void Write(std::string_view bytes) override {
    // A piece as large as the buffer's goes on as it is, not copied first.
    if (buffer_.empty() && bytes.size() >= kPiece) {
      Put(bytes);
      return;
    }
    buffer_.append(bytes);
    if (buffer_.size() >= kPiece) {
      Flush();
    }
  }
  void Flush() {
    Put(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kPiece = PieceBuffer::kPiece;
  void Put(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Tested after each piece, so a closed pipe or a full disk ends the command at the first piece
    // refused instead of after a pass over the whole list.
    if (!out_) {
      Fail(kExitIoError, "standard output could not be written");
    }
  }
  std::ostream& out_;
  std::string buffer_;
};

// Hands each piece straight to the replacement file and never commits it. RunExport does that
// after ExportTo has returned, so an export that throws halfway does not reach the commit.
class ReplacementSink : public Sink {
 public:
  explicit ReplacementSink(platform::ReplacementFile& file) : file_(file) {}
  void Write(std::string_view bytes) override { file_.Write(bytes); }

 private:
  platform::ReplacementFile& file_;
};

// The list file of the command line, and the messages that name it.
class List {
 public:
  // Only the path is taken over; the files and the error stream stay the Host's, so the Host has
  // to outlive this object. The list is not opened here: each command calls Open itself, and
  // import opens the store directly because a missing list is no error to it.
  List(Host& machine, std::string path)
      : store_(machine.files, std::move(path)), err_(machine.err), files_(machine.files) {}

  ListStore& store() { return store_; }
  const std::string& path() const { return store_.path(); }
  std::ostream& err() { return err_; }
  platform::Files& files() { return files_; }

  // Opens the list; a missing one is 66 unless `create`.
  void Open(bool create) {
    // The Fail for a missing list is thrown inside this try block, yet the handler below catches
    // only platform::Failure, so the missing list keeps its own message.
    try {
      if (store_.Open(create) == ListStore::Opened::kMissing) {
        Fail(kExitNoInput, path() + ": no such list file in " + FolderOfList(path()) +
                               "; name it with --file PATH");
      }
    } catch (const platform::Failure& failure) {
      FileFail(failure, false, path());
    }
  }

  // The survey comes with the exception, so the message describes the damage the store met when it
  // refused, without reading the file again. `nothing` is the closing clause, such as "nothing was
  // removed", that tells the user the change did not happen.
  [[noreturn]] void Damaged(const store::DamagedList& damaged, const char* nothing) {
    Fail(kExitBadData, path() + " is damaged: " + TailText(damaged.survey) +
                           "; run dialupalmanac-sysop repair first; " + nothing);
  }

  // Worded as an open clause, so that callers can go on with " and are left out" or put a
  // semicolon after it. It is static because the survey may come from an exception as well as from
  // this list's store.
  static std::string TailText(const store::ListSurvey& survey) {
    return std::to_string(survey.tail_length) + " bytes at offset " +
           std::to_string(survey.tail_offset) + " are no whole record";
  }

 private:
  ListStore store_;
  std::ostream& err_;
  platform::Files& files_;
};

// Where the file before the last change was kept, when it was.
std::string KeptText(List& list) {
  // Asks the store what it did, so it tells something only after Rewrite has returned. The text
  // starts with its own semicolon and is empty without a backup, so it can be appended to a result
  // line in both cases.
  if (!list.store().KeptBackup()) {
    return {};
  }
  return "; the file before is kept as " + list.store().BackupPath();
}

// A change refused once the records are seen: the list stays as it was.
struct NoSuchRecord {
  // Thrown from inside a change callback, where the current count is first known. It leaves the
  // store's Rewrite before the callback has finished and is turned into the message by the Rewrite
  // function below.
  long number;
  long count;
};

// Also called straight from RunVerify, which changes no records and so has no Rewrite to do it.
[[noreturn]] void NoRecord(const List& list, const NoSuchRecord& missing, const char* nothing) {
  Fail(kExitBadData, list.path() + ": there is no record " + std::to_string(missing.number) +
                         " (the list holds " + Plural(missing.count, "record", "records") + "); " +
                         nothing);
}

// Runs a change of the list file with the refusals every change shares.
long Rewrite(List& list, const ListStore::Change& change, const char* nothing) {
  // Returns the number of records the list holds after the change, which remove prints as what is
  // left and import uses as the last number appended. Each handler ends in a function that does
  // not return. Exceptions of other types, such as ImportRefused or the CommandError of a failing
  // input, go through to the caller.
  try {
    long count = list.store().Rewrite(change);
    // Comes after the store's Rewrite has returned, so a change that was refused says nothing
    // about the history.
    WarnOfHistory(list.store(), list.err());
    return count;
  } catch (const store::DamagedList& damaged) {
    list.Damaged(damaged, nothing);
  } catch (const NoSuchRecord& missing) {
    NoRecord(list, missing, nothing);
  } catch (const platform::Failure& failure) {
    FileFail(failure, true, list.path() + " (" + nothing + ")");
  }
}

// Tells of whole records read past a damaged tail, which a reader leaves out.
void WarnOfTail(List& list, Host& machine) {
  // Speaks only for kDamage. An append cut short is another kind of tail and passes in silence
  // here; check reports it and repair can finish it from its journal.
  store::ListSurvey survey = list.store().Survey();
  if (survey.tail == store::TailKind::kDamage) {
    machine.err << kProgram << ": " << list.path() << ": " << List::TailText(survey)
                << " and are left out; run dialupalmanac-sysop repair\n";
  }
}

// One line of `list` for a record at `out`, its end returned: the number
// right-aligned to `digits`, then every field with its trailing blanks
// trimmed, each but the last blank-filled to its width and two more; no
// blanks at the end of the line. REQUIRES room for kMostShown bytes.
constexpr std::size_t kMostShown = 7 * store::kRecordSize + 64;

// REQUIRES: bytes.size() == 166, as the store gives them.
char* PutShown(char* out, long number, std::size_t digits, std::string_view bytes,
               std::string_view columns = {}) {
  // kMostShown allows 7 bytes for each of the 166 stored and 64 for the rest: a number of at most
  // 20 characters, 2 blanks, six gaps of 2 and the line end, 35 together. `columns` is not part of
  // that reckoning, so the caller has to add its size to the room it asks for.
  char* const start = out;
  // Control bytes shown as the PC's picture characters: no record drives the
  // terminal.
  const ByteForms& forms = Cp437Glyphs();
  char text[24];
  // 24 characters hold any 64-bit long with its sign, so the conversion cannot fail and only the
  // end is taken. No NUL is written, which is why the length comes from the pointers.
  char* text_end = std::to_chars(text, text + sizeof text, number).ptr;
  auto length = static_cast<std::size_t>(text_end - text);
  if (length < digits) {
    out = PutBlanks(out, digits - length);
  }
  out = PutText(out, std::string_view(text, length));
  *out++ = ' ';
  *out++ = ' ';
  out = PutText(out, columns);
  for (std::size_t field = 0; field < store::kRecordFields.size(); ++field) {
    const store::RecordField& where = store::kRecordFields[field];
    std::string_view stored(bytes.data() + where.offset, where.width);
    std::string_view shown = WithoutTrailingBlanks(stored);
    out = PutForms(out, shown, forms);
    if (field + 1 < store::kRecordFields.size()) {
      // Counted in stored bytes, not in the bytes PutForms wrote, since a picture character can
      // take several bytes but one place on the screen. A phone of 8 characters in its 12 bytes
      // gets 12 - 8 + 2 = 6 blanks, so the next field starts 14 places on, as it does after a
      // phone of full width.
      out = PutBlanks(out, stored.size() - shown.size() + 2);
    }
  }
  // Empty notes leave the fill of the fields before them at the end of the line. The loop takes
  // that off, through several empty fields if need be, and stops at the latest at the record
  // number.
  while (out > start && out[-1] == ' ') {
    --out;
  }
  *out++ = '\n';
  return out;
}

// RunCommand refuses json together with long_form, so at most one of them is set. `match` is not
// the text as typed but its CP437 bytes, and it is never empty when present.
struct ListOptions {
  bool json = false;
  bool long_form = false;
  std::optional<std::string> match;
};

// The local time as YYYYMMDD-HHMMSS, for the name of a moved tail.
std::string Stamp(platform::Clock& clock) {
  // Turns 03-09-2024 and 14:05:07 into 20240309-140507. If the date were read just before midnight
  // and the time just after, the stamp would lie almost a day back, so a date that has changed
  // makes both be read again.
  std::string date = clock.DateText();  // mm-dd-yyyy
  std::string time = clock.TimeText();  // hh:mm:ss
  if (clock.DateText() != date) {       // midnight came between the two
    date = clock.DateText();
    time = clock.TimeText();
  }
  // The fixed positions below need exactly these lengths, and substr throws when it starts past
  // the end. Texts of another shape are therefore joined as they are.
  if (date.size() != 10 || time.size() != 8) {
    return date + "-" + time;
  }
  return date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2) + "-" + time.substr(0, 2) +
         time.substr(3, 2) + time.substr(6, 2);
}

// Keeps the order a writer depends on: Begin once, the records in file order, End once, also for a
// list without records. `record` and `known` live outside the loop, so their memory is used again
// from one record to the next. The caller flushes or commits the sink.
void ExportTo(List& list, ExportWriter& writer, Sink& sink, const RecordMatch* match = nullptr) {
  writer.Begin(sink);
  store::BbsRecord record;
  std::optional<store::HistoryReader> history;
  store::History known;
  // The history file is read only for a writer that asks for it.
  if (writer.WantsHistory()) {
    history.emplace(list.files(), list.store().HistoryPath());
  }
  list.store().ForEachRecord([&](long number, std::string_view bytes) {
    if (match && !(*match)(bytes)) {
      return;
    }
    if (history) {
      history->ForInto(number, bytes, known);
      // The writer gets a pointer to the one `known` that is filled anew for each record. It is
      // therefore set before the record is written, and it means nothing once this function has
      // returned.
      writer.SetHistory(&known);
    }
    // A writer that can work from the stored bytes does so and returns true. Only when it returns
    // false are the fields decoded, which spares the other formats that cost.
    if (!writer.RecordBytes(number, bytes, sink)) {
      store::DecodeInto(record, bytes);
      writer.Record(number, record, sink);
    }
  });
  writer.End(sink);
}

// Both forms share the match and the sink: --json goes through the export writer, the plain form
// builds its lines in a PieceBuffer. The final Flush belongs to both.
int RunList(List& list, Host& machine, const ListOptions& options) {
  list.Open(false);
  WarnOfTail(list, machine);
  StreamSink sink(machine.out);
  std::optional<RecordMatch> match;
  if (options.match) {
    match.emplace(*options.match);
  }
  if (options.json) {
    std::unique_ptr<ExportWriter> writer = MakeExportWriter("json");
    ExportTo(list, *writer, sink, match ? &*match : nullptr);
  } else {
    // The width comes from the highest number in the list, so 1200 records give 4 digits and
    // record 7 gets three blanks before it. It stays the same under --match, where fewer lines are
    // shown. An empty list counts as 1 to have a width at all.
    std::size_t digits = std::to_string(std::max(list.store().Count(), 1L)).size();
    PieceBuffer text;
    std::optional<store::HistoryReader> history;
    if (options.long_form) {
      history.emplace(machine.files, list.store().HistoryPath());
    }
    std::string columns;
    list.store().ForEachRecord([&](long number, std::string_view bytes) {
      if (match && !(*match)(bytes)) {
        return;
      }
      if (history) {
        columns = HistoryColumns(history->For(number, bytes));
      }
      // Room has to be asked for before PutShown writes, and Used is then told where the line
      // ended. The history columns are added to the room because kMostShown leaves them out.
      text.Used(PutShown(text.Room(kMostShown + columns.size()), number, digits, bytes, columns));
      if (text.Full()) {
        sink.Write(text.Text());
        text.Clear();
      }
    });
    sink.Write(text.Text());
  }
  sink.Flush();
  return kExitDone;
}

// Findings are written as they come: the damaged end first, then the records in file order, then
// the shared phone numbers from Finish, and the summary last. Finish also gives the number of
// findings, which decides the exit status.
int RunCheck(List& list, Host& machine) {
  list.Open(false);
  StreamSink sink(machine.out);
  ListCheck check([&](const std::string& finding) {
    sink.Write(finding);
    sink.Write("\n");
  });
  store::ListSurvey survey = list.store().Survey();
  // Records as read that are off their places hold pieces of others: what
  // they seem to hold is no finding.
  long in_place = survey.records;
  if (survey.tail == store::TailKind::kCutAppend) {
    check.Tail(survey.tail_offset, survey.tail_length, true);
  } else if (survey.tail == store::TailKind::kDamage) {
    // Where the damage lies decides what repair would cut.
    const std::uint64_t length = survey.tail_offset + survey.tail_length;
    // The survey knows only that bytes are left over, while the shape tells where the records stop
    // lining up. A plain tail is reported as such, any other verdict as misplaced records. Without
    // a shape no finding is made here and in_place stays as the survey gave it.
    std::optional<store::ListShape> shape = list.store().Shape();
    if (shape && shape->verdict != store::ListShape::Verdict::kTail) {
      check.Misplaced(*shape, length);
    } else if (shape) {
      check.Tail(shape->offset, shape->length, false);
    }
    if (shape) {
      // Records before the damage are still read in their places, so they are checked; the later
      // ones are passed over in the loop below.
      in_place = shape->records_before;
    }
  }
  list.store().ForEachRecord([&](long number, std::string_view bytes) {
    if (number <= in_place) {
      check.Record(number, bytes);
    }
  });
  // The second pass gives every record, also those past in_place. Finish drops the ones numbered
  // beyond the last it was given before, so no filter is needed here.
  long findings = check.Finish([&](const std::function<void(long, std::string_view)>& each) {
    list.store().ForEachRecord(each);
  });
  sink.Write(list.path() + ": " + Plural(list.store().Count(), "record", "records") + ", " +
             Plural(findings, "finding", "findings") + "\n");
  sink.Flush();
  return findings == 0 ? kExitDone : kExitFound;
}

// The records of a whole list that look like no record at all: in their
// places, so nothing is cut, but worth the sysop's look.
std::string RecordsLikeNone(List& list) {
  // Counting goes on past the tenth, but only ten numbers are named: with 13 found the text lists
  // the first ten and adds "and 3 more". The result is empty when none is found and otherwise
  // starts with a semicolon, so RunRepair can append it to its line.
  constexpr long kMostNamed = 10;
  std::string named;
  long found = 0;
  list.store().ForEachRecord([&](long number, std::string_view bytes) {
    if (!LooksLikeNoRecord(bytes)) {
      return;
    }
    if (++found <= kMostNamed) {
      named += (named.empty() ? "" : ", ") + std::to_string(number);
    }
  });
  if (found == 0) {
    return {};
  }
  if (found > kMostNamed) {
    named += " and " + std::to_string(found - kMostNamed) + " more";
  }
  const char* them = found == 1 ? "it" : "them";
  return "; " + std::string(found == 1 ? "record " : "records ") + named +
         (found == 1 ? " looks" : " look") +
         " like no record at all, but in place: nothing to cut; look at " + them +
         " with list, then edit or remove " + them;
}

int RunRepair(List& list, Host& machine) {
  list.Open(false);
  store::RepairResult result;
  std::uint64_t length = 0;
  try {
    // Surveyed before Repair changes the file, because the refusal text below needs the length the
    // file had. The end of the tail is the end of the file.
    store::ListSurvey before = list.store().Survey();
    length = before.tail_offset + before.tail_length;
    result = list.store().Repair(Stamp(machine.clock));
  } catch (const platform::Failure& failure) {
    FileFail(failure, true, list.path() + " (the list was left as it was)");
  }
  // Reached only when Repair has returned without a failure, so the state of the history is looked
  // at after the list has been dealt with.
  WarnOfHistory(list.store(), machine.err);
  std::string where =
      std::to_string(result.tail_length) + " bytes at offset " + std::to_string(result.tail_offset);
  switch (result.action) {
    case store::RepairResult::Action::kNothing:
      machine.out << list.path() << ": nothing to repair ("
                  << Plural(result.records, "record", "records") << ")" << RecordsLikeNone(list)
                  << "\n";
      break;
    case store::RepairResult::Action::kFinished:
      machine.out << list.path() << ": finished the append cut short at offset "
                  << result.tail_offset << " from its journal; "
                  << Plural(result.records, "record", "records") << "\n";
      break;
    case store::RepairResult::Action::kMovedTail:
      machine.out << list.path() << ": moved the damaged tail (" << where << ") to "
                  << result.tail_path << " and cut the list back to "
                  << Plural(result.records, "whole record", "whole records")
                  << "; the file before is kept as " << result.backup_path << "\n";
      break;
    case store::RepairResult::Action::kMovedRun: {
      // result.records counts both sides of the cut. With 10 records of which 4 came after it, 6
      // lie before, so records 6 and 7 are named as the neighbours. With none before the cut only
      // record 1 is a neighbour.
      long before = result.records - result.records_after;
      std::string neighbours = before == 0
                                   ? "record 1 after the cut is"
                                   : "records " + std::to_string(before) + " and " +
                                         std::to_string(before + 1) + " either side of the cut are";
      machine.out << list.path() << ": moved " << where << ", which were no whole record, to "
                  << result.tail_path << " and cut them out, which put the "
                  << Plural(result.records_after, "record", "records")
                  << " after them back in place; "
                  << Plural(result.records, "whole record", "whole records") << "; " << neighbours
                  << " worth a look; the file before is kept as " << result.backup_path << "\n";
      break;
    }
    // The result holds no shape, so one is put together from its offset and length to reuse the
    // wording of check. The records before the damage are the whole ones that fit: offset 1000
    // gives 1000 / 166 = 6. Fail does not return, which is why this case has no break.
    case store::RepairResult::Action::kRefused: {
      store::ListShape shape;
      shape.verdict = store::ListShape::Verdict::kUnsure;
      shape.offset = result.tail_offset;
      shape.length = result.tail_length;
      shape.records_before = static_cast<long>(result.tail_offset / store::kRecordSize);
      Fail(kExitBadData, list.path() + ": " + MisplacedText(shape, length) +
                             "; the list was left as it was: look at the bytes from offset " +
                             std::to_string(result.tail_offset) + " on by hand");
    }
  }
  return kExitDone;
}

// `numbers` must not be empty, since its front and back are read below; RunCommand makes sure of
// that. The numbers are those of the list as it stood before, so removing 2 and 3 takes neighbours
// out even though the records after them move up.
int RunRemove(List& list, Host& machine, std::vector<long> numbers) {
  // Sorted and rid of repeats, "3 1 3" becomes 1, 3. The range test needs only the two ends then,
  // and the walk below can follow the list with a single iterator, which a repeated number would
  // hold up for good.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  list.Open(false);
  constexpr const char* kNothing = "nothing was removed";
  long left = Rewrite(
      list,
      [&](store::CurrentRecords& current, store::NewRecords& out) {
        // Tested before the first record is carried over, so one bad number refuses the whole
        // removal. The message names the lowest number if it is below 1, otherwise the highest.
        if (numbers.front() < 1 || numbers.back() > current.Count()) {
          throw NoSuchRecord{numbers.front() < 1 ? numbers.front() : numbers.back(),
                             current.Count()};
        }
        auto next = numbers.begin();
        for (long n = 1; n <= current.Count(); ++n) {
          // Removing 2 and 4 from five records carries 1, 3 and 5 over: a match moves the iterator
          // on and puts out nothing, and everything else is kept in its order.
          if (next != numbers.end() && *next == n) {
            ++next;
          } else {
            out.Carry(current, n);
          }
        }
      },
      kNothing);
  std::string which;
  for (long n : numbers) {
    which += (which.empty() ? "" : ", ") + std::to_string(n);
  }
  machine.out << list.path() << ": removed " << (numbers.size() == 1 ? "record " : "records ")
              << which << "; " << Plural(left, "record", "records") << " left" << KeptText(list)
              << "\n";
  return kExitDone;
}

// `field` is an index into kFieldNames and `stored` is the value already encoded by EncodeField.
// RunCommand allows each field once, so the order of the assignments does not matter.
struct Assignment {
  std::size_t field;
  std::string stored;
};

// The record keeps its place and its number: the others are carried over, and this one is read,
// changed and put out in its turn. Fields that were not named keep what was read.
int RunEdit(List& list, Host& machine, long number, const std::vector<Assignment>& fields) {
  list.Open(false);
  const store::UtcTime now = machine.clock.UtcSeconds();
  constexpr const char* kNothing = "nothing was written";
  Rewrite(
      list,
      [&](store::CurrentRecords& current, store::NewRecords& out) {
        if (number < 1 || number > current.Count()) {
          throw NoSuchRecord{number, current.Count()};
        }
        for (long n = 1; n <= current.Count(); ++n) {
          if (n != number) {
            out.Carry(current, n);
            continue;
          }
          store::BbsRecord record = current.Read(n);
          store::History history = current.HistoryOf(n);
          // The rest of the history is kept and handed on with the record. The time is set for
          // every edit, also when the new value equals the old one.
          history.changed = now;
          for (const Assignment& assignment : fields) {
            FieldOf(record, assignment.field) = assignment.stored;
          }
          out.Put(record, history);
        }
      },
      kNothing);
  std::string names;
  for (const Assignment& assignment : fields) {
    names += (names.empty() ? "" : ", ") + std::string(kFieldNames[assignment.field]);
  }
  machine.out << list.path() << ": record " << number << ": set " << names << KeptText(list)
              << "\n";
  return kExitDone;
}

int RunExport(List& list, Host& machine, std::string_view format, const std::string& output,
              const std::optional<std::string>& title) {
  // Opened before any output is created, so a missing list ends the command without touching the
  // output file.
  list.Open(false);
  std::unique_ptr<ExportWriter> writer = MakeExportWriter(format);
  if (format == "html" || format == "ansi-html") {
    // The two page formats need a title and the time of writing, so the writer made from the bare
    // format name is replaced by one that has them.
    PageOptions page =
        PageWrittenNow(title.value_or(std::string(kDefaultPageTitle)), machine.clock);
    // The history's columns only for a list that keeps one.
    page.history =
        machine.files.OpenRecordFileWith(list.store().HistoryPath(), {.create = false}) != nullptr;
    writer = format == "html" ? MakeHtmlPage(page) : MakeAnsiHtmlPage(page);
  }
  WarnOfTail(list, machine);
  if (output.empty() || output == "-") {
    StreamSink sink(machine.out);
    ExportTo(list, *writer, sink);
    sink.Flush();
    return kExitDone;
  }
  // Replacing the list with its own export would lose the listing, under
  // whatever name, link or second name it is reached by.
  platform::PathFacts out_facts = platform::ProbePath(output);
  platform::PathFacts list_facts = platform::ProbePath(list.path());
  // A missing output has nothing to compare and cannot be the list. Otherwise device and inode
  // decide, not the text of the path, so "./x" and a hard link to x are both recognised.
  if (out_facts.kind != platform::PathKind::kMissing && out_facts.device == list_facts.device &&
      out_facts.inode == list_facts.inode) {
    Fail(kExitUsage, "export: " + output + " is the list file itself; name another output");
  }
  std::unique_ptr<platform::ReplacementFile> file;
  try {
    file = machine.files.CreateReplacement(output);
  } catch (const platform::Failure& failure) {
    FileFail(failure, true, output);
  }
  ReplacementSink sink(*file);
  // Separate from the try block above, because from here on a replacement exists. Commit is the
  // last step: a failure while writing skips it, and the message can say that nothing was
  // replaced.
  try {
    ExportTo(list, *writer, sink);
    file->Commit();
  } catch (const platform::Failure& failure) {
    FileFail(failure, true, output + " (nothing was replaced)");
  }
  return kExitDone;
}

// Standard input, whole.
std::string ReadStandardInput(Host& machine) {
  std::string text;
  char chunk[64 * 1024];
  // The last read usually comes up short and makes the stream false, though it did deliver bytes,
  // so gcount has to be looked at too. 100000 bytes arrive as 65536 and then 34464, and the next
  // read gives 0 and ends the loop.
  while (machine.in.read(chunk, sizeof chunk) || machine.in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(machine.in.gcount()));
  }
  // The loop ends the same way at the end of the input and on an error; only bad() tells the two
  // apart.
  if (machine.in.bad()) {
    Fail(kExitIoError, "standard input could not be read");
  }
  return text;
}

// An import's input, its failures told as the input's, not the list's.
class GuardedInput : public InputBytes {
 public:
  GuardedInput(std::unique_ptr<InputBytes> input, std::string name)
      : input_(std::move(input)), name_(std::move(name)) {}
  bool Read(std::string& out) override {
    // The importer reads its input while the list's Rewrite is running. A platform::Failure let
    // out of here would be caught there and blamed on the list, so it is turned into a
    // CommandError naming the input, which Rewrite does not catch.
    try {
      return input_->Read(out);
    } catch (const platform::Failure& failure) {
      FileFail(failure, false, name_);
    }
  }

 private:
  std::unique_ptr<InputBytes> input_;
  std::string name_;
};

// "line 3, field name" or "line 12 (section [Owl]), field notes".
std::string ImportPlace(const ImportError& error) {
  std::string place = "line " + std::to_string(error.line);
  if (!error.where.empty()) {
    place += " (" + error.where + ")";
  }
  if (!error.field.empty()) {
    place += ", field " + error.field;
  }
  return place;
}

// A list that exists takes one pass over the input, inside the change. A missing one takes two: a
// check that writes nothing, then the import into the list just made. What the command did is
// printed only after the change is in place.
int RunImport(List& list, Host& machine, std::string_view format, const std::string& input,
              const ImportOptions& options) {
  const std::string name = input == "-" ? std::string("standard input") : input;
  // Standard input can be read only once: it is held whole.
  const std::string text = input == "-" ? ReadStandardInput(machine) : std::string();
  // Each call gives the input from its beginning, which the two passes depend on. The lambda holds
  // references to `text` and `input`, so both must live as long as any source made from it.
  OpenInput open = [&]() -> std::unique_ptr<InputBytes> {
    if (input == "-") {
      return std::make_unique<TextInput>(text);
    }
    std::unique_ptr<InputBytes> file;
    try {
      file = OpenInputFile(machine.files, input);
    } catch (const platform::Failure& failure) {
      FileFail(failure, false, input);
    }
    if (!file) {
      Fail(kExitNoInput, input + ": no such file; " + Advice(kExitNoInput));
    }
    return std::make_unique<GuardedInput>(std::move(file), input);
  };
  // Shared by the warnings and the skipped rows. It turns true between the two passes; for a list
  // that was there before it stays false, so the only pass does the talking.
  bool told = false;
  ImportWarn warn = [&](long line, const std::string& what) {
    if (!told) {
      machine.err << kProgram << ": " << name << ": "
                  << (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) << what
                  << "\n";
    }
  };
  auto skipped = [&](const ImportError& error) {
    if (!told) {
      machine.err << kProgram << ": " << name << ": " << ImportPlace(error) << ": " << error.why
                  << "; skipped\n";
    }
  };
  auto refuse = [&](const ImportRefused& refused) {
    Fail(kExitBadData, name + ": " + ImportPlace(refused.error) + ": " + refused.error.why +
                           "; nothing was appended");
  };
  bool there = false;
  try {
    // Asks the store directly, since List::Open would end the command for a missing list.
    there = list.store().Open(false) == ListStore::Opened::kOpened;
  } catch (const platform::Failure& failure) {
    FileFail(failure, false, list.path());
  }
  if (!there) {
    // A list that is not there yet is made only for an input known to be
    // good, so the input is read twice; what it says is said once.
    std::unique_ptr<RowSource> source = MakeRowSource(format, open, warn);
    Importer check(*source, options, skipped);
    try {
      // A row that cannot be taken ends the command here, before list.Open(true), so a bad input
      // leaves no new, empty list behind.
      check.Check();
    } catch (const ImportRefused& refused) {
      refuse(refused);
    }
    told = true;
    list.Open(true);
  }
  // Made afresh, because the source of the check has already been read through.
  std::unique_ptr<RowSource> source = MakeRowSource(format, open, warn);
  Importer importer(*source, options, skipped);
  store::History added;
  // One time for the whole import, so all the rows appended carry the same one.
  added.added = machine.clock.UtcSeconds();
  long first = 0;
  long count = 0;
  // Written as a change rather than an append, so the file before is kept.
  try {
    count = Rewrite(
        list,
        [&](store::CurrentRecords& current, store::NewRecords& out) {
          // Taken inside the change, where the count belongs to the very records being extended.
          // With 120 records and 3 rows appended, first is 121 and the count returned is 123,
          // printed as "numbers 121 to 123".
          first = current.Count() + 1;
          importer.Run(current, out, added);
        },
        "nothing was appended");
  } catch (const ImportRefused& refused) {
    refuse(refused);
  }
  const ImportCounts& counts = importer.counts();
  machine.out << list.path() << ": appended " << Plural(counts.appended, "record", "records");
  if (counts.appended > 0) {
    machine.out << " as number" << (counts.appended == 1 ? " " : "s ") << first;
    if (counts.appended > 1) {
      machine.out << " to " << count;
    }
  }
  if (options.skip_duplicates) {
    machine.out << "; left out " << Plural(counts.duplicates, "duplicate", "duplicates");
  }
  if (options.skip_bad) {
    machine.out << "; skipped "
                << Plural(counts.skipped, "row that could not be stored",
                          "rows that could not be stored");
  }
  machine.out << KeptText(list) << "\n";
  return kExitDone;
}

// The listing files of a configuration, written from the list.
void WriteListings(List& list, Host& machine, const std::string& config_path) {
  // The configuration is read before the first listing is written, so one that cannot be read
  // leaves both files alone. The two failures are kept apart because the first is an input (66)
  // and the second an output (73).
  setup::ConfigFacts config;
  try {
    config = setup::ReadConfig(machine.files, config_path);
  } catch (const platform::Failure& failure) {
    FileFail(failure, false, config_path + " (no listing was written)");
  }
  std::string written;
  try {
    written = WriteConfiguredListings(machine.files, list.store(), config);
  } catch (const platform::Failure& failure) {
    FileFail(failure, true,
             "the listings of " + config_path + " (each left as it was unless written whole)");
  }
  machine.out << "wrote the listings " << written << "\n";
}

// export listings [--config CONFIGFILE]: the node's two listing files now.
int RunExportListings(const CommandHelp& command, List& list, Host& machine,
                      const std::vector<std::string>& operands, std::string config_path) {
  // Starts at 1, as operand 0 is the word "listings" itself. RunSysop has already taken any
  // --config that stood before a "--", so the ones met here came after it, and they replace the
  // path passed in.
  for (std::size_t i = 1; i < operands.size(); ++i) {
    if (operands[i] == "--config" && i + 1 < operands.size()) {
      config_path = operands[++i];
    } else if (operands[i].rfind("--config=", 0) == 0) {
      config_path = operands[i].substr(9);
    } else {
      Misused(command, "export listings takes --config CONFIGFILE, not '" + operands[i] + "'");
    }
  }
  if (config_path.empty()) {
    Misused(command, "export listings needs --config CONFIGFILE, whose lines 6 and 7 name them");
  }
  list.Open(false);
  WriteListings(list, machine, config_path);
  return kExitDone;
}

// Rewrites every record in the new order, each with its own history, so the history follows the
// record to its new number.
int RunSort(List& list, Host& machine, SortKey key, bool reverse) {
  list.Open(false);
  long count = Rewrite(
      list,
      [&](store::CurrentRecords& current, store::NewRecords& out) {
        // Held in memory, so the new order costs no read per record.
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(current.Count()) * store::kRecordSize);
        std::vector<store::History> histories;
        histories.reserve(static_cast<std::size_t>(current.Count()));
        for (long n = 1; n <= current.Count(); ++n) {
          bytes += current.Bytes(n);
          histories.push_back(current.HistoryOf(n));
        }
        // The views point into `bytes`, so they are cut only after the last record has been
        // appended; growing the string later could move it and leave them dangling. View i and
        // history i belong to the same record, the one numbered i + 1.
        std::vector<std::string_view> records;
        records.reserve(histories.size());
        for (std::size_t at = 0; at < bytes.size(); at += store::kRecordSize) {
          records.push_back(std::string_view(bytes).substr(at, store::kRecordSize));
        }
        // SortedOrder gives indexes from 0 into both vectors, so one index picks a record and the
        // history that goes with it.
        for (std::size_t i : SortedOrder(records, histories, key, reverse)) {
          out.Put(records[i], histories[i]);
        }
      },
      "nothing was changed");
  machine.out << list.path() << ": sorted " << Plural(count, "record", "records") << KeptText(list)
              << "\n";
  return kExitDone;
}

// The number and name of a record, as its line begins.
std::string NumberAndName(long number, std::string_view bytes) {
  std::string_view name = WithoutTrailingBlanks(bytes.substr(0, store::BbsRecord::kBbsNameWidth));
  // Control bytes as the PC's pictures, as list shows them.
  std::string shown(name.size() * 7 + 16, '\0');
  // The string was made large enough for 7 bytes a character, and is cut here to what PutForms
  // wrote, measured from the end it returns.
  shown.resize(
      static_cast<std::size_t>(PutForms(shown.data(), name, Cp437Glyphs()) - shown.data()));
  return std::to_string(number) + "  " + shown;
}

// The lines are gathered first and printed after the change is done, so a refused or failed change
// does not list records as removed. Both ways use the same finder and the same note, so a dry run
// shows the lines the real one would. The numbers are those from before the removal.
int RunDedupe(List& list, Host& machine, bool dry_run) {
  list.Open(false);
  std::vector<std::string> lines;
  auto note = [&](long number, std::string_view bytes, const Repeat& repeat) {
    lines.push_back(NumberAndName(number, bytes) + "  repeats " + std::to_string(repeat.earlier) +
                    " (" + repeat.what + ")\n");
  };
  if (dry_run) {
    WarnOfTail(list, machine);
    RepeatFinder finder;
    list.store().ForEachRecord([&](long number, std::string_view bytes) {
      if (std::optional<Repeat> repeat = finder.Next(number, bytes)) {
        note(number, bytes, *repeat);
      }
    });
  } else {
    Rewrite(
        list,
        [&](store::CurrentRecords& current, store::NewRecords& out) {
          // The finder and the lines start empty inside the callback, so what is kept depends only
          // on the records handed to it. The finder has to see each record in order, since it
          // answers with an earlier record that the current one repeats.
          RepeatFinder finder;
          lines.clear();
          for (long n = 1; n <= current.Count(); ++n) {
            std::string_view bytes = current.Bytes(n);
            if (std::optional<Repeat> repeat = finder.Next(n, bytes)) {
              note(n, bytes, *repeat);
            } else {
              out.Carry(current, n);
            }
          }
        },
        "nothing was removed");
  }
  for (const std::string& line : lines) {
    machine.out << line;
  }
  auto removed = static_cast<long>(lines.size());
  machine.out << list.path() << ": " << (dry_run ? "would remove " : "removed ")
              << Plural(removed, "record", "records");
  if (dry_run) {
    machine.out << "; nothing was changed\n";
  } else {
    machine.out << KeptText(list) << "\n";
  }
  return kExitDone;
}

// Without a default in the switch, compilers can warn when a value is added to Reach and not
// handled. The return after it serves a value outside the enumeration.
store::Answer AnswerOf(platform::Reach reach) {
  switch (reach) {
    case platform::Reach::kAnswered:
      return store::Answer::kAnswered;
    case platform::Reach::kSilent:
      return store::Answer::kSilent;
    case platform::Reach::kRefused:
      return store::Answer::kRefused;
    case platform::Reach::kTimedOut:
      return store::Answer::kTimedOut;
    case platform::Reach::kUnresolved:
      return store::Answer::kUnresolved;
  }
  return store::Answer::kTimedOut;
}

// An empty `numbers` means the whole list. RunCommand keeps the timeout between 1 ms and an hour
// and the jobs between 1 and 256.
struct VerifyOptions {
  std::vector<long> numbers;
  std::chrono::milliseconds timeout{10000};
  int jobs = 16;
};

// Works in three steps: copy the records and find their addresses, try the addresses while
// printing, then note the results in the history. The list is read again in the last step, since
// it may have changed while the network was being waited for.
int RunVerify(List& list, Host& machine, VerifyOptions options) {
  if (machine.reacher == nullptr) {
    Fail(kExitIoError, "verify: this machine reaches no network");
  }
  std::vector<long>& numbers = options.numbers;
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  list.Open(false);
  WarnOfTail(list, machine);
  long count = list.store().Count();
  // The numbers are sorted, so the two ends stand for all of them. Nothing has been dialled yet
  // when a bad one is refused.
  if (!numbers.empty() && (numbers.front() < 1 || numbers.back() > count)) {
    NoRecord(list, NoSuchRecord{numbers.front() < 1 ? numbers.front() : numbers.back(), count},
             "nothing was verified");
  }
  // Holds a copy of the stored bytes, to be compared with the list afterwards. Without `address`
  // there is nothing to try; with one, `reached` stays empty until its result is in.
  struct Probe {
    long number;
    std::string bytes;
    std::optional<NotesAddress> address;
    std::optional<platform::Reached> reached;
    store::UtcTime at = 0;
  };
  std::vector<Probe> probes;
  std::vector<platform::ReachTarget> targets;
  std::vector<std::size_t> probe_of;
  auto selected = numbers.begin();
  list.store().ForEachRecord([&](long number, std::string_view bytes) {
    if (!numbers.empty()) {
      // The records come in file order and the numbers are sorted, so one iterator is enough to
      // pick them.
      if (selected == numbers.end() || *selected != number) {
        return;
      }
      ++selected;
    }
    std::string_view notes = bytes.substr(store::kRecordFields[6].offset);
    Probe probe{number, std::string(bytes), std::nullopt, std::nullopt, 0};
    // A quick test that spares the search for an address in most plain notes; prune makes the same
    // test, so the two agree on which records have an address.
    if (notes.find(':') != std::string_view::npos) {
      probe.address = TelnetAddressIn(WithoutTrailingBlanks(notes));
    }
    if (probe.address) {
      targets.push_back({probe.address->host, probe.address->port});
      // Stored before the probe itself is added, so the size is the index it is about to get. With
      // addresses in the first and third record, targets 0 and 1 belong to probes 0 and 2.
      probe_of.push_back(probes.size());
    }
    probes.push_back(std::move(probe));
  });
  // Lines in record order, each as soon as those before it are in.
  std::size_t printed = 0;
  std::size_t finished = 0;
  auto print_ready = [&] {
    for (; printed < probes.size(); ++printed) {
      const Probe& probe = probes[printed];
      // The first probe still waiting holds back all later ones. If record 3 answers before record
      // 1, nothing is printed yet; when record 1 is in, the lines for 1, 2 and 3 follow at once,
      // provided 2 is ready or has no address. `printed` keeps the place between calls.
      if (probe.address && !probe.reached) {
        break;
      }
      std::string line = std::to_string(probe.number) + " ";
      if (!probe.address) {
        line += "- no address";
      } else {
        store::History::Verification verified{
            probe.at, AnswerOf(probe.reached->result),
            static_cast<std::int32_t>(probe.reached->round_trip.count())};
        line += probe.address->Text() + " " + VerificationText(verified);
      }
      if (machine.err_is_terminal && finished < targets.size()) {
        machine.err << "\r\x1b[K";
      }
      machine.out << line << "\n" << std::flush;
    }
    if (machine.err_is_terminal && finished < targets.size()) {
      machine.err << "\rverify: " << finished << " of " << targets.size()
                  << " boards answered or not" << std::flush;
    }
  };
  // Prints the records before the first one with an address, and all of them if there is no
  // address to try, in which case no callback would do it.
  print_ready();
  // `index` counts targets, so probe_of leads back to the record. The result, its time and the
  // count are set before print_ready, which reads them. The callback takes no lock around the
  // probes or the streams, so it relies on being called one at a time.
  machine.reacher->ReachAll(targets, options.timeout, options.jobs,
                            [&](std::size_t index, const platform::Reached& reached) {
                              Probe& probe = probes[probe_of[index]];
                              probe.reached = reached;
                              probe.at = machine.clock.UtcSeconds();
                              ++finished;
                              print_ready();
                            });
  if (machine.err_is_terminal && !targets.empty()) {
    machine.err << "\r\x1b[K" << std::flush;
  }
  bool all_answered = true;
  for (const Probe& probe : probes) {
    // A record without an address does not count against the result; any other outcome than an
    // answer makes the exit status kExitFound.
    all_answered =
        all_answered && (!probe.reached || probe.reached->result == platform::Reach::kAnswered);
  }
  // Into the history, for the records that are still what was verified.
  long moved = 0;
  try {
    if (targets.empty()) {
      return kExitDone;
    }
    list.store().UpdateHistory([&](store::CurrentRecords& current, store::HistoryUpdate& history) {
      for (const Probe& probe : probes) {
        if (!probe.reached) {
          continue;
        }
        // The number is compared with the count first, so that no record past the end is asked
        // for. The bytes must match as well, because a removal or a sort may have put another
        // record under the same number, which must not get this result.
        if (probe.number > current.Count() || current.Bytes(probe.number) != probe.bytes) {
          ++moved;
          continue;
        }
        store::History known = history.Old(probe.number, probe.bytes);
        // A round trip is passed on only for a board that answered; otherwise it stays empty, so
        // that a failed try does not bring in a time.
        std::optional<std::int32_t> ms;
        if (probe.reached->result == platform::Reach::kAnswered) {
          ms = static_cast<std::int32_t>(probe.reached->round_trip.count());
        }
        store::NoteVerification(known, probe.at, AnswerOf(probe.reached->result), ms);
        history.Write(probe.number, probe.bytes, known);
      }
    });
  } catch (const store::DamagedList& damaged) {
    // The results have already been printed, so trouble with the history is only a warning and the
    // exit status still tells what the boards did.
    machine.err << kProgram << ": " << list.path()
                << ": the results were not kept in the history: " << List::TailText(damaged.survey)
                << "\n";
  } catch (const platform::Failure& failure) {
    machine.err << kProgram << ": " << list.store().HistoryPath()
                << ": the results were not kept in the history: " << failure.what() << "\n";
  }
  if (moved > 0) {
    machine.err << kProgram << ": " << list.path() << ": "
                << Plural(moved, "record was", "records were")
                << " changed or moved while verify ran; their results were not kept\n";
  }
  return all_answered ? kExitDone : kExitFound;
}

int RunPrune(List& list, Host& machine, long days, bool dry_run) {
  list.Open(false);
  const store::UtcTime now = machine.clock.UtcSeconds();
  std::vector<std::string> lines;
  // The line of a record to prune, or "" to keep it.
  auto judge = [&](long number, std::string_view bytes, const store::History& history) {
    // Answers true for a record to remove and adds its line to `lines`. Both conditions must hold:
    // the history is stale, and the notes have an address verify could have tried. A record
    // without an address is kept, however old its history is.
    std::string_view notes = bytes.substr(store::kRecordFields[6].offset);
    if (!Stale(history, now, days) || notes.find(':') == std::string_view::npos) {
      return false;
    }
    std::optional<NotesAddress> address = TelnetAddressIn(WithoutTrailingBlanks(notes));
    if (!address) {
      return false;
    }
    lines.push_back(NumberAndName(number, bytes) + "  " + address->Text() + "\n");
    return true;
  };
  if (dry_run) {
    WarnOfTail(list, machine);
    store::HistoryReader history(machine.files, list.store().HistoryPath());
    list.store().ForEachRecord([&](long number, std::string_view bytes) {
      // The answer is not needed in a dry run; judge is called for the lines it adds.
      judge(number, bytes, history.For(number, bytes));
    });
  } else {
    Rewrite(
        list,
        [&](store::CurrentRecords& current, store::NewRecords& out) {
          lines.clear();
          for (long n = 1; n <= current.Count(); ++n) {
            store::History history = current.HistoryOf(n);
            if (!judge(n, current.Bytes(n), history)) {
              // Kept records are put out with the history that was judged, so pruning others does
              // not lose what is known of them.
              out.Put(current.Bytes(n), history);
            }
          }
        },
        "nothing was removed");
  }
  for (const std::string& line : lines) {
    machine.out << line;
  }
  auto removed = static_cast<long>(lines.size());
  machine.out << list.path() << ": " << (dry_run ? "would remove " : "removed ")
              << Plural(removed, "record", "records") << " that did not answer for "
              << Plural(days, "day", "days");
  if (dry_run) {
    machine.out << "; nothing was changed\n";
  } else {
    machine.out << KeptText(list) << "\n";
  }
  return kExitDone;
}

// The command's own words, once its --help is dealt with.
int RunCommand(const CommandHelp& command, const std::vector<std::string>& words,
               const std::string& list_path, const std::string& config_path, Host& machine) {
  std::string_view name = command.name;
  // Doctor and help come before the List is made, as neither works on one through this function.
  if (name == "doctor") {
    return RunDoctor(words, machine);
  }
  if (name == "help") {
    if (words.size() > 1) {
      Misused(command, "one command at most");
    }
    if (words.empty()) {
      machine.out << ProgramHelp();
      return kExitDone;
    }
    const CommandHelp* asked = FindCommand(words[0]);
    if (asked == nullptr) {
      Misused(command, UnknownCommandText(words[0], "no command"));
    }
    machine.out << CommandHelpText(*asked);
    return kExitDone;
  }

  List list(machine, list_path);
  if (name == "list") {
    ListOptions options;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (word == "--json") {
        options.json = true;
      } else if (word == "--long") {
        options.long_form = true;
      } else if (word == "--match" || word.rfind("--match=", 0) == 0) {
        // Both spellings end in `text`: "--match=owl" drops its first 8 characters, "--match"
        // takes the next word and moves past it. As the last word, "--match" gives an empty text,
        // refused just like "--match=".
        std::string text =
            word == "--match" ? (i + 1 < words.size() ? words[++i] : "") : word.substr(8);
        std::string why;
        std::optional<std::string> cp437 = Cp437Text(text, why);
        if (text.empty()) {
          Misused(command, "--match needs a text to look for");
        }
        if (!cp437) {
          Misused(command, "the text of --match " + why);
        }
        options.match = std::move(*cp437);
      } else {
        Misused(command, "unknown argument '" + word + "'");
      }
    }
    if (options.json && options.long_form) {
      Misused(command, "--json and --long do not go together");
    }
    return RunList(list, machine, options);
  }
  if (name == "check" || name == "repair") {
    if (!words.empty()) {
      Misused(command, "takes no arguments, not '" + words[0] + "'");
    }
    return name == "check" ? RunCheck(list, machine) : RunRepair(list, machine);
  }
  if (name == "remove") {
    if (words.empty()) {
      Misused(command, "which records? give their numbers");
    }
    std::vector<long> numbers;
    for (const std::string& word : words) {
      std::optional<long> number = RecordNumber(word, list.path(), "nothing was removed");
      if (!number) {
        Misused(command, "'" + word + "' is no record number");
      }
      numbers.push_back(*number);
    }
    return RunRemove(list, machine, std::move(numbers));
  }
  if (name == "edit") {
    if (words.size() < 2) {
      Misused(command, "needs a record number and at least one FIELD=VALUE");
    }
    std::optional<long> number = RecordNumber(words[0], list.path(), "nothing was written");
    if (!number) {
      Misused(command, "'" + words[0] + "' is no record number");
    }
    std::vector<Assignment> fields;
    for (std::size_t i = 1; i < words.size(); ++i) {
      // Split at the first equals sign, so the value may hold more of them: "notes=a=b" sets notes
      // to "a=b". A word without one ends up with no field and is refused below.
      std::size_t equals = words[i].find('=');
      std::optional<std::size_t> field =
          equals == std::string::npos ? std::nullopt : FieldIndex(words[i].substr(0, equals));
      if (!field) {
        Misused(command, "'" + words[i] +
                             "' is no FIELD=VALUE; the fields are name, phone, rate, sysop, "
                             "type, hours, notes");
      }
      for (const Assignment& earlier : fields) {
        if (earlier.field == *field) {
          Misused(command, "the field " + std::string(kFieldNames[*field]) + " is given twice");
        }
      }
      std::string why;
      // All values are encoded before the list is opened, so a single one that cannot be stored
      // stops the edit with the file untouched.
      std::optional<std::string> stored = EncodeField(*field, words[i].substr(equals + 1), why);
      if (!stored) {
        Fail(kExitBadData, list.path() + ": record " + std::to_string(*number) + ", field " +
                               std::string(kFieldNames[*field]) + ": " + why +
                               "; nothing was written");
      }
      fields.push_back({*field, std::move(*stored)});
    }
    return RunEdit(list, machine, *number, fields);
  }
  if (name == "sort") {
    std::optional<SortKey> key;
    bool reverse = false;
    for (const std::string& word : words) {
      if (word == "--reverse") {
        reverse = true;
      } else if (!key && SortKeyNamed(word)) {
        key = SortKeyNamed(word);
      } else {
        Misused(command, "'" + word + "' is no key; the keys are " + std::string(kSortKeyNames));
      }
    }
    if (!key) {
      Misused(command, "by which key? the keys are " + std::string(kSortKeyNames));
    }
    return RunSort(list, machine, *key, reverse);
  }
  if (name == "dedupe") {
    for (const std::string& word : words) {
      if (word != "--dry-run") {
        Misused(command, "unknown argument '" + word + "'");
      }
    }
    // The loop above lets nothing but --dry-run through, so having any word at all means a dry
    // run.
    return RunDedupe(list, machine, !words.empty());
  }
  if (name == "verify") {
    VerifyOptions options;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& word = words[i];
      // Gives the option's value in either spelling: "--jobs=8" drops the 6 characters of the name
      // and the equals sign, "--jobs 8" takes the next word and moves `i` past it, so the loop
      // does not read it as a record number.
      auto value = [&](std::string_view option) -> std::string {
        if (word == option) {
          if (i + 1 >= words.size()) {
            Misused(command, std::string(option) + " needs a value");
          }
          return words[++i];
        }
        return word.substr(option.size() + 1);
      };
      if (word == "--timeout" || word.rfind("--timeout=", 0) == 0) {
        std::string text = value("--timeout");
        char* end = nullptr;
        double seconds = std::strtod(text.c_str(), &end);
        // The character test keeps out forms strtod would take, such as "1e3", "inf" or a sign,
        // and the test of the end refuses "1.2.3", which strtod reads only in part.
        if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
            end != text.c_str() + text.size() || !(seconds > 0) || seconds > 3600) {
          Misused(command,
                  "--timeout takes seconds, more than 0 and at most 3600, not '" + text + "'");
        }
        options.timeout = std::chrono::milliseconds(std::llround(seconds * 1000));
        // 2.5 seconds become 2500 ms, but 0.0004 rounds to 0 although it passed the test for more
        // than 0, so the least timeout is raised to 1 ms.
        options.timeout = std::max(options.timeout, std::chrono::milliseconds(1));
      } else if (word == "--jobs" || word.rfind("--jobs=", 0) == 0) {
        std::string text = value("--jobs");
        std::optional<long> jobs = WholeNumber(text);
        if (!jobs || *jobs < 1 || *jobs > 256) {
          Misused(command, "--jobs takes a number from 1 to 256, not '" + text + "'");
        }
        options.jobs = static_cast<int>(*jobs);
      } else if (std::optional<long> number = WholeNumber(word)) {
        options.numbers.push_back(*number);
      } else {
        Misused(command, "'" + word + "' is no record number");
      }
    }
    return RunVerify(list, machine, std::move(options));
  }
  if (name == "prune") {
    std::optional<long> days;
    bool dry_run = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (word == "--dry-run") {
        dry_run = true;
      } else if (word == "--stale-days" || word.rfind("--stale-days=", 0) == 0) {
        std::string text =
            word == "--stale-days" ? (i + 1 < words.size() ? words[++i] : "") : word.substr(13);
        days = WholeNumber(text);
        // 0 days is allowed, and a number too large for a long arrives as LONG_MAX and fails the
        // upper limit.
        if (!days || *days > 36500) {
          Misused(command,
                  "--stale-days takes a number of days from 0 to 36500, not '" + text + "'");
        }
      } else {
        Misused(command, "unknown argument '" + word + "'");
      }
    }
    if (!days) {
      Misused(command, "how stale? give --stale-days N");
    }
    return RunPrune(list, machine, *days, dry_run);
  }
  if (name == "export") {
    std::optional<std::string> title;
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < words.size(); ++i) {
      // The title is taken out wherever it stands, so the words left over are only the format and
      // the output.
      if (words[i] == "--title" || words[i].rfind("--title=", 0) == 0) {
        if (words[i] == "--title" && i + 1 >= words.size()) {
          Misused(command, "--title needs the page's title");
        }
        title = words[i] == "--title" ? words[++i] : words[i].substr(8);
        continue;
      }
      operands.push_back(words[i]);
    }
    if (!operands.empty() && operands[0] == "listings") {
      return RunExportListings(command, list, machine, operands, config_path);
    }
    if (operands.empty() || operands.size() > 2) {
      Misused(command, operands.empty() ? "which format?" : "one output at most");
    }
    // Made just to learn whether the name is known, and thrown away again. RunExport uses its
    // writer without testing it for null, so this check has to come first.
    if (MakeExportWriter(operands[0]) == nullptr) {
      Misused(command, "no format '" + operands[0] +
                           "'; the formats are plain, ansi, json, csv, html, ansi-html, syncterm");
    }
    if (title && operands[0] != "html" && operands[0] != "ansi-html") {
      Misused(command, "--title is for the html and ansi-html pages");
    }
    if (title) {
      // NextUtf8 moves `pos` over one character at a time and fails at the first bad one, so the
      // whole title is gone through before the list is opened.
      for (std::size_t pos = 0; pos < title->size();) {
        if (!NextUtf8(*title, pos)) {
          Misused(command, "the --title is not UTF-8 text");
        }
      }
    }
    return RunExport(list, machine, operands[0], operands.size() == 2 ? operands[1] : "", title);
  }
  // import
  ImportOptions options;
  // The two options may stand anywhere among the words; what is left must be exactly the format
  // and the input, where "-" is standard input.
  std::vector<std::string> operands;
  for (const std::string& word : words) {
    if (word == "--skip-bad") {
      options.skip_bad = true;
    } else if (word == "--skip-duplicates") {
      options.skip_duplicates = true;
    } else {
      operands.push_back(word);
    }
  }
  if (operands.size() != 2) {
    Misused(command, "needs a format and an input");
  }
  if (!IsImportFormat(operands[0])) {
    Misused(command,
            "no format '" + operands[0] + "'; the formats are csv, json, syncterm and bbslist");
  }
  return RunImport(list, machine, operands[0], operands[1], options);
}

}  // namespace

// Returns the exit status for every CommandError, platform::Failure and std::exception instead of
// letting them out. The words are sorted in one pass: until a command is found an unknown option
// is an error, afterwards words are collected for the command to judge.
int RunSysop(const std::vector<std::string>& args, Host& machine) {
  std::string list_path = store::kListFileName;
  // With it, the listing files its lines 6 and 7 name follow every change.
  std::string config_path;
  try {
    const CommandHelp* command = nullptr;
    std::vector<std::string> words;
    bool asked_help = false;
    // Options before the command are the program's; --file is taken
    // anywhere until "--", after which every word is the command's.
    bool words_only = false;
    bool marker_among_words = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (!words_only && arg == "--") {
        words_only = true;
        // A "--" before the command only ends the options and is dropped. After the command it is
        // kept among the words for now, since the doctor gets it; for other commands it is taken
        // out again below. Any later "--" is an ordinary word.
        if (command != nullptr) {
          words.push_back(arg);  // doctor takes it for its own
          marker_among_words = true;
        }
        continue;
      }
      // Taken out here even after the command's name, so no command sees it as a word of its own.
      // When it is given more than once, the last one counts.
      if (!words_only && (arg == "--file" || arg.rfind("--file=", 0) == 0)) {
        std::string value;
        if (arg == "--file") {
          if (i + 1 >= args.size()) {
            Fail(kExitUsage, "--file needs the path of the list file\n" + ProgramUsageLine() +
                                 "Try 'dialupalmanac-sysop --help'.");
          }
          value = args[++i];
        } else {
          value = arg.substr(7);
        }
        if (value.empty()) {
          Fail(kExitUsage, "--file needs the path of the list file\n" + ProgramUsageLine() +
                               "Try 'dialupalmanac-sysop --help'.");
        }
        list_path = value;
        continue;
      }
      if (!words_only && (arg == "--config" || arg.rfind("--config=", 0) == 0)) {
        if (arg == "--config" && i + 1 >= args.size()) {
          Fail(kExitUsage, "--config needs the path of a configuration file\n" +
                               ProgramUsageLine() + "Try 'dialupalmanac-sysop --help'.");
        }
        config_path = arg == "--config" ? args[++i] : arg.substr(9);
        if (config_path.empty()) {
          Fail(kExitUsage, "--config needs the path of a configuration file\n" +
                               ProgramUsageLine() + "Try 'dialupalmanac-sysop --help'.");
        }
        continue;
      }
      if (command != nullptr) {
        // Only noted here, so that help wins over whatever else is wrong with the words: they are
        // not parsed at all when it was asked for. After a "--" the word goes to the command
        // instead.
        asked_help = asked_help || (!words_only && arg == "--help");
        words.push_back(arg);
        continue;
      }
      // A lone "-" is not treated as an option and goes on to FindCommand like any other word.
      if (!words_only && arg.size() > 1 && arg[0] == '-') {
        if (arg == "--help") {
          machine.out << ProgramHelp();
          return kExitDone;
        }
        if (arg == "--version") {
          machine.out << kProgram << ' ' << dialupalmanac::kVersion << '\n';
          return kExitDone;
        }
        Fail(kExitUsage, "unknown option " + arg + "\n" + ProgramHelp());
      }
      command = FindCommand(arg);
      if (command == nullptr) {
        Fail(kExitUsage, UnknownCommandText(arg) + "\n" + ProgramUsageLine() +
                             "Try 'dialupalmanac-sysop --help'.");
      }
    }
    if (command == nullptr) {
      Fail(kExitUsage, "which command?\n" + ProgramHelp());
    }
    if (asked_help) {
      machine.out << CommandHelpText(*command);
      return kExitDone;
    }
    if (marker_among_words && command->name != "doctor") {
      // "--" only ended the options: the first one among the words.
      words.erase(std::find(words.begin(), words.end(), "--"));
    }
    int status = RunCommand(*command, words, list_path, config_path, machine);
    // Every change of the list shows in the node's listings at once.
    std::string_view name = command->name;
    bool changes = name == "remove" || name == "edit" || name == "import" || name == "repair" ||
                   name == "sort" || name == "dedupe" || name == "prune";
    bool dry_run = std::find(words.begin(), words.end(), "--dry-run") != words.end();
    // A dry run changed nothing and a failed command has thrown or returned another status, so
    // neither gets here. The list is opened again because the one RunCommand used is gone. Should
    // the listings fail, the command ends with that failure's status although the change of the
    // list itself stands.
    if (status == kExitDone && !config_path.empty() && changes && !dry_run) {
      List list(machine, list_path);
      list.Open(false);
      WriteListings(list, machine, config_path);
    }
    return status;
  } catch (const CommandError& error) {
    machine.err << kProgram << ": " << error.message << "\n";
    return error.status;
  } catch (const platform::Failure& failure) {
    // Catches failures no command has put into words, such as one while reading the records. They
    // are told as the list's, with the status of a read. The handler stands before the general one
    // so that they keep their status and advice.
    int status = StatusOf(failure, false);
    machine.err << kProgram << ": " << list_path << ": " << failure.what() << "; " << Advice(status)
                << "\n";
    return status;
  } catch (const std::exception& failure) {
    machine.err << kProgram << ": " << failure.what() << "\n";
    return kExitIoError;
  }
}

}  // namespace sysop

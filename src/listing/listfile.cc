#include "listing/listfile.h"

#include <cstdint>
#include <string>

#include "door/clock.h"
#include "door/visit_log.h"
#include "platform/failure.h"

namespace listing {

namespace {

// The list file as the sysop finds it: through any link, from the folder
// the door runs in.
std::string ListFilePath(const Listing& list) {
  std::string path = list.door.machine.files.RealPath(store::kListFileName);
  if (path.empty() || path[0] == '/' || list.door.working_directory.empty()) {
    return path;
  }
  return list.door.working_directory + (list.door.working_directory.back() == '/' ? "" : "/") +
         path;
}

// `word` as one word of a shell's command line.
std::string ShellWord(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789/._-+:,@") == std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  for (char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// A damaged list ends the program at once, the file closed. Every caller's
// visit ends the same way until the sysop mends the file, so the reason says
// which file, how long it is and what mends it.
[[noreturn]] void EndDamaged(Listing& list, const store::DamagedList& damage) {
  list.ListFile.reset();
  const std::string path = ListFilePath(list);
  const std::uint64_t length = damage.survey.tail_offset + damage.survey.tail_length;
  throw door::DoorExit{
      door::ExitReason::kDamagedData,
      {},
      path + " is damaged: its length, " + std::to_string(length) +
          " bytes, is no whole number of " + std::to_string(store::kRecordSize) +
          "-byte records, so every visit ends at the first view, search or save until it is "
          "mended: run dialupalmanac-sysop --file " +
          ShellWord(path) + " repair"};
}

store::ListStore& OpenStore(Listing& list) {
  if (!list.ListFile) {
    throw platform::Failure(platform::failure::kBadChannel,
                            std::string(store::kListFileName) + " is not open");
  }
  return *list.ListFile;
}

}  // namespace

void OpenListFile(Listing& list) {
  list.ListFile = std::make_unique<store::ListStore>(list.door.machine.files, store::kListFileName);
  store::ListStore& store = *list.ListFile;
  // A hang-up while the door waits for another node's lock ends the call.
  door::DoorContext& door = list.door;
  store.on_interrupted_wait = [&door] { door::CheckCarrier(door); };
  store.Open(true);
  store::ListSurvey survey = store.Survey();
  // Part of a record is seen only after its writer was killed (writers
  // hold the file alone, and cut back what a failed write left): the
  // records before it are whole, and the next writer finishes it.
  if (survey.tail == store::TailKind::kDamage) {
    EndDamaged(list, store::DamagedList(std::string(store::kListFileName) + " is damaged", survey));
  }
  list.RecordCount = survey.records;
}

std::string_view RecordBytes(Listing& list, long n) {
  store::ListStore& store = OpenStore(list);
  std::string_view bytes = store.RecordBytes(n);
  list.RecordCount = store.Count();
  return bytes;
}

const BbsRecord& ReadRecord(Listing& list, long n) {
  store::DecodeInto(list.Record, RecordBytes(list, n));
  return list.Record;
}

void WriteRecord(Listing& list, long n, const BbsRecord& record) {
  if (!list.ListFile || n != list.RecordCount + 1) {
    throw platform::Failure(
        platform::failure::kBadChannel,
        "record " + std::to_string(n) + " of " + store::kListFileName + " cannot be written");
  }
  // Who added it, kept beside the list; the call never waits on it failing.
  door::DoorContext& door = list.door;
  store::History added = store::AddedHistory(door.machine.clock.UtcSeconds(), door.caller.UserName,
                                             door::VisitNode(door));
  try {
    list.ListFile->Append(record, added);
  } catch (const store::DamagedList& damage) {
    EndDamaged(list, damage);
  }
  list.RecordCount = list.ListFile->Count();
  list.HistoryTrouble = list.ListFile->TakeHistoryTrouble();
}

void LogHistoryTrouble(Listing& list) {
  if (!list.HistoryTrouble.empty()) {
    door::LogVisit(list.door, "kept no history of record " + std::to_string(list.RecordCount) +
                                  ": " + door::LogSystemText(list.HistoryTrouble));
    list.HistoryTrouble.clear();
  }
}

void CloseListFile(Listing& list) {
  list.ListFile.reset();
}

}  // namespace listing

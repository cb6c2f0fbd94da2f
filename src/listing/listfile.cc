#include "listing/listfile.h"

#include "door/clock.h"
#include "door/visit_log.h"
#include "platform/failure.h"

namespace listing {

namespace {

// A damaged list ends the program at once, the file closed.
[[noreturn]] void EndDamaged(Listing& list, const store::DamagedList& damage) {
  list.ListFile.reset();
  throw door::DoorExit{door::ExitReason::kDamagedData, {}, damage.what()};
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
    EndDamaged(list,
               store::DamagedList(std::string(store::kListFileName) + " is damaged: its " +
                                      std::to_string(survey.tail_offset + survey.tail_length) +
                                      " bytes are no whole number of " +
                                      std::to_string(store::kRecordSize) + "-byte records",
                                  survey));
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

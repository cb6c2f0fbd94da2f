#include "listing/listfile.h"

#include "door/clock.h"
#include "door/text.h"
#include "platform/failure.h"

namespace listing {

namespace {

// A damaged list ends the program at once, the file closed.
[[noreturn]] void EndDamaged(Listing& list, const DamagedList& damage) {
  list.ListFile.reset();
  throw door::DoorExit{door::ExitReason::kDamagedData, {}, damage.what()};
}

ListStore& OpenStore(Listing& list) {
  if (!list.ListFile) {
    throw platform::Failure(platform::failure::kBadChannel,
                            std::string(kListFileName) + " is not open");
  }
  return *list.ListFile;
}

}  // namespace

std::string EncodeRecord(const BbsRecord& record) {
  std::string bytes;
  bytes.reserve(kRecordSize);
  for (const RecordField& field : kRecordFields) {
    bytes += door::FixedWidth(record.*field.member, field.width);
  }
  return bytes;
}

void DecodeInto(BbsRecord& record, std::string_view bytes) {
  for (const RecordField& field : kRecordFields) {
    (record.*field.member).assign(bytes.substr(field.offset, field.width));
  }
}

BbsRecord DecodeRecord(std::string_view bytes) {
  BbsRecord record;
  DecodeInto(record, bytes);
  return record;
}

void OpenListFile(Listing& list) {
  list.ListFile = std::make_unique<ListStore>(list.door.machine.files, kListFileName);
  ListStore& store = *list.ListFile;
  // A hang-up while the door waits for another node's lock ends the call.
  door::DoorContext& door = list.door;
  store.on_interrupted_wait = [&door] { door::CheckCarrier(door); };
  store.Open(true);
  ListSurvey survey = store.Survey();
  // Part of a record is seen only after its writer was killed (writers
  // hold the file alone, and cut back what a failed write left): the
  // records before it are whole, and the next writer finishes it.
  if (survey.tail == TailKind::kDamage) {
    EndDamaged(list, DamagedList(std::string(kListFileName) + " is damaged: its " +
                                     std::to_string(survey.tail_offset + survey.tail_length) +
                                     " bytes are no whole number of " +
                                     std::to_string(kRecordSize) + "-byte records",
                                 survey));
  }
  list.RecordCount = survey.records;
}

std::string_view RecordBytes(Listing& list, long n) {
  ListStore& store = OpenStore(list);
  std::string_view bytes = store.RecordBytes(n);
  list.RecordCount = store.Count();
  return bytes;
}

const BbsRecord& ReadRecord(Listing& list, long n) {
  DecodeInto(list.Record, RecordBytes(list, n));
  return list.Record;
}

void WriteRecord(Listing& list, long n, const BbsRecord& record) {
  if (!list.ListFile || n != list.RecordCount + 1) {
    throw platform::Failure(
        platform::failure::kBadChannel,
        "record " + std::to_string(n) + " of " + kListFileName + " cannot be written");
  }
  try {
    list.ListFile->Append(record);
  } catch (const DamagedList& damage) {
    EndDamaged(list, damage);
  }
  list.RecordCount = list.ListFile->Count();
}

void CloseListFile(Listing& list) {
  list.ListFile.reset();
}

}  // namespace listing

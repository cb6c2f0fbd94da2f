// The list store's side of the history file (history.h): what an append
// notes and what a change carries.
#include "platform/failure.h"
#include "store/history.h"
#include "store/list_store.h"

namespace store {

History CurrentRecords::HistoryOf(long n) {
  if (!history_) {
    return {};
  }
  std::string_view bytes = Bytes(n);
  return history_->Old(n, bytes);
}

void NewRecords::Carry(CurrentRecords& current, long n) {
  History history = current.HistoryOf(n);
  Put(current.Bytes(n), history);
}

std::string ListStore::HistoryPath() const {
  return HistoryPathFor(real_path_.empty() ? path_ : real_path_);
}

long ListStore::Append(const BbsRecord& record, const History& history) {
  return AppendBytes(EncodeRecord(record), &history);
}

}  // namespace store

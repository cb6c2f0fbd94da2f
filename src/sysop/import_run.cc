/*
 * Puts an import's rows behind the records already in a list, or only judges them. Run first
 * carries over the present records, noting their phone and address keys when duplicates are to be
 * skipped, and then Rows pulls each row from the source and refuses, skips, drops or puts it.
 * Check takes the same path with no records before it and nothing put. Keys and counts stay in the
 * Importer and the source is read to its end, so one Importer serves one pass.
 */
#include "sysop/import_run.h"

#include <optional>
#include <utility>

#include "sysop/addresses.h"
#include "sysop/utf8.h"

namespace sysop {

// "555-1234" and "555 1234" padded with blanks both give "5551234".
std::string PhoneKey(std::string_view stored_phone) {
  std::string key;
  for (char c : stored_phone) {
    if (c != ' ' && c != '-' && c != '\0') {
      key.push_back(c);
    }
  }
  return key;
}

std::string NotesKey(std::string_view stored_notes) {
  // Hosts and ports are ASCII, the same bytes in the PC set as in UTF-8.
  std::optional<NotesAddress> address = DialAddressIn(TrimmedField(stored_notes));
  return address ? AddressKey(*address) : std::string();
}

Importer::Importer(RowSource& source, ImportOptions options,
                   std::function<void(const ImportError&)> skipped)
    : source_(source), options_(options), skipped_(std::move(skipped)) {}

bool Importer::Duplicate(const store::BbsRecord& record) {
  std::string phone = PhoneKey(record.Phone);
  std::string address = NotesKey(record.Notes);
  bool seen = (!phone.empty() && phones_.count(phone) > 0) ||
              (!address.empty() && addresses_.count(address) > 0);
  // A duplicate leaves no keys behind: if a row is dropped for its phone, its new address is not
  // noted, and a later row with that address can still be kept.
  if (!seen) {
    if (!phone.empty()) {
      phones_.insert(std::move(phone));
    }
    if (!address.empty()) {
      addresses_.insert(std::move(address));
    }
  }
  return seen;
}

template <typename Put>
void Importer::Rows(Put put) {
  ImportRow row;
  ImportError error;
  for (;;) {
    switch (source_.Read(row, error)) {
      case RowSource::Next::kEnd:
        return;
      case RowSource::Next::kRefused:
        // A fatal error ends the import even with `skip_bad`, as the source has no rows to give
        // after it.
        if (!options_.skip_bad || error.fatal) {
          throw ImportRefused{error};
        }
        ++counts_.skipped;
        skipped_(error);
        continue;
      case RowSource::Next::kRow:
        // Duplicate also notes the keys of a new row, so it must run just once for each row.
        if (options_.skip_duplicates && Duplicate(row.record)) {
          ++counts_.duplicates;
          continue;
        }
        ++counts_.appended;
        put(row);
        continue;
    }
  }
}

void Importer::Run(store::CurrentRecords& current, store::NewRecords& out,
                   const store::History& added) {
  // Records count from 1. All are carried over, even those that duplicate each other; only rows of
  // the import are dropped.
  for (long n = 1; n <= current.Count(); ++n) {
    if (options_.skip_duplicates) {
      std::string_view bytes = current.Bytes(n);
      std::string phone =
          PhoneKey(bytes.substr(store::kPhoneOffset, store::BbsRecord::kPhoneWidth));
      // Relies on the notes being the last entry of `kRecordFields`.
      const store::RecordField& notes = store::kRecordFields.back();
      std::string address = NotesKey(bytes.substr(notes.offset, notes.width));
      if (!phone.empty()) {
        phones_.insert(std::move(phone));
      }
      if (!address.empty()) {
        addresses_.insert(std::move(address));
      }
    }
    out.Carry(current, n);
  }
  Rows([&out, &added](const ImportRow& row) {
    out.Put(row.record, row.carries_history ? row.history : added);
  });
}

void Importer::Check() {
  // `counts().appended` then tells how many rows would have been put.
  Rows([](const ImportRow& /*row*/) {});
}

}  // namespace sysop

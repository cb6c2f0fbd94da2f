// An import's rows put after the records of the list: the refusals, the
// rows skipped and the duplicates left out, all within the one change of
// the list that writes the new file.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>

#include "store/list_store.h"
#include "sysop/import_rows.h"

namespace sysop {

struct ImportOptions {
  // A row that cannot be stored is passed over (and told of) instead of
  // refusing the import; a fault of the input's form still refuses it.
  bool skip_bad = false;
  // A row whose phone number (blanks and dashes aside) or network address
  // (as the notes name it) is in the list already, or in a row before it,
  // is left out.
  bool skip_duplicates = false;
};

struct ImportCounts {
  long appended = 0;
  long duplicates = 0;
  long skipped = 0;
};

// The import ends without appending anything, for `error`.
struct ImportRefused {
  ImportError error;
};

// A record's phone number as check compares them (blanks, dashes and NULs
// left out; "" for none), and its network address key ("" for none).
std::string PhoneKey(std::string_view stored_phone);
std::string NotesKey(std::string_view stored_notes);

class Importer {
 public:
  // `skipped` hears of every row passed over with --skip-bad.
  Importer(RowSource& source, ImportOptions options,
           std::function<void(const ImportError&)> skipped);

  // Within a change of the list: the records there are, each with its
  // history, then every row, with the history it carries or else `added`.
  // Throws ImportRefused on a row refused (the change then writes nothing).
  void Run(store::CurrentRecords& current, store::NewRecords& out, const store::History& added);
  // Every row read and judged as Run would, with no list at all: for an
  // import into a list that is not there yet, which is created only once
  // the input is known to be good.
  void Check();
  const ImportCounts& counts() const { return counts_; }

 private:
  template <typename Put>
  void Rows(Put put);
  bool Duplicate(const store::BbsRecord& record);

  RowSource& source_;
  ImportOptions options_;
  std::function<void(const ImportError&)> skipped_;
  ImportCounts counts_;
  std::unordered_set<std::string> phones_;
  std::unordered_set<std::string> addresses_;
};

}  // namespace sysop

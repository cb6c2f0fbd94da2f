// The listing's file: DIALALM.DAT in the working directory, a plain run of
// 166-byte records with no header, shared by every node of the BBS.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "door/door_context.h"
#include "platform/files.h"
#include "store/list_store.h"
#include "store/record.h"

namespace listing {

// The store's record as the listing's screens name it.
using store::BbsRecord;
using store::kPhoneOffset;

// The listing's own state beside the door's: the open list file and what was
// read from it. Listing routines are free functions of this one context.
struct Listing {
  explicit Listing(door::DoorContext& d) : door(d) {}
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  door::DoorContext& door;
  // The open list; nullptr while no listing action runs.
  std::unique_ptr<store::ListStore> ListFile;
  long RecordCount = 0;
  // The record read last.
  BbsRecord Record;
  // Why the last append could not keep its history (store/history.h); for
  // the log of visits, never for the caller.
  std::string HistoryTrouble;
};

// Opens DIALALM.DAT, creating it empty, and counts its whole records under a
// shared lock. A tail after them that an append cut short is left to the
// next writer; any other tail ends the program at once
// (ExitReason::kDamagedData), the file closed.
void OpenListFile(Listing& list);
// Reads record n (1 to RecordCount) into Record.
const BbsRecord& ReadRecord(Listing& list, long n);
// The 166 stored bytes of record n, undecoded, for a pass that looks at one
// field of every record; valid until the next read.
std::string_view RecordBytes(Listing& list, long n);
// Writes record n; only n = RecordCount + 1, an append, is allowed: under an
// exclusive lock the records are counted again and the new one goes after
// the last of them, in one write on the disk before this returns, so appends
// of other nodes in the meantime are neither overwritten nor interleaved. A
// failed write leaves the list as it was. A damaged tail ends the program as
// OpenListFile does, the entry not written.
// The caller's name and node and the time go into the history beside the
// list with it; should that fail, the call goes on (HistoryTrouble).
void WriteRecord(Listing& list, long n, const BbsRecord& record);
// Logs HistoryTrouble, when there is one, to the log of visits.
void LogHistoryTrouble(Listing& list);
void CloseListFile(Listing& list);

// Closes the list file on every way out of the scope that opened it, the
// exits of the call included.
class ListFileScope {
 public:
  explicit ListFileScope(Listing& list) : list_(list) {}
  ~ListFileScope() { CloseListFile(list_); }
  ListFileScope(const ListFileScope&) = delete;
  ListFileScope& operator=(const ListFileScope&) = delete;

 private:
  Listing& list_;
};

}  // namespace listing

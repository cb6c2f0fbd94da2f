// The listing's file: DIALALM.DAT in the working directory, a plain run of
// 166-byte records with no header, shared by every node of the BBS.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "door/door_context.h"
#include "platform/files.h"

namespace listing {

inline constexpr const char* kListFileName = "DIALALM.DAT";
inline constexpr std::size_t kRecordSize = 166;
// The append in progress, beside the list file: where it goes and its bytes.
// The system may cut a write short at a page boundary when it kills the
// writer, or when the disk fills; the next node to open the list finishes
// the record from here instead of finding the list damaged.
inline constexpr const char* kAppendJournalName = "DIALALM.JNL";

// One listed BBS. Each field holds its full stored width once it has been
// stored or read: left-aligned, blank-filled, cut at the width.
struct BbsRecord {
  static constexpr std::size_t kBbsNameWidth = 30;
  static constexpr std::size_t kPhoneWidth = 12;
  static constexpr std::size_t kBaudRateWidth = 4;
  static constexpr std::size_t kSysopNameWidth = 30;
  static constexpr std::size_t kBbsTypeWidth = 10;
  static constexpr std::size_t kHoursWidth = 10;
  static constexpr std::size_t kNotesWidth = 70;

  std::string BbsName;
  std::string Phone;
  std::string BaudRate;
  std::string SysopName;
  std::string BbsType;
  std::string Hours;
  std::string Notes;
};

// The 166 bytes of a record, every field stored at its width.
std::string EncodeRecord(const BbsRecord& record);
// The fields of 166 bytes, whatever they hold. REQUIRES: bytes.size() == 166.
BbsRecord DecodeRecord(std::string_view bytes);

// The listing's own state beside the door's: the open list file and what was
// read from it. Listing routines are free functions of this one context.
struct Listing {
  explicit Listing(door::DoorContext& d) : door(d) {}
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  door::DoorContext& door;
  std::unique_ptr<platform::RecordFile> ListFile;
  long RecordCount = 0;
  // The record read last.
  BbsRecord Record;
  // Records read ahead in one piece, so a pass over the file takes one read
  // per block instead of one per record. Records never change once written,
  // so a block read earlier stays true.
  std::string read_ahead;
  long read_ahead_first = 0;
  long read_ahead_count = 0;
};

// Opens DIALALM.DAT, creating it empty, and counts its records under a
// shared lock. A length that is no whole number of records ends the program
// at once (ExitReason::kDamagedData), the file closed, unless it is an append
// cut short that the journal can finish.
void OpenListFile(Listing& list);
// Reads record n (1 to RecordCount) into Record.
const BbsRecord& ReadRecord(Listing& list, long n);
// The 166 stored bytes of record n, undecoded, for a pass that looks at one
// field of every record; valid until the next read.
std::string_view RecordBytes(Listing& list, long n);
// Where Phone starts in the stored bytes.
inline constexpr std::size_t kPhoneOffset = BbsRecord::kBbsNameWidth;
// Writes record n. n = RecordCount + 1 appends: under an exclusive lock the
// records are counted again and the new one goes after the last of them, in
// one write, so appends of other nodes in the meantime are neither
// overwritten nor interleaved. The record is put in the journal first.
void WriteRecord(Listing& list, long n, const BbsRecord& record);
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

// Where the records of a list file lie, judged from what records hold: seven
// fields of left-aligned, blank-filled text from line input, a phone asked
// for as XXX-XXX-XXXX, a rate from the speed menu. Bytes put into the middle
// of the file, or lost from it, leave every record after them off the
// 166-byte boundaries; read from their true places they look like records
// again, read from the boundaries they do not.
//
// One record on its own proves little (a field may hold any text), so where
// the damage lies is decided from every record of the file: the records
// before it at the boundaries, those after it at the boundaries that end the
// file, the damage between. A decision that the records do not make plain is
// no decision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace store {

// How much 166 bytes look like a record where they stand: higher is more. A
// record as line input, an import or an edit stores it scores about 10 to
// 18; the same bytes read some bytes off their place score below 5 nearly
// always, bytes line input never stores (control bytes, NUL) lower still.
// REQUIRES: bytes.size() == 166.
int RecordLikeness(std::string_view bytes);

// At or above: 166 bytes look like a record.
inline constexpr int kLooksLikeRecord = 5;
// Below: they look like no record at all (control bytes, zeros, noise).
inline constexpr int kLooksLikeNoRecord = -6;

// What the bytes of a list whose length is no whole number of records say.
struct ListShape {
  enum class Verdict {
    // Whole records from the start, then bytes that are none: the tail.
    kTail,
    // Whole records, then `length` bytes that are none, then whole records
    // that lie `length` bytes past the boundaries to the file's end: cutting
    // the run puts them back.
    kRun,
    // The records stop lying on the boundaries at about `offset`, and no
    // single cut is sure to put them back.
    kUnsure,
  };
  Verdict verdict = Verdict::kTail;
  // Where the bytes that are no record start, and (kTail, kRun) how many.
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // Whole records before them, and (kRun) after them.
  long records_before = 0;
  long records_after = 0;
};

// Reads `length` bytes at `offset` of the file into `bytes`.
using ReadBytes = std::function<void(std::uint64_t offset, std::size_t length, std::string& bytes)>;

// The shape of a file of `file_length` bytes, which is no multiple of 166,
// read in blocks through `read`. Memory: two bytes a record.
ListShape FindListShape(std::uint64_t file_length, const ReadBytes& read);

}  // namespace store

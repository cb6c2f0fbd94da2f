/*
 * Looks for bytes that line input never stores, empty names and phone numbers held by more than
 * one record, and words each finding for a callback. Shared phones take two passes: the first
 * marks a hash slot for each phone in a bit table, and the closing step rereads the list only if
 * some slot was met twice, then compares the phones on such slots exactly. Memory thus goes to the
 * table and the suspects, not to every phone. The reread has to deliver the same records under the
 * same numbers as the first pass.
 */
#include "sysop/check.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "store/record.h"
#include "store/record_shape.h"
#include "sysop/formats.h"

namespace sysop {

namespace {

using store::BbsRecord;
// Record walks both arrays with one index.
static_assert(store::kRecordFields.size() == kFieldNames.size());

constexpr std::size_t kNameField = 0;

// Only blanks count: a name of NULs is not blank, and is reported for its control bytes instead.
bool IsBlank(std::string_view field) {
  return field.find_first_not_of(' ') == std::string_view::npos;
}

std::string Join(long first, long second) {
  return "records " + std::to_string(first) + " and " + std::to_string(second);
}

// The bytes line input never stores, as a table, since check looks at every
// byte of the file.
constexpr std::array<bool, 256> kUnstorable = [] {
  // Bytes from 128 up stay allowed, so text beyond ASCII is no finding.
  std::array<bool, 256> bad{};
  for (std::size_t byte = 0; byte < 32; ++byte) {
    bad[byte] = true;
  }
  bad[127] = true;
  bad[';'] = true;
  return bad;
}();

// Whether some byte of `bytes` is one line input never stores.
bool AnyUnstorable(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return kUnstorable[static_cast<unsigned char>(c)]; });
}

}  // namespace

// Both conditions are needed: bytes without a control byte or semicolon are never called no
// record, however low they score. REQUIRES 166 bytes, as RecordLikeness does.
bool LooksLikeNoRecord(std::string_view bytes) {
  return AnyUnstorable(bytes) && store::RecordLikeness(bytes) < store::kLooksLikeNoRecord;
}

std::string MisplacedText(const store::ListShape& shape, std::uint64_t file_length) {
  const long first = shape.records_before + 1;
  // The division drops a partial record at the end. With 10 records before the damage and 1900
  // bytes in the file, first is 11 and last is 1900 / 166 = 11, so the text names one record.
  const auto last = static_cast<long>(file_length / store::kRecordSize);
  std::string as_read = first >= last
                            ? "record " + std::to_string(first)
                            : "records " + std::to_string(first) + " to " + std::to_string(last);
  std::string bytes = std::to_string(shape.length) + " bytes";
  std::string where = "records stop lining up at ";
  if (shape.verdict != store::ListShape::Verdict::kRun) {
    return where + "about offset " + std::to_string(shape.offset) + " (" + as_read +
           " as read), and no one cut is sure to put the records after it back in place "
           "(the likeliest: " +
           bytes + " at offset " + std::to_string(shape.offset) + ")";
  }
  std::string what = bytes + " there are no record";
  // A run of 40 bytes may be 40 bytes put in or a record that lost 126; from 166 bytes up the
  // second reading is impossible.
  if (shape.length < store::kRecordSize) {
    what += " (bytes put in, or what is left of a record that lost " +
            std::to_string(store::kRecordSize - shape.length) + " bytes)";
  }
  return where + "offset " + std::to_string(shape.offset) + ": " + what + ", and the " +
         std::to_string(shape.records_after) + (shape.records_after == 1 ? " record" : " records") +
         " after them are shifted by " + bytes + " (" + as_read + " as read)";
}

// Names only the first such byte, its place counted from 1 within the field; an empty result means
// there is none.
std::string UnstorableByte(std::string_view stored) {
  for (std::size_t i = 0; i < stored.size(); ++i) {
    auto byte = static_cast<unsigned char>(stored[i]);
    if (!kUnstorable[byte]) {
      continue;
    }
    std::string at = " at character " + std::to_string(i + 1);
    if (byte == ';') {
      return "holds a semicolon" + at;
    }
    return "holds the control byte " + std::to_string(byte) + at;
  }
  return {};
}

ListCheck::ListCheck(std::function<void(const std::string&)> report, unsigned slot_bits)
    : report_(std::move(report)), slot_bits_(std::min(slot_bits, 40U)) {
  // A slot takes two bits, so a word holds 32: slot_bits 20 gives 1048576 slots in 32768 words,
  // 256 KiB. Rounding up leaves one word even for a single slot.
  std::size_t words = ((std::size_t{1} << slot_bits_) + 31) / 32;
  // Zeroed memory is the starting state, no slot met yet. Memory from calloc has to be released
  // with free.
  slots_.reset(static_cast<std::uint64_t*>(std::calloc(words, sizeof(std::uint64_t))));
  if (!slots_) {
    throw std::bad_alloc();
  }
}

void ListCheck::Report(const std::string& finding) {
  ++findings_;
  report_(finding);
}

// Packs the kept characters into two numbers, the first 8 into high and up to 4 more into low,
// each from the top byte down, so phones are equal exactly when both halves are. REQUIRES phone to
// be zero on entry, since bytes are ORed in, and a field of at most 12 characters, or the shift
// for low leaves its range.
bool ListCheck::PhoneOf(std::string_view bytes, long number, Phone& phone) {
  // NUL is left out as well, so the zeros that fill a short number are no
  // part of it; a NUL in a phone is reported as a control byte.
  std::size_t length = 0;
  for (char c : bytes.substr(store::kPhoneOffset, BbsRecord::kPhoneWidth)) {
    if (c == ' ' || c == '-' || c == '\0') {
      continue;
    }
    auto byte = static_cast<unsigned char>(c);
    if (length < 8) {
      phone.high |= std::uint64_t{byte} << (8 * (7 - length));
    } else {
      phone.low |= std::uint32_t{byte} << (8 * (11 - length));
    }
    ++length;
  }
  // A record without a phone number shares none.
  if (length == 0 || number <= 0 || static_cast<unsigned long>(number) > UINT32_MAX) {
    return false;
  }
  // The test above lets only 1 to 4294967295 through, so the number fits.
  phone.number = static_cast<std::uint32_t>(number);
  return true;
}

std::size_t ListCheck::SlotOf(const Phone& phone) const {
  // Zero bits would mean a shift by 64 below, which is undefined.
  if (slot_bits_ == 0) {
    return 0;
  }
  // The top bits of a good mix of both halves.
  std::uint64_t x = phone.high ^ (std::uint64_t{phone.low} * 0xff51afd7ed558ccdULL);
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  // Equal phones always get the same slot; different ones may too, which costs only an exact
  // comparison in Finish.
  return static_cast<std::size_t>(x >> (64 - slot_bits_));
}

void ListCheck::Record(long number, std::string_view bytes) {
  ++records_;
  // Finish ignores higher numbers, so records that turn up only in the reread take no part.
  last_number_ = std::max(last_number_, number);
  // Most records hold nothing to report: one pass over all their bytes
  // tells, before any field is looked at on its own.
  if (AnyUnstorable(bytes)) {
    if (store::RecordLikeness(bytes) < store::kLooksLikeNoRecord) {
      Report("record " + std::to_string(number) + " looks like no record at all (noise or " +
             "zeros); it is in its place, so repair cuts nothing: look at it with list, then " +
             "edit or remove it");
    }
    // Runs for noise as well, so such a record also gets one finding for each field that holds an
    // unstorable byte.
    for (std::size_t field = 0; field < kFieldNames.size(); ++field) {
      const store::RecordField& where = store::kRecordFields[field];
      std::string_view stored = bytes.substr(where.offset, where.width);
      if (std::string why = UnstorableByte(stored); !why.empty()) {
        Report("record " + std::to_string(number) + ", " + std::string(kFieldNames[field]) + ": " +
               why + ", which line input never stores");
      }
      if (field == kNameField && IsBlank(stored)) {
        Report("record " + std::to_string(number) + ": the BBS name is empty");
      }
    }
  } else if (IsBlank(bytes.substr(0, BbsRecord::kBbsNameWidth))) {
    Report("record " + std::to_string(number) + ": the BBS name is empty");
  }
  Phone phone;
  if (!PhoneOf(bytes, number, phone)) {
    return;
  }
  std::size_t slot = SlotOf(phone);
  // The slot's memory is asked for now and touched kAhead phones later, when it has likely
  // arrived. The ring entry about to be overwritten holds the oldest waiting slot, so it is marked
  // first; were kAhead 4, the fifth slot would push out the first.
  __builtin_prefetch(&slots_[slot / 32], 1);
  std::size_t& queued = pending_[pending_count_++ % kAhead];
  if (pending_count_ > kAhead) {
    Mark(queued);
  }
  queued = slot;
}

// The lower bit of a slot means met, the upper one met again. For slot 33 the first phone sets bit
// 2 of word 1, the second sets bit 3 and repeated_.
void ListCheck::Mark(std::size_t slot) {
  std::uint64_t& word = slots_[slot / 32];
  const std::uint64_t seen = std::uint64_t{1} << (2 * (slot % 32));
  if ((word & seen) != 0) {
    word |= seen << 1;
    repeated_ = true;
  }
  word |= seen;
}

// Only words the finding; whether the journal can finish the append is for the caller to know.
void ListCheck::Tail(std::uint64_t offset, std::uint64_t length, bool finishable) {
  std::string where = std::to_string(length) + " bytes at offset " + std::to_string(offset);
  if (finishable) {
    Report("an append cut short: " + where + ", which its journal can finish; run repair");
  } else {
    Report("a damaged tail: " + where + " are no whole record; run repair");
  }
}

// Only a kRun shape has a cut sure to restore the records, so only then is the user sent to
// repair.
void ListCheck::Misplaced(const store::ListShape& shape, std::uint64_t file_length) {
  if (shape.verdict == store::ListShape::Verdict::kRun) {
    Report(MisplacedText(shape, file_length) + "; run repair to cut the " +
           std::to_string(shape.length) + " bytes out");
  } else {
    Report(MisplacedText(shape, file_length) +
           "; repair leaves it as it is: look at the bytes from there on by hand");
  }
}

long ListCheck::Finish(const Reread& again) {
  // The last few slots of the first pass, not marked yet.
  for (std::size_t i = pending_count_ > kAhead ? pending_count_ - kAhead : 0; i < pending_count_;
       ++i) {
    // These marks may be the ones that set repeated_, so they have to come before it is tested.
    Mark(pending_[i % kAhead]);
  }
  pending_count_ = 0;
  // The records whose slot was met twice, compared exactly; looked up as
  // the first pass marked them, some records behind.
  std::vector<Phone> phones;
  std::array<std::pair<Phone, std::size_t>, kAhead> ahead{};
  std::size_t ahead_count = 0;
  auto test = [&](const std::pair<Phone, std::size_t>& queued) {
    const std::size_t slot = queued.second;
    // This is the upper bit set by Mark. Phones that merely share a slot pass too and are told
    // apart after the sort.
    if ((slots_[slot / 32] & (std::uint64_t{2} << (2 * (slot % 32)))) != 0) {
      phones.push_back(queued.first);
    }
  };
  // Equal phones mean equal slots, so with no slot met twice no phone is shared and the second
  // read is saved.
  if (repeated_) {
    again([&](long number, std::string_view bytes) {
      Phone phone;
      if (number > last_number_ || !PhoneOf(bytes, number, phone)) {
        return;
      }
      std::size_t slot = SlotOf(phone);
      __builtin_prefetch(&slots_[slot / 32]);
      auto& queued = ahead[ahead_count++ % kAhead];
      if (ahead_count > kAhead) {
        test(queued);
      }
      queued = {phone, slot};
    });
  }
  for (std::size_t i = ahead_count > kAhead ? ahead_count - kAhead : 0; i < ahead_count; ++i) {
    test(ahead[i % kAhead]);
  }
  // Sorted by number within equal phones, so each group starts with its
  // first record; then the findings go out in the order of the later one.
  std::sort(phones.begin(), phones.end(), [](const Phone& a, const Phone& b) {
    if (a.high != b.high) {
      return a.high < b.high;
    }
    return a.low != b.low ? a.low < b.low : a.number < b.number;
  });
  std::vector<std::pair<std::uint32_t, std::uint32_t>> shared;
  for (std::size_t begin = 0; begin < phones.size();) {
    std::size_t end = begin + 1;
    for (; end < phones.size() && phones[end].high == phones[begin].high &&
           phones[end].low == phones[begin].low;
         ++end) {
      // Each later record is paired with the first of its group: 4, 9 and 12 give (9, 4) and (12,
      // 4).
      shared.emplace_back(phones[end].number, phones[begin].number);
    }
    begin = end;
  }
  phones.clear();
  // Clearing alone keeps the capacity; this asks for the memory back before the next sort.
  phones.shrink_to_fit();
  std::sort(shared.begin(), shared.end());
  for (const auto& [later, first] : shared) {
    Report(Join(first, later) + " share a phone number (blanks and dashes aside)");
  }
  // Counts the findings of the whole check, not just the shared phones.
  return findings_;
}

}  // namespace sysop

// Where the records of a damaged list lie: how much bytes look like a record
// in its place and off it, and where the damage is found in lists of the
// kind callers type.
#include "store/record_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "store/record.h"

namespace store {
namespace {

// Checks the scoring of single records and the search for damage on record lists made up in
// memory. Callers draws records, whole lists and junk from one seeded generator, and the tests
// splice these into damaged files. ShapeOf hands such a file to FindListShape through a read
// callback, and the verdict, offset and length that come back say what to cut. The first test
// scores records with RecordLikeness, the second compares the shape with known answers, and the
// third makes the cut and checks which records survive.
std::string Named(ListShape::Verdict verdict) {
  return verdict == ListShape::Verdict::kTail  ? "tail"
         : verdict == ListShape::Verdict::kRun ? "run"
                                               : "unsure";
}

std::string Pad(std::string text, std::size_t width) {
  // Cuts as well as fills, so a field never spills into the next: the 13 characters of
  // "(503)555-0111" become "(503)555-011" at width 12.
  text.resize(width, ' ');
  return text;
}

// Records as callers fill in the form: names of a few words, phones mostly in
// the form asked for, rates mostly from the menu, fields often left empty.
class Callers {
 public:
  explicit Callers(unsigned seed) : rng_(seed) {}

  // Both ends are included, so an index into a table of eight is drawn with Pick(0, 7). The bounds
  // are written out at each call and must change with the table they index.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  std::string Record() {
    static const char* const kTypes[] = {"Wildcat!", "PCBoard",  "RemoteAcc", "Maximus",
                                         "WWIV",     "Renegade", "Telegard",  "Spitfire"};
    static const char* const kHours[] = {"24 hours", "10pm-6am", "nights", "weekends",
                                         "24 hrs",   "9-5",      "",       "24/7"};
    // Text is drawn in statements of its own, and a share of each field is left empty: 3 names in
    // 100, 5 sysops, 10 types and 40 notes.
    std::string name = Pick(0, 99) < 3 ? "" : Words(30);
    std::string sysop = Pick(0, 99) < 5 ? "" : Words(30);
    std::string type = Pick(0, 99) < 10 ? "" : kTypes[Pick(0, 7)];
    std::string notes = Pick(0, 99) < 40 ? "" : Words(70);
    // The widths 30 + 12 + 4 + 30 + 10 + 10 + 70 add up to 166, which must equal kRecordSize: the
    // tests find record n by multiplying, so one wrong width would shift every record after the
    // first.
    return Pad(name, 30) + Pad(Phone(), 12) + Pad(Rate(), 4) + Pad(sysop, 30) + Pad(type, 10) +
           Pad(kHours[Pick(0, 7)], 10) + Pad(notes, 70);
  }

  std::string List(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
      bytes += Record();
    }
    return bytes;
  }

  // Bytes that were never a record: any byte at all, or printable text.
  std::string Junk(std::size_t length, bool text) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) {
      // Drawn as an int and then narrowed, since the standard distribution is not defined for
      // char.
      bytes += static_cast<char>(text ? Pick(32, 126) : Pick(0, 255));
    }
    return bytes;
  }

 private:
  // Joins one to six words and stops before the first that would pass the limit, so text ends at a
  // whole word. The words are far shorter than the limits of 30 and 70 used here, so the final
  // substr cuts nothing.
  std::string Words(std::size_t most) {
    static const char* const kWords[] = {
        "The",   "Pirate's", "Cove",  "Dark",  "Star",   "BBS",    "Online", "Mill",
        "Old",   "Tower",    "Night", "Owl",   "Castle", "Dragon", "Lair",   "Byte",
        "Modem", "Zone",     "Inn",   "Realm", "of",     "the",    "Lost",   "Files",
        "Elite", "Board",    "River", "Fox",   "John",   "Smith",  "Mary",   "Ann"};
    std::string text = kWords[Pick(0, 31)];
    for (int more = Pick(0, 5); more > 0; --more) {
      std::string longer = text + " " + kWords[Pick(0, 31)];
      if (longer.size() > most) {
        break;
      }
      text = longer;
    }
    return text.substr(0, most);
  }
  std::string Digits(int count) {
    std::string digits;
    for (int i = 0; i < count; ++i) {
      digits += static_cast<char>('0' + Pick(0, 9));
    }
    return digits;
  }
  // Of 100 draws, about 70 give the full form of 12 characters, 10 a local number, 8 nothing, 7 an
  // area code in brackets and 5 a word instead of a number.
  std::string Phone() {
    int kind = Pick(0, 99);
    if (kind < 70) {
      return Digits(3) + "-" + Digits(3) + "-" + Digits(4);
    }
    if (kind < 80) {
      return Digits(3) + "-" + Digits(4);
    }
    if (kind < 88) {
      return "";
    }
    return kind < 95 ? "(" + Digits(3) + ")" + Digits(3) + "-" + Digits(4) : "telnet";
  }
  std::string Rate() {
    static const char* const kMenu[] = {"300 ", "1200", "2400", "9600", "14.4", "19.2"};
    static const char* const kOther[] = {"28.8", "33.6", "56k", "ISDN", ""};
    // One rate in five comes from the second table, whose last choice is empty, so about 4 in 100
    // records have no rate.
    return Pick(0, 99) < 80 ? kMenu[Pick(0, 5)] : kOther[Pick(0, 4)];
  }

  // Every draw moves this on, so one draw added or taken away changes all the data drawn after it
  // from the same Callers.
  std::mt19937 rng_;
};

// The file must outlive only this call, as the callback holds a reference to it. Near the end
// substr gives the bytes there are, fewer than asked for; an offset past the end would throw.
ListShape ShapeOf(const std::string& file) {
  return FindListShape(file.size(),
                       [&](std::uint64_t offset, std::size_t length, std::string& bytes) {
                         bytes = file.substr(offset, length);
                       });
}

TEST(RecordShape, RecordsLookLikeRecordsInTheirPlaceOnly) {
  std::string two_in_form = Pad("Old Mill", 30) + "503-555-0111" + "2400" + Pad("Someone", 30) +
                            Pad("Wildcat", 10) + Pad("nights", 10) + Pad("kept", 70);
  // The NULs are built by count because a literal would stop at its first one. The widths still
  // add up to 166: 7 + 5 for the phone, and 10, 10 and 70 for the last three fields.
  std::string others_fill = Pad("Other Tool", 30) + std::string("5551234") + std::string(5, '\0') +
                            "9600" + Pad("Ann", 30) + std::string(10, '\0') +
                            std::string(10, '\0') + std::string(70, '\0');
  // Every field is filled to its last byte, so there is no padding to show where one ends and the
  // next begins.
  std::string full = std::string(30, 'N') + "201-555-0199" + "14.4" + std::string(30, 'S') +
                     std::string(10, 'T') + std::string(10, 'H') + std::string(70, 'x');
  for (const std::string& record : {two_in_form, full}) {
    EXPECT_GE(RecordLikeness(record), kLooksLikeRecord) << record;
  }
  // Filled with NULs by another program: no record line input makes, but
  // still one in its place.
  EXPECT_GT(RecordLikeness(others_fill), kLooksLikeNoRecord);
  Callers callers(11);
  EXPECT_LT(RecordLikeness(std::string(kRecordSize, '\0')), kLooksLikeNoRecord);
  EXPECT_LT(RecordLikeness(callers.Junk(kRecordSize, false)), kLooksLikeNoRecord);

  // A list read from any place but the records' boundaries looks far less
  // like records: each shift on its own, summed over the list.
  const std::size_t count = 300;
  // One record more than is scored: at shift 165 the last window ends 165 bytes into record 301,
  // and without that record it would come up short.
  const std::string list = callers.List(static_cast<int>(count) + 1);
  long long in_place = 0;
  for (std::size_t k = 0; k < count; ++k) {
    in_place += RecordLikeness(std::string_view(list).substr(k * kRecordSize, kRecordSize));
  }
  // An average of at least 10 a record. It also keeps the limit below meaningful, since a third of
  // the sum is then at least 1000.
  EXPECT_GE(in_place, 10LL * static_cast<long long>(count));
  for (std::size_t shift = 1; shift < kRecordSize; ++shift) {
    long long off = 0;
    for (std::size_t k = 0; k < count; ++k) {
      off += RecordLikeness(std::string_view(list).substr(k * kRecordSize + shift, kRecordSize));
    }
    EXPECT_LT(off, in_place / 3) << "shifted by " << shift;
  }
}

TEST(RecordShape, FindsWhereTheRecordsStopLiningUp) {
  Callers callers(5);
  const std::string ten = callers.List(10);
  const std::string noise = callers.Junk(45, false);
  const std::string text = callers.Junk(45, true);
  const std::string long_noise = callers.Junk(200, false);
  // Records are numbered from 1 here, so record(6) starts at byte 830; records takes both its
  // ends.
  auto record = [&](std::size_t n) { return ten.substr((n - 1) * kRecordSize, kRecordSize); };
  auto records = [&](std::size_t first, std::size_t last) {
    return ten.substr((first - 1) * kRecordSize, (last - first + 1) * kRecordSize);
  };
  // Blank records look like no record in particular, wherever they are read.
  const std::string blanks(10 * kRecordSize, ' ');
  using V = ListShape::Verdict;
  struct Case {
    const char* name;
    std::string file;
    V verdict;
    std::uint64_t offset;  // kTail, kRun: what to cut
    std::uint64_t length;
    long before;
    long after;
  };
  // The ten records take 1660 bytes, and record 5 ends at 830. Where record 6 lost 45 bytes, the
  // 121 left of it are cut too, leaving 5 + 4 records. The 200 bytes of noise must go whole:
  // cutting just 34 would make the size come out even but leave 166 bytes of noise standing as a
  // record. With two runs put in, records 4 to 7 are off by 45 and 8 to 10 by 75, so no single cut
  // lines them all up.
  const Case cases[] = {
      {"noise at the end", ten + noise, V::kTail, 1660, 45, 10, 0},
      {"an append cut short", ten + record(3).substr(0, 100), V::kTail, 1660, 100, 10, 0},
      {"nothing but noise", noise.substr(0, 3), V::kTail, 0, 3, 0, 0},
      {"noise after record 5", records(1, 5) + noise + records(6, 10), V::kRun, 830, 45, 5, 5},
      {"text after record 5", records(1, 5) + text + records(6, 10), V::kRun, 830, 45, 5, 5},
      {"45 bytes lost from record 6", records(1, 5) + record(6).substr(0, 121) + records(7, 10),
       V::kRun, 830, 121, 5, 4},
      {"200 bytes of noise after record 3", records(1, 3) + long_noise + records(4, 10), V::kRun,
       498, 200, 3, 7},
      {"noise before record 1", noise + ten, V::kRun, 0, 45, 0, 10},
      {"noise among blank records",
       blanks.substr(0, 5 * kRecordSize) + noise + blanks.substr(5 * kRecordSize), V::kUnsure, 0, 0,
       0, 0},
      {"two runs put in",
       records(1, 3) + noise + records(4, 7) + text.substr(0, 30) + records(8, 10), V::kUnsure, 0,
       0, 0, 0},
  };
  for (const Case& c : cases) {
    ListShape shape = ShapeOf(c.file);
    EXPECT_EQ(Named(shape.verdict), Named(c.verdict)) << c.name;
    // An unsure verdict has nothing to cut, so its zeros are not compared; after a wrong verdict
    // the numbers would only repeat the failure.
    if (c.verdict == V::kUnsure || shape.verdict != c.verdict) {
      continue;
    }
    EXPECT_EQ(shape.offset, c.offset) << c.name;
    EXPECT_EQ(shape.length, c.length) << c.name;
    EXPECT_EQ(shape.records_before, c.before) << c.name;
    EXPECT_EQ(shape.records_after, c.after) << c.name;
  }
}

// The safety of a cut, over many lists and damages: bytes put in or lost
// anywhere, noise or text, short or longer than a record. Whatever is cut,
// the records the damage did not touch stay whole and in order, but for at
// most one beside it; a damaged one may stay as what is left of it.
TEST(RecordShape, ACutNeverDisplacesTheRecordsTheDamageMissed) {
  Callers callers(2024);
  // The last name is the number of kinds: it sizes the tallies and deals the 2400 trials out
  // evenly, 600 to each. A new kind goes before it and needs a name in kNames.
  enum Damage { kTailJunk, kPutIn, kLost, kLongPutIn, kDamages };
  const char* const kNames[] = {"tail", "put in", "lost", "long run put in"};
  int cut[kDamages] = {};
  int refused[kDamages] = {};
  for (int trial = 0; trial < 2400; ++trial) {
    auto damage = static_cast<Damage>(trial % kDamages);
    const int count = callers.Pick(2, 30);
    std::vector<std::string> records;
    std::string list;
    for (int i = 0; i < count; ++i) {
      records.push_back(callers.Record());
      list += records.back();
    }
    const bool text = callers.Pick(0, 1) == 1;
    std::size_t at = 0;
    std::size_t length = 0;
    std::string file;
    switch (damage) {
      case kTailJunk:
        length = static_cast<std::size_t>(callers.Pick(1, 165));
        at = list.size();
        file = list + callers.Junk(length, text);
        break;
      case kPutIn:
      case kLongPutIn:
        // A long run is longer than a record, so cutting only the odd bytes left over from whole
        // records would not remove it.
        length = static_cast<std::size_t>(damage == kPutIn ? callers.Pick(1, 165)
                                                           : callers.Pick(167, 600));
        at = static_cast<std::size_t>(callers.Pick(0, static_cast<int>(list.size())));
        file = list.substr(0, at) + callers.Junk(length, text) + list.substr(at);
        break;
      case kLost:
      // Never drawn, as the remainder stays below it; it stands here so that the switch names
      // every value.
      case kDamages:
        length = static_cast<std::size_t>(callers.Pick(1, 165));
        // Starts early enough for the whole length to be lost from within the list.
        at = static_cast<std::size_t>(callers.Pick(0, static_cast<int>(list.size() - length)));
        file = list.substr(0, at) + list.substr(at + length);
        break;
    }
    // A run of 332 or 498 bytes leaves a size that divides evenly, with no odd bytes to look for.
    // Only long runs can do this, and such trials count as neither cut nor refused.
    if (file.size() % kRecordSize == 0) {
      continue;
    }
    ListShape shape = ShapeOf(file);
    if (shape.verdict == ListShape::Verdict::kUnsure) {
      ++refused[damage];
      continue;
    }
    ++cut[damage];
    std::string after = file.substr(0, shape.offset) + file.substr(shape.offset + shape.length);
    // Stops the test here, since the comparison below steps through whole records.
    ASSERT_EQ(after.size() % kRecordSize, 0u) << kNames[damage] << " trial " << trial;
    // The records the damage left alone, in order.
    std::vector<std::size_t> untouched;
    for (std::size_t i = 0; i < records.size(); ++i) {
      std::size_t start = i * kRecordSize;
      std::size_t end = start + kRecordSize;
      // Bytes lost touch each record they overlap: 100 lost at 100 touch the first two. Bytes put
      // in touch a record only when strictly inside it: at 166 they fall between two records and
      // touch neither, at 200 they split the second.
      bool touched = damage == kLost ? start < at + length && end > at : at > start && at < end;
      if (!touched) {
        untouched.push_back(i);
      }
    }
    // The first untouched record not yet matched. The search starts from it and never goes back,
    // which is what checks the order.
    std::size_t next = 0;
    std::size_t lost = 0;
    std::size_t foreign = 0;
    for (std::size_t k = 0; k < after.size() / kRecordSize; ++k) {
      std::string kept = after.substr(k * kRecordSize, kRecordSize);
      auto found = std::find_if(untouched.begin() + static_cast<std::ptrdiff_t>(next),
                                untouched.end(), [&](std::size_t i) { return records[i] == kept; });
      if (found != untouched.end()) {
        auto index = static_cast<std::size_t>(found - untouched.begin());
        // Records skipped to reach this match are missing from the result: with next at 2 and a
        // match at 3, one is lost.
        lost += index - next;
        next = index + 1;
      } else if (std::find(records.begin(), records.end(), kept) == records.end()) {
        ++foreign;  // what is left of a damaged record
      } else {
        // An original that is not next in order may only be one the damage touched, such as a
        // record split by noise and made whole again by an exact cut.
        EXPECT_EQ(std::find(untouched.begin(), untouched.end(),
                            static_cast<std::size_t>(
                                std::find(records.begin(), records.end(), kept) - records.begin())),
                  untouched.end())
            << kNames[damage] << " trial " << trial << ": a record out of its order";
      }
    }
    // Those after the last match are missing too.
    lost += untouched.size() - next;
    EXPECT_LE(lost, 1u) << kNames[damage] << " trial " << trial << " at " << at << " length "
                        << length << ": cut " << shape.length << " at " << shape.offset;
    EXPECT_LE(foreign, 2u) << kNames[damage] << " trial " << trial;
  }
  // A tail is always found; most damages in the middle are mended.
  EXPECT_EQ(refused[kTailJunk], 0);
  for (Damage damage : {kPutIn, kLost}) {
    // None of these trials is skipped, so of 600 at least 451 must end in a cut.
    EXPECT_GT(cut[damage], 3 * refused[damage]) << kNames[damage];
  }
  // For long runs it is enough that some are cut; how many are refused is left open.
  EXPECT_GT(cut[kLongPutIn], 0);
}

}  // namespace
}  // namespace store

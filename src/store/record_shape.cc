#include "store/record_shape.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "store/record.h"

namespace store {

namespace {

// Blank filling; some other programs fill with NUL.
bool IsFill(char c) {
  return c == ' ' || c == '\0';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A byte line input never stores.
bool IsUnstorable(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127 || byte == ';';
}

// A text field: empty, or text from its first byte on and blanks to its
// end. Text after leading blanks, or a last short word after a run of
// blanks at the very end, is what the neighbouring field's text looks like
// when the record is read off its place.
int TextFieldLikeness(std::string_view field) {
  std::size_t last = field.size();
  while (last > 0 && IsFill(field[last - 1])) {
    --last;
  }
  if (last == 0) {
    return 0;
  }
  if (IsFill(field[0])) {
    return -2;
  }
  if (last < field.size()) {
    return 2;
  }
  std::size_t blank = field.find_last_of(' ');
  if (blank != std::string_view::npos && blank > 0 && field[blank - 1] == ' ') {
    return -2;
  }
  return 0;
}

// The phone as asked for (XXX-XXX-XXXX) is the surest sign; digits and the
// marks phone numbers are written with come next; letters count against.
int PhoneLikeness(std::string_view phone) {
  bool empty = true;
  bool digits = false;
  for (char c : phone) {
    if (IsFill(c)) {
      continue;
    }
    empty = false;
    if (IsDigit(c)) {
      digits = true;
    } else if (c != '-' && c != '(' && c != ')' && c != '.' && c != '/' && c != '+') {
      return -2;
    }
  }
  if (empty) {
    return 0;
  }
  bool asked_form = true;
  for (std::size_t i = 0; i < phone.size(); ++i) {
    asked_form = asked_form && (i == 3 || i == 7 ? phone[i] == '-' : IsDigit(phone[i]));
  }
  if (asked_form) {
    return 4;
  }
  return IsFill(phone[0]) || !digits ? 0 : 2;
}

// One of the speed menu's, else a speed written in digits, else what was
// typed for "Other".
int RateLikeness(std::string_view rate) {
  constexpr std::array<std::string_view, 6> kMenu = {"300 ", "1200", "2400",
                                                     "9600", "14.4", "19.2"};
  if (std::find(kMenu.begin(), kMenu.end(), rate) != kMenu.end()) {
    return 4;
  }
  bool empty = true;
  bool speed = true;
  for (char c : rate) {
    empty = empty && IsFill(c);
    speed = speed && (IsDigit(c) || IsFill(c) || c == '.' || c == 'k' || c == 'K');
  }
  if (empty) {
    return 0;
  }
  if (IsFill(rate[0])) {
    return -2;
  }
  return speed ? 1 : -1;
}

constexpr int kMostUnstorable = 12;
// Whole records a run between whole records may hold at most.
constexpr long kMostRunRecords = 4;
// How much better the chosen cut must explain the records than any cut
// elsewhere: more than the gap between a record in its place and read off it.
constexpr long long kMargin = 8;
// Records scored in one read.
constexpr long kBlockRecords = 1579;

}  // namespace

int RecordLikeness(std::string_view bytes) {
  int unstorable = 0;
  for (char c : bytes) {
    unstorable += IsUnstorable(c) ? 1 : 0;
  }
  int score = -std::min(unstorable, kMostUnstorable);
  for (const RecordField& field : kRecordFields) {
    std::string_view stored = bytes.substr(field.offset, field.width);
    if (field.member == &BbsRecord::Phone) {
      score += PhoneLikeness(stored);
    } else if (field.member == &BbsRecord::BaudRate) {
      score += RateLikeness(stored);
    } else {
      score += TextFieldLikeness(stored);
    }
  }
  return score;
}

// The file is taken as whole records at the boundaries (read from its start),
// a run, and whole records at the boundaries that end the file (shifted by
// the length's remainder r). Each way to place the run is worth the sum of
// the likeness of the records it keeps; the best wins when nothing placed
// elsewhere comes near it. A run longer than r holds whole records' room,
// so it may only hold bytes that look like no record at either boundary.
ListShape FindListShape(std::uint64_t file_length, const ReadBytes& read) {
  const auto n = static_cast<long>(file_length / kRecordSize);
  const std::uint64_t r = file_length % kRecordSize;
  // The likeness of the records at the boundaries from the start (head) and
  // from the end (tail); record k of the tail starts at r + 166k.
  std::vector<signed char> head(static_cast<std::size_t>(n));
  std::vector<signed char> tail(static_cast<std::size_t>(n));
  std::string block;
  for (long first = 0; first < n; first += kBlockRecords) {
    long count = std::min(kBlockRecords, n - first);
    read(static_cast<std::uint64_t>(first) * kRecordSize,
         static_cast<std::size_t>(count) * kRecordSize + r, block);
    std::string_view bytes(block);
    for (long k = 0; k < count; ++k) {
      std::size_t at = static_cast<std::size_t>(k) * kRecordSize;
      head[static_cast<std::size_t>(first + k)] =
          static_cast<signed char>(RecordLikeness(bytes.substr(at, kRecordSize)));
      tail[static_cast<std::size_t>(first + k)] =
          static_cast<signed char>(RecordLikeness(bytes.substr(at + r, kRecordSize)));
    }
  }
  // kept_head[a]: the head's first a records; kept_tail[j]: the tail's from j.
  std::vector<long long> kept_head(static_cast<std::size_t>(n) + 1, 0);
  std::vector<long long> kept_tail(static_cast<std::size_t>(n) + 1, 0);
  for (long k = 0; k < n; ++k) {
    kept_head[static_cast<std::size_t>(k) + 1] =
        kept_head[static_cast<std::size_t>(k)] + head[static_cast<std::size_t>(k)];
  }
  for (long k = n - 1; k >= 0; --k) {
    kept_tail[static_cast<std::size_t>(k)] =
        kept_tail[static_cast<std::size_t>(k) + 1] + tail[static_cast<std::size_t>(k)];
  }
  // A cut keeps head records [0, a) and tail records [j, n): the run is
  // [166a, r + 166j).
  struct Cut {
    long a;
    long j;
    long long worth;
  };
  auto each_cut = [&](const std::function<void(const Cut&)>& take) {
    for (long a = 0; a <= n; ++a) {
      for (long j = a; j <= std::min(n, a + kMostRunRecords); ++j) {
        if (j > a && (head[static_cast<std::size_t>(j - 1)] >= kLooksLikeNoRecord ||
                      tail[static_cast<std::size_t>(j - 1)] >= kLooksLikeNoRecord)) {
          break;
        }
        take({a, j,
              kept_head[static_cast<std::size_t>(a)] + kept_tail[static_cast<std::size_t>(j)]});
      }
    }
  };
  // Ties go to the plain tail, the damage a write cut short leaves.
  Cut best{n, n, kept_head[static_cast<std::size_t>(n)]};
  each_cut([&](const Cut& cut) {
    if (cut.worth > best.worth) {
      best = cut;
    }
  });
  std::optional<long long> rival;
  each_cut([&](const Cut& cut) {
    if (std::labs(cut.a - best.a) >= 2 && std::labs(cut.j - best.j) >= 2) {
      rival = std::max(rival.value_or(cut.worth), cut.worth);
    }
  });
  ListShape shape;
  shape.offset = static_cast<std::uint64_t>(best.a) * kRecordSize;
  shape.length = r + static_cast<std::uint64_t>(best.j - best.a) * kRecordSize;
  shape.records_before = best.a;
  shape.records_after = n - best.j;
  bool sure = !rival || best.worth - *rival >= kMargin;
  if (best.j == n) {
    // Nothing after the run: a tail, longer than r when the last records
    // look like no record either way.
    shape.verdict = sure ? ListShape::Verdict::kTail : ListShape::Verdict::kUnsure;
    return shape;
  }
  // The records either side of the run must look like records themselves.
  sure = sure && (best.a == 0 || head[static_cast<std::size_t>(best.a - 1)] >= kLooksLikeRecord);
  sure = sure && tail[static_cast<std::size_t>(best.j)] >= kLooksLikeRecord;
  shape.verdict = sure ? ListShape::Verdict::kRun : ListShape::Verdict::kUnsure;
  return shape;
}

}  // namespace store

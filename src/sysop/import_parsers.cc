// Reading records back from the csv and json forms the export writes, a row
// at a time.
#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "sysop/formats.h"
#include "sysop/history_text.h"
#include "sysop/import_rows.h"
#include "sysop/utf8.h"

namespace sysop {

// Reads one row, which covers several lines when a quoted value holds line ends. After a malformed
// row that is not fatal, the next call goes on with the following line. `fatal` is written only
// when the input ends inside quotes, so the caller must set it to false beforehand.
CsvRows::Got CsvRows::Read(std::vector<std::string>& values, long& line, std::string& why,
                           bool& fatal) {
  std::string_view text;
  // Empty lines between rows are skipped. Inside a quoted value they are kept, because the inner
  // loop takes its lines without this test.
  do {
    if (!lines_.Next(text)) {
      return Got::kEnd;
    }
  } while (text.empty());
  // A row is known by its first line, even when it ends further down.
  line = lines_.number();
  // A row has at least one value, and the character loop relies on back() being there.
  values.assign(1, std::string());
  bool quoted = false;
  bool closed = false;
  for (;;) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      // Looked up anew for each character, since emplace_back may move the values and leave an
      // older reference dangling.
      std::string& value = values.back();
      if (quoted) {
        if (c != '"') {
          // A doubled quote stands for one: "say ""hi""" in quotes reads as say "hi". The extra
          // step of i passes over the second of the pair.
          value.push_back(c);
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          value.push_back('"');
          ++i;
        } else {
          quoted = false;
          closed = true;
        }
        continue;
      }
      if (c == ',') {
        values.emplace_back();
        closed = false;
        continue;
      }
      // After a closing quote only a comma or the end of the line may follow, so even a blank
      // there refuses the row.
      if (closed) {
        why = "has text after the closing quote of a value";
        return Got::kMalformed;
      }
      if (c == '"') {
        if (!value.empty()) {
          why = "has a quote inside a value that does not start with one";
          return Got::kMalformed;
        }
        quoted = true;
        continue;
      }
      value.push_back(c);
    }
    // The line has ended outside quotes, so the row is complete. A comma at its very end has
    // already added an empty last value.
    if (!quoted) {
      return Got::kRow;
    }
    // The line end is part of the quoted value.
    values.back().push_back('\n');
    if (!lines_.Next(text)) {
      why = "has a quoted value that never ends";
      fatal = true;
      return Got::kMalformed;
    }
  }
}

namespace {

using store::BbsRecord;

// What a row maps its values to: a field's index, or the ignored number.
constexpr std::size_t kNumberColumn = kFieldNames.size();

// The column or key a name stands for, in any case of its letters.
std::optional<std::size_t> ColumnIndex(std::string_view name) {
  // Folds ASCII letters only, so "Phone" and "PHONE" name the same column whatever the locale.
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  if (lower == "number") {
    return kNumberColumn;
  }
  return FieldIndex(lower);
}

// A column of a csv header that is none of the record's.
constexpr std::size_t kIgnoredColumn = kNumberColumn + 1;

// The list for error messages; "number" leads it because it is accepted though it is no field of
// the record.
std::string KnownNames() {
  std::string names = "number";
  for (std::string_view name : kFieldNames) {
    names += ", ";
    names += name;
  }
  return names;
}

// Maps each value to a field by its place in the header: columns_[i] says what values_[i] is. A
// refused row leaves the source usable unless done_ is set, so the caller may read on.
class CsvSource : public RowSource {
 public:
  CsvSource(std::unique_ptr<InputBytes> input, ImportWarn warn)
      : input_(std::move(input)), rows_(*input_), warn_(std::move(warn)) {}

  Next Read(ImportRow& row, ImportError& error) override {
    if (done_) {
      return Next::kEnd;
    }
    // Empty columns_ means the header is still to be read; a header that is accepted leaves at
    // least one entry. On failure done_ is set, so a half-filled columns_ is never used for a row.
    if (columns_.empty() && !ReadHeader(error)) {
      done_ = true;
      // An empty reason tells input without a header, which is a plain end, from a header that was
      // refused.
      return error.why.empty() ? Next::kEnd : Next::kRefused;
    }
    if (Next next = NextCsvRow(rows_, values_, error, done_); next != Next::kRow) {
      return next;
    }
    const long line = error.line;
    if (values_.size() != columns_.size()) {
      error.why = "has " + std::to_string(values_.size()) + " values where the header has " +
                  std::to_string(columns_.size()) + " columns";
      return Next::kRefused;
    }
    row.line = line;
    row.record = BlankRecord();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      // One comparison passes over both the record's number and the ignored columns, as their
      // indexes lie past the last field.
      if (columns_[i] < kNumberColumn &&
          !StoreField(row.record, columns_[i], values_[i], line, error)) {
        return Next::kRefused;
      }
    }
    return Next::kRow;
  }

 private:
  // False at the end of the input (no header, `error` untouched) or on a
  // header refused (`error` filled, fatal).
  bool ReadHeader(ImportError& error) {
    if (!ReadCsvHeader(rows_, values_, error)) {
      return false;
    }
    // One slot for each field and one for the number. Ignored columns take no slot, so unknown
    // names may repeat.
    std::array<bool, kNumberColumn + 1> seen{};
    std::string ignored;
    for (const std::string& value : values_) {
      std::string_view name = value;
      // Trims blanks from both ends. For a name of blanks alone the first call removes everything;
      // in the second, npos + 1 wraps to 0, so nothing more is taken.
      name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
      name.remove_suffix(name.size() - std::min(name.find_last_not_of(' ') + 1, name.size()));
      std::optional<std::size_t> column = ColumnIndex(name);
      if (!column) {
        ignored += (ignored.empty() ? "\"" : ", \"") + std::string(name) + "\"";
        // An unknown column still takes its place, or the values after it would land in the wrong
        // fields.
        columns_.push_back(kIgnoredColumn);
        continue;
      }
      if (seen[*column]) {
        error.why = "the header row names the column \"" + std::string(name) + "\" twice";
        return false;
      }
      seen[*column] = true;
      columns_.push_back(*column);
    }
    // A header of unknown names alone is refused. One known name is enough, even if it is just
    // "number".
    if (std::find(seen.begin(), seen.end(), true) == seen.end()) {
      error.why = "the header row names none of the columns " + KnownNames();
      return false;
    }
    if (!ignored.empty()) {
      // The warning has to come before `error` is reset below, because it takes the header's line
      // from there.
      warn_(error.line,
            "the header row names " + ignored + ", none of " + KnownNames() + "; left out");
    }
    error = ImportError{};
    return true;
  }

  // Declared before rows_, which is built on *input_: members are made in this order and destroyed
  // in reverse.
  std::unique_ptr<InputBytes> input_;
  CsvRows rows_;
  ImportWarn warn_;
  std::vector<std::size_t> columns_;
  std::vector<std::string> values_;
  bool done_ = false;
};

// JSON (RFC 8259) as far as the export uses it: an array of flat objects.
// A field's value is a string, a number (its text as written) or null.
class JsonReader {
 public:
  // Keeps a view, not a copy, so the text must outlive the reader. pos_ never passes the end of
  // the text, which the substr calls need in order not to throw.
  explicit JsonReader(std::string_view text) : text_(text) {}

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Takes `c` after any blanks.
  bool Take(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Gives '\0' at the end of the text, which matches none of the characters callers look for.
  char Peek() {
    SkipSpace();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  bool ReadString(std::string& out, std::string& why) {
    out.clear();
    if (!Take('"')) {
      why = "has something other than a string where a string belongs";
      return false;
    }
    while (pos_ < text_.size()) {
      auto byte = static_cast<std::uint8_t>(text_[pos_]);
      if (byte == '"') {
        ++pos_;
        return true;
      }
      // JSON wants control characters escaped, so a raw line end inside a string is an error here.
      if (byte < 0x20) {
        why = "has a control character written raw inside a string";
        return false;
      }
      if (byte != '\\') {
        out.push_back(text_[pos_++]);
        continue;
      }
      if (!ReadEscape(out, why)) {
        return false;
      }
    }
    why = "has a string that never ends";
    return false;
  }
  // Takes a null where one stands.
  bool TakeNull() {
    SkipSpace();
    if (text_.substr(pos_, 4) == "null") {
      pos_ += 4;
      return true;
    }
    return false;
  }
  // A value of a key: a string, a number's text, or null (empty).
  bool ReadScalar(std::string& out, std::string& why) {
    char c = Peek();
    if (c == '"') {
      return ReadString(out, why);
    }
    // Null and "" both come back as empty text, and callers cannot tell them apart.
    if (text_.substr(pos_, 4) == "null") {
      pos_ += 4;
      out.clear();
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      return ReadNumber(out, why);
    }
    why = "has a value that is no string, number or null";
    return false;
  }

 private:
  // On failure pos_ may have moved past some digits; that does no harm, as the caller gives up the
  // whole string.
  bool ReadHex4(std::uint32_t& value) {
    if (text_.size() - pos_ < 4) {
      return false;
    }
    value = 0;
    for (int i = 0; i < 4; ++i) {
      char h = text_[pos_++];
      std::uint32_t digit = 0;
      if (h >= '0' && h <= '9') {
        digit = static_cast<std::uint32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        digit = static_cast<std::uint32_t>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        digit = static_cast<std::uint32_t>(h - 'A' + 10);
      } else {
        return false;
      }
      value = value * 16 + digit;
    }
    return true;
  }
  bool ReadEscape(std::string& out, std::string& why) {
    ++pos_;
    if (pos_ >= text_.size()) {
      why = "has a string that never ends";
      return false;
    }
    char c = text_[pos_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(c);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        why = "has an unknown escape \\" + std::string(1, c) + " in a string";
        return false;
    }
    std::uint32_t code = 0;
    if (!ReadHex4(code)) {
      why = "has a \\u escape without four hex digits";
      return false;
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t low = 0;
      if (text_.substr(pos_, 2) != "\\u" || (pos_ += 2, !ReadHex4(low)) || low < 0xDC00 ||
          low > 0xDFFF) {
        why = "has half a surrogate pair in a \\u escape";
        return false;
      }
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      why = "has half a surrogate pair in a \\u escape";
      return false;
    }
    AppendUtf8(out, static_cast<char32_t>(code));
    return true;
  }
  // Checks the grammar but converts nothing, so "1e3" stays "1e3". ReadScalar has seen a '-' or a
  // digit at pos_, which makes the first access valid.
  bool ReadNumber(std::string& out, std::string& why) {
    std::size_t start = pos_;
    auto digits = [this] {
      std::size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
        ++pos_;
      }
      return pos_ - from;
    };
    if (text_[pos_] == '-') {
      ++pos_;
    }
    std::size_t whole_start = pos_;
    std::size_t whole = digits();
    // At least one digit and no leading zero: "0" and "-0.5" pass, "07" and "-" do not.
    bool ok = whole > 0 && !(whole > 1 && text_[whole_start] == '0');
    if (ok && pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      ok = digits() > 0;
    }
    if (ok && pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
        ++pos_;
      }
      ok = digits() > 0;
    }
    if (!ok) {
      why = "has a malformed number";
      return false;
    }
    out.assign(text_.substr(start, pos_ - start));
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The history keys of a json row.
constexpr std::array<std::string_view, 6> kHistoryKeys = {"added",   "added_by", "changed",
                                                          "address", "verified", "answered"};

// These keys must match exactly, unlike the field names, which ColumnIndex takes in any case.
std::optional<std::size_t> HistoryKey(std::string_view key) {
  for (std::size_t i = 0; i < kHistoryKeys.size(); ++i) {
    if (kHistoryKeys[i] == key) {
      return i;
    }
  }
  return std::nullopt;
}

// A caller's name in UTF-8 as the PC character set keeps it.
bool CallerName(std::string_view utf8, std::string& stored, std::string& why) {
  stored.clear();
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::optional<char32_t> code = NextUtf8(utf8, pos);
    if (!code) {
      why = "is not UTF-8 text";
      return false;
    }
    if (!AppendAsCp437(stored, *code, why)) {
      return false;
    }
  }
  // The width is measured on the stored text, not on the UTF-8: "é" is two bytes there but one in
  // the PC character set.
  if (stored.size() > store::kCallerWidth) {
    why = "has a caller longer than " + std::to_string(store::kCallerWidth) + " characters";
    return false;
  }
  return true;
}

bool TimeValue(const std::string& text, std::optional<store::UtcTime>& time, std::string& why) {
  time = ParseUtcText(text);
  if (!time) {
    why = "is no time of the form YYYY-MM-DDTHH:MM:SSZ";
    return false;
  }
  return true;
}

bool WholeNumber(const std::string& text, long long& value) {
  // from_chars takes no leading blank or '+', and the end test refuses leftovers, so "12x", "1e3"
  // and empty text all fail, as does a value too large for the type.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// The value of history key `key` (kHistoryKeys) into `history`.
bool ReadHistoryValue(JsonReader& reader, std::size_t key, store::History& history,
                      std::string& why) {
  std::string value;
  std::string_view name = kHistoryKeys[key];
  // These two keys hold an object or null, the other four a scalar. `why` must be empty on entry,
  // since an empty one afterwards is read as a missing ':'.
  if (name == "added_by" || name == "verified") {
    if (reader.TakeNull()) {
      return true;
    }
    if (!reader.Take('{')) {
      why = "is no object and no null";
      return false;
    }
    std::string inner;
    std::string caller;
    // Kept apart from the text, because an empty caller is accepted while a missing one is not.
    // For the node, -1 marks it as missing.
    bool has_caller = false;
    long long node = -1;
    std::optional<store::UtcTime> at;
    std::optional<store::Answer> result;
    std::optional<std::int32_t> ms;
    bool more = reader.Peek() != '}';
    while (more) {
      if (!reader.ReadString(inner, why) || !reader.Take(':') || !reader.ReadScalar(value, why)) {
        why = why.empty() ? "has no ':' after a key" : why;
        return false;
      }
      long long number = 0;
      if (name == "added_by" && inner == "caller") {
        if (!CallerName(value, caller, why)) {
          return false;
        }
        has_caller = true;
      } else if (name == "added_by" && inner == "node" && WholeNumber(value, number) &&
                 number >= 0 && number <= INT32_MAX) {
        node = number;
      } else if (name == "verified" && inner == "at") {
        if (!TimeValue(value, at, why)) {
          return false;
        }
      } else if (name == "verified" && inner == "result" && store::AnswerNamed(value)) {
        result = store::AnswerNamed(value);
      } else if (name == "verified" && inner == "ms" && value.empty()) {
        // A null `ms` means the time taken is not known, and the verification is still kept.
        ms.reset();
      } else if (name == "verified" && inner == "ms" && WholeNumber(value, number) && number >= 0 &&
                 number <= INT32_MAX) {
        ms = static_cast<std::int32_t>(number);
      } else {
        // Reached for an unknown key and also for a known one whose value failed its test above,
        // such as a negative node.
        why = "has \"" + inner + "\" with a value it cannot take, or a key it has none of";
        return false;
      }
      // A comma promises another key, so one just before the '}' fails at the next ReadString.
      more = reader.Take(',');
    }
    if (!reader.Take('}')) {
      why = "has no ',' or '}' after a value";
      return false;
    }
    if (name == "added_by") {
      if (!has_caller || node < 0) {
        why = "needs a caller and a node";
        return false;
      }
      history.added_by = store::History::AddedBy{caller, static_cast<int>(node)};
      return true;
    }
    if (!at || !result) {
      why = "needs a time and a result";
      return false;
    }
    history.verified = store::History::Verification{*at, *result, ms};
    // The keys carry no first verification, so this one stands in for it; Stale counts from it for
    // a record that never answered.
    if (!history.first_verified) {
      history.first_verified = *at;
    }
    return true;
  }
  if (!reader.ReadScalar(value, why)) {
    return false;
  }
  if (name == "address" || value.empty()) {
    return true;  // the notes give the address; null is unknown
  }
  std::optional<store::UtcTime> time;
  if (!TimeValue(value, time, why)) {
    return false;
  }
  if (name == "added") {
    history.added = time;
  } else if (name == "changed") {
    history.changed = time;
  } else {
    history.answered = time;
  }
  return true;
}

// One object of the array, `text` from its '{' to its '}' (or to the end of
// the input, when it never closed), into `row`: its record, and its history
// when it carries any.
bool ParseObject(std::string_view text, ImportRow& row, ImportError& error) {
  JsonReader reader(text);
  std::string why;
  std::string key;
  std::string value;
  if (!reader.Take('{')) {
    error.why = "is no JSON object";
    return false;
  }
  BbsRecord& record = row.record;
  // Record and history are both reset, so nothing of the previous row shows through when the
  // caller uses the same `row` again.
  record = BlankRecord();
  row.history = store::History{};
  row.carries_history = false;
  std::array<bool, kNumberColumn + 1> seen{};
  std::array<bool, kHistoryKeys.size()> seen_history{};
  bool more_keys = reader.Peek() != '}';
  while (more_keys) {
    if (!reader.ReadString(key, why)) {
      error.why = why;
      return false;
    }
    if (std::optional<std::size_t> history_key = HistoryKey(key)) {
      // Set while the value is read, so that a failure names its key, and cleared once the value
      // is taken.
      error.field = key;
      if (seen_history[*history_key]) {
        error.why = "is given twice";
        return false;
      }
      seen_history[*history_key] = true;
      row.carries_history = true;
      // Clears what an earlier key may have left, so the test for an empty `why` below can be
      // relied on.
      why.clear();
      if (!reader.Take(':') || !ReadHistoryValue(reader, *history_key, row.history, why)) {
        error.why = why.empty() ? "has no ':' after its key" : why;
        return false;
      }
      error.field.clear();
      more_keys = reader.Take(',');
      continue;
    }
    std::optional<std::size_t> column = ColumnIndex(key);
    if (!column) {
      error.why = "has a key \"" + key + "\", which is none of " + KnownNames();
      return false;
    }
    error.field = key;
    if (seen[*column]) {
      error.why = "is given twice";
      return false;
    }
    seen[*column] = true;
    if (!reader.Take(':')) {
      error.why = "has no ':' after its key";
      return false;
    }
    if (!reader.ReadScalar(value, why)) {
      error.why = why;
      return false;
    }
    // The number must be a well-formed value, but it is then dropped; the record is not placed by
    // it.
    if (*column != kNumberColumn && !StoreField(record, *column, value, error.line, error)) {
      return false;
    }
    error.field.clear();
    more_keys = reader.Take(',');
  }
  if (!reader.Take('}')) {
    error.why = "has no ',' or '}' after a value";
    return false;
  }
  return true;
}

// A JSON array of objects read an object at a time: each object's text is
// taken whole (strings and nesting followed, so a brace in a string ends
// nothing) and read on its own.
class JsonSource : public RowSource {
 public:
  explicit JsonSource(std::unique_ptr<InputBytes> input) : input_(std::move(input)) {}

  Next Read(ImportRow& row, ImportError& error) override {
    switch (state_) {
      case State::kStart:
        // Empty input is refused here, since an array is required, whereas the csv source simply
        // ends.
        SkipSpace();
        if (Peek() != '[') {
          return Fatal(error, 0, "is no JSON array of records");
        }
        Take();
        SkipSpace();
        if (Peek() == ']') {
          Take();
          // An empty array goes straight to the check for trailing text, and so yields no record
          // and no error.
          state_ = State::kAfterArray;
          return Read(row, error);
        }
        state_ = State::kObject;
        return Read(row, error);
      case State::kObject:
        return ReadObject(row, error);
      case State::kAfterObject:
        SkipSpace();
        if (Peek() == ',') {
          Take();
          state_ = State::kObject;
          return ReadObject(row, error);
        }
        if (Peek() != ']') {
          // Counted as row_ + 1 because the fault stands where the next record would begin.
          return Fatal(error, row_ + 1, "has no ',' or ']' after a record");
        }
        Take();
        state_ = State::kAfterArray;
        return Read(row, error);
      case State::kAfterArray:
        SkipSpace();
        // Set before the check, so a further Read gives kEnd whatever was found.
        state_ = State::kDone;
        if (Peek() != kEnd) {
          return Fatal(error, row_ + 1, "has something after the end of the array");
        }
        return Next::kEnd;
      case State::kDone:
        break;
    }
    return Next::kEnd;
  }

 private:
  enum class State { kStart, kObject, kAfterObject, kAfterArray, kDone };
  static constexpr int kEnd = -1;

  // Splits the work in two: Capture finds where the object ends, then ParseObject reads it. A bad
  // record with a known end can therefore be refused alone, and the next Read goes on after it.
  Next ReadObject(ImportRow& row, ImportError& error) {
    ++row_;
    SkipSpace();
    if (Peek() != '{') {
      return Fatal(error, row_, "is no JSON object");
    }
    // Noted before Capture, which moves line_ on to the object's last line.
    long line = line_;
    bool whole = Capture();
    state_ = State::kAfterObject;
    error = ErrorAt(line);
    error.where = "record " + std::to_string(row_);
    if (!ParseObject(object_, row, error)) {
      // Without the closing brace there is no place to resume from, so the refusal ends the
      // source.
      error.fatal = !whole;
      if (error.fatal) {
        state_ = State::kDone;
      }
      return Next::kRefused;
    }
    row.line = line;
    return Next::kRow;
  }

  // Takes the object at the reading place into object_; false when the
  // input ended inside it.
  bool Capture() {
    object_.clear();
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (int c = Peek(); c != kEnd; c = Peek()) {
      Take();
      object_.push_back(static_cast<char>(c));
      if (in_string) {
        // The character after a backslash is passed over, so the quote in "a\"}" does not end the
        // string and the brace after it is not counted.
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          in_string = false;
        }
        continue;
      }
      if (c == '"') {
        // Braces and brackets share one depth; whether they pair up properly is left to
        // ParseObject.
        in_string = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) {
          return true;
        }
      }
    }
    return false;
  }

  // Ends the source for good and reports the line reached so far. Row 0 stands for a fault before
  // the first record, and `where` is then not filled in.
  Next Fatal(ImportError& error, long row, std::string why) {
    state_ = State::kDone;
    error = ErrorAt(line_);
    if (row > 0) {
      error.where = "record " + std::to_string(row);
    }
    error.why = std::move(why);
    error.fatal = true;
    return Next::kRefused;
  }

  int Peek() {
    if (pos_ >= buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
      if (!input_->Read(buffer_)) {
        return kEnd;
      }
      // A UTF-8 byte order mark is looked for only at the front of the first chunk. Calling Peek
      // again covers a chunk with nothing left after it.
      if (!started_ && buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        pos_ = 3;
      }
      started_ = true;
      return Peek();
    }
    // The unsigned cast keeps byte 0xFF at 255, so it cannot be taken for kEnd, which is -1.
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  void Take() {
    // Does not check the buffer's end: call it only after Peek has returned a byte.
    if (buffer_[pos_++] == '\n') {
      ++line_;
    }
  }
  void SkipSpace() {
    for (int c = Peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = Peek()) {
      Take();
    }
  }

  std::unique_ptr<InputBytes> input_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool started_ = false;
  long line_ = 1;
  long row_ = 0;
  State state_ = State::kStart;
  std::string object_;
};

}  // namespace

std::unique_ptr<RowSource> MakeCsvSource(std::unique_ptr<InputBytes> input,
                                         const ImportWarn& warn) {
  return std::make_unique<CsvSource>(std::move(input), warn);
}

std::unique_ptr<RowSource> MakeJsonSource(std::unique_ptr<InputBytes> input) {
  return std::make_unique<JsonSource>(std::move(input));
}

// All or nothing: the first refused row ends the import with nullopt and its reason in `error`,
// even when the source could go on. Warnings are dropped, and so is any history a row carries.
std::optional<std::vector<BbsRecord>> ParseImport(std::string_view format, std::string_view text,
                                                  ImportError& error) {
  std::unique_ptr<RowSource> source = MakeRowSource(
      format, [text] { return std::make_unique<TextInput>(text); },
      [](long /*line*/, const std::string& /*what*/) {});
  std::vector<BbsRecord> records;
  ImportRow row;
  for (;;) {
    switch (source->Read(row, error)) {
      case RowSource::Next::kRow:
        // The record may be moved out because both sources assign a blank one before filling the
        // next row.
        records.push_back(std::move(row.record));
        continue;
      case RowSource::Next::kRefused:
        return std::nullopt;
      case RowSource::Next::kEnd:
        return records;
    }
  }
}

}  // namespace sysop

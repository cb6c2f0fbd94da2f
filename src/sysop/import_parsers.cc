// Reading records back from the csv and json forms the export writes.
#include <array>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "sysop/formats.h"
#include "sysop/history_text.h"
#include "sysop/utf8.h"

namespace sysop {

namespace {

using store::BbsRecord;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// What a row maps its values to: a field's index, or the ignored number.
constexpr std::size_t kNumberColumn = kFieldNames.size();

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  return text;
}

// The column or key a name stands for.
std::optional<std::size_t> ColumnIndex(std::string_view name) {
  if (name == "number") {
    return kNumberColumn;
  }
  return FieldIndex(name);
}

std::string KnownNames() {
  std::string names = "number";
  for (std::string_view name : kFieldNames) {
    names += ", ";
    names += name;
  }
  return names;
}

// A record of blank fields, so that missing ones are empty.
BbsRecord BlankRecord() {
  BbsRecord record;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    FieldOf(record, i).assign(FieldWidth(i), ' ');
  }
  return record;
}

bool StoreField(BbsRecord& record, std::size_t index, std::string_view value, long row,
                ImportError& error) {
  std::string why;
  std::optional<std::string> stored = EncodeField(index, value, why);
  if (!stored) {
    error = {row, std::string(kFieldNames[index]), why};
    return false;
  }
  FieldOf(record, index) = std::move(*stored);
  return true;
}

// RFC 4180, with LF accepted for CRLF; a line with nothing on it is no row.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  // The values of the next line; false (with `why`) on a malformed one.
  bool ReadRow(std::vector<std::string>& values, std::string& why) {
    values.assign(1, std::string());
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n' || (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n')) {
        pos_ += c == '\n' ? std::size_t{1} : std::size_t{2};
        return true;
      }
      if (c == ',') {
        values.emplace_back();
        ++pos_;
        continue;
      }
      if (c == '"' && values.back().empty()) {
        if (!ReadQuoted(values.back(), why)) {
          return false;
        }
        continue;
      }
      if (c == '"') {
        why = "has a quote inside a value that does not start with one";
        return false;
      }
      values.back().push_back(c);
      ++pos_;
    }
    return true;
  }
  bool BlankLineNext() const {
    return pos_ < text_.size() &&
           (text_[pos_] == '\n' ||
            (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n'));
  }
  void SkipLine() { pos_ += text_[pos_] == '\n' ? std::size_t{1} : std::size_t{2}; }

 private:
  bool ReadQuoted(std::string& value, std::string& why) {
    ++pos_;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c != '"') {
        value.push_back(c);
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '"') {
        value.push_back('"');
        ++pos_;
        continue;
      }
      // The closing quote: the value ends here.
      if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' &&
          !(text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n')) {
        why = "has text after the closing quote of a value";
        return false;
      }
      return true;
    }
    why = "has a quoted value that never ends";
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<std::vector<BbsRecord>> ParseCsv(std::string_view text, ImportError& error) {
  CsvReader reader(WithoutByteOrderMark(text));
  std::vector<BbsRecord> records;
  std::vector<std::string> values;
  std::string why;
  while (reader.BlankLineNext()) {
    reader.SkipLine();
  }
  if (reader.AtEnd()) {
    return records;
  }
  if (!reader.ReadRow(values, why)) {
    error = {0, "", "the header row " + why};
    return std::nullopt;
  }
  std::vector<std::size_t> columns;
  std::array<bool, kNumberColumn + 1> seen{};
  for (const std::string& name : values) {
    std::optional<std::size_t> column = ColumnIndex(name);
    if (!column) {
      error = {0, "",
               "the header row names a column \"" + name + "\", which is none of " + KnownNames()};
      return std::nullopt;
    }
    if (seen[*column]) {
      error = {0, "", "the header row names the column \"" + name + "\" twice"};
      return std::nullopt;
    }
    seen[*column] = true;
    columns.push_back(*column);
  }
  long row = 0;
  while (!reader.AtEnd()) {
    if (reader.BlankLineNext()) {
      reader.SkipLine();
      continue;
    }
    ++row;
    if (!reader.ReadRow(values, why)) {
      error = {row, "", why};
      return std::nullopt;
    }
    if (values.size() != columns.size()) {
      error = {row, "",
               "has " + std::to_string(values.size()) + " values where the header has " +
                   std::to_string(columns.size()) + " columns"};
      return std::nullopt;
    }
    BbsRecord record = BlankRecord();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] != kNumberColumn && !StoreField(record, columns[i], values[i], row, error)) {
        return std::nullopt;
      }
    }
    records.push_back(std::move(record));
  }
  return records;
}

// JSON (RFC 8259) as far as the export uses it: an array of flat objects.
// A field's value is a string, a number (its text as written) or null.
class JsonReader {
 public:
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
    if (*code < 128) {
      stored.push_back(static_cast<char>(*code));
    } else if (std::optional<std::uint8_t> byte = platform::UnicodeToCp437(*code)) {
      stored.push_back(static_cast<char>(*byte));
    } else {
      why = "holds " + CodePointName(*code) + ", which has no form in the PC character set";
      return false;
    }
  }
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
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// The value of history key `key` (kHistoryKeys) into `history`.
bool ReadHistoryValue(JsonReader& reader, std::size_t key, store::History& history,
                      std::string& why) {
  std::string value;
  std::string_view name = kHistoryKeys[key];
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
        ms.reset();
      } else if (name == "verified" && inner == "ms" && WholeNumber(value, number) && number >= 0 &&
                 number <= INT32_MAX) {
        ms = static_cast<std::int32_t>(number);
      } else {
        why = "has \"" + inner + "\" with a value it cannot take, or a key it has none of";
        return false;
      }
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

std::optional<std::vector<ImportRow>> ParseJsonRows(std::string_view text, ImportError& error) {
  JsonReader reader(WithoutByteOrderMark(text));
  std::vector<ImportRow> rows;
  std::string why;
  std::string key;
  std::string value;
  if (!reader.Take('[')) {
    error = {0, "", "is no JSON array of records"};
    return std::nullopt;
  }
  long row = 0;
  bool more = reader.Peek() != ']';
  while (more) {
    ++row;
    if (!reader.Take('{')) {
      error = {row, "", "is no JSON object"};
      return std::nullopt;
    }
    BbsRecord record = BlankRecord();
    ImportRow imported;
    std::array<bool, kNumberColumn + 1> seen{};
    std::array<bool, kHistoryKeys.size()> seen_history{};
    bool more_keys = reader.Peek() != '}';
    while (more_keys) {
      if (!reader.ReadString(key, why)) {
        error = {row, "", why};
        return std::nullopt;
      }
      if (std::optional<std::size_t> history_key = HistoryKey(key)) {
        if (seen_history[*history_key]) {
          error = {row, key, "is given twice"};
          return std::nullopt;
        }
        seen_history[*history_key] = true;
        imported.carries_history = true;
        if (!reader.Take(':') || !ReadHistoryValue(reader, *history_key, imported.history, why)) {
          error = {row, key, why.empty() ? "has no ':' after its key" : why};
          return std::nullopt;
        }
        more_keys = reader.Take(',');
        continue;
      }
      std::optional<std::size_t> column = ColumnIndex(key);
      if (!column) {
        error = {row, "", "has a key \"" + key + "\", which is none of " + KnownNames()};
        return std::nullopt;
      }
      if (seen[*column]) {
        error = {row, key, "is given twice"};
        return std::nullopt;
      }
      seen[*column] = true;
      if (!reader.Take(':')) {
        error = {row, key, "has no ':' after its key"};
        return std::nullopt;
      }
      if (!reader.ReadScalar(value, why)) {
        error = {row, key, why};
        return std::nullopt;
      }
      if (*column != kNumberColumn && !StoreField(record, *column, value, row, error)) {
        return std::nullopt;
      }
      more_keys = reader.Take(',');
    }
    if (!reader.Take('}')) {
      error = {row, "", "has no ',' or '}' after a value"};
      return std::nullopt;
    }
    imported.record = std::move(record);
    rows.push_back(std::move(imported));
    more = reader.Take(',');
  }
  if (!reader.Take(']')) {
    error = {row + 1, "", "has no ',' or ']' after a record"};
    return std::nullopt;
  }
  reader.SkipSpace();
  if (!reader.AtEnd()) {
    error = {row + 1, "", "has something after the end of the array"};
    return std::nullopt;
  }
  return rows;
}

}  // namespace

std::optional<std::vector<ImportRow>> ParseImportRows(std::string_view format,
                                                      std::string_view text, ImportError& error) {
  if (format == "json") {
    return ParseJsonRows(text, error);
  }
  std::optional<std::vector<BbsRecord>> records = ParseCsv(text, error);
  if (!records) {
    return std::nullopt;
  }
  std::vector<ImportRow> rows(records->size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].record = std::move((*records)[i]);
  }
  return rows;
}

std::optional<std::vector<BbsRecord>> ParseImport(std::string_view format, std::string_view text,
                                                  ImportError& error) {
  std::optional<std::vector<ImportRow>> rows = ParseImportRows(format, text, error);
  if (!rows) {
    return std::nullopt;
  }
  std::vector<BbsRecord> records;
  records.reserve(rows->size());
  for (ImportRow& row : *rows) {
    records.push_back(std::move(row.record));
  }
  return records;
}

}  // namespace sysop

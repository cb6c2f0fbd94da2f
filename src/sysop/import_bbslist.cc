// The csv list a monthly guide of telnet BBSes gives out: a header row of
// column names (bbsName, bbsSysop, TelnetAddress, bbsPort, software, Modem
// and more; copies differ in the spelling, TelnetPort for bbsPort), then a
// board a row. Columns are found by name in any case; those a record has no
// field for (the ssh port, the web address, the location) are left alone.
#include <array>
#include <charconv>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sysop/import_rows.h"

namespace sysop {

namespace {

constexpr std::size_t kNameField = 0;
constexpr std::size_t kPhoneField = 1;
constexpr std::size_t kSysopField = 3;
constexpr std::size_t kTypeField = 4;
constexpr std::size_t kNotesField = 6;

// What a column of the guide is read as.
enum Column : std::size_t { kName, kSysop, kHost, kPort, kSoftware, kModem, kColumns };

std::optional<Column> ColumnNamed(std::string_view name) {
  std::string lower;
  for (char c : name) {
    if (c != ' ' && c != '\t') {
      lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  if (lower == "bbsname") {
    return kName;
  }
  if (lower == "bbssysop") {
    return kSysop;
  }
  if (lower == "telnetaddress") {
    return kHost;
  }
  if (lower == "bbsport" || lower == "telnetport") {
    return kPort;
  }
  if (lower == "software") {
    return kSoftware;
  }
  if (lower == "modem") {
    return kModem;
  }
  return std::nullopt;
}

class BbslistSource : public RowSource {
 public:
  BbslistSource(std::unique_ptr<InputBytes> input, Charset charset, ImportWarn warn)
      : input_(std::move(input)), rows_(*input_), charset_(charset), warn_(std::move(warn)) {
    where_.fill(kNone);
  }

  Next Read(ImportRow& row, ImportError& error) override {
    if (done_) {
      return Next::kEnd;
    }
    if (!header_read_) {
      header_read_ = true;
      if (!ReadHeader(error)) {
        done_ = true;
        return error.why.empty() ? Next::kEnd : Next::kRefused;
      }
    }
    for (;;) {
      if (Next next = NextCsvRow(rows_, values_, error, done_); next != Next::kRow) {
        return next;
      }
      const long line = error.line;
      std::array<std::string, kColumns> value;
      for (std::size_t column = 0; column < kColumns; ++column) {
        if (where_[column] != kNone && where_[column] < values_.size()) {
          value[column] = AsUtf8(TrimmedBlanks(values_[where_[column]]), charset_);
        }
      }
      if (value[kName].empty() && value[kHost].empty() && value[kModem].empty()) {
        warn_(line, "no name, telnet address or modem number; left out");
        continue;
      }
      row.line = line;
      row.record = BlankRecord();
      if (!Cut(row.record, kNameField, value[kName], line, error) ||
          !Cut(row.record, kSysopField, value[kSysop], line, error) ||
          !Cut(row.record, kTypeField, value[kSoftware], line, error) ||
          !StoreField(row.record, kPhoneField, value[kModem], line, error)) {
        return Next::kRefused;
      }
      std::string notes;
      if (!value[kHost].empty()) {
        notes = "telnet://" + value[kHost];
        // A blank port is telnet's own.
        if (!value[kPort].empty() && value[kPort] != "23") {
          long port = 0;
          const std::string& digits = value[kPort];
          auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
          if (failed != std::errc{} || end != digits.data() + digits.size() || port < 1 ||
              port > 65535) {
            error.field = "notes";
            error.why = "the port \"" + digits + "\" is no port number from 1 to 65535";
            return Next::kRefused;
          }
          notes += ":" + std::to_string(port);
        }
      }
      if (!StoreField(row.record, kNotesField, notes, line, error)) {
        return Next::kRefused;
      }
      return Next::kRow;
    }
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The free texts (name, sysop, software) are cut to their fields, with a
  // word of it; what no field can hold refuses the row as ever.
  bool Cut(store::BbsRecord& record, std::size_t field, const std::string& value, long line,
           ImportError& error) {
    bool cut = false;
    std::string kept = CutToField(field, value, cut);
    if (cut) {
      warn_(line, std::string(kFieldNames[field]) + " \"" + value + "\" is cut to the " +
                      std::to_string(FieldWidth(field)) + " characters of its field");
    }
    return StoreField(record, field, kept, line, error);
  }

  bool ReadHeader(ImportError& error) {
    if (!ReadCsvHeader(rows_, values_, error)) {
      return false;
    }
    for (std::size_t i = 0; i < values_.size(); ++i) {
      std::optional<Column> column = ColumnNamed(values_[i]);
      if (column && where_[*column] == kNone) {
        where_[*column] = i;
      }
    }
    if (where_[kName] == kNone && where_[kHost] == kNone) {
      error.why =
          "the header row names neither bbsName nor TelnetAddress, so it is no BBS guide's list";
      return false;
    }
    error = ImportError{};
    return true;
  }

  std::unique_ptr<InputBytes> input_;
  CsvRows rows_;
  Charset charset_;
  ImportWarn warn_;
  std::array<std::size_t, kColumns> where_{};
  std::vector<std::string> values_;
  bool header_read_ = false;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<RowSource> MakeBbslistSource(std::unique_ptr<InputBytes> input, Charset charset,
                                             const ImportWarn& warn) {
  return std::make_unique<BbslistSource>(std::move(input), charset, warn);
}

}  // namespace sysop

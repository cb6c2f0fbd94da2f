// What an import reads, a row at a time: its input in pieces, the lines of
// it with their numbers, and a source of records for each format. Nothing
// here holds more than a row of the input, so an import of a long file
// stays flat in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "store/history.h"
#include "store/record.h"
#include "sysop/formats.h"

namespace sysop {

// An import's input, piece by piece.
class InputBytes {
 public:
  virtual ~InputBytes() = default;
  // Appends the next piece (never empty) to `out`; false at the end, with
  // nothing appended. Failure when the input cannot be read.
  virtual bool Read(std::string& out) = 0;
};

// A text already in memory, as one piece.
class TextInput : public InputBytes {
 public:
  explicit TextInput(std::string_view text) : text_(text) {}
  bool Read(std::string& out) override;

 private:
  std::string_view text_;
  bool done_ = false;
};

// A file read in pieces of a fixed size through a record file, never
// created: nullptr when it is missing. Failure as Files gives them.
std::unique_ptr<InputBytes> OpenInputFile(platform::Files& files, const std::string& path);

// The input opened afresh at each call: a format that tells the character
// set by looking at the whole input first reads it twice.
using OpenInput = std::function<std::unique_ptr<InputBytes>()>;

// The lines of an input: each without its line end (LF, or CR LF), numbered
// from 1 as an editor numbers them. A UTF-8 byte-order mark before the
// first line is no part of it. Holds one line at a time.
class LineReader {
 public:
  explicit LineReader(InputBytes& input) : input_(input) {}
  // The next line, valid until the next call; false at the end. A last line
  // without a line end is a line; an input that ends in a line end has no
  // empty line after it.
  bool Next(std::string_view& line);
  // The number of the line Next gave last (0 before the first).
  long number() const { return number_; }

 private:
  InputBytes& input_;
  std::string buffer_;
  std::size_t pos_ = 0;
  long number_ = 0;
  bool started_ = false;
  bool ended_ = false;
};

// The rows of a csv text, RFC 4180 a line at a time with LF taken for CRLF:
// a value in quotes may go on over several lines; a line with nothing on it
// is no row.
class CsvRows {
 public:
  explicit CsvRows(InputBytes& input) : lines_(input) {}
  enum class Got { kRow, kMalformed, kEnd };
  // The values of the next row and the line it starts on. kMalformed with
  // `why`, the rest of the row's line passed over; `fatal` when the rest of
  // the input is no row either (a quoted value that never ends).
  Got Read(std::vector<std::string>& values, long& line, std::string& why, bool& fatal);

 private:
  LineReader lines_;
};

// How the text of an input is to be read.
enum class Charset { kUtf8, kLatin1 };
// UTF-8 when every byte of the input is UTF-8 text, else Latin-1: the two a
// list from elsewhere comes in. Reads the whole input once.
Charset DetectCharset(InputBytes& input);
// `text` as UTF-8: as it is, or each Latin-1 byte as the character it
// stands for.
std::string AsUtf8(std::string_view text, Charset charset);

// Tells of something an import left out or changed, not refused: the line
// (0: the input as a whole) and what.
using ImportWarn = std::function<void(long line, const std::string& what)>;

// One record an input gave, the line its row starts on, and the history it
// carries: json's "added", "added_by", "changed", "verified" and "answered"
// as the json export writes them ("address" is read and left: the notes give
// it). `carries_history` when the row has any of those keys, even as null;
// no other format's row has.
struct ImportRow {
  long line = 0;
  store::BbsRecord record;
  store::History history;
  bool carries_history = false;
};

// The rows of one input in one format.
class RowSource {
 public:
  virtual ~RowSource() = default;
  enum class Next { kRow, kRefused, kEnd };
  // The next row: kRow with `row` filled, kRefused with `error` filled (the
  // source can go on past it unless error.fatal), kEnd when there are no
  // more. After kEnd or a fatal refusal, kEnd.
  virtual Next Read(ImportRow& row, ImportError& error) = 0;
};

// "csv", "json", "syncterm", "bbslist"; nullptr for any other name. The
// source opens its input through `open` (once, or twice for the formats
// whose character set it tells first) and tells of what it leaves out
// through `warn`.
std::unique_ptr<RowSource> MakeRowSource(std::string_view format, const OpenInput& open,
                                         const ImportWarn& warn);
// Whether MakeRowSource knows the format.
bool IsImportFormat(std::string_view format);
// Whether the format reads its input twice (so standard input is to be
// held whole).
bool ReadsInputTwice(std::string_view format);

// The sources of each format, for MakeRowSource.
std::unique_ptr<RowSource> MakeCsvSource(std::unique_ptr<InputBytes> input, const ImportWarn& warn);
std::unique_ptr<RowSource> MakeJsonSource(std::unique_ptr<InputBytes> input);
std::unique_ptr<RowSource> MakeSynctermSource(std::unique_ptr<InputBytes> input, Charset charset,
                                              const ImportWarn& warn);
std::unique_ptr<RowSource> MakeBbslistSource(std::unique_ptr<InputBytes> input, Charset charset,
                                             const ImportWarn& warn);

// A refusal at `line`, the rest to be filled.
inline ImportError ErrorAt(long line) {
  ImportError error;
  error.line = line;
  return error;
}

// The next row of a CSV source's `rows`: kRow with its `values`; kEnd, with
// `done` set; kRefused with `error` at the row's line, `done` set when the
// fault leaves no row after it (a quoted value that never ends).
RowSource::Next NextCsvRow(CsvRows& rows, std::vector<std::string>& values, ImportError& error,
                           bool& done);

// The header row of a CSV source's `rows` into `values`: true with `error`
// readied for a refusal of the header (its line, fatal); false at the end
// of the input (`error` empty) or for a header that is no row (`error`
// filled, fatal).
bool ReadCsvHeader(CsvRows& rows, std::vector<std::string>& values, ImportError& error);

// `text` without the blanks and tabs around it.
std::string_view TrimmedBlanks(std::string_view text);

// A record of blank fields, so that fields a row leaves out are empty.
store::BbsRecord BlankRecord();
// `utf8` cut to the width of field `index` (characters, not bytes) and
// trailing blanks dropped; `cut` tells whether anything was left out. Bytes
// that are no UTF-8 are kept as they are, for EncodeField to refuse.
std::string CutToField(std::size_t index, std::string_view utf8, bool& cut);
// Stores `value` in field `index` of `record` through EncodeField; false
// with `error` (line, field and why) when it is refused.
bool StoreField(store::BbsRecord& record, std::size_t index, std::string_view value, long line,
                ImportError& error);

}  // namespace sysop

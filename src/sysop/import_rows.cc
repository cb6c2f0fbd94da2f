/*
 * Carries an import's input from raw bytes to records ready for storing. Pieces from an InputBytes
 * go either to a LineReader, which cuts them into lines, or to DetectCharset, which reads them to
 * the end to settle how the text is decoded. MakeRowSource picks the source for a format name and
 * hands it a freshly opened input. The functions after it serve such sources: the CSV pair turns
 * what CsvRows reports into a row, a refusal or an end, and the field helpers blank, cut and store
 * values in a record.
 */
#include "sysop/import_rows.h"

#include <cstdint>
#include <utility>

#include "sysop/utf8.h"

namespace sysop {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A piece of a file read at a time: few reads, little memory.
constexpr std::size_t kInputPiece = std::size_t{256} * 1024;

class FileInput : public InputBytes {
 public:
  explicit FileInput(std::unique_ptr<platform::RecordFile> file) : file_(std::move(file)) {}
  bool Read(std::string& out) override {
    std::uint64_t size = file_->Size();
    if (offset_ >= size) {
      return false;
    }
    // The smaller of the two is taken in 64 bits before the cast, so a large file's size is not
    // cut down where size_t is narrower. A file of 600 KiB comes as 256, 256 and 88 KiB.
    auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset_, kInputPiece));
    out += file_->ReadAt(offset_, length);
    offset_ += length;
    return true;
  }

 private:
  std::unique_ptr<platform::RecordFile> file_;
  std::uint64_t offset_ = 0;
};

}  // namespace

bool TextInput::Read(std::string& out) {
  // An empty text is at its end at once, since a piece given out may not be empty.
  if (done_ || text_.empty()) {
    return false;
  }
  done_ = true;
  out.append(text_);
  return true;
}

std::unique_ptr<InputBytes> OpenInputFile(platform::Files& files, const std::string& path) {
  std::unique_ptr<platform::RecordFile> file =
      files.OpenRecordFileWith(path, platform::OpenOptions{.create = false});
  if (!file) {
    return nullptr;
  }
  return std::make_unique<FileInput>(std::move(file));
}

// `pos_` is where the next line starts in `buffer_`. With "ab\r\ncd" the first call finds the LF
// at 3, gives "ab" without its CR and sets `pos_` to 4; the second finds no LF, reads to the end
// of the input and gives "cd".
bool LineReader::Next(std::string_view& line) {
  if (ended_) {
    return false;
  }
  std::size_t searched = pos_;
  std::size_t end = std::string::npos;
  while ((end = buffer_.find('\n', searched)) == std::string::npos) {
    // What the lines given took is let go of before more is read, so the
    // buffer holds a line and a piece at most.
    buffer_.erase(0, pos_);
    pos_ = 0;
    // Only the piece about to be added is searched next; what is already in the buffer has no LF
    // in it.
    searched = buffer_.size();
    if (!input_.Read(buffer_)) {
      break;
    }
  }
  // Checked only once a whole first line, or the whole input, is in the buffer, so a mark split
  // between two pieces is still recognised.
  if (!started_) {
    started_ = true;
    if (buffer_.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
      pos_ = kByteOrderMark.size();
    }
  }
  if (end == std::string::npos) {
    ended_ = true;
    // Nothing is left after the last line end, or the input was empty or only a mark: no line, and
    // `number_` stays as it is.
    if (pos_ >= buffer_.size()) {
      return false;
    }
    end = buffer_.size();
  }
  std::size_t length = end - pos_;
  if (length > 0 && buffer_[end - 1] == '\r') {
    --length;
  }
  line = std::string_view(buffer_.data() + pos_, length);
  pos_ = end < buffer_.size() ? end + 1 : end;
  ++number_;
  return true;
}

Charset DetectCharset(InputBytes& input) {
  // A character cut at a piece's end is finished by the next piece.
  std::string pending;
  while (input.Read(pending)) {
    std::size_t pos = 0;
    while (pos < pending.size()) {
      if (static_cast<unsigned char>(pending[pos]) < 0x80) {
        ++pos;
        continue;
      }
      if (NextUtf8(pending, pos)) {
        continue;
      }
      // At most three bytes of a character can wait for the next piece.
      if (pending.size() - pos >= 4) {
        return Charset::kLatin1;
      }
      break;
    }
    pending.erase(0, pos);
  }
  // Bytes still waiting at the end are a character that was never finished, such as a lone 0xE9 as
  // the last byte. Empty or plain ASCII input counts as UTF-8.
  return pending.empty() ? Charset::kUtf8 : Charset::kLatin1;
}

std::string AsUtf8(std::string_view text, Charset charset) {
  if (charset == Charset::kUtf8) {
    return std::string(text);
  }
  std::string utf8;
  utf8.reserve(text.size());
  for (char c : text) {
    // Latin-1 codes equal the Unicode code points, so 0xE9 becomes U+00E9. Without the step
    // through unsigned char, a signed char would turn it into a huge value.
    AppendUtf8(utf8, static_cast<char32_t>(static_cast<unsigned char>(c)));
  }
  return utf8;
}

std::unique_ptr<RowSource> MakeRowSource(std::string_view format, const OpenInput& open,
                                         const ImportWarn& warn) {
  if (format == "csv") {
    return MakeCsvSource(open(), warn);
  }
  if (format == "json") {
    return MakeJsonSource(open());
  }
  if (format == "syncterm" || format == "bbslist") {
    // This input is used up by the detection and closed at the end of the statement, so the source
    // below needs a second one from `open`.
    Charset charset = DetectCharset(*open());
    return format == "syncterm" ? MakeSynctermSource(open(), charset, warn)
                                : MakeBbslistSource(open(), charset, warn);
  }
  return nullptr;
}

bool IsImportFormat(std::string_view format) {
  return format == "csv" || format == "json" || ReadsInputTwice(format);
}

// Has to agree with the branch of MakeRowSource that calls DetectCharset.
bool ReadsInputTwice(std::string_view format) {
  return format == "syncterm" || format == "bbslist";
}

store::BbsRecord BlankRecord() {
  store::BbsRecord record;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    FieldOf(record, i).assign(FieldWidth(i), ' ');
  }
  return record;
}

std::string CutToField(std::size_t index, std::string_view utf8, bool& cut) {
  const std::size_t width = FieldWidth(index);
  std::size_t pos = 0;
  std::size_t characters = 0;
  while (pos < utf8.size() && characters < width) {
    if (!NextUtf8(utf8, pos)) {
      ++pos;
    }
    ++characters;
  }
  // Settled before the trailing blanks go, so dropping blanks within the width does not count as a
  // cut.
  cut = pos < utf8.size();
  std::string_view kept = utf8.substr(0, pos);
  std::size_t last = kept.find_last_not_of(' ');
  return std::string(kept.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

bool StoreField(store::BbsRecord& record, std::size_t index, std::string_view value, long line,
                ImportError& error) {
  std::string why;
  std::optional<std::string> stored = EncodeField(index, value, why);
  // On a refusal the record keeps its old field, and `error.fatal` stays as the caller had it.
  if (!stored) {
    error.line = line;
    error.field = std::string(kFieldNames[index]);
    error.why = why;
    return false;
  }
  FieldOf(record, index) = std::move(*stored);
  return true;
}

RowSource::Next NextCsvRow(CsvRows& rows, std::vector<std::string>& values, ImportError& error,
                           bool& done) {
  long line = 0;
  std::string why;
  bool fatal = false;
  CsvRows::Got got = rows.Read(values, line, why, fatal);
  if (got == CsvRows::Got::kEnd) {
    done = true;
    return RowSource::Next::kEnd;
  }
  // Set for a good row too, so the caller can refuse one of its values with the line already in
  // place.
  error = ErrorAt(line);
  if (got == CsvRows::Got::kMalformed) {
    error.why = why;
    error.fatal = fatal;
    done = fatal;
    return RowSource::Next::kRefused;
  }
  return RowSource::Next::kRow;
}

bool ReadCsvHeader(CsvRows& rows, std::vector<std::string>& values, ImportError& error) {
  error = ImportError{};
  long line = 0;
  std::string why;
  bool fatal = false;
  CsvRows::Got got = rows.Read(values, line, why, fatal);
  if (got == CsvRows::Got::kEnd) {
    return false;
  }
  error = ErrorAt(line);
  // Any fault in the header is fatal, whatever `fatal` says of the CSV itself.
  error.fatal = true;
  if (got == CsvRows::Got::kMalformed) {
    error.why = "the header row " + why;
    return false;
  }
  return true;
}

std::string_view TrimmedBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace sysop

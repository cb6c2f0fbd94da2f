// The export formats, each streamed one record at a time.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/cp437.h"
#include "platform/files.h"
#include "store/listing_writer.h"
#include "sysop/addresses.h"
#include "sysop/bytes.h"
#include "sysop/formats.h"
#include "sysop/history_text.h"
#include "sysop/html_pages.h"
#include "sysop/utf8.h"

namespace sysop {

namespace {

using store::BbsRecord;

// The door's own two listing files, through the listing's own writer.
class BlockWriter : public ExportWriter {
 public:
  explicit BlockWriter(store::ListingKind kind) : kind_(kind) {}
  void Begin(Sink& out) override {
    if (!store::ListingHead(kind_).empty()) {
      out.Write(store::ListingHead(kind_));
    }
  }
  void Record(long /*number*/, const BbsRecord& record, Sink& out) override {
    block_.clear();
    if (kind_ == store::ListingKind::kPlain) {
      store::AppendPlainBlock(record, block_);
    } else {
      store::AppendAnsiBlock(record, block_);
    }
    out.Write(block_);
  }
  void End(Sink& out) override {
    if (!store::ListingTail(kind_).empty()) {
      out.Write(store::ListingTail(kind_));
    }
  }

 private:
  store::ListingKind kind_;
  std::string block_;
};

// Appends a stored field trimmed and CP437 decoded, each ASCII byte for
// which `escape` gives a text as that text instead. Runs of bytes that need
// neither go in one piece.
template <typename Escape>
void AppendEscaped(std::string& out, std::string_view stored, Escape escape) {
  stored = TrimmedField(stored);
  std::size_t run = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    auto byte = static_cast<unsigned char>(stored[i]);
    std::string_view instead = byte < 128 ? escape(byte) : std::string_view();
    if (byte < 128 && instead.empty()) {
      continue;
    }
    out.append(stored.substr(run, i - run));
    run = i + 1;
    if (byte >= 128) {
      AppendCp437High(out, byte);
    } else {
      out.append(instead);
    }
  }
  out.append(stored.substr(run));
}

// A text for each of the bytes 0 to 127 that a form cannot hold as it is.
using EscapeTable = std::array<std::string, 128>;

// The control bytes (0-31 and DEL) each as `control` writes it, then the
// bytes a form names itself.
template <typename Control>
EscapeTable MakeEscapes(Control control,
                        std::initializer_list<std::pair<char, std::string_view>> named) {
  EscapeTable table;
  for (std::size_t byte = 0; byte < 0x20; ++byte) {
    table[byte] = control(static_cast<std::uint8_t>(byte));
  }
  table[0x7F] = control(std::uint8_t{0x7F});
  for (const auto& [byte, text] : named) {
    table[static_cast<unsigned char>(byte)] = text;
  }
  return table;
}

// DEL needs no escape in JSON, but shown raw it is invisible: it is \u007f
// like the control bytes.
const EscapeTable& JsonEscapes() {
  static const EscapeTable kTable = MakeEscapes(
      [](std::uint8_t byte) {
        static constexpr char kHex[] = "0123456789abcdef";
        return std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 0xF];
      },
      {{'\b', "\\b"},
       {'\f', "\\f"},
       {'\n', "\\n"},
       {'\r', "\\r"},
       {'\t', "\\t"},
       {'"', "\\\""},
       {'\\', "\\\\"}});
  return kTable;
}

// Each byte as a JSON string holds it: escaped, itself, or its UTF-8.
const ByteForms& JsonForms() {
  static const ByteForms kForms = [] {
    ByteForms forms{};
    for (std::size_t byte = 0; byte < forms.size(); ++byte) {
      std::string form;
      if (byte >= 128) {
        AppendCp437High(form, static_cast<unsigned char>(byte));
      } else if (!JsonEscapes()[byte].empty()) {
        form = JsonEscapes()[byte];
      } else {
        form.push_back(static_cast<char>(byte));
      }
      form.copy(forms[byte].bytes, sizeof forms[byte].bytes);
      forms[byte].size = static_cast<std::uint8_t>(form.size());
    }
    return forms;
  }();
  return kForms;
}

// The key before each field's value, the opening quote included.
constexpr std::array<ShortText, 7> kJsonKeys = {
    MakeShortText(",\"name\":\""),  MakeShortText(",\"phone\":\""), MakeShortText(",\"rate\":\""),
    MakeShortText(",\"sysop\":\""), MakeShortText(",\"type\":\""),  MakeShortText(",\"hours\":\""),
    MakeShortText(",\"notes\":\"")};
static_assert(kJsonKeys.size() == kFieldNames.size());

constexpr std::string_view kNoHistory =
    ",\"added\":null,\"added_by\":null,\"changed\":null,\"address\":";

char* PutTime(char* at, const std::optional<store::UtcTime>& time) {
  if (!time) {
    return PutText(at, "null");
  }
  *at++ = '"';
  at = PutUtcText(at, *time);
  *at++ = '"';
  return at;
}

// The history keys after a record's fields. REQUIRES: room for
// kMostHistory bytes.
constexpr std::size_t kMostHistory = 512 + 8 * store::kCallerWidth;
char* PutHistory(char* at, const store::History* history, std::string_view notes) {
  static const store::History kUnknown;
  const store::History& h = history ? *history : kUnknown;
  if (!h.added && !h.added_by && !h.changed) {
    at = PutText(at, kNoHistory);
  } else {
    at = PutText(at, ",\"added\":");
    at = PutTime(at, h.added);
    at = PutText(at, ",\"added_by\":");
    if (h.added_by) {
      at = PutText(at, "{\"caller\":\"");
      at = PutForms(at, WithoutTrailingBlanks(h.added_by->caller), JsonForms());
      at = PutText(at, "\",\"node\":");
      at = std::to_chars(at, at + 16, h.added_by->node).ptr;
      *at++ = '}';
    } else {
      at = PutText(at, "null");
    }
    at = PutText(at, ",\"changed\":");
    at = PutTime(at, h.changed);
    at = PutText(at, ",\"address\":");
  }
  std::optional<NotesAddress> address;
  if (notes.find(':') != std::string_view::npos) {
    address = TelnetAddressIn(WithoutTrailingBlanks(notes));
  }
  if (address) {
    *at++ = '"';
    at = PutText(at, address->host);
    *at++ = ':';
    at = PutText(at, address->port);
    *at++ = '"';
  } else {
    at = PutText(at, "null");
  }
  at = PutText(at, ",\"verified\":");
  if (h.verified) {
    at = PutText(at, "{\"at\":");
    at = PutTime(at, h.verified->at);
    at = PutText(at, ",\"result\":\"");
    at = PutText(at, store::AnswerName(h.verified->result));
    at = PutText(at, "\",\"ms\":");
    if (h.verified->ms) {
      at = std::to_chars(at, at + 16, *h.verified->ms).ptr;
    } else {
      at = PutText(at, "null");
    }
    *at++ = '}';
  } else {
    at = PutText(at, "null");
  }
  at = PutText(at, ",\"answered\":");
  return PutTime(at, h.answered);
}

// Every record goes into one large buffer, handed on in big pieces.
class JsonWriter : public ExportWriter {
 public:
  bool WantsHistory() const override { return true; }
  void Begin(Sink& /*out*/) override {}
  void Record(long number, const BbsRecord& record, Sink& out) override {
    Format(
        number, [&record](std::size_t i) { return std::string_view(FieldOf(record, i)); }, out);
  }
  bool RecordBytes(long number, std::string_view bytes, Sink& out) override {
    if (bytes.size() != store::kRecordSize) {
      return false;
    }
    Format(
        number,
        [bytes](std::size_t i) {
          return bytes.substr(store::kRecordFields[i].offset, store::kRecordFields[i].width);
        },
        out);
    return true;
  }
  void End(Sink& out) override {
    if (!text_.Text().empty()) {
      out.Write(text_.Text());
      text_.Clear();
    }
    out.Write(first_ ? "[]\n" : "\n]\n");
  }

 private:
  // `field(i)` gives the stored field i.
  template <typename Field>
  void Format(long number, Field field, Sink& out) {
    // Six bytes at most for a stored byte, the keys and the number besides.
    char* at = text_.Room(7 * store::kRecordSize + 256 + kMostHistory);
    static constexpr ShortText kFirst = MakeShortText("[\n{\"number\":");
    static constexpr ShortText kNext = MakeShortText(",\n{\"number\":");
    const ByteForms& forms = JsonForms();
    at = PutShort(at, first_ ? kFirst : kNext);
    first_ = false;
    at = std::to_chars(at, at + 24, number).ptr;
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      at = PutShort(at, kJsonKeys[i]);
      at = PutForms(at, WithoutTrailingBlanks(field(i)), forms);
      *at++ = '"';
    }
    at = PutHistory(at, history_, field(kFieldNames.size() - 1));
    *at++ = '}';
    text_.Used(at);
    if (text_.Full()) {
      out.Write(text_.Text());
      text_.Clear();
    }
  }

  bool first_ = true;
  PieceBuffer text_;
};

// A stored field as a csv value: trimmed, CP437 decoded, quoted when it
// holds a comma, a quote or a line end (the same bytes in both sets).
void AppendCsvField(std::string& out, std::string_view stored) {
  bool plain = true;
  for (char c : TrimmedField(stored)) {
    plain = plain && c != ',' && c != '"' && c != '\r' && c != '\n';
  }
  if (plain) {
    AppendEscaped(out, stored, [](unsigned char) { return std::string_view(); });
    return;
  }
  out.push_back('"');
  AppendEscaped(out, stored, [](unsigned char byte) {
    return byte == '"' ? std::string_view("\"\"") : std::string_view();
  });
  out.push_back('"');
}

class CsvWriter : public ExportWriter {
 public:
  void Begin(Sink& out) override {
    std::string header = "number";
    for (std::string_view name : kFieldNames) {
      header.push_back(',');
      header += name;
    }
    header += "\r\n";
    out.Write(header);
  }
  void Record(long number, const BbsRecord& record, Sink& out) override {
    line_ = std::to_string(number);
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      line_.push_back(',');
      AppendCsvField(line_, FieldOf(record, i));
    }
    line_ += "\r\n";
    out.Write(line_);
  }
  void End(Sink& /*out*/) override {}

 private:
  std::string line_;
};

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A value on one line of its own: what would end the line or start another
// section becomes '?'.
std::string IniValue(std::string_view text, bool section_name) {
  std::string value;
  value.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F || (section_name && (c == '[' || c == ']'))) {
      value.push_back('?');
    } else {
      value.push_back(c);
    }
  }
  return value;
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

// A dialing directory of INI sections. Section names must differ (terminal
// programs compare them ignoring case), so this one keeps every name it gave:
// unlike the other writers its memory grows with the list, by one section
// name a record.
class SynctermWriter : public ExportWriter {
 public:
  void Begin(Sink& /*out*/) override {}
  void Record(long /*number*/, const BbsRecord& record, Sink& out) override {
    std::string name = IniValue(DecodeField(record.BbsName), true);
    if (name.empty()) {
      name = "(no name)";
    }
    std::string section = name;
    std::string key = LowerAscii(name);
    if (!used_.insert(key).second) {
      // Counting on from the last copy of this name keeps a list of one
      // name many times over from going through every number again.
      long& copy = next_copy_[key];
      copy = std::max(copy, 2L);
      do {
        section = name + " (" + std::to_string(copy++) + ")";
      } while (!used_.insert(LowerAscii(section)).second);
    }
    std::string phone = IniValue(DecodeField(record.Phone), false);
    std::string notes = IniValue(DecodeField(record.Notes), false);
    std::string rate = BpsRate(DecodeField(record.BaudRate));

    std::string text = first_ ? "[" : "\n[";
    first_ = false;
    text += section + "]\n";
    if (std::optional<NotesAddress> telnet = TelnetAddressIn(notes)) {
      // No BPSRate: the terminal shows a telnet board at that rate, and the
      // record's modem rate would make it crawl.
      text += "ConnectionType=Telnet\nAddress=" + telnet->host + "\nPort=" + telnet->port + "\n";
    } else {
      text += "ConnectionType=Modem\nAddress=" + phone + "\n";
      if (!rate.empty()) {
        text += "BPSRate=" + rate + "\n";
      }
    }
    text += "Comment=" + notes + "\n";
    out.Write(text);
  }
  void End(Sink& /*out*/) override {}

 private:
  bool first_ = true;
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, long> next_copy_;
};

}  // namespace

std::string BpsRate(std::string_view rate) {
  std::size_t point = rate.find('.');
  if (point == std::string_view::npos) {
    return AllDigits(rate) && rate.find_first_not_of('0') != std::string_view::npos
               ? std::string(rate.substr(rate.find_first_not_of('0')))
               : std::string();
  }
  std::string_view whole = rate.substr(0, point);
  std::string_view tenths = rate.substr(point + 1);
  if (!AllDigits(whole) || tenths.size() != 1 || !AllDigits(tenths) ||
      whole.find_first_not_of('0') == std::string_view::npos) {
    return std::string();
  }
  return std::string(whole.substr(whole.find_first_not_of('0'))) + std::string(tenths) + "00";
}

std::unique_ptr<ExportWriter> MakeExportWriter(std::string_view format) {
  if (format == "plain") {
    return std::make_unique<BlockWriter>(store::ListingKind::kPlain);
  }
  if (format == "ansi") {
    return std::make_unique<BlockWriter>(store::ListingKind::kAnsi);
  }
  if (format == "json") {
    return std::make_unique<JsonWriter>();
  }
  if (format == "csv") {
    return std::make_unique<CsvWriter>();
  }
  if (format == "html") {
    return MakeHtmlPage(PageOptions{});
  }
  if (format == "ansi-html") {
    return MakeAnsiHtmlPage(PageOptions{});
  }
  if (format == "syncterm") {
    return std::make_unique<SynctermWriter>();
  }
  return nullptr;
}

}  // namespace sysop

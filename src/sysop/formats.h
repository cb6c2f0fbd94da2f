// The sysop program's text forms: the fields of a record by name, the rule
// that turns a UTF-8 value into stored CP437 bytes (shared by edit and
// import), the export writers and the import parsers.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/history.h"
#include "store/record.h"

namespace sysop {

// Field names in the record's order, as the command line and the text forms use them.
inline constexpr std::array<std::string_view, 7> kFieldNames = {"name", "phone", "rate", "sysop",
                                                                "type", "hours", "notes"};

// The stored (fixed-width, CP437) field `index` (0..6, in kFieldNames order) of a record, and its
// width. REQUIRES: index < kFieldNames.size().
std::string& FieldOf(store::BbsRecord& record, std::size_t index);
const std::string& FieldOf(const store::BbsRecord& record, std::size_t index);
std::size_t FieldWidth(std::size_t index);
// The index of a field name, nullopt when none.
std::optional<std::size_t> FieldIndex(std::string_view name);

// A UTF-8 value as the CP437 bytes to store in field `index`, blank-filled to the field's width;
// on refusal returns nullopt and sets `why` ("longer than its 30 characters", "holds U+20AC,
// which has no form in the PC character set", "holds a control character", "holds a semicolon").
// Bytes that are no UTF-8 are refused as well ("is not UTF-8 text"); C1 controls (U+0080 to
// U+009F) count as control characters. The width counts characters, not bytes. A stored value
// that is DecodeField of a field line input could have stored (bytes 32 to 255 but 127 and ';')
// gives back that field byte for byte: the trailing blanks an export trims are the fill.
std::optional<std::string> EncodeField(std::size_t index, std::string_view utf8, std::string& why);
// A stored field trimmed of trailing blanks, CP437 decoded to UTF-8 (bytes below 32 and 127 as the
// same code points).
std::string DecodeField(std::string_view stored);

// Where an export writes: pieces in order (a buffered file or standard output).
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// One export format, streamed: Begin, Record for every record in order, End. Memory flat in the
// count.
class ExportWriter {
 public:
  virtual ~ExportWriter() = default;
  virtual void Begin(Sink& out) = 0;
  virtual void Record(long number, const store::BbsRecord& record, Sink& out) = 0;
  // The same from the 166 stored bytes, for a writer that formats them as they are; false (nothing
  // written) when it does not, and Record is called instead.
  virtual bool RecordBytes(long /*number*/, std::string_view /*bytes*/, Sink& /*out*/) {
    return false;
  }
  virtual void End(Sink& out) = 0;

  // Whether the writer shows each record's history (store/history.h); if
  // so, SetHistory gives it before each Record or RecordBytes (nullptr, or
  // never set: unknown).
  virtual bool WantsHistory() const { return false; }
  void SetHistory(const store::History* history) { history_ = history; }

 protected:
  const store::History* history_ = nullptr;
};

// The rate as bits per second in digits, empty when it is no number. The speed menu stores 14400
// and 19200 as "14.4" and "19.2"; a rate typed the same way in thousands ("28.8") reads alike.
std::string BpsRate(std::string_view rate);

// "plain", "ansi", "json", "csv", "html", "ansi-html", "syncterm"; nullptr for any other name.
//  - plain, ansi: the door's two listing files, through the listing's own writer.
//  - json: "[", one object a line ({"number":1,"name":...} in kFieldNames order) joined by ",",
//    "]" and a line end; "[]" for no records. Fields trimmed and decoded as DecodeField, with '"',
//    '\', the bytes below 32 and 127 escaped. After the fields: "added", "added_by"
//    ({"caller":NAME,"node":N}), "changed", "address" ("host:port" by TelnetAddressIn), "verified"
//    ({"at":TIME,"result":RESULT,"ms":N or null}) and "answered", each null when unknown;
//    times "YYYY-MM-DDTHH:MM:SSZ".
//  - csv: a header row "number,name,phone,rate,sysop,type,hours,notes", then a row a record;
//    CRLF line ends, a value quoted (quotes doubled) when it holds ',', '"', CR or LF.
//  - html, ansi-html: the pages of sysop/html_pages.h with their default title and no moment
//    written.
//  - syncterm: UTF-8 INI sections with LF line ends: "[name]" (" (2)", " (3)"... for a name used
//    before, ASCII case ignored; "(no name)" for an empty one; '[' and ']' in it become '?'),
//    ConnectionType, Address (and Port for telnet), for a modem BPSRate when the rate is a number
//    (300, 1200; "14.4" and the like in thousands: 14400; the terminal would show a telnet board
//    at that rate), Comment. Control bytes become '?' so that no value
//    runs onto a line of its own. Unlike the others its memory grows with the number of records,
//    since every section name given is kept.
std::unique_ptr<ExportWriter> MakeExportWriter(std::string_view format);

// A refused import: where (`line` as an editor numbers the input's lines, from 1; 0 for the input
// as a whole), what within it (`where`: "record 3" of a json array, "section [Owl]"; may be
// empty), the field ("" when the row itself is malformed), why, and whether the rest of the input
// can still be read past it.
struct ImportError {
  long line = 0;
  std::string where;
  std::string field;
  std::string why;
  bool fatal = false;
};

// The records that `text` in "csv" or "json" (as exported) gives, every field through
// EncodeField; all or nothing: on the first bad row returns nullopt and fills `error`. `number` is
// ignored; missing keys/columns are empty. An unknown format is a caller error (REQUIRES: format
// is one sysop/import_rows.h reads: csv, json, syncterm, bbslist; the last two as told there).
// A UTF-8 byte-order mark is skipped. csv: RFC 4180 with a header row naming the columns in any
// order and any case; LF is taken for CRLF and empty lines are skipped; columns that are none of
// the record's are left out (with one warning naming them, which ParseImport drops); a header
// naming no known column, or one twice, is refused (fatal). json: an array of flat objects (but
// for the history keys of ImportRow, whose values are checked and left out here), a refusal
// naming the record besides the line it starts on; a field's value is a string, a number (its
// text as written) or null (empty); a key that is no column, or one given twice, is refused; a
// text that is no array is refused at its first line.
std::optional<std::vector<store::BbsRecord>> ParseImport(std::string_view format,
                                                         std::string_view text, ImportError& error);

}  // namespace sysop

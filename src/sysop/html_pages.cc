/*
 * Turns records into web pages in two ways. One export writer builds a table, a row for each
 * record; the other plays the store's ANSI listing through a small terminal interpreter that turns
 * colour sequences into spans with style classes. Both begin with the same page head, and both
 * need Begin, then the records, then End, because the tags opened in Begin are closed in End. The
 * interpreter keeps its colours and any half-read sequence between calls, so one writer serves one
 * page and its blocks must arrive in order.
 */
#include "sysop/html_pages.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/cp437.h"
#include "store/listing_writer.h"
#include "sysop/addresses.h"
#include "sysop/history_text.h"
#include "sysop/utf8.h"

namespace sysop {

namespace {

using store::BbsRecord;

// UTF-8 text for a page: the five characters HTML gives a meaning escaped,
// a control character as the PC's picture for it, as the door's screens
// show it.
void AppendHtml(std::string& out, std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // The test uses the unsigned byte because a plain char may be negative: UTF-8 bytes from
        // 0x80 up would otherwise count as below 0x20. They pass through unchanged, while a line
        // end or tab becomes a picture.
        if (byte < 0x20 || byte == 0x7F) {
          AppendUtf8(out, platform::Cp437ToUnicode(byte));
        } else {
          out.push_back(c);
        }
    }
  }
}

// The start of a page: its head with `style`, the heading and when it was
// written.
std::string PageHead(const PageOptions& options, std::string_view style) {
  std::string head =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>";
  AppendHtml(head, options.title);
  head += "</title>\n<style>\n";
  // The style goes in unescaped: a browser decodes no entities inside a style element, so escaping
  // would spoil the quoted font names of ScreenStyle.
  head += style;
  head += "</style>\n</head>\n<body>\n<h1>";
  AppendHtml(head, options.title);
  head += "</h1>\n";
  if (!options.written.empty()) {
    std::string shown = options.written;
    // The size test keeps index 10 in range. "2026-02-01T13:04:05" is shown as "2026-02-01
    // 13:04:05", while the datetime attribute keeps its T.
    if (shown.size() > 10 && shown[10] == 'T') {
      shown[10] = ' ';
    }
    head += "<p>Written <time datetime=\"";
    AppendHtml(head, options.written);
    head += "\">";
    AppendHtml(head, shown);
    head += "</time></p>\n";
  }
  return head;
}

constexpr std::string_view kTableStyle =
    "body { font-family: sans-serif; margin: 1em; color: #111; background: #fff; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { border: 1px solid #888; padding: 2px 6px; text-align: left; vertical-align: top; }\n"
    "th { background: #e8e8e8; }\n"
    "a { color: #0645ad; }\n";

class HtmlPage : public ExportWriter {
 public:
  explicit HtmlPage(PageOptions options) : options_(std::move(options)) {}
  void Begin(Sink& out) override {
    // The two history headings hang on the same option as the two cells Record adds, so headings
    // and rows stay level: eight columns without history, ten with it.
    out.Write(PageHead(options_, kTableStyle) +
              "<table>\n"
              "<thead>\n"
              "<tr><th>Number</th><th>Name</th><th>Phone</th><th>Rate</th><th>Sysop</th>"
              "<th>Type</th><th>Hours</th><th>Notes</th>" +
              std::string(options_.history ? "<th>Added</th><th>Last answered</th>" : "") +
              "</tr>\n"
              "</thead>\n"
              "<tbody>\n");
  }
  bool WantsHistory() const override { return options_.history; }
  void Record(long number, const BbsRecord& record, Sink& out) override {
    line_ = "<tr><td>" + std::to_string(number) + "</td>";
    // Stops one short of the last field: that is the notes, which go through AppendNotes below to
    // get their link.
    for (std::size_t i = 0; i + 1 < kFieldNames.size(); ++i) {
      line_ += "<td>";
      AppendHtml(line_, DecodeField(FieldOf(record, i)));
      line_ += "</td>";
    }
    line_ += "<td>";
    AppendNotes(DecodeField(record.Notes));
    line_ += "</td>";
    if (options_.history) {
      // A record may come without a history. Its two cells are still written, empty, so the row
      // keeps its ten columns.
      const store::History* history = history_;
      AppendMoment(history ? history->added : std::nullopt);
      AppendMoment(history ? history->answered : std::nullopt);
    }
    line_ += "</tr>\n";
    out.Write(line_);
  }
  void End(Sink& out) override {
    out.Write(
        "</tbody>\n"
        "</table>\n"
        "</body>\n"
        "</html>\n");
  }

 private:
  // A cell with the day of `moment` in UTC, the whole moment in its
  // datetime; an empty cell when it is not known.
  void AppendMoment(std::optional<store::UtcTime> moment) {
    line_ += "<td>";
    if (moment) {
      // The first ten characters are the day: "2026-02-01T13:04:05Z" shows as "2026-02-01".
      std::string text = UtcText(*moment);
      line_ += "<time datetime=\"" + text + "\">" + text.substr(0, 10) + "</time>";
    }
    line_ += "</td>";
  }

  // Writes the notes in three pieces, before, inside and after the address. The offsets count in
  // the unescaped text, so the cutting has to come first and the escaping after it, piece by
  // piece.
  void AppendNotes(const std::string& notes) {
    std::optional<NotesAddress> telnet = TelnetAddressIn(notes);
    if (!telnet) {
      AppendHtml(line_, notes);
      return;
    }
    AppendHtml(line_, std::string_view(notes).substr(0, telnet->begin));
    line_ += "<a href=\"telnet://";
    AppendHtml(line_, telnet->host);
    if (telnet->port != "23") {
      line_ += ":" + telnet->port;
    }
    line_ += "\">";
    AppendHtml(line_, std::string_view(notes).substr(telnet->begin, telnet->end - telnet->begin));
    line_ += "</a>";
    AppendHtml(line_, std::string_view(notes).substr(telnet->end));
  }

  PageOptions options_;
  std::string line_;
};

// The PC's sixteen colours, as VGA shows them.
constexpr std::array<std::string_view, 16> kPalette = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
// ANSI's colour order (red, green, yellow...) as the PC's numbers.
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

std::string ScreenStyle() {
  std::string style =
      "body { margin: 0; padding: 1em; background: #000; color: #aaa; }\n"
      "h1, p { font-family: sans-serif; color: #fff; margin: 0 0 0.5em 0; }\n"
      "h1 { font-size: 1.2em; }\n"
      "pre { font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", monospace; font-size: 16px;"
      " line-height: 1.2; margin: 0 0 1em 0; overflow-x: auto; }\n";
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    style += ".f" + std::to_string(i) + " { color: " + std::string(kPalette[i]) + "; }\n";
  }
  // Eight backgrounds are enough, since bold brightens the text colour alone; the text classes run
  // to f15.
  for (std::size_t i = 0; i < 8; ++i) {
    style += ".b" + std::to_string(i) + " { background: " + std::string(kPalette[i]) + "; }\n";
  }
  return style;
}

// A terminal of one screen after another: text in the colours the escape
// sequences chose, as HTML.
class AnsiScreen {
 public:
  // Appends the HTML of `bytes` to `out`; a sequence cut at the end of
  // `bytes` is finished by the next call.
  void Feed(std::string_view bytes, std::string& out) {
    for (char c : bytes) {
      Byte(static_cast<unsigned char>(c), out);
    }
  }
  // Closes what is open.
  void Finish(std::string& out) { CloseSpan(out); }

 private:
  // kEscape follows an ESC byte, kSequence follows "ESC[". Being a member's state, it lets a
  // sequence begin in one Feed and end in the next.
  enum class State { kText, kEscape, kSequence };

  void Byte(unsigned char byte, std::string& out) {
    switch (state_) {
      case State::kEscape:
        state_ = byte == '[' ? State::kSequence : State::kText;
        sequence_.clear();
        return;
      case State::kSequence:
        // A byte from 0x40 to 0x7E ends the sequence and names it; what comes before is gathered.
        // "ESC[1;33m" reaches Sequence as 'm' with "1;33" in sequence_.
        if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::kText;
          Sequence(static_cast<char>(byte), out);
        } else {
          sequence_.push_back(static_cast<char>(byte));
        }
        return;
      case State::kText:
        break;
    }
    if (byte == 0x1B) {
      state_ = State::kEscape;
      return;
    }
    if (byte == '\r') {
      return;
    }
    // A span opens only when a character needs it, so several colour changes in a row leave no
    // empty spans. A line end has no colour and opens none.
    if (byte != '\n' && style_ != open_) {
      CloseSpan(out);
      out += "<span class=\"" + style_ + "\">";
      open_ = style_;
    }
    wrote_ = true;
    if (byte == '\n') {
      // A span ends with its line, so no line of the page ends in blanks.
      CloseSpan(out);
      out.push_back('\n');
    } else if (byte == '&') {
      out += "&amp;";
    } else if (byte == '<') {
      out += "&lt;";
    } else if (byte == '>') {
      out += "&gt;";
    } else {
      // These bytes are in the PC character set, not UTF-8, so each is converted here, unlike in
      // AppendHtml. Quotes need no escape in element text.
      AppendUtf8(out, platform::Cp437ToUnicode(byte));
    }
  }

  void Sequence(char final, std::string& out) {
    // The chosen colours outlive a cleared screen. Without text since the last clearing no new
    // block starts, so a leading "ESC[2J" leaves no empty one.
    if (final == 'J' && sequence_ == "2") {
      // A fresh screen: what was shown before stays above it.
      if (wrote_) {
        CloseSpan(out);
        out += "</pre>\n<pre>";
        wrote_ = false;
      }
      return;
    }
    if (final != 'm') {
      return;
    }
    // Goes through the parameters between semicolons, an empty one counting as 0, so "ESC[m"
    // resets. For "1;33" the first pass sets bold and the second sets fg_ to 3. A number not
    // listed changes nothing.
    std::size_t start = 0;
    do {
      std::size_t end = sequence_.find(';', start);
      std::string_view part = std::string_view(sequence_).substr(
          start, end == std::string::npos ? std::string::npos : end - start);
      int value = part.empty() ? 0 : std::atoi(std::string(part).c_str());
      if (value == 0) {
        fg_ = 7;
        bg_ = 0;
        bold_ = false;
      } else if (value == 1) {
        bold_ = true;
      } else if (value == 22) {
        bold_ = false;
      } else if (value >= 30 && value <= 37) {
        fg_ = value - 30;
      } else if (value == 39) {
        fg_ = 7;
      } else if (value >= 40 && value <= 47) {
        bg_ = value - 40;
      } else if (value == 49) {
        bg_ = 0;
      }
      start = end == std::string::npos ? end : end + 1;
    } while (start != std::string::npos);
    // fg_ and bg_ stay within 0 to 7, which keeps both lookups in range. Bold with fg_ 3 gives 6 +
    // 8, so "f14 b0", the bright yellow.
    style_ = "f" + std::to_string(kAnsiToPc[static_cast<std::size_t>(fg_)] + (bold_ ? 8 : 0)) +
             " b" + std::to_string(kAnsiToPc[static_cast<std::size_t>(bg_)]);
  }

  void CloseSpan(std::string& out) {
    if (!open_.empty()) {
      out += "</span>";
      open_.clear();
    }
  }

  State state_ = State::kText;
  std::string sequence_;
  int fg_ = 7;
  int bg_ = 0;
  bool bold_ = false;
  bool wrote_ = false;
  // style_ is the wanted class and must agree with the starting fg_, bg_ and bold_. open_ is the
  // class of the span now open, empty for none, so the first character opens one.
  std::string style_ = "f7 b0";
  std::string open_;
};

class AnsiHtmlPage : public ExportWriter {
 public:
  explicit AnsiHtmlPage(PageOptions options) : options_(std::move(options)) {}
  void Begin(Sink& out) override {
    text_ = PageHead(options_, ScreenStyle()) + "<pre>";
    screen_.Feed(store::ListingHead(store::ListingKind::kAnsi), text_);
    out.Write(text_);
  }
  void Record(long /*number*/, const BbsRecord& record, Sink& out) override {
    // AppendAnsiBlock adds to its string, so the block is emptied first; both strings are members
    // so their storage can be reused.
    block_.clear();
    store::AppendAnsiBlock(record, block_);
    text_.clear();
    screen_.Feed(block_, text_);
    out.Write(text_);
  }
  void End(Sink& out) override {
    text_.clear();
    screen_.Feed(store::ListingTail(store::ListingKind::kAnsi), text_);
    // The open span has to close before the pre element that holds it.
    screen_.Finish(text_);
    text_ += "</pre>\n</body>\n</html>\n";
    out.Write(text_);
  }

 private:
  PageOptions options_;
  AnsiScreen screen_;
  std::string block_;
  std::string text_;
};

}  // namespace

PageOptions PageWrittenNow(std::string title, platform::Clock& clock) {
  PageOptions options;
  options.title = std::move(title);
  // "mm-dd-yyyy" and "hh:mm:ss" as one ISO 8601 moment.
  std::string date = clock.DateText();
  // "02-01-2026" becomes "2026-02-01". For a date of another length `written` stays empty, and
  // PageHead then leaves out the line.
  if (date.size() == 10) {
    options.written = date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2) + "T" +
                      clock.TimeText();
  }
  return options;
}

std::unique_ptr<ExportWriter> MakeHtmlPage(const PageOptions& options) {
  return std::make_unique<HtmlPage>(options);
}

std::unique_ptr<ExportWriter> MakeAnsiHtmlPage(const PageOptions& options) {
  return std::make_unique<AnsiHtmlPage>(options);
}

// A fresh terminal for each call. The surrounding pre tags are not included, though a cleared
// screen inside the text still writes "</pre>" and "<pre>" between its parts.
std::string AnsiToHtml(std::string_view ansi) {
  AnsiScreen screen;
  std::string html;
  screen.Feed(ansi, html);
  screen.Finish(html);
  return html;
}

}  // namespace sysop

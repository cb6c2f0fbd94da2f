// The listing as web pages, each one file needing nothing else (the style
// inside it, no script, nothing loaded from elsewhere): a table of the
// records, and the ANSI listing as a caller's terminal shows it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "sysop/formats.h"

namespace sysop {

inline constexpr std::string_view kDefaultPageTitle = "BBS listing";

struct PageOptions {
  // UTF-8, escaped where it is written.
  std::string title = std::string(kDefaultPageTitle);
  // When the page was written, "2026-02-01T13:04:05"; empty: the page does
  // not say.
  std::string written;
  // The list keeps a history (DIALALM.INF): the table shows when each
  // record was added and when it last answered (empty where unknown).
  bool history = false;
};

// The options with `title` and the moment the clock tells.
PageOptions PageWrittenNow(std::string title, platform::Clock& clock);

// "html": the title as heading, when it was written, then a table of the
// records (number and the seven fields, trimmed and decoded, control bytes as
// the PC's pictures, every text escaped); a telnet address in the notes, as
// the dialing directory export finds it, is a telnet:// link. With
// `options.history`, two columns more: the date each record was added and
// the date it last answered, each a <time> of the moment in UTC.
std::unique_ptr<ExportWriter> MakeHtmlPage(const PageOptions& options);

// "ansi-html": the bytes of the ANSI listing (the door's own, through the
// store's listing writer) played through a small terminal: SGR 0, 1 (bold
// as the bright colours), 30-37 and 40-47, ESC[2J (a fresh screen); other
// sequences are passed over. The PC character set shows as Unicode, the
// colours as the PC's sixteen, in one monospaced block. Memory flat in the
// count.
std::unique_ptr<ExportWriter> MakeAnsiHtmlPage(const PageOptions& options);

// The page of a text in ANSI, for the interpreter's tests: what
// MakeAnsiHtmlPage writes between its head and tail for `ansi`.
std::string AnsiToHtml(std::string_view ansi);

}  // namespace sysop

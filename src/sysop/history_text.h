// The history of records (store/history.h) in the sysop's text forms: its
// moments as UTC text, and a warning when a change could not keep it.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "store/history.h"
#include "store/list_store.h"

namespace sysop {

// "YYYY-MM-DDTHH:MM:SSZ" is this many characters.
inline constexpr std::size_t kUtcTextSize = 20;

// Writes the moment as "YYYY-MM-DDTHH:MM:SSZ" at `out`, its end returned.
// REQUIRES: room for kUtcTextSize bytes; a year from 0 to 9999.
char* PutUtcText(char* out, store::UtcTime time);
std::string UtcText(store::UtcTime time);
// The moment that text in exactly that form names; nullopt for any other
// text or a date that does not exist.
std::optional<store::UtcTime> ParseUtcText(std::string_view text);

// `list --long`'s columns before a record's fields: when it was added, by
// whom, and its last verification, each blank-filled to its width and two
// more ("-" for what is unknown), the caller in UTF-8.
std::string HistoryColumns(const store::History& history);
// "answered in 12 ms", "timed out" and so on.
std::string VerificationText(const store::History::Verification& verified);

// Whether prune takes a record of this history (one with an address): its
// last verification did not answer, and it has not answered for `days`
// days or more by `now` (one that never answered counts from its first
// verification). A record never verified is never stale.
bool Stale(const store::History& history, store::UtcTime now, long days);

// Says on `err` why the last change could not keep the records' history,
// when it could not; the change itself stands.
void WarnOfHistory(store::ListStore& store, std::ostream& err);

}  // namespace sysop

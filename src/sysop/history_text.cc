/*
 * Converts moments between seconds since 1970 and a fixed-width UTC text, and words a record's
 * history for display. Writing splits a time into a day number and the seconds within that day,
 * and turns the day into a date; parsing goes the other way and converts the result back to prove
 * that the date exists. The column text is built on the same time writer. The only state kept
 * between calls is a small per-thread store of date texts.
 */
#include "sysop/history_text.h"

#include <array>
#include <climits>
#include <cstring>
#include <ostream>

#include "sysop/bytes.h"
#include "sysop/utf8.h"

namespace sysop {

namespace {

constexpr std::int64_t kDaySeconds = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (the civil-from-days algorithm, eras of 400 years).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is taken to start in March, which puts the leap day at its very end; January and
  // February therefore belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years too: year -1 falls in era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 31 for
  // April, 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01, so that date gives 4 * 146097
  // + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters on the era's final day
  // only: 146096 gives year 399, where without it the result would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Months 10 and 11 of the March year are January and February, which the next line moves into
  // the following calendar year.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

// Fills from the right, so small values get leading zeros: 7 in two digits is "07". Returns the
// place after the last digit and writes no terminator.
char* PutDigits(char* out, std::int64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + digits;
}

// REQUIRES: at + count within `text`, which is not checked here. On false, `value` may hold the
// digits read so far.
bool Digits(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

}  // namespace

// REQUIRES: room for kUtcTextSize bytes at `out`; no terminator is written. Returns the place
// after the 'Z'.
char* PutUtcText(char* out, store::UtcTime time) {
  // Rounds down, so that the seconds left over are 0 to 86399 before 1970 as well: time -1 is day
  // -1 and second 86399, 23:59:59 on 1969-12-31.
  std::int64_t days = time >= 0 ? time / kDaySeconds : (time - kDaySeconds + 1) / kDaySeconds;
  auto seconds = static_cast<unsigned>(time - days * kDaySeconds);
  // The moments of a long list fall on few days (a record's added and its
  // verification on two): the dates of the last two are kept.
  struct Date {
    // A value no time divided by kDaySeconds can reach, so an unfilled slot never matches.
    std::int64_t days = INT64_MIN;
    // Ten characters of date and the 'T', without a terminator.
    char text[11];
  };
  // One pair a thread, so no lock is needed.
  thread_local Date dates[2];
  thread_local unsigned older = 0;
  Date* date = dates[0].days == days ? &dates[0] : dates[1].days == days ? &dates[1] : nullptr;
  if (date == nullptr) {
    date = &dates[older];
    // The slots are refilled in turn, whichever was read last.
    older ^= 1;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    char* at = PutDigits(date->text, year, 4);
    *at++ = '-';
    at = PutDigits(at, month, 2);
    *at++ = '-';
    at = PutDigits(at, day, 2);
    *at = 'T';
    date->days = days;
  }
  std::memcpy(out, date->text, sizeof date->text);
  out += sizeof date->text;
  // The pairs "00" to "99" in a row, built at compile time; n's pair starts at 2 * n.
  static constexpr auto kTwo = [] {
    std::array<char, 200> two{};
    for (unsigned n = 0; n < 100; ++n) {
      two[std::size_t{2} * n] = static_cast<char>('0' + n / 10);
      two[std::size_t{2} * n + 1] = static_cast<char>('0' + n % 10);
    }
    return two;
  }();
  auto put_two = [&](unsigned n) {
    std::memcpy(out, &kTwo[std::size_t{2} * n], 2);
    out += 2;
  };
  put_two(seconds / 3600);
  *out++ = ':';
  put_two(seconds / 60 % 60);
  *out++ = ':';
  put_two(seconds % 60);
  *out++ = 'Z';
  return out;
}

std::string UtcText(store::UtcTime time) {
  char text[kUtcTextSize];
  PutUtcText(text, time);
  return std::string(text, kUtcTextSize);
}

std::optional<store::UtcTime> ParseUtcText(std::string_view text) {
  unsigned year = 0;
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  // The length is compared first: the fixed positions after it may be read only once it holds.
  if (text.size() != kUtcTextSize || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != 'Z' || !Digits(text, 0, 4, year) ||
      !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) || !Digits(text, 11, 2, hour) ||
      !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  // Day has no upper bound here, since that depends on the month; the conversion back below
  // settles it. A leap second (60) is refused.
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::int64_t days = DaysFromCivil(year, month, day);
  // A day past the month's end comes back as another date.
  std::int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  CivilFromDays(days, y, m, d);
  // 2023-02-30 comes back as 2023-03-02 and is refused.
  if (y != year || m != month || d != day) {
    return std::nullopt;
  }
  return days * kDaySeconds + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
}

// The milliseconds are shown for an answered call only, even if another result carries them.
std::string VerificationText(const store::History::Verification& verified) {
  std::string text(store::AnswerName(verified.result));
  if (verified.result == store::Answer::kAnswered && verified.ms) {
    text += " in " + std::to_string(*verified.ms) + " ms";
  }
  return text;
}

std::string HistoryColumns(const store::History& history) {
  // Wide enough for most names and results; a longer one pushes the rest.
  constexpr std::size_t kByWidth = 34;
  constexpr std::size_t kVerifiedWidth = 46;
  // Pads by characters shown, not by bytes, since a decoded name can take more bytes than places.
  // The two blanks follow every column, the last one included.
  auto column = [](std::string text, std::size_t width, std::size_t characters) {
    if (characters < width) {
      text.append(width - characters, ' ');
    }
    return text + "  ";
  };
  std::string added = history.added ? UtcText(*history.added) : "-";
  std::string by = "-";
  std::size_t by_characters = 1;
  if (history.added_by) {
    std::string_view caller = WithoutTrailingBlanks(history.added_by->caller);
    // Control bytes as the PC's pictures, as list shows the fields.
    by.assign(caller.size() * 7 + 16, '\0');
    by.resize(static_cast<std::size_t>(PutForms(by.data(), caller, Cp437Glyphs()) - by.data()));
    std::string node = " on node " + std::to_string(history.added_by->node);
    by += node;
    // Each stored byte of the caller shows as one character, so the stored length is the width,
    // whatever the size of `by`.
    by_characters = caller.size() + node.size();
  }
  std::string verified = "-";
  if (history.verified) {
    verified = VerificationText(*history.verified) + " at " + UtcText(history.verified->at);
  }
  std::size_t verified_characters = verified.size();
  return column(added, kUtcTextSize, added.size()) + column(by, kByWidth, by_characters) +
         column(verified, kVerifiedWidth, verified_characters);
}

// Never stale without a verification or when the last one was answered. Otherwise the silence is
// counted from the last answer, or failing that from the first verification known. The limit is
// inclusive: with 30 days, 2592000 seconds are enough.
bool Stale(const store::History& history, store::UtcTime now, long days) {
  if (!history.verified || history.verified->result == store::Answer::kAnswered) {
    return false;
  }
  store::UtcTime since = history.answered         ? *history.answered
                         : history.first_verified ? *history.first_verified
                                                  : history.verified->at;
  return now - since >= static_cast<store::UtcTime>(days) * kDaySeconds;
}

// Only warns: the trouble goes to `err` and nothing is returned, so a command's own outcome does
// not change.
void WarnOfHistory(store::ListStore& store, std::ostream& err) {
  std::string trouble = store.TakeHistoryTrouble();
  if (!trouble.empty()) {
    err << "dialupalmanac-sysop: the history of the records could not be kept (" << trouble
        << "); the list itself is as the command says\n";
  }
}

}  // namespace sysop

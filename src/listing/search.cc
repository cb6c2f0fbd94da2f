/*
 * Asks for an area code, walks the list file from the first record to the last and shows each
 * match until ENTER is pressed. SearchByAreaCode tests the stored bytes through AreaMatches, then
 * has ReadRecord fill list.Record, which ShowRecord displays.
 */
#include "listing/search.h"

#include <algorithm>

#include "door/sysop_keys.h"
#include "door/text.h"
#include "door/visit_log.h"
#include "listing/screen.h"

namespace listing {

using door::DoorContext;

namespace {

constexpr std::size_t kAreaCodeLength = 3;

}  // namespace

// Only the first three characters count, so the caller may pass everything from the phone field
// on. The digits 212 become 2 * 100 + 1 * 10 + 2 = 212.
bool AreaMatches(double area, std::string_view phone) {
  std::string_view code = phone.substr(0, kAreaCodeLength);
  // Three digits, by far the usual case, need no general number reading.
  if (code.size() == kAreaCodeLength &&
      std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0') == area;
  }
  return door::NumericValue(code) == area;
}

void ShowRecord(Listing& list) {
  DoorContext& door = list.door;
  door::PollSysopKeys(door);
  RecordScreen(door, list.Record);
  Pause(door);
  EndLine(door);
}

void SearchByAreaCode(Listing& list) {
  DoorContext& door = list.door;
  door::PollSysopKeys(door);
  Clear(door);
  Write(door, "Enter Area Code to Search By: ", 10);
  Select(door, 15);
  std::string code = ReadAnswer(door, kAreaCodeLength);
  // A shorter answer goes back to the menu before the search is logged or the file opened.
  if (code.size() != kAreaCodeLength) {
    return;
  }
  door::LogSearched(door, code);
  double area = door::NumericValue(code);
  ListFileScope scope(list);
  OpenListFile(list);
  for (long n = 1; n <= list.RecordCount; ++n) {
    // Only a match is decoded whole.
    if (AreaMatches(area, RecordBytes(list, n).substr(kPhoneOffset))) {
      ReadRecord(list, n);
      ShowRecord(list);
    }
  }
}

}  // namespace listing

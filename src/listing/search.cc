#include "listing/search.h"

#include "door/input.h"
#include "door/output.h"
#include "door/sysop.h"
#include "door/text.h"
#include "listing/screen.h"

namespace listing {

using door::DoorContext;

namespace {

constexpr std::size_t kAreaCodeLength = 3;

}  // namespace

bool AreaMatches(double area, const std::string& phone) {
  return door::NumericValue(std::string_view(phone).substr(0, kAreaCodeLength)) == area;
}

void ShowRecord(Listing& list) {
  DoorContext& door = list.door;
  door::PollSysopKeys(door);
  const BbsRecord& record = list.Record;
  door::ClearScreen(door);
  RecordLines(door, record);
  EndLine(door);
  door::PauseForEnter(door);
  EndLine(door);
}

void SearchByAreaCode(Listing& list) {
  DoorContext& door = list.door;
  door::PollSysopKeys(door);
  door::ClearScreen(door);
  Write(door, "Enter Area Code to Search By: ", 10);
  Select(door, 15);
  ReadAnswer(door, static_cast<int>(kAreaCodeLength));
  if (door.InputText.size() != kAreaCodeLength) {
    return;
  }
  double area = door::NumericValue(door.InputText);
  ListFileScope scope(list);
  OpenListFile(list);
  for (long n = 1; n <= list.RecordCount; ++n) {
    if (AreaMatches(area, ReadRecord(list, n).Phone)) {
      ShowRecord(list);
    }
  }
}

}  // namespace listing

// Searching the listing by telephone area code.
#pragma once

#include "listing/listfile.h"

namespace listing {

void SearchByAreaCode(Listing& list);
// Shows list.Record, the record read last, and waits for ENTER.
void ShowRecord(Listing& list);
// Whether a phone field begins with `area`, compared as numbers.
bool AreaMatches(double area, std::string_view phone);

}  // namespace listing

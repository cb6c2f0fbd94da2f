// Viewing the listing: one record at a time in a browser for ANSI callers,
// or every record as five-line blocks in pages of five.
#pragma once

#include "listing/listfile.h"

namespace listing {

void ViewListing(Listing& list);
void RecordBrowser(Listing& list);
void MultiRecordListing(Listing& list);

}  // namespace listing

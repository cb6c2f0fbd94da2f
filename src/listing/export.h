// Writing the listing as the two display files the BBS shows elsewhere, a
// plain one and an ANSI one, on every quit.
#pragma once

#include <string>

#include "listing/listfile.h"
#include "store/listing_writer.h"

namespace listing {

inline constexpr const char* kLocalPlainListing = "DIALALM.BBS";
inline constexpr const char* kLocalAnsiListing = "DIALALM.SCR";

// Writes both listings, then hands the caller back to the BBS.
[[noreturn]] void QuitAndExport(Listing& list);
// Both listings from the list file; the plain one is in place before the
// ANSI one is started.
void ExportListing(Listing& list, const std::string& plain_path, const std::string& ansi_path);

// One entry's block in each listing, line ends included.
std::string PlainBlock(const BbsRecord& record);
std::string AnsiBlock(const BbsRecord& record);

}  // namespace listing

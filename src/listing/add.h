// Adding a BBS: the confirmation, the entry form (full-screen for ANSI
// callers, line by line for the others), the review, the append.
#pragma once

#include <string>

#include "listing/listfile.h"

namespace listing {

void AddBbs(Listing& list);
// Fill list.Record from the caller's answers.
void AnsiEntryForm(Listing& list);
void PlainEntryPrompts(Listing& list);
// Shows list.Record for the caller to accept or refuse; returns the answer
// in upper case ("N" refuses).
std::string ReviewBlock(Listing& list);

// The stored speed of a speed-menu choice 1-6; empty for any other.
std::string BaudRateForChoice(int choice);

}  // namespace listing

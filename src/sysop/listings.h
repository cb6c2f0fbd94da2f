// The node's two listing files, written by the sysop's program: the ones a
// configuration file names on its lines 6 and 7, through the store's listing
// writer under the lock every writer of them takes, as a door's quit writes
// them.
#pragma once

#include <string>

#include "platform/files.h"
#include "setup/config.h"
#include "store/list_store.h"

namespace sysop {

// The plain and ANSI listings a configuration names, written from `list`
// (REQUIRES: open) as it stands once the listings' lock is held. Returns the
// two paths, "PLAIN and ANSI". Failure as reading the list or writing the
// files give them; a file not written is left as it was.
std::string WriteConfiguredListings(platform::Files& files, store::ListStore& list,
                                    const setup::ConfigFacts& config);

}  // namespace sysop

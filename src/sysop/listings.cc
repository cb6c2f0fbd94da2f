#include "sysop/listings.h"

#include "setup/config.h"
#include "store/list_store.h"
#include "store/listing_writer.h"

namespace sysop {

std::string WriteConfiguredListings(platform::Files& files, store::ListStore& list,
                                    const setup::ConfigFacts& config) {
  // The list is read inside the lock, so the export that renames last has
  // read last, whichever of a node and this program it is.
  store::ListingLock lock(files, config.plain_export_path, [] {});
  list.Survey();
  store::WriteListingFile(list, files, config.plain_export_path, store::ListingKind::kPlain);
  store::WriteListingFile(list, files, config.ansi_export_path, store::ListingKind::kAnsi);
  return config.plain_export_path + " and " + config.ansi_export_path;
}

}  // namespace sysop

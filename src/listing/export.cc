/*
 * Writes the plain and ANSI listings from the list file and ends the call. QuitAndExport picks the
 * fixed names for a local start and the caller's export paths otherwise, and ExportListing does
 * the writing under a lock. PlainBlock and AnsiBlock give one entry's text without touching a
 * file.
 */
#include "listing/export.h"

#include "door/clock.h"
#include "door/sysop_keys.h"
#include "door/visit_log.h"
#include "listing/screen.h"

namespace listing {

using door::DoorContext;

std::string PlainBlock(const BbsRecord& r) {
  std::string b;
  b.reserve(store::kPlainBlockSize);
  store::AppendPlainBlock(r, b);
  return b;
}

std::string AnsiBlock(const BbsRecord& r) {
  std::string b;
  b.reserve(store::kAnsiBlockSize);
  store::AppendAnsiBlock(r, b);
  return b;
}

void ExportListing(Listing& list, const std::string& plain_path, const std::string& ansi_path) {
  ListFileScope scope(list);
  // The list is read inside the lock, so the export that renames last has
  // read last.
  door::DoorContext& door = list.door;
  // One lock, named after the plain file, covers both listings. A hang-up during the wait ends the
  // call through CheckCarrier.
  store::ListingLock lock(door.machine.files, plain_path, [&door] { door::CheckCarrier(door); });
  OpenListFile(list);
  store::WriteListingFile(*list.ListFile, list.door.machine.files, plain_path,
                          store::ListingKind::kPlain);
  store::WriteListingFile(*list.ListFile, list.door.machine.files, ansi_path,
                          store::ListingKind::kAnsi);
}

void QuitAndExport(Listing& list) {
  DoorContext& door = list.door;
  door::PollSysopKeys(door);
  Clear(door);
  EndLine(door);
  bool local = door.caller.started_local;
  ExportListing(list, local ? kLocalPlainListing : door.caller.PlainExportPath,
                local ? kLocalAnsiListing : door.caller.AnsiExportPath);
  // Reached only when both files are written, and placed before ReturnToBbs because that does not
  // come back.
  door::LogVisit(door, "exported");
  door::ReturnToBbs(door);
}

}  // namespace listing

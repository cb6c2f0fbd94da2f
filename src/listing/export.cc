#include "listing/export.h"

#include "door/clock.h"
#include "door/output.h"
#include "door/sysop.h"
#include "door/visit_log.h"
#include "listing/screen.h"

namespace listing {

using door::DoorContext;

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kClear = "\x1b[2J";
constexpr const char* kRed = "\x1b[1;31;40m";
constexpr const char* kGreen = "\x1b[1;32;40m";
constexpr const char* kYellow = "\x1b[1;33;40m";
constexpr const char* kBlue = "\x1b[1;34;40m";
constexpr const char* kCyan = "\x1b[1;36;40m";
constexpr const char* kWhite = "\x1b[1;37;40m";

const std::string kBlanks23(23, ' ');

template <typename Block>
void WriteListing(Listing& list, const std::string& path, std::string_view head, Block block) {
  std::unique_ptr<platform::ReplacementFile> file = list.door.files.CreateReplacement(path);
  file->Write(head);
  for (long n = 1; n <= list.RecordCount; ++n) {
    file->Write(block(ReadRecord(list, n)));
  }
  file->Commit();
}

}  // namespace

std::string PlainBlock(const BbsRecord& r) {
  std::string b;
  b.reserve(369);
  b.append("BBS Name:     ").append(r.BbsName).append("     BBS Type:  ").append(r.BbsType);
  b.append(kLineEnd);
  b.append("Sysop's Name: ").append(r.SysopName).append("     Hours:     ").append(r.Hours);
  b.append(kLineEnd);
  b.append("Phone Number: ").append(r.Phone).append(kBlanks23).append("Baud Rate: ");
  b.append(r.BaudRate).append(kLineEnd);
  b.append("Notes: ").append(r.Notes).append(kLineEnd);
  b.append(78, '-').append(kLineEnd);
  return b;
}

std::string AnsiBlock(const BbsRecord& r) {
  std::string b;
  b.reserve(519);
  b.append(kRed).append("BBS Name:     ").append(kGreen).append(r.BbsName);
  b.append(kCyan).append("     BBS Type:  ").append(kBlue).append(r.BbsType).append(kLineEnd);
  b.append(kCyan).append("Sysop's Name: ").append(kYellow).append(r.SysopName);
  b.append(kRed).append("     Hours:     ").append(kWhite).append(r.Hours).append(kLineEnd);
  b.append(kRed).append("Phone Number: ").append(kWhite).append(r.Phone).append(kBlanks23);
  b.append(kCyan).append("Baud Rate: ").append(kYellow).append(r.BaudRate).append(kLineEnd);
  b.append(kCyan).append("Notes: ").append(kYellow).append(r.Notes).append(kLineEnd);
  b.append(kWhite).append(78, '-').append(kLineEnd);
  return b;
}

void ExportListing(Listing& list, const std::string& plain_path, const std::string& ansi_path) {
  ListFileScope scope(list);
  OpenListFile(list);
  WriteListing(list, plain_path, {}, PlainBlock);
  WriteListing(list, ansi_path, kClear, AnsiBlock);
}

void QuitAndExport(Listing& list) {
  DoorContext& door = list.door;
  door::PollSysopKeys(door);
  door::ClearScreen(door);
  EndLine(door);
  bool local = door.caller.StartedLocal == 1;
  ExportListing(list, local ? kLocalPlainListing : door.caller.PlainExportPath,
                local ? kLocalAnsiListing : door.caller.AnsiExportPath);
  door::LogVisit(door, "exported");
  door::ReturnToBbs(door);
}

}  // namespace listing

// Takes arbitrary bytes as DIALALM.DAT: a file of whole records is read
// record by record, forwards and backwards, shown to an ANSI caller in both
// views, exported and appended to; any other length ends the program as a
// damaged file before anything is read. A record read from the file is used
// unchanged whatever its bytes, so they reach the screen, the caller and the
// export files as they are.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/text.h"
#include "fuzz/fuzz_door.h"
#include "listing/export.h"
#include "listing/listfile.h"
#include "listing/view.h"

namespace {

using store::kRecordSize;

constexpr std::size_t kPlainBlock = 369;
constexpr std::size_t kAnsiBlock = 519;
// The colour reset the ANSI listing ends with.
constexpr std::size_t kAnsiTail = 4;
constexpr std::size_t kAnsiHead = 4;

// A remote ANSI caller whose clock is running, as after start-up.
void Connect(fuzz::FakeDoor& machine) {
  machine.MakeRemote();
  // Should the views ask for more than the keys typed, the wait ends soon.
  machine.clock.on_wait = [&machine] { machine.clock.Advance(60); };
}

void ReadEvery(listing::Listing& list, const std::string& bytes) {
  listing::OpenListFile(list);
  fuzz::Expect(static_cast<std::size_t>(list.RecordCount) * kRecordSize == bytes.size(),
               "every whole record is counted");
  auto check = [&](long n) {
    const store::BbsRecord& record = listing::ReadRecord(list, n);
    fuzz::Expect(store::EncodeRecord(record) ==
                     bytes.substr(static_cast<std::size_t>(n - 1) * kRecordSize, kRecordSize),
                 "a record reads back as its bytes in the file");
  };
  for (long n = 1; n <= list.RecordCount; ++n) {
    check(n);
  }
  for (long n = list.RecordCount; n >= 1; --n) {
    check(n);
  }
  listing::CloseListFile(list);
}

void ShowBoth(fuzz::FakeDoor& machine, listing::Listing& list) {
  long count = list.RecordCount;
  std::string keys(static_cast<std::size_t>(count / 5 + 1), '\r');
  for (long n = 0; n < count; ++n) {
    keys += "N\r";
  }
  machine.serial.Type(keys);
  listing::MultiRecordListing(list);
  listing::RecordBrowser(list);
  fuzz::Expect(!list.ListFile, "a view closes the list file");
}

void Export(fuzz::FakeDoor& machine, listing::Listing& list) {
  listing::ExportListing(list, "plain", "ansi");
  auto count = static_cast<std::size_t>(list.RecordCount);
  fuzz::Expect(machine.files.files["plain"].size() == kPlainBlock * count,
               "one plain block of 369 bytes an entry");
  fuzz::Expect(machine.files.files["ansi"].size() == kAnsiHead + kAnsiBlock * count + kAnsiTail,
               "one ANSI block of 519 bytes an entry between the clear and the reset");
}

void Append(fuzz::FakeDoor& machine, listing::Listing& list, const std::string& bytes) {
  store::BbsRecord record;
  record.BbsName = bytes;
  record.Phone = bytes.substr(bytes.size() / 2);
  listing::OpenListFile(list);
  listing::WriteRecord(list, list.RecordCount + 1, record);
  listing::CloseListFile(list);
  const std::string& file = machine.files.files[store::kListFileName];
  fuzz::Expect(file.size() == bytes.size() + kRecordSize, "an append adds one record");
  fuzz::Expect(file.compare(0, bytes.size(), bytes) == 0, "an append leaves the others be");
  store::BbsRecord added = store::DecodeRecord(std::string_view(file).substr(bytes.size()));
  fuzz::Expect(added.BbsName == door::FixedWidth(record.BbsName, 30) &&
                   added.Phone == door::FixedWidth(record.Phone, 12) &&
                   added.Notes == std::string(70, ' '),
               "an appended record holds its fields at their widths");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes = fuzz::Input(data, size);
  fuzz::FakeDoor machine;
  Connect(machine);
  machine.files.files[store::kListFileName] = bytes;
  listing::Listing list(machine.door);
  try {
    ReadEvery(list, bytes);
    ShowBoth(machine, list);
    Export(machine, list);
    Append(machine, list, bytes);
  } catch (const door::DoorExit& exit) {
    fuzz::Expect(exit.reason == door::ExitReason::kDamagedData, "only damage ends the program");
    fuzz::Expect(bytes.size() % kRecordSize != 0, "only a broken length is damage");
    fuzz::Expect(!list.ListFile, "a damaged file is closed");
    fuzz::Expect(machine.files.files[store::kListFileName] == bytes,
                 "a damaged file is left as it is");
  }
  return 0;
}

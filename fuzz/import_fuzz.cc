// Takes arbitrary bytes as a file the sysop imports: the first byte chooses
// csv, json, a dialing directory or a BBS guide's list, the rest is the text.
// Whatever it holds, the import either refuses it, naming a row, or gives
// records at their stored widths; those of csv and json export and import
// again to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/record.h"
#include "sysop/formats.h"

namespace {

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

class StringSink : public sysop::Sink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

std::string Encoded(const std::vector<store::BbsRecord>& records) {
  std::string bytes;
  for (const store::BbsRecord& record : records) {
    bytes += store::EncodeRecord(record);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  static constexpr std::string_view kFormats[] = {"csv", "json", "syncterm", "bbslist"};
  const std::string_view format = kFormats[data[0] & 3];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  sysop::ImportError error;
  std::optional<std::vector<store::BbsRecord>> records = sysop::ParseImport(format, text, error);
  if (!records) {
    Expect(error.line >= 0 && !error.why.empty(), "a refusal says where and why");
    return 0;
  }
  for (const store::BbsRecord& record : *records) {
    for (std::size_t i = 0; i < sysop::kFieldNames.size(); ++i) {
      Expect(sysop::FieldOf(record, i).size() == sysop::FieldWidth(i),
             "every field is stored at its width");
    }
  }
  if (format != "csv" && format != "json") {
    return 0;
  }
  std::unique_ptr<sysop::ExportWriter> writer = sysop::MakeExportWriter(format);
  StringSink sink;
  writer->Begin(sink);
  for (std::size_t n = 0; n < records->size(); ++n) {
    writer->Record(static_cast<long>(n + 1), (*records)[n], sink);
  }
  writer->End(sink);
  std::optional<std::vector<store::BbsRecord>> again = sysop::ParseImport(format, sink.text, error);
  Expect(again.has_value(), "what an import gave exports to a file it imports again");
  Expect(Encoded(*again) == Encoded(*records), "and gives back the same bytes");
  return 0;
}

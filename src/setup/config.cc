/*
 * Maps the configuration file's lines to fields by position; parsing is kept apart from reading,
 * so bytes already in memory go through the same checks as a file.
 */
#include "setup/config.h"

#include <vector>

#include "platform/failure.h"
#include "setup/text.h"

namespace setup {

ConfigFacts ParseConfig(std::string_view bytes, std::string_view name) {
  std::vector<std::string> lines = SplitLines(bytes);
  if (lines.size() < kConfigLines) {
    throw platform::Failure(platform::failure::kPastEnd,
                            "configuration file " + std::string(name) + " has fewer than 8 lines");
  }
  ConfigFacts config;
  config.host_bbs_name = lines[0];
  config.free_line_2 = lines[1];
  config.free_line_3 = lines[2];
  config.drop_file_path = lines[3];
  config.drop_file_type = lines[4];
  config.plain_export_path = lines[5];
  config.ansi_export_path = lines[6];
  // Upper-cased for the comparison alone: "no" leaves locked_rate unset, while other text is
  // stored just as the line has it.
  if (UpperCase(lines[7]) != "NO") {
    config.locked_rate = lines[7];
  }
  return config;
}

ConfigFacts ReadConfig(platform::Files& files, const std::string& path) {
  return ParseConfig(files.ReadFile(path, kConfigFileLimit), path);
}

}  // namespace setup

// The door's configuration file: eight lines, one value each, shared by the
// nodes of a BBS.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace setup {

inline constexpr std::size_t kConfigLines = 8;
// Largest configuration file read; eight lines fit many times over.
inline constexpr std::size_t kConfigFileLimit = std::size_t{64} * 1024;

// The configuration's eight lines, each as read without its line end.
struct ConfigFacts {
  // 1: the BBS's name, which the door hands the caller back to.
  std::string host_bbs_name;
  // 2 and 3: free lines the door reads nothing in.
  std::string free_line_2;
  std::string free_line_3;
  // 4 and 5: the drop file and its type (a name DropTypeNamed knows, any
  // case; any other text reads no drop file).
  std::string drop_file_path;
  std::string drop_file_type;
  // 6 and 7: where a quit writes the plain and the ANSI listing.
  std::string plain_export_path;
  std::string ansi_export_path;
  // 8: the rate the port always runs at, whatever the drop file says;
  // nullopt when the line is NO (any case), the drop file's rate then.
  std::optional<std::string> locked_rate;
};

// The configuration in `bytes` (lines ended by CR LF, LF or CR; the eighth
// needs no end of its own, lines after it are ignored). Failure 62 when it
// has fewer than eight lines, naming the file as `name`.
ConfigFacts ParseConfig(std::string_view bytes, std::string_view name);
// Reads and parses the configuration file at `path`: the Failure of reading
// it (53 when it is missing), else ParseConfig's.
ConfigFacts ReadConfig(platform::Files& files, const std::string& path);

}  // namespace setup

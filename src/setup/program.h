// The program's name and version, as the door shows them and both programs'
// --version prints them.
#pragma once

#include <string_view>

#include "dialupalmanac/version.h"

namespace setup {

inline constexpr std::string_view ProgramName = "Dialupalmanac";
inline constexpr std::string_view ProgramVersion = dialupalmanac::kVersion;

}  // namespace setup

// The program's name and version, as the door shows them and both programs'
// --version prints them.
#pragma once

#include <string_view>

namespace setup {

inline constexpr std::string_view ProgramName = "Dialupalmanac";
inline constexpr std::string_view ProgramVersion = "4.10";

}  // namespace setup

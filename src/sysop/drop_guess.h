// Which type a drop file reads best as. A drop file of one type given as
// another often reads without a failure and says nonsense (a number where
// the caller's name goes, a user number for a port), so each type's reading
// is weighed by how plausible its fields are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "setup/drop_file.h"

namespace sysop {

// `type` as the configuration names it: one of setup::kDropFileTypes.
std::string DropTypeName(setup::DropType type);

// How plausible `bytes` are read as `type` over `start`: a caller's name
// where the name goes, numbers where the minutes and the rate go, a port
// that is a COM port, a line count the type's writers give and the marks
// they leave (DOOR.SYS's GR or NG, WILDCAT's COLOR or MONO, ...). Higher is
// more plausible; nullopt when the bytes do not read as `type` at all.
std::optional<int> DropFilePlausibility(std::string_view bytes, setup::DropType type,
                                        const setup::DropStart& start);

// The type `bytes` read clearly more plausibly as than `named`; nullopt when
// `named` reads as well as any (or no type reads plausibly at all).
std::optional<setup::DropType> BetterDropType(std::string_view bytes, setup::DropType named,
                                              const setup::DropStart& start);

}  // namespace sysop

// The text rules of the setup library under the door's own names, so the
// kit and the programs built on it say NumberText as they always have.
#pragma once

#include "setup/text.h"

namespace door {

using setup::FixedWidth;
using setup::NumberText;
using setup::NumericValue;
using setup::PrintedNumber;
using setup::SplitLines;
using setup::UpperCase;

}  // namespace door

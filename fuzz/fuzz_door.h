// What the fuzz targets share: a door over the in-memory machine, the bound
// on the input a run uses, and the check that turns a broken promise into a
// finding libFuzzer reports with its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fakes/fake_machine.h"

namespace fuzz {

// Longer inputs only slow a run down; nothing the door reads needs more.
inline constexpr std::size_t kMaxInput = 4096;

using FakeDoor = fakes::FakeMachine<>;

inline std::string Input(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size < kMaxInput ? size : kMaxInput);
}

inline void Expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

}  // namespace fuzz

// Telnet's commands and the options the door meets, and bytes built from
// them, for the tests of the codec and of the telnet socket line.
#pragma once

#include <initializer_list>
#include <string>

namespace telnet_test {

inline constexpr int kSe = 240;
inline constexpr int kNop = 241;
inline constexpr int kAyt = 246;
inline constexpr int kGa = 249;
inline constexpr int kSb = 250;
inline constexpr int kWill = 251;
inline constexpr int kWont = 252;
inline constexpr int kDo = 253;
inline constexpr int kDont = 254;
inline constexpr int kIac = 255;

inline constexpr int kBinary = 0;
inline constexpr int kEcho = 1;
inline constexpr int kSga = 3;
inline constexpr int kTtype = 24;
inline constexpr int kNaws = 31;
inline constexpr int kLinemode = 34;
inline constexpr int kNewEnviron = 39;
inline constexpr int kCompress2 = 86;

// The bytes of `bytes`, each 0-255.
inline std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) {
    s.push_back(static_cast<char>(b));
  }
  return s;
}

}  // namespace telnet_test

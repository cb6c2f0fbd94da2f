#include "sysop/address.h"

#include <cctype>
#include <string>

#include "platform/files.h"

namespace sysop {

namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool HostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-';
}

// A port number 1 to 65535 written in digits.
bool PortNumber(std::string_view digits) {
  if (!AllDigits(digits) || digits.size() > 5) {
    return false;
  }
  long port = std::stol(std::string(digits));
  return port >= 1 && port <= 65535;
}

// A host a notes field may name: letters, digits, dots and hyphens, with a
// dot, and not only digits and dots unless it is an address of four numbers
// ("10.30:45" is a time, not a host).
bool HostName(std::string_view host, bool need_dot) {
  if (host.empty() || host.front() == '.' || host.back() == '.' || host.front() == '-') {
    return false;
  }
  for (char c : host) {
    if (!HostCharacter(c)) {
      return false;
    }
  }
  std::size_t dots = 0;
  bool letter = false;
  for (char c : host) {
    dots += c == '.' ? 1 : 0;
    letter = letter || std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '-';
  }
  if (need_dot && dots == 0) {
    return false;
  }
  return letter || dots == 3 || (!need_dot && dots == 0);
}

}  // namespace

std::optional<Address> AddressIn(std::string_view notes) {
  // telnet://host[:port], in any case of the scheme.
  for (std::size_t at = 0; at + 9 <= notes.size(); ++at) {
    if (!platform::SameIgnoringAsciiCase(notes.substr(at, 9), "telnet://")) {
      continue;
    }
    std::size_t start = at + 9;
    std::size_t end = start;
    while (end < notes.size() && HostCharacter(notes[end])) {
      ++end;
    }
    std::string_view host = notes.substr(start, end - start);
    std::string port = "23";
    if (end < notes.size() && notes[end] == ':') {
      std::size_t digits_end = end + 1;
      while (digits_end < notes.size() &&
             std::isdigit(static_cast<unsigned char>(notes[digits_end]))) {
        ++digits_end;
      }
      std::string_view digits = notes.substr(end + 1, digits_end - end - 1);
      if (!PortNumber(digits)) {
        continue;
      }
      port = std::string(digits);
    }
    if (HostName(host, false)) {
      return Address{std::string(host), port};
    }
  }
  // host:port as a word of its own, with a dot in host.
  for (std::size_t colon = notes.find(':'); colon != std::string_view::npos;
       colon = notes.find(':', colon + 1)) {
    std::size_t start = colon;
    while (start > 0 && HostCharacter(notes[start - 1])) {
      --start;
    }
    std::size_t end = colon + 1;
    while (end < notes.size() && std::isdigit(static_cast<unsigned char>(notes[end]))) {
      ++end;
    }
    bool word_ends = end == notes.size() || !HostCharacter(notes[end]) ||
                     (notes[end] == '.' && (end + 1 == notes.size() || notes[end + 1] == ' '));
    bool word_starts = start == 0 || notes[start - 1] != '/';
    std::string_view host = notes.substr(start, colon - start);
    std::string_view digits = notes.substr(colon + 1, end - colon - 1);
    if (word_starts && word_ends && HostName(host, true) && PortNumber(digits)) {
      return Address{std::string(host), std::string(digits)};
    }
  }
  return std::nullopt;
}

}  // namespace sysop

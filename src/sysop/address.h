// The telnet address a record's notes name, as the dialing directory dials
// it and verify reaches it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sysop {

struct Address {
  std::string host;
  std::string port;
  // "host:port".
  std::string Text() const { return host + ":" + port; }
};

// The first address in `notes` (the stored bytes, or their UTF-8 form: only
// ASCII takes part): "telnet://host[:port]" in any case of the scheme (port
// 23 when none is given), or else "host:port" as a word of its own with a
// dot in the host; a host of letters, digits, dots and hyphens that is not
// only digits and dots unless it is four numbers, a port from 1 to 65535.
// nullopt when the notes name none.
std::optional<Address> AddressIn(std::string_view notes);

}  // namespace sysop

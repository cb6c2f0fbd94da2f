// The network addresses a record's notes may name: how the dialing
// directory tells a board reached by telnet, how the web page links it, and
// how an import tells two entries of one board.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sysop {

struct NotesAddress {
  std::string scheme;  // "telnet" or "ssh"
  std::string host;    // as the notes write it
  std::string port;    // digits: as written, else the scheme's own (23, 22)
  // Where it stands in the notes: [begin, end).
  std::size_t begin = 0;
  std::size_t end = 0;
  // "host:port".
  std::string Text() const { return host + ":" + port; }
};

// The telnet address of a notes text: telnet://host[:port] in any case of
// the scheme, else host:port as a word of its own with a dot in host (so
// "10.30:45", a time, is none); a host is letters, digits, dots and hyphens,
// a port 1 to 65535. The first in the text; nullopt when there is none.
std::optional<NotesAddress> TelnetAddressIn(std::string_view notes);
// The telnet address, else the first ssh://host[:port] (any case of the
// scheme): where a caller would connect.
std::optional<NotesAddress> DialAddressIn(std::string_view notes);
// "telnet:host:port" with the host in lower case: equal for two notes that
// name one board the same way.
std::string AddressKey(const NotesAddress& address);

}  // namespace sysop

/*
 * Turns a settings text into SerialSettings and a port name into a device path. Both halves fold
 * names with Upper, so the port parsed from "com1:2400" finds an entry mapped as "Com1". Parsing
 * goes by position after the colon and gives up with nullopt at the first item it cannot accept.
 */
#include "platform/serial.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace platform {

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: toupper is undefined for a negative char other than EOF.
  for (char& c : out) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// Empty items are kept so that later ones hold their position: "2400,,8" gives "2400", "" and "8".
// The result has at least one item, even for empty text.
std::vector<std::string> SplitCommas(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    items.emplace_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) {
      return items;
    }
    start = comma + 1;
  }
}

}  // namespace

std::optional<SerialSettings> ParseSerialSettings(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return std::nullopt;
  }
  SerialSettings settings;
  settings.port = Upper(text.substr(0, colon));
  std::vector<std::string> items = SplitCommas(text.substr(colon + 1));
  // Seven digits at most fit even a 32-bit long, so stol cannot throw.
  if (!AllDigits(items[0]) || items[0].size() > 7) {
    return std::nullopt;
  }
  settings.rate = std::stol(items[0]);
  for (std::size_t i = 1; i < items.size(); ++i) {
    std::string item = Upper(items[i]);
    if (item.empty()) {
      continue;
    }
    if (i == 1) {
      if (item != "N" && item != "E") {
        return std::nullopt;
      }
      settings.parity = item[0];
    } else if (i == 2) {
      if (item != "7" && item != "8") {
        return std::nullopt;
      }
      settings.data_bits = item[0] - '0';
    } else if (i == 3) {
      if (item != "1" && item != "2") {
        return std::nullopt;
      }
      settings.stop_bits = item[0] - '0';
    } else if (item != "CS" && item != "DS" && item != "CD") {
      return std::nullopt;
    }
  }
  return settings;
}

void PortMap::Map(std::string_view name, std::string_view device) {
  overrides_[Upper(name)] = std::string(device);
}

std::optional<std::string> PortMap::DeviceFor(std::string_view name) const {
  std::string key = Upper(name);
  // A mapping is looked up first, so it can replace a COM port's usual device or name a port of
  // another form.
  if (auto it = overrides_.find(key); it != overrides_.end()) {
    return it->second;
  }
  // At most a few digits: twenty would not fit a number, and no machine has
  // that many ports anyway.
  if (key.size() > 3 && key.size() <= 7 && key.compare(0, 3, "COM") == 0 &&
      AllDigits(key.substr(3))) {
    // COM1 gives /dev/ttyS0 and COM64 gives /dev/ttyS63; COM0 and COM65 give nullopt.
    long n = std::stol(key.substr(3));
    if (n >= 1 && n <= 64) {
      return "/dev/ttyS" + std::to_string(n - 1);
    }
  }
  return std::nullopt;
}

}  // namespace platform

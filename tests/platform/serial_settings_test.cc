/*
 * Checks how serial settings texts are parsed and how port names turn into device paths. Good
 * texts sit in a table beside the values expected from them, while each bad text must yield no
 * value at all. The port map tests don't use the parser: each builds its own PortMap, and a later
 * Map replaces an earlier one for the same port.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/serial.h"

namespace platform {
namespace {

// The port is expected in upper case whatever the text used, so com2 gives COM2. Parts left out or
// empty expect N, 8 and 1: "COM4:115200,,,2" changes only the stop bits.
struct GoodSettings {
  const char* text;
  const char* port;
  long rate;
  char parity;
  int data_bits;
  int stop_bits;
};

TEST(SerialSettingsTest, ParsesWellFormedTexts) {
  const GoodSettings cases[] = {
      {"COM1:2400,N,8,1,CS,DS,CD", "COM1", 2400, 'N', 8, 1},
      {"COM1:9600,E,7,1", "COM1", 9600, 'E', 7, 1},
      {"com2:19200,e,7,2,cs,ds,cd", "COM2", 19200, 'E', 7, 2},
      {"COM3:38400", "COM3", 38400, 'N', 8, 1},
      {"COM4:115200,,,2", "COM4", 115200, 'N', 8, 2},
      {"COM1:300,N,8,1,CD", "COM1", 300, 'N', 8, 1},
  };
  for (const GoodSettings& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<SerialSettings> s = ParseSerialSettings(c.text);
    // Stops the whole test here, because the checks below dereference the result.
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->port, c.port);
    EXPECT_EQ(s->rate, c.rate);
    EXPECT_EQ(s->parity, c.parity);
    EXPECT_EQ(s->data_bits, c.data_bits);
    EXPECT_EQ(s->stop_bits, c.stop_bits);
  }
}

TEST(SerialSettingsTest, RejectsMalformedTexts) {
  const char* cases[] = {
      "COM12400,N,8,1",          // no colon
      ":2400,N,8,1,CS,DS,CD",    // no port name
      "COM1:",                   // no rate
      "COM1:,N,8,1",             // empty rate
      "COM1:24OO,N,8,1",         // letters in the rate
      "COM1:-2400,N,8,1",        // sign in the rate
      "COM1:2400,X,8,1",         // parity X
      "COM1:2400,O,8,1",         // odd parity is not offered
      "COM1:2400,N,9,1",         // nine data bits
      "COM1:2400,N,8,3",         // three stop bits
      "COM1:2400,N,8,1,CS,XON",  // unknown handshake item
      "",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(ParseSerialSettings(text).has_value()) << '"' << text << '"';
  }
}

TEST(SerialPortMapTest, ComNamesMapToTtySUnlessOverridden) {
  PortMap ports;
  EXPECT_EQ(ports.DeviceFor("COM1"), "/dev/ttyS0");
  // Device numbers start at 0, one below the COM number.
  EXPECT_EQ(ports.DeviceFor("COM2"), "/dev/ttyS1");
  EXPECT_EQ(ports.DeviceFor("com4"), "/dev/ttyS3");

  ports.Map("com1", "/dev/pts/5");
  EXPECT_EQ(ports.DeviceFor("COM1"), "/dev/pts/5");
  EXPECT_EQ(ports.DeviceFor("Com1"), "/dev/pts/5");
  EXPECT_EQ(ports.DeviceFor("COM2"), "/dev/ttyS1");

  ports.Map("COM1", "/dev/ttyUSB0");
  EXPECT_EQ(ports.DeviceFor("com1"), "/dev/ttyUSB0");
}

TEST(SerialPortMapTest, NonPortNamesHaveNoDevice) {
  PortMap ports;
  // COM0 would map to -1. The long zero-padded name is refused although its value is 1.
  for (const char* name : {"LPT1", "", "COM", "COMX", "COM0", "COM1A", "XCOM1",
                           "COM99999999999999999999", "COM00000000000000000001"}) {
    EXPECT_FALSE(ports.DeviceFor(name).has_value()) << '"' << name << '"';
  }
}

}  // namespace
}  // namespace platform

// What udev knows of a terminal, as a DetectedPort. Kept apart from the libudev calls so the
// mapping is a pure function that tables test; the calls themselves stay a thin layer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/port_enumerator.h"

namespace platform {

// One device of udev's `tty` subsystem, as the enumerator or the monitor hands it over.
struct UdevTerminal {
    std::string sysname;                            // "ttyUSB0"
    std::string devnode;                            // "/dev/ttyUSB0"; empty when udev has none
    std::optional<std::string> uartType;            // its serial-core `type` attribute, if any
    std::map<std::string, std::string> properties;  // udev's properties of the device
};

// The port the terminal is, or nullopt when it is no serial port (countsAsSerialPort()).
// Strings come from udev's usb_id properties: the vendor and model from ID_VENDOR_ENC and
// ID_MODEL_ENC decoded (ID_VENDOR and ID_MODEL without them), or from the hardware
// database's names when the device gave none (udev then stands the hex id in); the serial
// number from ID_SERIAL_SHORT, the ids from ID_VENDOR_ID and ID_MODEL_ID; the stable name is
// the link in DEVLINKS under /dev/serial/by-id.
std::optional<DetectedPort> portFromUdev(const UdevTerminal& terminal);

// Undoes udev's encoding of a string property ("FT232R\x20USB\x20UART"): each \xHH is the
// byte HH; the bytes are UTF-8. A malformed escape stays as it is.
QString decodeUdevString(std::string_view encoded);

}  // namespace platform

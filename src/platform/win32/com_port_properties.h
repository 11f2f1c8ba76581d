// What Windows records of a communications port, read into what the port box shows. Pure: the
// reading is win32_port_enumerator.cpp's.
#pragma once

#include <QString>
#include <vector>

#include "platform/port_enumerator.h"

namespace platform {

// One port as SetupAPI and the registry describe it; every field but the name may be empty.
struct ComPortRecord {
    QString portName;      // the name that opens it: "COM3" (the device's PortName value)
    QString friendlyName;  // what Device Manager shows: "USB Serial Port (COM3)"
    QString manufacturer;  // the driver's maker field: "FTDI"
    QString hardwareId;    // the first hardware id: "USB\VID_0403&PID_6001&REV_0600"
    QString instanceId;    // the device instance: "USB\VID_0403&PID_6001\A50285BI"
};

// The port as the port box shows it: the name as path, the friendly name, the maker, the USB
// vendor and product ids (four hex digits, lower case, as on Linux) and the serial number where
// the device has one (a USB device's instance id ends with it; Windows makes up an id with '&'
// in it for a device without one, and that is no serial number).
DetectedPort detectedPortOf(const ComPortRecord& record);

// The ports of all records, one per name (a later record fills only what an earlier one left
// empty, so that the richest source comes first), leaving out records of printer ports (LPTn)
// and without a name.
std::vector<DetectedPort> detectedPortsOf(const std::vector<ComPortRecord>& records);

}  // namespace platform

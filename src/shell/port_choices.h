// What the port box offers, as pure functions of its fixed items and the ports the system
// detected, so that every system's backend shares them. The system's part is how a fixed item
// names a device: on Linux "COM3" opens /dev/ttyS2, on Windows "COM3" is the device itself.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/port_enumerator.h"

namespace shell {

// The device a fixed item of the port box opens.
using DeviceOfItem = std::function<QString(const QString& item)>;

// One item of the port box: its text (what the edit field shows and the open uses) and, where
// the system detected the device behind it, what the system knows of it.
struct PortItem {
    QString text;
    std::optional<platform::DetectedPort> detected;

    friend bool operator==(const PortItem&, const PortItem&) = default;
};

// The fixed items first, in their order, then each detected port in the order given, by its
// path. A detected port that a fixed item already opens (a built-in UART: COM1 is
// /dev/ttyS0) is not listed a second time: the fixed item carries its description.
std::vector<PortItem> portItems(const QStringList& fixed,
                                const std::vector<platform::DetectedPort>& detected,
                                const DeviceOfItem& deviceOf);

// Whether the system reports `port` as a USB device (an adapter or a CDC-ACM device).
bool isUsbPort(const platform::DetectedPort& port);

// The item to select at start, given the item the window prefers (COM3). The preferred item
// stays when the system detected its device, or detected nothing at all (it cannot tell
// then); otherwise the first detected USB device is picked, and failing that the preferred
// item stays. A placeholder /dev/ttyS node exists on every PC without a UART behind it, so
// only the detected list says whether a device is there.
int startItem(const std::vector<PortItem>& items, int preferred);

// The short text the drop-down list shows beside a detected port's path: the system's name for
// it where it gives one (Windows: "USB Serial Port (COM3)"), else its product; then its maker
// ("FT232R USB UART, FTDI"); or a built-in UART's kind; empty when nothing is known.
QString portSummary(const platform::DetectedPort& port);

}  // namespace shell

/*
 * Merges fixed port names with detected ports into one list, picks the entry to select first and
 * words an entry's description. The index startItem takes and returns counts in the list portItems
 * built, fixed items first. No state is kept, so a new scan needs a new list.
 */
#include "shell/port_choices.h"

#include <algorithm>

namespace shell {

std::vector<PortItem> portItems(const QStringList& fixed,
                                const std::vector<platform::DetectedPort>& detected,
                                const DeviceOfItem& deviceOf) {
    std::vector<PortItem> items;
    std::vector<bool> taken(detected.size(), false);
    for (const QString& text : fixed) {
        PortItem item{text, std::nullopt};
        const QString device = deviceOf(text);
        for (std::size_t i = 0; i < detected.size(); ++i) {
            // A detected port is claimed once: when two fixed items open the same device, the
            // first gets the description. With COM1 and COM3 fixed, and /dev/ttyS0 and
            // /dev/ttyUSB0 detected on Linux, COM1 claims the first and /dev/ttyUSB0 is appended
            // third.
            if (taken[i] || detected[i].path != device) continue;
            item.detected = detected[i];
            taken[i] = true;
            break;
        }
        items.push_back(std::move(item));
    }
    for (std::size_t i = 0; i < detected.size(); ++i)
        if (!taken[i]) items.push_back({detected[i].path, detected[i]});
    return items;
}

bool isUsbPort(const platform::DetectedPort& port) {
    if (!port.vendorId.isEmpty()) return true;
    // A scan that could not read the USB descriptors still knows the drivers' names.
    return port.path.contains(QLatin1String("ttyUSB")) ||
           port.path.contains(QLatin1String("ttyACM"));
}

int startItem(const std::vector<PortItem>& items, int preferred) {
    const bool anyDetected =
        std::any_of(items.begin(), items.end(), [](const PortItem& item) { return item.detected; });
    // The range checks must precede the indexing; an index outside the list, such as -1, counts as
    // not present.
    const bool preferredPresent = preferred >= 0 &&
                                  static_cast<std::size_t>(preferred) < items.size() &&
                                  items[static_cast<std::size_t>(preferred)].detected;
    if (preferredPresent || !anyDetected) return preferred;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].detected && isUsbPort(*items[i].detected)) return static_cast<int>(i);
    return preferred;
}

QString portSummary(const platform::DetectedPort& port) {
    QStringList parts;
    // Windows names each port ("USB Serial Port (COM3)"); its product then says no more.
    if (!port.friendlyName.isEmpty())
        parts << port.friendlyName;
    else if (!port.product.isEmpty())
        parts << port.product;
    if (!port.manufacturer.isEmpty()) parts << port.manufacturer;
    // Reached with no parts only when name, product and maker are all empty.
    if (parts.isEmpty() && !port.uartType.isEmpty())
        parts << QStringLiteral("built-in UART ") + port.uartType;
    return parts.join(QStringLiteral(", "));
}

}  // namespace shell

// Readable failure messages for lists of detected ports.
#pragma once

#include <ostream>

#include "platform/port_enumerator.h"

namespace platform {

// Prints a port as one braced line with bars between the fields, so a failed GoogleTest comparison
// can be read. GoogleTest finds it by argument-dependent lookup, which needs it in the port's own
// namespace.
inline void PrintTo(const DetectedPort& port, std::ostream* out) {
    *out << '{' << port.path.toStdString() << " | " << port.manufacturer.toStdString() << " | "
         << port.product.toStdString() << " | " << port.serialNumber.toStdString() << " | "
         << port.vendorId.toStdString() << ':' << port.productId.toStdString() << " | "
         << port.stableLink.toStdString() << " | " << port.uartType.toStdString() << '}';
}

}  // namespace platform

/*
 * Turns the properties udev gives for a terminal into a DetectedPort, without calling udev itself.
 * portFromUdev() first drops terminals that do not count as serial ports, then fills each field
 * from the property map. A missing property ends as an empty string rather than an error, so a
 * port with few properties is still listed.
 */
#include "platform/posix/udev_port_properties.h"

#include <QStringList>

#include "platform/posix/linux_serial_ttys.h"

namespace platform {

namespace {

std::optional<std::string> property(const UdevTerminal& terminal, const std::string& key) {
    const auto found = terminal.properties.find(key);
    if (found == terminal.properties.end()) return std::nullopt;
    return found->second;
}

QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ID_VENDOR / ID_MODEL: the device's own string, else the database's name. udev stands the
// hex id in for a string the device does not give, which tells nobody anything new.
QString deviceString(const UdevTerminal& terminal, const std::string& key) {
    QString own;
    if (const auto encoded = property(terminal, key + "_ENC"))
        own = decodeUdevString(*encoded);
    else
        own = text(property(terminal, key));
    own = own.trimmed();
    // A string equal to the hex id is passed over for the database's name. With no such name it is
    // returned after all: "0403" is shown rather than nothing.
    if (!own.isEmpty() && own != text(property(terminal, key + "_ID"))) return own;
    const QString fromDatabase = text(property(terminal, key + "_FROM_DATABASE"));
    return fromDatabase.isEmpty() ? own : fromDatabase;
}

QString stableLink(const UdevTerminal& terminal) {
    const QStringList links =
        text(property(terminal, "DEVLINKS")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& link : links)
        if (link.startsWith(QStringLiteral("/dev/serial/by-id/"))) return link;
    // Without a by-id link the stable name stays empty; other links in DEVLINKS are not used
    // instead.
    return {};
}

}  // namespace

QString decodeUdevString(std::string_view encoded) {
    std::string bytes;
    bytes.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // An escape needs four characters, so "\x20" at the very end still counts and "\x2" is
        // copied as it stands.
        if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x') {
            const int high = hexValue(encoded[i + 2]);
            const int low = hexValue(encoded[i + 3]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                // Three here and one from the loop step past the whole escape, so a decoded
                // backslash is never read as the start of another.
                i += 3;
                continue;
            }
        }
        bytes.push_back(encoded[i]);
    }
    // Converted only once all bytes are there, because a UTF-8 character may be spread over
    // several escapes.
    return QString::fromStdString(bytes);
}

std::optional<DetectedPort> portFromUdev(const UdevTerminal& terminal) {
    if (!countsAsSerialPort(terminal.sysname, terminal.uartType)) return std::nullopt;
    DetectedPort port;
    port.path = QString::fromStdString(terminal.devnode.empty() ? "/dev/" + terminal.sysname
                                                                : terminal.devnode);
    port.manufacturer = deviceString(terminal, "ID_VENDOR");
    port.product = deviceString(terminal, "ID_MODEL");
    port.serialNumber = text(property(terminal, "ID_SERIAL_SHORT"));
    port.vendorId = text(property(terminal, "ID_VENDOR_ID"));
    port.productId = text(property(terminal, "ID_MODEL_ID"));
    port.stableLink = stableLink(terminal);
    if (terminal.uartType) port.uartType = uartTypeName(*terminal.uartType);
    return port;
}

}  // namespace platform

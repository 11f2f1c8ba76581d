/*
 * Turns raw port records into the ports to show. detectedPortOf() reads one record, taking the USB
 * ids out of its id strings; detectedPortsOf() runs it over all records and merges those that
 * share a name. Ids and merged fields are filled only while empty, so the order of the sources
 * decides which value wins.
 */
#include "platform/win32/com_port_properties.h"

#include <QRegularExpression>
#include <algorithm>

namespace platform {

namespace {

// "VID_0403" or "VID_0403+..." as USB ids appear in hardware and instance ids.
QString usbId(const QString& id, const char* key) {
    // Exactly four hex digits are taken after the key and an underscore: with "VID",
    // "USB\VID_0403&PID_6001" gives "0403".
    const QRegularExpression pattern(QStringLiteral("%1_([0-9A-Fa-f]{4})").arg(QLatin1String(key)),
                                     QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(id);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

QString serialNumberOf(const QString& instanceId) {
    const QStringList parts = instanceId.split(QLatin1Char('\\'));
    // Only an id of three parts can end in a serial number: "USB\VID_0403&PID_6001\A50285BI" gives
    // "A50285BI".
    if (parts.size() != 3 || parts[0].compare(QLatin1String("USB"), Qt::CaseInsensitive) != 0)
        return {};
    // An interface of a composite device (MI_nn) carries its parent's made-up id.
    if (parts[1].contains(QLatin1String("MI_"), Qt::CaseInsensitive)) return {};
    if (parts[2].isEmpty() || parts[2].contains(QLatin1Char('&'))) return {};
    return parts[2];
}

void fillEmpty(QString& field, const QString& value) {
    if (field.isEmpty()) field = value;
}

}  // namespace

DetectedPort detectedPortOf(const ComPortRecord& record) {
    DetectedPort port;
    port.path = record.portName;
    port.friendlyName = record.friendlyName;
    port.manufacturer = record.manufacturer;
    // The hardware id is read first; the instance id supplies only what it lacks.
    for (const QString& id : {record.hardwareId, record.instanceId}) {
        fillEmpty(port.vendorId, usbId(id, "VID"));
        fillEmpty(port.productId, usbId(id, "PID"));
    }
    port.serialNumber = serialNumberOf(record.instanceId);
    return port;
}

std::vector<DetectedPort> detectedPortsOf(const std::vector<ComPortRecord>& records) {
    std::vector<DetectedPort> ports;
    for (const auto& record : records) {
        if (record.portName.isEmpty() ||
            record.portName.startsWith(QLatin1String("LPT"), Qt::CaseInsensitive))
            continue;
        const DetectedPort found = detectedPortOf(record);
        // Names match in any case: "com3" after "COM3" adds no entry, and the first one's spelling
        // and place stay.
        auto same = std::find_if(ports.begin(), ports.end(), [&](const DetectedPort& port) {
            return port.path.compare(found.path, Qt::CaseInsensitive) == 0;
        });
        if (same == ports.end()) {
            ports.push_back(found);
            continue;
        }
        fillEmpty(same->friendlyName, found.friendlyName);
        fillEmpty(same->manufacturer, found.manufacturer);
        fillEmpty(same->vendorId, found.vendorId);
        fillEmpty(same->productId, found.productId);
        fillEmpty(same->serialNumber, found.serialNumber);
    }
    return ports;
}

}  // namespace platform

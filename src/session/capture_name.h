// The name a capture's file is offered under: which device it records, in a name that every
// system's file dialog takes.
#pragma once

#include <QDateTime>
#include <QString>

namespace session {

// The device part of the name, from what the port opens in the system's words: a device
// below /dev keeps its path there without the slashes ("/dev/pts/4" is "pts4", "/dev/ttyUSB0"
// "ttyUSB0"); anything else (a Windows port, a network address) loses a leading scheme
// ("rfc2217://"), the leading slashes and Windows' "\\.\", and every character that Windows
// refuses in a file name, ':' and '/' included, becomes '_' ("host:7001" is "host_7001").
// "port" when nothing is left.
QString captureDeviceName(const QString& devicePath);

// kx620m-<device>-<yyyyMMdd-HHmmss>.log
QString captureFileName(const QString& devicePath, const QDateTime& at);

}  // namespace session

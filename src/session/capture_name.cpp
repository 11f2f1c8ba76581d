#include "session/capture_name.h"

#include <QRegularExpression>

namespace session {
namespace {

// What Windows refuses in a file name: the control characters and <>:"/\|?*.
bool refusedInFileName(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"<>:\"/\\|?*").contains(c);
}

}  // namespace

QString captureDeviceName(const QString& devicePath) {
    QString name;
    if (devicePath.startsWith(QLatin1String("/dev/"))) {
        name = devicePath.mid(5);
        name.remove(u'/');
    } else {
        name = devicePath;
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
        name.remove(scheme);
        if (name.startsWith(QLatin1String("\\\\.\\"))) name.remove(0, 4);
        while (name.startsWith(u'/') || name.startsWith(u'\\')) name.remove(0, 1);
    }
    for (QChar& c : name)
        if (refusedInFileName(c)) c = u'_';
    return name.isEmpty() ? QStringLiteral("port") : name;
}

QString captureFileName(const QString& devicePath, const QDateTime& at) {
    return QStringLiteral("kx620m-%1-%2.log")
        .arg(captureDeviceName(devicePath), at.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

}  // namespace session

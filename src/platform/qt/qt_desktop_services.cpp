/*
 * Parses an address strictly, without QUrl's usual repairs, hands it to the desktop and reports a
 * refusal as OsFailure.
 */
#include "platform/qt/qt_desktop_services.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

Status QtDesktopServices::openUrl(const QString& url) {
    if (QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode))) return Status::success();
    return Error::of(ErrorKind::OsFailure, "the desktop did not open " + url.toStdString());
}

}  // namespace platform

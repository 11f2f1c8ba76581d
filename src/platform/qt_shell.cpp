/*
 * Answers whether Qt could hand the strictly parsed address to the desktop.
 */
#include "platform/qt_shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

bool QtShell::openUrl(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

}  // namespace platform

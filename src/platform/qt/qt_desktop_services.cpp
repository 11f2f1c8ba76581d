#include "platform/qt/qt_desktop_services.h"

#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace platform {

namespace {

// Qt's desktop services answer a refused open with false alone; why (no web browser found,
// the portal refused) goes to the message log as a warning. While an open is asked for, the
// warnings are kept as its reason, and still reach the log as before.
QStringList* warningsDuringOpen = nullptr;
QtMessageHandler handlerBefore = nullptr;

void keepWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (warningsDuringOpen && type != QtDebugMsg && type != QtInfoMsg)
        warningsDuringOpen->append(message);
    if (handlerBefore) handlerBefore(type, context, message);
}

class WarningsKept {
  public:
    explicit WarningsKept(QStringList& into) {
        warningsDuringOpen = &into;
        handlerBefore = qInstallMessageHandler(keepWarnings);
    }
    ~WarningsKept() {
        qInstallMessageHandler(handlerBefore);
        handlerBefore = nullptr;
        warningsDuringOpen = nullptr;
    }
    WarningsKept(const WarningsKept&) = delete;
    WarningsKept& operator=(const WarningsKept&) = delete;
};

}  // namespace

Status QtDesktopServices::openUrl(const QString& url) {
    QStringList warnings;
    bool opened = false;
    {
        const WarningsKept kept(warnings);
        opened = QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
    }
    if (opened) return Status::success();
    if (warnings.isEmpty()) warnings << QStringLiteral("the desktop did not open it");
    return Error::of(ErrorKind::OsFailure, warnings.join(QStringLiteral("; ")).toStdString());
}

}  // namespace platform

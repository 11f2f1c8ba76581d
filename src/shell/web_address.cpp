/*
 * Passes an address to the desktop and turns a refusal into a notice, so the caller need not
 * report the failure.
 */
#include "shell/web_address.h"

namespace shell {

bool openWebAddress(platform::DesktopServices& desktop, platform::Boxes& boxes,
                    const QString& url) {
    const platform::Status opened = desktop.openUrl(url);
    if (opened.ok()) return true;
    boxes.notice(QStringLiteral("The web address could not be opened:\n") + url,
                 QString::fromStdString(opened.error().message));
    return false;
}

}  // namespace shell

// Opening a web address from the window (关于我们, the maker's link label).
#pragma once

#include <QString>

#include "platform/boxes.h"
#include "platform/desktop_services.h"

namespace shell {

// Asks the desktop to open `url`. When it cannot (no web browser set up, say), a notice says
// so, with the desktop's reason and the address as text the operator can select and copy,
// since a click that does nothing visible leaves them guessing. True when the desktop took it.
bool openWebAddress(platform::DesktopServices& desktop, platform::Boxes& boxes, const QString& url);

}  // namespace shell

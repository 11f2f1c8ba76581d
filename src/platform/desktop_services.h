// Opening a web address with the desktop's default handler.
#pragma once

#include <QString>

#include "platform/result.h"

namespace platform {

class DesktopServices {
  public:
    virtual ~DesktopServices() = default;
    // Asks the desktop to open the address with its default handler; an error when the
    // desktop refused it, with the reason the desktop gave where it gave one ("Unable to
    // detect a web browser ...").
    virtual Status openUrl(const QString& url) = 0;
};

}  // namespace platform

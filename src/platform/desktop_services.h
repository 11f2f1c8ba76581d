// Opening a web address with the desktop's default handler.
#pragma once

#include <QString>

#include "platform/result.h"

namespace platform {

class DesktopServices {
  public:
    virtual ~DesktopServices() = default;
    // Asks the desktop to open the address with its default handler; an error when the
    // desktop refused it (the desktop gives no reason).
    virtual Status openUrl(const QString& url) = 0;
};

}  // namespace platform

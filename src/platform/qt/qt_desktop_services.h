// Opens web addresses through the desktop's default handler.
#pragma once

#include "platform/desktop_services.h"

namespace platform {

class QtDesktopServices : public DesktopServices {
  public:
    Status openUrl(const QString& url) override;
};

}  // namespace platform

// Opens web addresses through the desktop's default handler.
#pragma once

#include "platform/shell.h"

namespace platform {

class QtShell : public Shell {
  public:
    Status openUrl(const QString& url) override;
};

}  // namespace platform

// Opening a web address with the desktop's default handler.
#pragma once

#include <QString>

namespace platform {

class Shell {
public:
    virtual ~Shell() = default;
    // True when the desktop accepted the address.
    virtual bool openUrl(const QString& url) = 0;
};

}  // namespace platform

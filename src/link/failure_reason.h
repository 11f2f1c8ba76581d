// A platform failure as the reason a box shows under its own text.
#pragma once

#include <QString>

#include "platform/result.h"

namespace kxlink {

inline QString reasonOf(const platform::Error& error) {
    return QString::fromStdString(error.message);
}

}  // namespace kxlink

#pragma once

#include <QString>

namespace shell {

// The application's title: its own window's text and the caption of its boxes.
inline QString applicationTitle() {
    return QStringLiteral("KX620M 串口工具V1.0");
}

}  // namespace shell

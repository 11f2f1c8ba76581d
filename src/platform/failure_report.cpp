#include "platform/failure_report.h"

#include <cstdio>

#include "platform/shown_text.h"

namespace platform {

void reportFailure(const QString& text, const QString& reason) {
    if (reason.isEmpty()) return;
    const QString line =
        QStringLiteral("kx620m: ") + shownText(text) + QLatin1Char(' ') + shownText(reason);
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

}  // namespace platform

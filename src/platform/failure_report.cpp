/*
 * Joins text and reason into a single string before printing, so one fprintf call carries the
 * whole line.
 */
#include "platform/failure_report.h"

#include <cstdio>

namespace platform {

void reportFailure(const QString& text, const QString& reason) {
    if (reason.isEmpty()) return;
    QString line = QStringLiteral("kx620m: ") + text + QLatin1Char(' ') + reason;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

}  // namespace platform

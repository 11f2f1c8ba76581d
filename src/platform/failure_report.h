// A failure the operator was told of, on record on standard error after its box or status
// line has changed.
#pragma once

#include <QString>

namespace platform {

// Writes "kx620m: <text> <reason>" as one line (control characters in either shown, not
// obeyed: shownText()) to standard error; nothing when `reason` is empty. Thread-safe: one write
// per line.
void reportFailure(const QString& text, const QString& reason);

}  // namespace platform

// A text as it may be shown on one line: its control characters shown, not obeyed.
#pragma once

#include <QString>
#include <QStringView>

namespace platform {

// `text` with each control character written out: a line break as \n, a carriage return as
// \r, a tab as \t, any other C0 or C1 control and DEL as \xHH or \u{HHHH}, and the
// direction overrides and isolates (U+202A..U+202E, U+2066..U+2069), which would turn the
// rest of a line around, as \u{HHHH}. Everything else is kept as it is.
QString visibleText(QStringView text);

}  // namespace platform

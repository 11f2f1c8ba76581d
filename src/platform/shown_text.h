// A text from outside (a port name as typed, a system's reason, a file name) made safe to put
// into one line of a log: its control characters are shown, not obeyed, so that a line break
// or an escape sequence in it cannot start a line of its own or move a terminal's cursor.
#pragma once

#include <QString>
#include <QStringView>

namespace platform {

// `text` with each C0 control and DEL as its control picture (LF as "␊", TAB as "␉", NUL as
// "␀", ESC as "␛", DEL as "␡"), and each other character that breaks or reorders a line
// (the C1 controls, U+2028 / U+2029, the bidirectional embeddings, overrides and isolates) as
// "<U+XXXX>". Everything else, CJK included, is kept as it is.
QString shownText(QStringView text);

}  // namespace platform

// The port box's drop-down list shows, beside each detected port's path, what the device is
// (kPortSummaryRole: "FT232R USB UART, FTDI"), in a second, grey column, so that a keyboard
// user sees what a mouse user finds in the tooltip. The edit field and the item's text stay
// the path that opens.
#pragma once

class QComboBox;

namespace shell {

// Makes `box`'s list draw the summary column, wrapping the list's present item delegate (so
// the items look as the style draws them), and keeps the list wide enough for it. UI thread.
void showPortSummaries(QComboBox& box);

}  // namespace shell

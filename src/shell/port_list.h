// The port box's list: the fixed items first, then the serial ports the system has, kept
// current as devices come and go. An update never changes what the operator typed or
// picked: the edit field keeps its text (and caret), the selection stays on the item with
// the same text, and when the selected device goes away its name stays in the field, with
// no item selected, so nothing switches the port behind the operator's back.
#pragma once

#include <QComboBox>
#include <QString>
#include <vector>

#include "platform/port_enumerator.h"
#include "platform/serial_device.h"
#include "shell/port_choices.h"

namespace shell {

// What the system knows of a port, one "Label: value" line per known fact (its name for the
// port, manufacturer, product, serial number, USB id, stable name, UART kind); empty when it
// knows nothing.
QString portDescription(const platform::DetectedPort& port);

// The item data role of the short text the drop-down list shows beside a port (portSummary).
constexpr int kPortSummaryRole = Qt::UserRole + 1;

// What a fixed item opens, in the words of the ports that open it (as the port list names
// the device). `ports` must outlive the answer.
DeviceOfItem deviceOfItemIn(const platform::SerialPorts& ports);

// Makes the items of `box` after the first `fixedItems` the paths of the ports that no fixed
// item opens, in the order given (see portItems); every item of a detected port, fixed or
// not, gets its description as tooltip and accessible description and its summary for the
// list's second column. Keeps what the operator typed or selected (see above). Raises none
// of the box's signals.
void showDetectedPorts(QComboBox& box, int fixedItems,
                       const std::vector<platform::DetectedPort>& ports,
                       const DeviceOfItem& deviceOf);

// Keeps `box` showing what `ports` lists, from now until destroyed. The items the box has
// now stay first. Use on the UI thread; `ports` must outlive this, `box` must be alive
// whenever `ports` reports a change.
class PortList {
  public:
    PortList(QComboBox& box, platform::PortEnumerator& ports, DeviceOfItem deviceOf);
    ~PortList();

    // At start: moves the selection from the fixed item `preferred` to a port that exists
    // (see startItem); the edit field shows the item picked. Where the enumerator has not
    // listed the ports yet (see PortEnumerator::listed), the move is made when its first list
    // comes, unless the operator has picked or typed in the box by then.
    void selectAtStart(int preferred);
    PortList(const PortList&) = delete;
    PortList& operator=(const PortList&) = delete;

  private:
    void listChanged();
    void moveToStartItem(int preferred);

    QComboBox& box_;
    platform::PortEnumerator& ports_;
    int fixedItems_;
    DeviceOfItem deviceOf_;
    int pendingStart_ = -1;  // the preferred item while the first list is awaited, else -1
    QMetaObject::Connection picked_, typed_;
};

}  // namespace shell

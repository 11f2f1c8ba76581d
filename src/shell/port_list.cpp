#include "shell/port_list.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>
#include <QTextDocument>
#include <algorithm>

namespace shell {

namespace {

// The operator's work in the edit field, to put back after the box has had its say.
struct EditState {
    QString text;
    int cursor = 0;
    int selectionStart = -1;
    int selectionLength = 0;
};

EditState saveEdit(const QLineEdit& edit) {
    return {edit.text(), edit.cursorPosition(), edit.selectionStart(),
            static_cast<int>(edit.selectedText().size())};
}

void restoreEdit(QLineEdit& edit, const EditState& state) {
    // Untouched text keeps its undo history.
    if (edit.text() == state.text) return;
    edit.setText(state.text);
    if (state.selectionStart >= 0) {
        // setSelection leaves the caret at the end the selection grew towards.
        const bool caretAtStart = state.cursor == state.selectionStart;
        edit.setSelection(
            caretAtStart ? state.selectionStart + state.selectionLength : state.selectionStart,
            caretAtStart ? -state.selectionLength : state.selectionLength);
    } else {
        edit.setCursorPosition(state.cursor);
    }
}

bool listed(const std::vector<platform::DetectedPort>& ports, const QString& path) {
    return std::any_of(ports.begin(), ports.end(),
                       [&](const platform::DetectedPort& port) { return port.path == path; });
}

// Where the selection belongs after the update: a fixed item stays where it is, a detected
// one is followed by its text; -1 when it went away.
int selectionAfterUpdate(const QComboBox& box, int fixedItems, int before,
                         const QString& selectedText) {
    if (before < fixedItems) return before;
    for (int row = fixedItems; row < box.count(); ++row)
        if (box.itemText(row) == selectedText) return row;
    return -1;
}

}  // namespace

QString portDescription(const platform::DetectedPort& port) {
    QStringList lines;
    auto add = [&lines](const QString& label, const QString& value) {
        if (!value.isEmpty()) lines << label + QStringLiteral(": ") + value;
    };
    add(QStringLiteral("Manufacturer"), port.manufacturer);
    add(QStringLiteral("Product"), port.product);
    add(QStringLiteral("Serial number"), port.serialNumber);
    if (!port.vendorId.isEmpty() || !port.productId.isEmpty())
        add(QStringLiteral("USB ID"), port.vendorId + QLatin1Char(':') + port.productId);
    add(QStringLiteral("Stable name"), port.stableLink);
    add(QStringLiteral("Built-in UART"), port.uartType);
    return lines.join(QLatin1Char('\n'));
}

void showDetectedPorts(QComboBox& box, int fixedItems,
                       const std::vector<platform::DetectedPort>& ports) {
    const int selectedBefore = box.currentIndex();
    const QString selectedText = box.itemText(selectedBefore);
    QLineEdit* edit = box.lineEdit();
    const EditState typed = edit ? saveEdit(*edit) : EditState{};

    const QSignalBlocker quiet(&box);
    for (int row = box.count() - 1; row >= fixedItems; --row)
        if (!listed(ports, box.itemText(row))) box.removeItem(row);
    // What stays is in the ports' order already: insert the newcomers between.
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const int row = fixedItems + static_cast<int>(i);
        if (row >= box.count() || box.itemText(row) != ports[i].path)
            box.insertItem(row, ports[i].path);
        const QString description = portDescription(ports[i]);
        // Device strings are the device's to choose: never let one pass as markup.
        box.setItemData(row,
                        description.isEmpty()
                            ? QString()
                            : Qt::convertFromPlainText(description, Qt::WhiteSpaceNoWrap),
                        Qt::ToolTipRole);
        box.setItemData(row, description, Qt::AccessibleDescriptionRole);
    }

    // Removing rows makes the box pick another item and rewrite the edit field: undo that.
    const int selectedAfter = selectionAfterUpdate(box, fixedItems, selectedBefore, selectedText);
    if (box.currentIndex() != selectedAfter) box.setCurrentIndex(selectedAfter);
    if (edit) restoreEdit(*edit, typed);
}

PortList::PortList(QComboBox& box, platform::PortEnumerator& ports)
    : box_(box), ports_(ports), fixedItems_(box.count()) {
    showDetectedPorts(box_, fixedItems_, ports_.ports());
    ports_.subscribe([this] { showDetectedPorts(box_, fixedItems_, ports_.ports()); });
}

PortList::~PortList() {
    ports_.subscribe({});
}

}  // namespace shell

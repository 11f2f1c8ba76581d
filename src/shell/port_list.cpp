#include "shell/port_list.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>
#include <QTextDocument>
#include <algorithm>
#include <utility>

#include "shell/port_summary_column.h"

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

bool listed(const std::vector<PortItem>& items, int from, const QString& text) {
    return std::any_of(items.begin() + from, items.end(),
                       [&](const PortItem& item) { return item.text == text; });
}

void describe(QComboBox& box, int row, const std::optional<platform::DetectedPort>& port) {
    const QString description = port ? portDescription(*port) : QString();
    // Device strings are the device's to choose: never let one pass as markup.
    box.setItemData(row,
                    description.isEmpty()
                        ? QVariant()
                        : QVariant(Qt::convertFromPlainText(description, Qt::WhiteSpaceNoWrap)),
                    Qt::ToolTipRole);
    box.setItemData(row, description.isEmpty() ? QVariant() : QVariant(description),
                    Qt::AccessibleDescriptionRole);
    const QString summary = port ? portSummary(*port) : QString();
    box.setItemData(row, summary.isEmpty() ? QVariant() : QVariant(summary), kPortSummaryRole);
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
    add(QStringLiteral("Name"), port.friendlyName);
    add(QStringLiteral("Manufacturer"), port.manufacturer);
    add(QStringLiteral("Product"), port.product);
    add(QStringLiteral("Serial number"), port.serialNumber);
    if (!port.vendorId.isEmpty() || !port.productId.isEmpty())
        add(QStringLiteral("USB ID"), port.vendorId + QLatin1Char(':') + port.productId);
    add(QStringLiteral("Stable name"), port.stableLink);
    add(QStringLiteral("Built-in UART"), port.uartType);
    return lines.join(QLatin1Char('\n'));
}

DeviceOfItem deviceOfItemIn(const platform::SerialPorts& ports) {
    return [&ports](const QString& item) {
        return QString::fromStdString(ports.systemDevicePath(item.toStdString()));
    };
}

void showDetectedPorts(QComboBox& box, int fixedItems,
                       const std::vector<platform::DetectedPort>& ports,
                       const DeviceOfItem& deviceOf) {
    const int selectedBefore = box.currentIndex();
    const QString selectedText = box.itemText(selectedBefore);
    QLineEdit* edit = box.lineEdit();
    const EditState typed = edit ? saveEdit(*edit) : EditState{};

    QStringList fixed;
    for (int row = 0; row < fixedItems; ++row) fixed << box.itemText(row);
    const std::vector<PortItem> items = portItems(fixed, ports, deviceOf);

    const QSignalBlocker quiet(&box);
    for (int row = box.count() - 1; row >= fixedItems; --row)
        if (!listed(items, fixedItems, box.itemText(row))) box.removeItem(row);
    // What stays is in the ports' order already: insert the newcomers between.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int row = static_cast<int>(i);
        if (row >= fixedItems && (row >= box.count() || box.itemText(row) != items[i].text))
            box.insertItem(row, items[i].text);
        describe(box, row, items[i].detected);
    }

    // Removing rows makes the box pick another item and rewrite the edit field: undo that.
    const int selectedAfter = selectionAfterUpdate(box, fixedItems, selectedBefore, selectedText);
    if (box.currentIndex() != selectedAfter) box.setCurrentIndex(selectedAfter);
    if (edit) restoreEdit(*edit, typed);
}

PortList::PortList(QComboBox& box, platform::PortEnumerator& ports, DeviceOfItem deviceOf)
    : box_(box), ports_(ports), fixedItems_(box.count()), deviceOf_(std::move(deviceOf)) {
    showPortSummaries(box_);
    showDetectedPorts(box_, fixedItems_, ports_.ports(), deviceOf_);
    ports_.subscribe([this] { listChanged(); });
}

void PortList::listChanged() {
    showDetectedPorts(box_, fixedItems_, ports_.ports(), deviceOf_);
    if (pendingStart_ >= 0 && ports_.listed()) moveToStartItem(std::exchange(pendingStart_, -1));
}

void PortList::selectAtStart(int preferred) {
    moveToStartItem(preferred);
    if (ports_.listed()) return;
    // Whatever the operator does in the box before the ports are known is theirs to keep.
    pendingStart_ = preferred;
    const auto keep = [this] { pendingStart_ = -1; };
    picked_ = QObject::connect(&box_, &QComboBox::activated, &box_, keep);
    if (box_.lineEdit())
        typed_ = QObject::connect(box_.lineEdit(), &QLineEdit::textEdited, &box_, keep);
}

void PortList::moveToStartItem(int preferred) {
    QStringList fixed;
    for (int row = 0; row < fixedItems_; ++row) fixed << box_.itemText(row);
    box_.setCurrentIndex(startItem(portItems(fixed, ports_.ports(), deviceOf_), preferred));
}

PortList::~PortList() {
    QObject::disconnect(picked_);
    QObject::disconnect(typed_);
    ports_.subscribe({});
}

}  // namespace shell

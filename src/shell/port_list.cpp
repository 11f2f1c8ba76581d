#include "shell/port_list.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyledItemDelegate>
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

// Where a row keeps the system's name for its port, for the list to show beside the path.
constexpr int kFriendlyNameRole = Qt::UserRole + 1;

// The list shows a port's friendly name after its path, where the system gives one (Windows:
// "COM3 — USB Serial Port (COM3)"); the box's field shows, and opens, the path alone.
class FriendlyNameDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString friendly = index.data(kFriendlyNameRole).toString();
        if (!friendly.isEmpty()) option->text += QStringLiteral(" \u2014 ") + friendly;
    }
};

void describeRow(QComboBox& box, int row, const platform::DetectedPort* port) {
    if (port == nullptr) {  // a fixed item that no port describes
        for (int role :
             {int(Qt::ToolTipRole), int(Qt::AccessibleDescriptionRole), kFriendlyNameRole})
            box.setItemData(row, QVariant(), role);
        return;
    }
    const QString description = portDescription(*port);
    // Device strings are the device's to choose: never let one pass as markup.
    box.setItemData(row,
                    description.isEmpty()
                        ? QString()
                        : Qt::convertFromPlainText(description, Qt::WhiteSpaceNoWrap),
                    Qt::ToolTipRole);
    box.setItemData(row, description, Qt::AccessibleDescriptionRole);
    const QString& friendly = port->friendlyName;
    box.setItemData(row, friendly.isEmpty() ? QVariant() : QVariant(friendly), kFriendlyNameRole);
    if (!friendly.isEmpty() && !dynamic_cast<FriendlyNameDelegate*>(box.itemDelegate()))
        box.setItemDelegate(new FriendlyNameDelegate(&box));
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

void showDetectedPorts(QComboBox& box, int fixedItems,
                       const std::vector<platform::DetectedPort>& ports) {
    const int selectedBefore = box.currentIndex();
    const QString selectedText = box.itemText(selectedBefore);
    QLineEdit* edit = box.lineEdit();
    const EditState typed = edit ? saveEdit(*edit) : EditState{};

    const QSignalBlocker quiet(&box);
    // A port that is one of the fixed items (Windows' COM1 to COM6) is not listed twice: it
    // describes that item.
    std::vector<platform::DetectedPort> listedPorts;
    std::vector<const platform::DetectedPort*> onFixed(static_cast<std::size_t>(fixedItems));
    for (const auto& port : ports) {
        const int fixed = box.findText(port.path, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (fixed >= 0 && fixed < fixedItems) {
            onFixed[static_cast<std::size_t>(fixed)] = &port;
        } else {
            listedPorts.push_back(port);
        }
    }
    for (int row = 0; row < fixedItems; ++row)
        describeRow(box, row, onFixed[static_cast<std::size_t>(row)]);
    for (int row = box.count() - 1; row >= fixedItems; --row)
        if (!listed(listedPorts, box.itemText(row))) box.removeItem(row);
    // What stays is in the ports' order already: insert the newcomers between.
    for (std::size_t i = 0; i < listedPorts.size(); ++i) {
        const int row = fixedItems + static_cast<int>(i);
        if (row >= box.count() || box.itemText(row) != listedPorts[i].path)
            box.insertItem(row, listedPorts[i].path);
        describeRow(box, row, &listedPorts[i]);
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

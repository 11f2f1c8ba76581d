#include "access/edit_box_hints.h"

#include <QLineEdit>
#include <algorithm>

#include "access/edit_box_entry.h"

namespace kxaccess {

EditBoxHints::EditBoxHints(const QList<QLineEdit*>& boxes) {
    for (QLineEdit* edit : boxes) {
        boxes_.push_back({edit, edit->text()});
        showAsPlaceholder(*edit);
    }
}

template <typename Boxes>
auto* EditBoxHints::find(Boxes& boxes, const QLineEdit& box) {
    const auto it = std::find_if(boxes.begin(), boxes.end(),
                                 [&box](const Box& entry) { return entry.edit == &box; });
    return it == boxes.end() ? nullptr : &*it;
}

void EditBoxHints::enter(QLineEdit* box) {
    Box* entry = find(boxes_, *box);
    if (!entry) return;
    entry->entered = true;
    // As the original window did at every entry: a text that is the hint gives way.
    if (box->text() != entry->hint) return;
    box->clear();
    showAsTyped(*box);
}

std::optional<QString> EditBoxHints::operatorText(const QLineEdit& box) const {
    const Box* entry = find(boxes_, box);
    // Text that came in without an entry (dropped in, or set by an assistive tool) is the
    // operator's, even in a box never entered.
    if (entry && !entry->entered && box.text() == entry->hint) return std::nullopt;
    return box.text();
}

}  // namespace kxaccess

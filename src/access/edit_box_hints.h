// The edit boxes' hints. Each box starts with a hint as its text, in grey ("文件路径，如
// /KESTRONA.TXT"); the first time the operator enters the box the hint gives way to what they
// type, in black. A box that still shows its hint holds nothing of the operator's, so its
// command must not take the hint for an argument. A box the operator entered and emptied
// holds an empty argument of theirs.
#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <vector>

class QLineEdit;

namespace kxaccess {

class EditBoxHints {
  public:
    // Takes the boxes' present texts as their hints and shows them grey. UI thread.
    explicit EditBoxHints(const QList<QLineEdit*>& boxes);

    // The operator entered `box` (see edit_box_entry.h): a hint it still shows is cleared and
    // what is typed shows black.
    void enter(QLineEdit* box);

    // What the operator put into `box`: its text, or nothing while it still shows its hint
    // and was never entered. A box this does not watch answers its text.
    std::optional<QString> operatorText(const QLineEdit& box) const;

  private:
    struct Box {
        QLineEdit* edit;
        QString hint;
        bool entered = false;
    };
    template <typename Boxes>
    static auto* find(Boxes& boxes, const QLineEdit& box);

    std::vector<Box> boxes_;
};

}  // namespace kxaccess

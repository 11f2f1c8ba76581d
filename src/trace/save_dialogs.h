// What saving a log asks of the operator: where to save, and the news that it failed. Real
// dialogs in the program; tests put a double in their place. UI thread only.
#pragma once

#include <QString>

class QWidget;

namespace trace {

class SaveDialogs {
  public:
    virtual ~SaveDialogs() = default;
    // The file to save to, or an empty string when the operator cancels.
    virtual QString askSavePath(QWidget* parent, const QString& suggestedName) = 0;
    // Tells the operator a save failed and why.
    virtual void saveFailed(QWidget* parent, const QString& message) = 0;
};

// The file dialog and a warning box.
class QtSaveDialogs : public SaveDialogs {
  public:
    QString askSavePath(QWidget* parent, const QString& suggestedName) override;
    void saveFailed(QWidget* parent, const QString& message) override;
};

}  // namespace trace

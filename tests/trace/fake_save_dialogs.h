// A save dialog that answers what the test set and records the failures it was told.
#pragma once

#include <QString>
#include <QStringList>

#include "trace/save_dialogs.h"

namespace trace::testing {

class FakeSaveDialogs : public trace::SaveDialogs {
  public:
    QString askSavePath(QWidget*, const QString& suggestedName) override {
        suggested = suggestedName;
        return answer;
    }
    void saveFailed(QWidget*, const QString& message) override { failures << message; }

    QString answer;
    QString suggested;
    QStringList failures;
};

}  // namespace trace::testing

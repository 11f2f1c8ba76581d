#include "trace/save_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace trace {

QString QtSaveDialogs::askSavePath(QWidget* parent, const QString& suggestedName) {
    // In the system's own form from here on (C:\Users\…): every message that names the file shows
    // it as the operator knows it.
    return QDir::toNativeSeparators(
        QFileDialog::getSaveFileName(parent, QString(), QDir::home().filePath(suggestedName)));
}

void QtSaveDialogs::saveFailed(QWidget* parent, const QString& message) {
    // The program names itself after its title, the caption every box of it carries.
    QMessageBox::warning(parent, QCoreApplication::applicationName(), message);
}

}  // namespace trace
